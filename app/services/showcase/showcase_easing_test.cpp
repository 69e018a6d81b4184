/*
 * Pins down how easing curves, keyed sampling and OKLCH colour conversion behave at their edges,
 * using short hand-checkable key lists. Curve tests go straight through transform and the JSON
 * round trip; the sampling tests feed parallel time, value and easing lists into the samplers,
 * mostly with linear easing so that the spline or hue arithmetic shows by itself. No fixture or
 * state is shared, so the tests can run in any order.
 */
#include "app/services/showcase/showcase_easing.h"

#include <gtest/gtest.h>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Builds one easing per key, because the samplers take lists of equal length; the last entry has
// no span to shape.
std::vector<ShowcaseEasing> all(std::size_t n, ShowcaseEasing e) { return std::vector<ShowcaseEasing>(n, e); }

TEST(ShowcaseEasingTest, TransformClampsProgressForEveryKind) {
  for (const auto& e : {ShowcaseEasing::linear(), ShowcaseEasing::ease(), ShowcaseEasing::easeIn(),
                        ShowcaseEasing::easeOut(), ShowcaseEasing::easeInOut(), ShowcaseEasing::hold(),
                        ShowcaseEasing::bezier(0.3, 1.4, 0.7, -0.4)}) {
    EXPECT_EQ(e.transform(1.5), 1.0) << e.toString();
    EXPECT_EQ(e.transform(-0.2), 0.0) << e.toString();
  }
  // Hold stays at the start value for the whole span and jumps only when progress reaches 1.
  EXPECT_EQ(ShowcaseEasing::hold().transform(0.999), 0.0);
  EXPECT_EQ(ShowcaseEasing::hold().transform(1.0), 1.0);
}

TEST(ShowcaseEasingTest, FixedCurvesAtHalfway) {
  struct Case { ShowcaseEasing e; double expected; };
  // Ease-in and ease-out mirror each other, so their halfway values add up to 1, and the symmetric
  // ease-in-out gives exactly half.
  for (const auto& c : {Case{ShowcaseEasing::ease(), 0.8024033877}, Case{ShowcaseEasing::easeIn(), 0.3153568125},
                        Case{ShowcaseEasing::easeOut(), 0.6846431875}, Case{ShowcaseEasing::easeInOut(), 0.5},
                        Case{ShowcaseEasing::linear(), 0.5}}) {
    EXPECT_NEAR(c.e.transform(0.5), c.expected, 5e-11) << c.e.toString();
  }
}

TEST(ShowcaseEasingTest, JsonForms) {
  struct Case { const char* json; ShowcaseEasing expected; };
  // A bare "bezier" has no control points, so it falls back to ease like unknown names, wrong
  // types, short lists and non-numeric items.
  for (const auto& c : {Case{R"("linear")", ShowcaseEasing::linear()}, Case{R"("hold")", ShowcaseEasing::hold()},
                        Case{R"("easeInOut")", ShowcaseEasing::easeInOut()}, Case{R"("ease")", ShowcaseEasing::ease()},
                        Case{R"("bezier")", ShowcaseEasing::ease()}, Case{R"("wobble")", ShowcaseEasing::ease()},
                        Case{R"(3)", ShowcaseEasing::ease()}, Case{R"(null)", ShowcaseEasing::ease()},
                        Case{R"({"bezier": [0.1, 0.2, 0.3]})", ShowcaseEasing::ease()},
                        Case{R"({"bezier": [0.1, "a", 0.3, 1]})", ShowcaseEasing::ease()},
                        Case{R"({"bezier": [1.5, 0, -1, 1]})", ShowcaseEasing::bezier(1, 0, 0, 1)}}) {
    EXPECT_EQ(ShowcaseEasing::fromJson(toolkit::parseJsonText<Json>(c.json)), c.expected) << c.json;
  }
  auto b = ShowcaseEasing::bezier(1.5, 0, -1, 1);
  EXPECT_EQ(b.x1(), 1.0);
  EXPECT_EQ(b.x2(), 0.0);
  EXPECT_EQ(b.toJson().dump(), R"({"bezier":[1.0,0.0,0.0,1.0]})");
  EXPECT_EQ(ShowcaseEasing::easeIn().toJson(), Json("easeIn"));
  EXPECT_EQ(ShowcaseEasing::bezier(0.25, 0.1, 0.25, 1).toString(), "bezier(0.25, 0.1, 0.25, 1.0)");
  EXPECT_EQ(toString(ShowcaseEasingKind::hold), "ShowcaseEasingKind.hold");
  // The control points match those of ease, but equality also compares the kind.
  EXPECT_NE(ShowcaseEasing::bezier(0.25, 0.1, 0.25, 1), ShowcaseEasing::ease());
}

TEST(ShowcaseEasingTest, TwoKeySpans) {
  std::vector<std::int64_t> t{0, 1000};
  std::vector<double> v{0, 100};
  EXPECT_DOUBLE_EQ(sampleScalar(t, v, all(2, ShowcaseEasing::linear()), 500), 50);
  // The tolerance is that of the halfway test times 100, the size of this value range.
  EXPECT_NEAR(sampleScalar(t, v, all(2, ShowcaseEasing::ease()), 500), 80.24033877, 5e-9);
  std::vector<double> h{1, 2};
  EXPECT_EQ(sampleScalar(t, h, all(2, ShowcaseEasing::hold()), 999.9), 1);
  EXPECT_EQ(sampleScalar(t, h, all(2, ShowcaseEasing::hold()), 1000), 2);
}

