/*
 * Checks a frame border's JSON rules, its stroke paint and its dash geometry. The reading cases
 * pair a JSON value with the border expected from it, or with none. The dash cases measure the
 * pieces of a path cut from a rectangle of known perimeter and compare them with the count and
 * length worked out in the test.
 */
#include "app/layers/group/frame_border.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/core/json_read.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

TEST(FrameBorderJson, ReadsOrRefusesByTheRules) {
  struct Case {
    Json json;
    std::optional<FrameBorder> expected;
  };
  const toolkit::Color red(0xFFFF0000);
  // The width is clamped after it is accepted: 80 becomes 50 and 0.25 becomes 1, while 0 and -3
  // are refused outright. A negative colour keeps its low 32 bits, so -16777216 reads as
  // 0xFF000000.
  const std::vector<Case> cases = {
      {{{"width", 0}, {"color", 0xFFFF0000}}, std::nullopt},
      {{{"width", -3}, {"color", 0xFFFF0000}}, std::nullopt},
      {{{"width", "4"}, {"color", 0xFFFF0000}}, std::nullopt},
      {{{"color", 0xFFFF0000}}, std::nullopt},
      {{{"width", 4}, {"color", 1.5}}, std::nullopt},
      {{{"width", 4}, {"color", "#ff0000"}}, std::nullopt},
      {{{"width", 4}}, std::nullopt},
      {{{"width", 80}, {"color", 0xFFFF0000}}, FrameBorder{FrameBorderStyle::solid, 50, red}},
      {{{"width", 0.25}, {"color", 0xFFFF0000}, {"style", "dotted"}}, FrameBorder{FrameBorderStyle::dotted, 1, red}},
      {{{"width", 6}, {"color", 0xFFFF0000}, {"style", "wavy"}}, FrameBorder{FrameBorderStyle::solid, 6, red}},
      {{{"width", 6}, {"color", 0xFFFF0000}, {"style", "shortDashed"}}, FrameBorder{FrameBorderStyle::shortDashed, 6, red}},
      {{{"width", 6}, {"color", -16777216}}, FrameBorder{FrameBorderStyle::solid, 6, toolkit::Color(0xFF000000)}},
  };
  for (const Case& c : cases) EXPECT_EQ(FrameBorder::fromJson(c.json), c.expected) << c.json.dump();
  EXPECT_EQ(FrameBorder::fromJson(Json::array({4, 0})), std::nullopt);
  // Width and colour must be valid here, or the reader would return none before it reached the
  // style.
  EXPECT_THROW(FrameBorder::fromJson(Json{{"width", 4}, {"color", 1}, {"style", 3}}), JsonFormatError);
}

TEST(FrameBorderJson, WritesAllThreeKeysAndRoundTrips) {
  for (const auto style : {FrameBorderStyle::solid, FrameBorderStyle::dashed, FrameBorderStyle::shortDashed,
                           FrameBorderStyle::dotted}) {
    // A width of 7.5 lies within 1..50, so clamping leaves it alone and the round trip is exact.
    const FrameBorder border{style, 7.5, toolkit::Color(0x8000FF00)};
    const Json j = border.toJson();
    EXPECT_EQ(j.size(), 3u);
    EXPECT_EQ(j["style"], frameBorderStyleName(style));
    EXPECT_EQ(FrameBorder::fromJson(j), border);
  }
  // Comparing the text also fixes the key order; 4278190080 is 0xFF000000 in decimal.
  EXPECT_EQ(FrameBorder({FrameBorderStyle::dashed, 2, toolkit::Color(0xFF000000)}).toJson().dump(),
            R"({"style":"dashed","width":2.0,"color":4278190080})");
}

TEST(FrameBorderPaint, StrokesWithRoundJoinsAndTheStylesCap) {
  for (const auto style : {FrameBorderStyle::solid, FrameBorderStyle::dashed, FrameBorderStyle::shortDashed,
                           FrameBorderStyle::dotted}) {
    const toolkit::Paint p = FrameBorder{style, 6, toolkit::Color(0xFF123456)}.paint();
    EXPECT_EQ(p.style, toolkit::PaintingStyle::stroke);
    EXPECT_EQ(p.strokeWidth, 6);
    EXPECT_EQ(p.color, toolkit::Color(0xFF123456));
    EXPECT_TRUE(p.isAntiAlias);
    EXPECT_EQ(p.strokeJoin, toolkit::StrokeJoin::round);
    EXPECT_EQ(p.strokeCap, style == FrameBorderStyle::dotted ? toolkit::StrokeCap::round : toolkit::StrokeCap::butt);
  }
}

TEST(FrameBorderStrokePath, SpreadsAWholeNumberOfPiecesAroundAClosedOutline) {
  toolkit::Path outline;
  outline.addRect(toolkit::Rect::fromLTRB(0, 0, 100, 50));  // perimeter 300
  const double w = 5;
  struct Case {
    FrameBorderStyle style;
    double dash;
    double period;
  };
  const std::vector<Case> cases = {
      {FrameBorderStyle::dashed, 4 * w, 6 * w},
      {FrameBorderStyle::shortDashed, 2 * w, 3.2 * w},
      {FrameBorderStyle::dotted, 0.01, 2 * w},
  };
  for (const Case& c : cases) {
    const toolkit::Path dashed = FrameBorder{c.style, w, toolkit::Color(0xFF000000)}.strokePath(outline);
    // The period is stretched or shrunk to fit a whole number of pieces. Short-dashed at width 5
    // has a period of 16: 300 / 16 is 18.75, rounded to 19.
    const int count = static_cast<int>(std::round(300 / c.period));
    // Dashes scale with the period: 10 x 300 / (19 x 16) is about 9.87. Dots keep their length of
    // 0.01, so just their spacing changes.
    const double each = c.style == FrameBorderStyle::dotted ? 0.01 : c.dash * 300 / (count * c.period);
    const auto metrics = dashed.computeMetrics();
    // Also guards the read of metrics[1] below.
    ASSERT_EQ(static_cast<int>(metrics.size()), count) << frameBorderStyleName(c.style);
    for (const auto& m : metrics) EXPECT_NEAR(m.length(), each, 1e-6) << frameBorderStyleName(c.style);
    // Evenly spread: the pieces start L x i / count along the outline.
    const auto second = metrics[1].getTangentForOffset(0);
    ASSERT_TRUE(second.has_value());
    // The second piece starts 30, about 15.8 or 10 along the outline. That is still on the top
    // edge, 100 long, so x alone gives the distance.
    EXPECT_NEAR(second->position.dx, 300.0 / count, 1e-6) << frameBorderStyleName(c.style);
  }
  const FrameBorder solid{FrameBorderStyle::solid, w, toolkit::Color(0xFF000000)};
  EXPECT_EQ(solid.strokePath(outline), outline);
}

}  // namespace
}  // namespace kestrune
