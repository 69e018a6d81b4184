/*
 * Follows a displacement map from a stored record to a spec and back, then checks identity and
 * resizing. Records come from stored(), which is valid by default so that a test can spoil one
 * part of it. Small lambdas play the archive and show whether, and under which name, the spec asks
 * for its map, and a captured log shows that refusals are reported.
 */
#include "app/layers/smart_object/displacement_spec.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "toolkit/testing/captured_log.h"

namespace kestrune {
namespace {

using nlohmann::ordered_json;

AssetBytes bytesOf(std::vector<std::uint8_t> v) { return std::make_shared<const std::vector<std::uint8_t>>(std::move(v)); }

// The rectangle is left, top, width and height, so the default has the edges 10, 20, 110 and 70.
// Both parameters are JSON values so that wrong types can be passed in.
ordered_json stored(ordered_json rect = ordered_json::array({10, 20, 100, 50}), ordered_json strength = 8) {
  return ordered_json{{"assetRef", "assets/L1_displace.png"}, {"rect", std::move(rect)}, {"strength", std::move(strength)}};
}

TEST(DisplacementSpecJson, WritesInOrderAndReadsBackThroughTheReader) {
  const AssetBytes map = bytesOf({1, 2, 3});
  std::vector<std::string> asked;
  const LayerAssetReader reader = [&](const std::string& path) {
    asked.push_back(path);
    return map;
  };
  const auto spec = DisplacementSpec::fromJson(stored(), reader);
  ASSERT_TRUE(spec);
  EXPECT_EQ(asked, std::vector<std::string>{"assets/L1_displace.png"});
  EXPECT_EQ(spec->mapBytes(), map);  // the very bytes read, not a copy
  EXPECT_EQ(spec->rect(), (Rect{10, 20, 110, 70}));
  EXPECT_EQ(spec->strength(), 8);
  // The ref written is the argument, not the one read. The record's integers come out as 10.0 and
  // 8.0 because the spec holds doubles.
  EXPECT_EQ(spec->toJson("assets/x.png").dump(), R"({"assetRef":"assets/x.png","rect":[10.0,20.0,100.0,50.0],"strength":8.0})");
}

TEST(DisplacementSpecJson, RefusesEveryFaultWithoutReadingTheAsset) {
  int reads = 0;
  const LayerAssetReader reader = [&](const std::string&) {
    ++reads;
    return bytesOf({1});
  };
  ordered_json noRef = stored();
  noRef.erase("assetRef");
  const ordered_json cases[] = {
      stored(ordered_json::array({10, 20, 100, 50}), 0),
      stored(ordered_json::array({10, 20, 100, 50}), -2),
      stored(ordered_json::array({10, 20, 100, 50}), std::numeric_limits<double>::infinity()),
      stored(ordered_json::array({10, 20, 100, 50}), "8"),
      stored(ordered_json::array({10, 20, 100})),
      stored(ordered_json::array({10, 20, 100, 50, 1})),
      stored(ordered_json::array({10, 20, 0, 50})),
      stored(ordered_json::array({10, 20, 100, -5})),
      stored(ordered_json::array({10, "20", 100, 50})),
      stored(ordered_json::array({std::numeric_limits<double>::infinity(), 20, 100, 50})),
      noRef,
      ordered_json::array(),
  };
  toolkit::testing::CapturedLog log;
  for (const ordered_json& c : cases) EXPECT_FALSE(DisplacementSpec::fromJson(c, reader)) << c.dump();
  // The reader would have returned usable bytes, so a count of 0 shows that the fields are checked
  // before the asset is touched.
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(log.count("displacement dropped - "), static_cast<int>(std::size(cases)));
}

TEST(DisplacementSpecJson, AMissingEmptyOrUnreadableAssetDropsTheSpec) {
  toolkit::testing::CapturedLog log;
  EXPECT_FALSE(DisplacementSpec::fromJson(stored(), [](const std::string&) { return AssetBytes(); }));
  EXPECT_FALSE(DisplacementSpec::fromJson(stored(), [](const std::string&) { return bytesOf({}); }));
  // The return type has to be spelled out: a lambda that only throws would return void and not fit
  // the reader.
  EXPECT_FALSE(DisplacementSpec::fromJson(stored(), [](const std::string&) -> AssetBytes {
    throw std::runtime_error("archive entry is damaged");
  }));
  EXPECT_TRUE(log.contains("archive entry is damaged"));
}

TEST(DisplacementSpec, AssetNamesComeOnlyFromSafeLayerIds) {
  EXPECT_EQ(DisplacementSpec::assetRefForLayer("layer_7-a"), "assets/layer_7-a_displace.png");
  for (const char* id : {"", "../x", "a/b", "a\\b", "a|b", "..", "a..b", "a\nb"}) {
    EXPECT_FALSE(DisplacementSpec::assetRefForLayer(id)) << id;
  }
}

TEST(DisplacementSpec, IdentityOfTheBytesDecidesEquality) {
  const DisplacementSpec a(bytesOf({1, 2}), Rect{0, 0, 10, 10}, 2);
  const DisplacementSpec b(bytesOf({1, 2}), Rect{0, 0, 10, 10}, 2);
  EXPECT_FALSE(a == b);  // equal content, separate arrays
  EXPECT_NE(a.mapSerial(), b.mapSerial());
  const DisplacementSpec same = a;
  EXPECT_TRUE(same == a);
  EXPECT_EQ(std::hash<DisplacementSpec>{}(same), std::hash<DisplacementSpec>{}(a));
  std::unordered_set<DisplacementSpec> set{a, b, same};
  // a and same are equal and collapse into one entry; b has a map identity of its own.
  EXPECT_EQ(set.size(), 2u);
}

TEST(DisplacementSpec, MappingScalesTheRectangleAndTheStrength) {
  const DisplacementSpec spec(bytesOf({9}), Rect{10, 10, 30, 20}, 4);
  const Rect box{0, 0, 100, 50};
  // Twice as wide: strength x (2 + 1) / 2.
  const DisplacementSpec wider = spec.mapped(box, Rect{0, 0, 200, 50});
  // sx is 2: the left edge goes to 10 x 2 = 20 and the width from 20 to 40, so the right edge is
  // 60.
  EXPECT_EQ(wider.rect(), (Rect{20, 10, 60, 20}));
  EXPECT_DOUBLE_EQ(wider.strength(), 6);
  EXPECT_EQ(wider.mapBytes(), spec.mapBytes());
  EXPECT_EQ(wider.mapSerial(), spec.mapSerial());
  // Mirrored: the strength stays positive.
  const DisplacementSpec mirrored = spec.mapped(box, Rect{100, 0, 0, 50});
  EXPECT_DOUBLE_EQ(mirrored.strength(), 4);
  // The target's width is 0 - 100, so sx is -1: left is 100 - 10 = 90 and right is 90 - 20 = 70.
  // The edges stay swapped and are not put in order.
  EXPECT_EQ(mirrored.rect(), (Rect{90, 10, 70, 20}));
  EXPECT_TRUE(spec.mapped(box, box) == spec);
  EXPECT_TRUE(spec.mapped(Rect{5, 5, 5, 50}, box) == spec);  // no width to map from
}

}  // namespace
}  // namespace kestrune