TEST(ShowcaseEasingTest, HermiteTangentsAndExtremumClamp) {
  std::vector<std::int64_t> t{0, 1000, 2000};
  auto lin = all(3, ShowcaseEasing::linear());
  struct Case { std::vector<double> values; double at; bool clamp; double expected; };
  // Halfway through a span the result is the mean of both values plus an eighth of the tangent
  // difference per span. For 0, 10, 5 the middle tangent is 0 when clamped, giving 5 + 10/8 =
  // 6.25; unclamped it is 2.5, giving 5 + 7.5/8 = 5.9375.
  for (const auto& c : {Case{{0, 10, 5}, 500, true, 6.25}, Case{{0, 10, 5}, 500, false, 5.9375},
                        Case{{0, 10, 5}, 1500, true, 8.125}, Case{{0, 10, 5}, 1500, false, 8.4375},
                        Case{{0, 10, 30}, 500, true, 4.375}, Case{{0, 10, 30}, 1500, true, 19.375},
                        Case{{0, 10, 30}, -5, true, 0}, Case{{0, 10, 30}, 1000, true, 10},
                        Case{{0, 10, 30}, 9000, true, 30}}) {
    EXPECT_NEAR(sampleScalar(t, c.values, lin, c.at, {false, c.clamp}), c.expected, 1e-12)
        << c.at << " clamp " << c.clamp;
  }
}

TEST(ShowcaseEasingTest, AnglesTakeTheShortWayRound) {
  std::vector<std::int64_t> t{0, 1000};
  auto lin = all(2, ShowcaseEasing::linear());
  // Results are not wrapped into 0 to 360: 350 to 10 passes through 360, and an exact half turn
  // goes upwards, from 180 through 270.
  EXPECT_DOUBLE_EQ(sampleScalar(t, {350, 10}, lin, 500, {true, true}), 360);
  EXPECT_DOUBLE_EQ(sampleScalar(t, {180, 0}, lin, 500, {true, true}), 270);
  EXPECT_DOUBLE_EQ(sampleScalar(t, {10, 350}, lin, 500, {true, true}), 0);
}

TEST(ShowcaseEasingTest, ZeroSpanGivesTheLaterValue) {
  EXPECT_EQ(sampleScalar({0, 0, 1000}, {1, 2, 3}, all(3, ShowcaseEasing::linear()), 0), 1);
  EXPECT_EQ(keyTangent({5, 5}, {0, 10}, 0, true), 10);  // time difference floored at 1 ms
}

TEST(ShowcaseEasingTest, OklchConversions) {
  auto lch = toOklch(0xFFE8E4DC);
  EXPECT_NEAR(lch.L, 0.9198, 1e-4);
  EXPECT_NEAR(lch.C, 0.0116, 1e-4);
  EXPECT_NEAR(lch.h, 84.58, 1e-2);
  // fromOklch takes hue before chroma, unlike the member order L, C, h of the struct.
  EXPECT_EQ(fromOklch(lch.L, lch.h, lch.C), 0xFFE8E4DCu);
  auto red = toOklch(0xFFFF0000);
  EXPECT_EQ(fromOklch(red.L, red.h, red.C), 0xFFFF0000u);
  EXPECT_EQ(fromOklch(0.5, 0, 0) >> 24, 0xFFu);
}

TEST(ShowcaseEasingTest, ColourSamplingKeepsTheChromaticHue) {
  std::vector<std::int64_t> t{0, 1000};
  auto lin = all(2, ShowcaseEasing::linear());
  const double redHue = toOklch(0xFFFF0000).h;
  for (double at : {250.0, 500.0, 750.0}) {
    // Grey has next to no chroma, so its own hue means nothing and must not pull the blend away
    // from red.
    auto c = toOklch(sampleColour(t, {0xFF808080, 0xFFFF0000}, lin, at));
    EXPECT_NEAR(c.h, redHue, 3.0) << at;
  }
  EXPECT_EQ(sampleColour(t, {0xFF808080, 0xFFFF0000}, lin, 0), 0xFF808080u);
  EXPECT_EQ(sampleColour(t, {0xFF808080, 0xFFFF0000}, lin, 1000), 0xFFFF0000u);
  // Red (h ~ 29) to magenta (h ~ 328) goes through hues below 29, not through green.
  auto mid = toOklch(sampleColour(t, {0xFFFF0000, 0xFFFF00FF}, lin, 500));
  // The short arc crosses 0 degrees, hence two open ranges joined by "or".
  EXPECT_TRUE(mid.h < 29 || mid.h > 328) << mid.h;
}

TEST(ShowcaseEasingTest, StepAtSwitchesAtTheKey) {
  // stepAt only needs the members tMs and value, so a minimal local key type will do.
  struct K { std::int64_t tMs; int value; };
  std::vector<K> keys{{500, 1}, {1500, 2}};
  EXPECT_EQ(stepAt(keys, 0), 1);
  EXPECT_EQ(stepAt(keys, 1499), 1);
  EXPECT_EQ(stepAt(keys, 1500), 2);
  EXPECT_EQ(stepAt(keys, 9000), 2);
}

}  // namespace
}  // namespace kestrune
