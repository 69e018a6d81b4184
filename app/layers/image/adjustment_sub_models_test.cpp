/*
 * Pins down how the adjustment members are read from JSON, what they compute, and what they write
 * back. Values come from inline JSON text or designated initialisers; the tests then look at the
 * fields, the sampled curves or sorted stops, and the names and order of the written keys. Three
 * outcomes of reading are kept apart: a value, an empty optional for input that changes nothing or
 * has the wrong length, and a JsonFormatError for a wrong type. Thresholds are probed just inside
 * and just outside, so a changed tolerance or key order fails here. The tests share two constants
 * and no mutable state, so they can run in any order.
 */
#include "app/layers/image/adjustment_sub_models.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/json_read.h"
#include "app/layers/image/adjustment_helpers_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace sub_models_test {

using adjustment_test::Json;
using adjustment_test::keysOf;
using adjustment_test::parse;

// JSON text cannot express infinity or NaN, so these are put straight into Json objects or
// structs, not parsed.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- levels ----

TEST(LevelsParams, IdentityUsesAWiderTolerance) {
  struct Case {
    LevelsParams p;
    bool identity;
  };
  // The tolerance is 1e-4 per field: gamma 1.00009 is off by 0.00009 and passes, outWhite 0.9998
  // is off by 0.0002 and fails. Comparisons with NaN are false, so the check has to ask whether a
  // field is within the tolerance; asking whether it lies beyond would take the NaN row for an
  // identity.
  const Case cases[] = {
      {{}, true},
      {{.inBlack = 0.00005}, true},
      {{.inBlack = 0.0002}, false},
      {{.gamma = 1.00009}, true},
      {{.outWhite = 0.9998}, false},
      {{.inWhite = kNaN}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.p.isIdentity(), c.identity) << c.p.inBlack << " " << c.p.gamma;
}

TEST(LevelsParams, JsonHasAllFiveKeysAndReadsDefaults) {
  const Json json = LevelsParams{.inBlack = 0.1}.toJson();
  EXPECT_EQ(keysOf(json), (std::vector<std::string>{"inBlack", "inWhite", "gamma", "outBlack", "outWhite"}));
  // A whole value such as 1 must still be stored as a floating-point number, so that its text form
  // is 1.0 and not 1.
  EXPECT_TRUE(json["inWhite"].is_number_float());
  EXPECT_EQ(LevelsParams::fromJson(parse(R"({"gamma": 2})")), (LevelsParams{.gamma = 2}));
  EXPECT_EQ(LevelsParams::fromJson(Json()), LevelsParams::neutral());
  EXPECT_THROW(LevelsParams::fromJson(parse(R"({"gamma": "2"})")), JsonFormatError);
  // Equal levels must hash equally, also after a trip through JSON.
  EXPECT_EQ(std::hash<LevelsParams>{}(LevelsParams::fromJson(json)), std::hash<LevelsParams>{}(LevelsParams{.inBlack = 0.1}));
}

TEST(LevelsParams, TransferTable) {
  struct Case {
    LevelsParams p;
    double x;
    double expected;
  };
  // With both in points at 0.4 the input range has no width; the rows below, at and above it all
  // expect outBlack, where a plain division would be by zero. Otherwise the input is mapped,
  // limited to 0..1, then raised to 1/gamma: 0.25 with gamma 2 gives 0.5, and 0.4 in 0.2..0.6
  // gives 0.2 / 0.4 = 0.5. Output points may be reversed: 0.8 + (0.2 - 0.8) * 0.25 = 0.65.
  const Case cases[] = {
      {{}, 0.25, 0.25},
      {{.inBlack = 0.4, .inWhite = 0.4, .outBlack = 0.1}, 0.0, 0.1},
      {{.inBlack = 0.4, .inWhite = 0.4, .outBlack = 0.1}, 0.4, 0.1},
      {{.inBlack = 0.4, .inWhite = 0.4, .outBlack = 0.1}, 1.0, 0.1},
      {{.gamma = 2}, 0.25, 0.5},
      {{.inBlack = 0.2, .inWhite = 0.6}, 0.4, 0.5},
      {{.inBlack = 0.2, .inWhite = 0.6}, 0.1, 0.0},
      {{.inBlack = 0.2, .inWhite = 0.6}, 0.9, 1.0},
      {{.outBlack = 0.2, .outWhite = 0.8}, 0.5, 0.5},
      {{.outBlack = 0.8, .outWhite = 0.2}, 0.25, 0.65},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.p.transfer(c.x), c.expected, 1e-12) << c.x;
}

TEST(LevelsParams, ClampedTable) {
  constexpr double gap = 2.0 / 255.0;
  struct Case {
    LevelsParams in;
    LevelsParams out;
  };
  // When the in points are too close, inBlack gives way: 0.9 and 0.9 become 0.9 - gap and 0.9.
  // Only where inBlack has no room below 0 does inWhite move, so inWhite 0 becomes gap. The last
  // row shows the upper limit for inBlack, 1 - gap, which holds even when 2 is asked for.
  const Case cases[] = {
      {{.inBlack = 0.9, .inWhite = 0.9}, {.inBlack = 0.9 - gap, .inWhite = 0.9}},
      {{.inWhite = 0}, {.inBlack = 0, .inWhite = gap}},
      {{.gamma = 20}, {.gamma = 9.99}},
      {{.gamma = 0}, {.gamma = 0.1}},
      {{.inBlack = -1, .inWhite = 3, .outBlack = -0.5, .outWhite = 1.5}, {}},
      {{.inBlack = 2}, {.inBlack = 1 - gap}},
  };
  for (const auto& c : cases) {
    const LevelsParams got = c.in.clamped();
    EXPECT_DOUBLE_EQ(got.inBlack, c.out.inBlack);
    EXPECT_DOUBLE_EQ(got.inWhite, c.out.inWhite);
    EXPECT_DOUBLE_EQ(got.gamma, c.out.gamma);
    EXPECT_DOUBLE_EQ(got.outBlack, c.out.outBlack);
    EXPECT_DOUBLE_EQ(got.outWhite, c.out.outWhite);
  }
}

TEST(LevelsParams, ToCurveSamplesTheTransferAndMergesEnds) {
  // Levels inside the identity tolerance give exactly the identity curve, not samples that nearly
  // match it.
  EXPECT_EQ(LevelsParams{.inBlack = 0.00005}.toCurve(), ToneCurve::identity());

  // The input range lies inside 0..1: both end points stay apart from the samples.
  const LevelsParams inner{.inBlack = 0.2, .inWhite = 0.8, .gamma = 2};
  const ToneCurve curve = inner.toCurve();
  // 33 samples, which cut the input range into 32 steps, plus the end points at 0 and 1.
  ASSERT_EQ(curve.points.size(), 35u);
  EXPECT_EQ(curve.points.front().x, 0);
  EXPECT_EQ(curve.points.back().x, 1);
  for (const Point& p : curve.points) EXPECT_NEAR(p.y, inner.transfer(p.x), 1e-12) << p.x;
  // Index 0 is the added end point, so the first sample is at index 1. The step is 0.6 / 32 =
  // 0.01875, which puts the next sample at 0.21875.
  EXPECT_NEAR(curve.points[1].x, 0.2, 1e-12);
  EXPECT_NEAR(curve.points[2].x, 0.2 + 0.6 / 32, 1e-12);

  // A full input range puts the first and last samples on the end points, which merge.
  EXPECT_EQ(LevelsParams{.gamma = 2}.toCurve().points.size(), 33u);
  // Output levels outside 0..1 are clamped by the normalising.
  for (const Point& p : LevelsParams{.outWhite = 1.5}.toCurve().points) EXPECT_LE(p.y, 1.0);
}

TEST(ToneLevels, JsonHoldsOnlyChannelsThatChange) {
  // The master's 0.0002 is over the 1e-4 tolerance and the green 0.00005 is under it, so one
  // changed channel is enough for a value, yet green is left out when writing.
  const auto levels = ToneLevels::fromJson(parse(R"({"rgb": {"inBlack": 0.0002}, "g": {"inBlack": 0.00005}})"));
  ASSERT_TRUE(levels);
  EXPECT_DOUBLE_EQ(levels->rgb.inBlack, 0.0002);
  const auto json = levels->toJson();
  ASSERT_TRUE(json);
  EXPECT_EQ(keysOf(*json), std::vector<std::string>{"rgb"});

  EXPECT_FALSE(ToneLevels::fromJson(parse(R"({"r": {"gamma": 1.00001}})")));
  EXPECT_FALSE(ToneLevels::fromJson(Json()));
  EXPECT_FALSE(ToneLevels{}.toJson());
  EXPECT_THROW(ToneLevels::fromJson(parse(R"({"r": 3})")), JsonFormatError);
  EXPECT_THROW(ToneLevels::fromJson(parse("[1]")), JsonFormatError);

  // One changed channel must leave the other three curves as identities, which catches a channel
  // wired to the wrong curve.
  const ToneLevels blue{.b = {.outWhite = 0.5}};
  const ToneCurves curves = blue.toCurves();
  EXPECT_TRUE(curves.rgb.isIdentity() && curves.r.isIdentity() && curves.g.isIdentity());
  EXPECT_EQ(curves.b, blue.b.toCurve());
  EXPECT_FALSE(curves.b.isIdentity());
}

// ---- colour mixer and selective colour ----

TEST(ColorMixer, ReadsTheFirstEightEntries) {
  // Entries past the eighth are dropped, a short list is filled up with zeros and a missing list
  // is all zeros.
  const auto mixer = ColorMixer::fromJson(parse(R"({"h": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], "l": [0.5]})"));
  ASSERT_TRUE(mixer);
  EXPECT_EQ(mixer->h, (std::array<double, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(mixer->l, (std::array<double, 8>{0.5}));
  EXPECT_EQ(mixer->s, (std::array<double, 8>{}));
  const auto json = mixer->toJson();
  ASSERT_TRUE(json);
  // Once anything changes, all three lists are written in full, even the untouched "s" with its
  // eight zeros.
  EXPECT_EQ(keysOf(*json), (std::vector<std::string>{"h", "s", "l"}));
  EXPECT_EQ((*json)["s"].size(), 8u);
  // Going through text also checks that the numbers survive being printed and parsed again.
  EXPECT_EQ(ColorMixer::fromJson(toolkit::parseJsonText<Json>(json->dump())), mixer);

  EXPECT_FALSE(ColorMixer::fromJson(parse(R"({"h": [0.0000005]})")));
  EXPECT_FALSE(ColorMixer{}.toJson());
  // This reader is strict: a list key that is not a list throws, and so does a null entry.
  // SelectiveColor accepts both.
  for (const char* bad : {R"({"h": "x"})", R"({"s": [1, "2"]})", R"({"l": [null]})"}) {
    EXPECT_THROW(ColorMixer::fromJson(parse(bad)), JsonFormatError) << bad;
  }
}

TEST(SelectiveColor, ModeIsAbsoluteOnlyForTheBooleanTrue) {
  struct Case {
    const char* json;
    SelectiveColorMode mode;
  };
  // Each row carries a non-zero cyan entry, because a mode without changes reads as none and there
  // would be nothing to inspect.
  const Case cases[] = {
      {R"({"c": [1], "abs": true})", SelectiveColorMode::absolute},
      {R"({"c": [1], "abs": false})", SelectiveColorMode::relative},
      {R"({"c": [1], "abs": "true"})", SelectiveColorMode::relative},
      {R"({"c": [1], "abs": 1})", SelectiveColorMode::relative},
      {R"({"c": [1]})", SelectiveColorMode::relative},
  };
  for (const auto& c : cases) {
    const auto sc = SelectiveColor::fromJson(parse(c.json));
    ASSERT_TRUE(sc) << c.json;
    EXPECT_EQ(sc->mode, c.mode) << c.json;
  }
}

TEST(SelectiveColor, ListsTolerateNonListsAndNullEntries) {
  // A null entry reads as 0 but keeps its slot, so 0.5 lands at index 1. The leniency ends there:
  // a string inside a list still throws.
  const auto sc = SelectiveColor::fromJson(parse(R"({"c": "x", "m": [null, 0.5], "k": {"a": 1}})"));
  ASSERT_TRUE(sc);
  EXPECT_EQ(sc->c, (std::array<double, 9>{}));
  EXPECT_EQ(sc->m, (std::array<double, 9>{0, 0.5}));
  EXPECT_EQ(sc->k, (std::array<double, 9>{}));
  EXPECT_THROW(SelectiveColor::fromJson(parse(R"({"y": [1, "x"]})")), JsonFormatError);
  // The mode alone changes nothing.
  EXPECT_FALSE(SelectiveColor::fromJson(parse(R"({"abs": true})")));

  const SelectiveColor absolute{.y = {0, 0, 0.25}, .mode = SelectiveColorMode::absolute};
  const auto json = absolute.toJson();
  ASSERT_TRUE(json);
  EXPECT_EQ(keysOf(*json), (std::vector<std::string>{"c", "m", "y", "k", "abs"}));
  EXPECT_EQ((*json)["abs"], true);
  EXPECT_EQ(SelectiveColor::fromJson(*json), absolute);
}

// ---- split tone ----

TEST(SplitTone, WritesOnlyWhenActiveAndOnlyChangedOptionalKeys) {
  EXPECT_FALSE(SplitTone::fromJson(parse(R"({"strength": 0, "sLum": 0.5})")));
  // The threshold is strict, so a strength of exactly 1e-6 counts as inactive.
  EXPECT_FALSE((SplitTone{.strength = 0.000001}.toJson()));

  // An empty object is not the same as null: it reads as a split tone made of defaults, which is
  // active.
  const auto fromEmpty = SplitTone::fromJson(Json::object());
  ASSERT_TRUE(fromEmpty);  // a missing strength reads as 0.5
  const auto plain = fromEmpty->toJson();
  ASSERT_TRUE(plain);
  EXPECT_EQ(keysOf(*plain), (std::vector<std::string>{"s", "m", "h", "strength", "balance"}));
  // 4286611584 is 0xFF808080, the neutral mid grey. Colours are stored as unsigned 32-bit numbers,
  // and with full alpha they do not fit a signed 32-bit integer.
  EXPECT_EQ((*plain)["s"], 4286611584u);

  // One step of red in g (0x81 against 0x80) is enough for the key to be written, and blending
  // counts as changed against its default of 0.5, not against 0.
  const SplitTone full{.s = Color::fromArgb(0xFF102030u),
                       .sLum = 0.000001,  // not strictly above 1e-6
                       .mLum = 0.000002,
                       .g = Color::fromArgb(0xFF818080u),
                       .blending = 0.6};
  const auto json = full.toJson();
  ASSERT_TRUE(json);
  EXPECT_EQ(keysOf(*json), (std::vector<std::string>{"s", "m", "h", "strength", "balance", "mLum", "g", "blending"}));
  // The result cannot equal the original, since the tiny sLum was not written and the comparison
  // of structs is exact; hence the checks field by field.
  const auto back = SplitTone::fromJson(toolkit::parseJsonText<Json>(json->dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->s.toArgb(), 0xFF102030u);
  EXPECT_EQ(back->g.toArgb(), 0xFF818080u);
  EXPECT_DOUBLE_EQ(back->blending, 0.6);
  EXPECT_THROW(SplitTone::fromJson(parse(R"({"h": "red"})")), JsonFormatError);
}

// ---- channel mixer, black and white, calibration ----

TEST(ChannelMixer, ReadsOnlyNineEntriesThatChangeSomething) {
  // A list of the wrong length gives none, while a "m" that is not a list, or a wrong type among
  // nine entries, throws.
  EXPECT_FALSE(ChannelMixer::fromJson(parse(R"({"m": [1, 0, 0, 0, 1, 0, 0, 0]})")));
  EXPECT_FALSE(ChannelMixer::fromJson(parse(R"({"m": [1, 0, 0, 0, 1, 0, 0, 0, 1]})")));
  EXPECT_FALSE(ChannelMixer::fromJson(Json::object()));
  EXPECT_THROW(ChannelMixer::fromJson(parse(R"({"m": 3})")), JsonFormatError);
  EXPECT_THROW(ChannelMixer::fromJson(parse(R"({"m": [1, 0, 0, 0, 1, 0, 0, 0, "1"]})")), JsonFormatError);
  // Swaps red and green: row 0 (0, 1, 0) takes output red from input green.
  const auto swap = ChannelMixer::fromJson(parse(R"({"m": [0, 1, 0, 1, 0, 0, 0, 0, 1]})"));
  ASSERT_TRUE(swap);
  EXPECT_EQ(swap->toJson(), parse(R"({"m": [0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]})"));
  EXPECT_FALSE(ChannelMixer{}.toJson());
}

TEST(ChannelMixer, MonochromeRepeatsThreeWeights) {
  struct Case {
    std::vector<double> weights;
    std::array<double, 3> row;
  };
  // With four weights the first three are not used; the whole list is replaced by the fallback, as
  // an empty one is.
  const Case cases[] = {
      {{0.2, 0.5, 0.3}, {0.2, 0.5, 0.3}},
      {{0.1, 0.2, 0.3, 0.4}, {0.3, 0.59, 0.11}},
      {{}, {0.3, 0.59, 0.11}},
  };
  for (const auto& c : cases) {
    const ChannelMixer mixer = ChannelMixer::monochrome(c.weights);
    EXPECT_EQ(mixer.monochromeWeights(), c.row);
    for (int row = 0; row < 3; ++row) {
      // Entry row * 3 + col repeats the same weights in each row, so the three outputs are equal
      // and the result is grey.
      for (int col = 0; col < 3; ++col) EXPECT_EQ(mixer.m[row * 3 + col], c.row[col]);
    }
    EXPECT_FALSE(mixer.isIdentity());
  }
}

TEST(BlackWhiteMix, NeedsEightWeightsAndAnActiveAmount) {
  EXPECT_FALSE(BlackWhiteMix::fromJson(parse(R"({"w": [1, 1, 1, 1, 1, 1, 1, 1, 1]})")));
  // Unlike the channel mixer's "m", a "w" that is not a list gives none and does not throw.
  EXPECT_FALSE(BlackWhiteMix::fromJson(parse(R"({"w": "x"})")));
  EXPECT_FALSE(BlackWhiteMix::fromJson(parse(R"({"w": [1, 1, 1, 1, 1, 1, 1, 1], "amount": 0})")));
  EXPECT_THROW(BlackWhiteMix::fromJson(parse(R"({"w": [1, 1, 1, 1, 1, 1, 1, true]})")), JsonFormatError);
  const auto mix = BlackWhiteMix::fromJson(parse(R"({"w": [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8]})"));
  ASSERT_TRUE(mix);
  EXPECT_EQ(mix->amount, 1);
  const auto json = mix->toJson();
  ASSERT_TRUE(json);
  EXPECT_EQ(keysOf(*json), (std::vector<std::string>{"w", "amount"}));
  EXPECT_EQ(BlackWhiteMix::fromJson(*json), mix);
  EXPECT_FALSE((BlackWhiteMix{.amount = 0.000001}.toJson()));
}

TEST(CameraCalibration, WritesTheKeysThatChange) {
  EXPECT_FALSE(CameraCalibration::fromJson(parse(R"({"rH": 0.0000001})")));
  // The two real changes make the value worth keeping, so the tiny bH is read as it stands; the
  // writer then drops it, and a round trip loses it.
  const auto c = CameraCalibration::fromJson(parse(R"({"shadowTint": 0.3, "gS": -0.2, "bH": 0.0000001})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->primaries(), (std::array<double, 6>{0, 0, 0, -0.2, 0.0000001, 0}));
  const auto json = c->toJson();
  ASSERT_TRUE(json);
  // The writer uses its own fixed order: gS comes first although the input named shadowTint first.
  EXPECT_EQ(keysOf(*json), (std::vector<std::string>{"gS", "shadowTint"}));
  EXPECT_FALSE(CameraCalibration{}.toJson());
  EXPECT_THROW(CameraCalibration::fromJson(parse(R"({"rS": []})")), JsonFormatError);
}

// ---- colour overlay ----

TEST(ColorOverlay, BlendIsAClampedIndex) {
  struct Case {
    const char* json;
    OverlayBlend blend;
  };
  // Fractions are cut off, so 2.9 gives index 2. 1e300 fits no integer type, and converting such a
  // number is undefined behaviour in C++, so the clamp to 0..3 has to come before the conversion.
  const Case cases[] = {
      {R"({"blend": 7})", OverlayBlend::multiply},
      {R"({"blend": -2})", OverlayBlend::overlay},
      {R"({"blend": 2.9})", OverlayBlend::softLight},
      {R"({"blend": 1})", OverlayBlend::screen},
      {R"({"blend": 1e300})", OverlayBlend::multiply},
      {R"({})", OverlayBlend::overlay},
  };
  for (const auto& c : cases) {
    const auto o = ColorOverlay::fromJson(parse(c.json));
    ASSERT_TRUE(o) << c.json;  // no "opacity": 0.5, so active
    EXPECT_EQ(o->blend, c.blend) << c.json;
  }
  EXPECT_THROW(ColorOverlay::fromJson(parse(R"({"blend": "screen"})")), JsonFormatError);
}

TEST(ColorOverlay, JsonHasAllKeysWhenActive) {
  EXPECT_FALSE(ColorOverlay::fromJson(parse(R"({"opacity": 0.000001})")));
  // 4278190335 is 0xFF0000FF, and 8589934591 is 2^33 - 1, whose low 32 bits are all ones.
  const auto o = ColorOverlay::fromJson(parse(R"({"start": 4278190335.7, "end": 8589934591, "blend": 3})"));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->start.toArgb(), 0xFF0000FFu);  // a float is truncated
  EXPECT_EQ(o->end.toArgb(), 0xFFFFFFFFu);    // only the low 32 bits are kept
  const auto json = o->toJson();
  ASSERT_TRUE(json);
  EXPECT_EQ(keysOf(*json), (std::vector<std::string>{"start", "end", "angle", "opacity", "blend"}));
  EXPECT_EQ((*json)["blend"], 3);
  EXPECT_EQ((*json)["start"], 4278190335u);
  EXPECT_TRUE((*json)["angle"].is_number_float());
}

// ---- gradient map ----

TEST(GradientMap, KeepsStoredOrderAndDrawsFiveSortedStops) {
  // The colours serve as labels for the stops. Sorting must come before the cut to five: by
  // position the order is 5, 2, 4, 7, 3, 1, 6, so 1 and 6 drop out, whereas cutting the stored
  // list first would lose 7. The two stops at 0.1 need a stable sort to stay as 2, 4.
  const auto map = GradientMap::fromJson(parse(R"({"stops": [
      {"p": 0.9, "c": 1}, {"p": 0.1, "c": 2}, {"p": 0.5, "c": 3}, {"p": 0.1, "c": 4},
      {"p": 0.0, "c": 5}, {"p": 1.0, "c": 6}, {"p": 0.3, "c": 7}]})"));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->amount, 1);
  EXPECT_EQ(map->count(), 5u);
  std::vector<uint32_t> sorted;
  for (const auto& stop : map->sortedStops()) sorted.push_back(stop.color.toArgb());
  EXPECT_EQ(sorted, (std::vector<uint32_t>{5, 2, 4, 7, 3}));  // equal positions keep their order
  const auto json = map->toJson();
  ASSERT_TRUE(json);
  EXPECT_EQ(keysOf(*json), (std::vector<std::string>{"amount", "stops"}));
  // The cap applies to drawing only; all seven stops are written back, in stored order.
  ASSERT_EQ((*json)["stops"].size(), 7u);
  EXPECT_EQ((*json)["stops"][0], parse(R"({"p": 0.9, "c": 1})"));
}

TEST(GradientMap, OneStopSurvivesReadingButChangesNothing) {
  // A single stop cannot form a gradient, but the reader keeps it and the writer stores it, so the
  // stop is not lost on a save and reload.
  const auto one = GradientMap::fromJson(parse(R"({"stops": [{"p": 0.5, "c": 4278190080}]})"));
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->isIdentity());
  EXPECT_TRUE(one->toJson());
  EXPECT_TRUE((GradientMap{.stops = {{0, {}}, {1, {}}}, .amount = 0}.isIdentity()));
  EXPECT_FALSE((GradientMap{.stops = {{0, {}}, {1, {}}}}.isIdentity()));
  EXPECT_FALSE(GradientMap::fromJson(parse(R"({"stops": []})")));
  EXPECT_FALSE(GradientMap::fromJson(parse(R"({"amount": 1})")));
  EXPECT_FALSE(GradientMap{}.toJson());
  // One malformed stop fails the whole map; it is not skipped or filled in with defaults.
  for (const char* bad : {R"({"stops": [{"p": 0.5}]})", R"({"stops": [{"c": 1}]})", R"({"stops": [3]})",
                          R"({"stops": {"p": 1}})", R"({"stops": [{"p": "0", "c": 1}]})"}) {
    EXPECT_THROW(GradientMap::fromJson(parse(bad)), JsonFormatError) << bad;
  }
}

// ---- numbers that are not finite ----

TEST(SubModels, NonFiniteNumbersReadAsTheirDefaults) {
  Json overlay = Json::object();
  // The infinite opacity falls back to 0.5, which is active, so there is a value to inspect.
  overlay["opacity"] = kInf;
  overlay["start"] = kNaN;
  overlay["blend"] = -kInf;
  const auto o = ColorOverlay::fromJson(overlay);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->opacity, 0.5);
  EXPECT_EQ(o->start.toArgb(), 0xFFFFFFFFu);
  EXPECT_EQ(o->blend, OverlayBlend::overlay);

  Json levels = Json::object();
  levels["gamma"] = kNaN;
  EXPECT_EQ(LevelsParams::fromJson(levels), LevelsParams::neutral());

  Json mixer = Json::object();
  // The 0.5 keeps the mixer from being an identity; with the NaN read as 0 and nothing else in the
  // list, the reader would give none.
  mixer["h"] = Json::array({kNaN, 0.5});
  const auto m = ColorMixer::fromJson(mixer);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->h[0], 0);

  Json stops = Json::array();
  // The NaN position must become 0 on reading, before any sorting: NaN breaks the ordering that
  // the standard sorts require. The sorted positions are then 0, 0.2, 0.5. The nested braces build
  // a JSON object, because each inner pair starts with a string.
  for (double p : {0.5, kNaN, 0.2}) stops.push_back(Json{{"p", p}, {"c", 1}});
  const auto map = GradientMap::fromJson(Json{{"stops", stops}});
  ASSERT_TRUE(map);
  const auto sorted = map->sortedStops();
  EXPECT_EQ(sorted.front().position, 0);
  EXPECT_EQ(sorted.back().position, 0.5);
}

}  // namespace sub_models_test
}  // namespace kestrune
