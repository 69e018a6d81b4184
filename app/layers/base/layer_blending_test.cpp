/*
 * Checks the sparse writing of blending options, their round trip and hash, and the line between
 * input that falls back to defaults and input that is refused. Accepted input is compared as whole
 * LayerBlending values, so an unintended change to another field fails too. Refused input must
 * throw JsonFormatError.
 */
#include "app/layers/base/layer_blending.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/core/json_read.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Ties the defaults together: they write {} and {} reads back as them, so a default changed in the
// struct but not in the reader shows up here.
TEST(LayerBlending, DefaultWritesAnEmptyMapAndReadsBack) {
  EXPECT_EQ(LayerBlending::defaults().toJson(), Json::object());
  EXPECT_EQ(LayerBlending::fromJson(Json::object()), LayerBlending::defaults());
  EXPECT_FALSE(LayerBlending::defaults().blendIf.isActive());
  EXPECT_TRUE(LayerBlending::defaults().blendClippedAsGroup);
  EXPECT_EQ(LayerBlending::defaults().toString(),
            "LayerBlending(maskHidesEffects: false, blendIf: BlendIf(channel: gray, current: BlendIfRange(0-0 .. "
            "255-255), under: BlendIfRange(0-0 .. 255-255)), channels: ChannelMask(r: true, g: true, b: true), "
            "knockout: none)");
}

TEST(LayerBlending, WritesOnlyWhatDiffersInTheTablesOrder) {
  LayerBlending b;
  b.blendIf.channel = BlendIfChannel::red;
  EXPECT_EQ(b.toJson().dump(), R"({"blendIf":{"channel":"red"}})");
  // Choosing a channel is not enough to activate the blend-if; that takes a range that is not
  // full.
  EXPECT_FALSE(b.blendIf.isActive());

  b.maskHidesEffects = true;
  b.knockout = Knockout::deep;
  b.blendClippedAsGroup = false;
  b.blendIf.under = {10, 20, 200, 250};
  b.channels.g = false;
  b.dissolveSeed = 42;
  // Compares the dumped text, so key order counts as well as content. "current" is absent because
  // that range is still full.
  EXPECT_EQ(b.toJson().dump(),
            R"({"maskHidesEffects":true,"knockout":"deep","blendClippedAsGroup":false,)"
            R"("blendIf":{"channel":"red","under":[10,20,200,250]},"channels":{"g":false},"dissolveSeed":42})");
  EXPECT_EQ(LayerBlending::fromJson(b.toJson()), b);
  EXPECT_EQ(std::hash<LayerBlending>{}(LayerBlending::fromJson(b.toJson())), std::hash<LayerBlending>{}(b));
  EXPECT_NE(b, LayerBlending::defaults());
}

TEST(LayerBlending, ReadsTolerantNamesAndTruncatedRanges) {
  struct Case {
    const char* json;
    LayerBlending expected;
  };
  LayerBlending active;
  // 254 is one step short of the full range, the smallest change that makes the blend-if active.
  active.blendIf.current = {0, 0, 255, 254};
  LayerBlending greenOff;
  greenOff.channels = {true, false, true};
  LayerBlending seeded;
  seeded.dissolveSeed = 7;
  // Rows expecting a plain LayerBlending show input that is accepted without effect: unknown
  // names, nulls, and 0.9, which truncates to 0 and leaves the range full.
  const Case cases[] = {
      {R"({"knockout":"medium"})", LayerBlending{}},
      {R"({"knockout":3})", LayerBlending{}},
      {R"({"blendIf":{"current":[0.9,0,255,255]}})", LayerBlending{}},
      {R"({"blendIf":{"current":[0,0,255,254]}})", active},
      {R"({"blendIf":{"channel":"alpha"}})", LayerBlending{}},
      {R"({"channels":{"g":false}})", greenOff},
      {R"({"dissolveSeed":7.0})", seeded},
      {R"({"maskHidesEffects":null,"blendIf":null})", LayerBlending{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LayerBlending::fromJson(toolkit::parseJsonText<Json>(c.json)), c.expected) << c.json;
  EXPECT_TRUE(active.blendIf.isActive());
  // No clamping: a range outside 0..255 stays as written.
  EXPECT_EQ(BlendIfRange::fromJson(toolkit::parseJsonText<Json>("[-3, 300.7, 1, 2]")), (BlendIfRange{-3, 300, 1, 2}));
  // 1e12 does not fit an int and saturates at the largest one instead of failing.
  EXPECT_EQ(BlendIfRange::fromJson(toolkit::parseJsonText<Json>("[0, 0, 1e12, 255]")).highStart, INT32_MAX);
}

TEST(LayerBlending, RefusesMistypedValues) {
  const char* refused[] = {
      R"([])",
      R"({"maskHidesEffects":"yes"})",
      R"({"blendClippedAsGroup":0})",
      R"({"blendIf":[]})",
      R"({"blendIf":{"current":[1,2,3]}})",
      R"({"blendIf":{"under":"full"}})",
      R"({"blendIf":{"under":[0,"0",255,255]}})",
      R"({"channels":true})",
      R"({"channels":{"r":1}})",
      R"({"dissolveSeed":2.5})",
      R"({"dissolveSeed":"7"})",
  };
  for (const char* json : refused)
    EXPECT_THROW(LayerBlending::fromJson(toolkit::parseJsonText<Json>(json)), JsonFormatError) << json;
  // NaN and infinity cannot be written in JSON text, so they are placed into a valid list
  // directly, leaving the second element as the only reason to refuse it.
  Json nonFinite = Json::array({0, 0, 255, 255});
  nonFinite[1] = NAN;
  EXPECT_THROW(BlendIfRange::fromJson(nonFinite), JsonFormatError);
  nonFinite[1] = INFINITY;
  EXPECT_THROW(BlendIfRange::fromJson(nonFinite), JsonFormatError);
}

}  // namespace
}  // namespace kestrune
