/*
 * Checks path reading, writing, drawing, equality and bounds, mostly through tables of small
 * cases. JSON inputs are parsed from text, so the cases cover what a stored document could
 * contain, and expected output is compared as exact text, key order included.
 */
#include "app/core/vector_path.h"

#include <gtest/gtest.h>

#include "app/core/json_read.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using nlohmann::json;

// Builds an anchor with mirroring on; the first optional point is the incoming handle, the second
// the outgoing one.
PathAnchor at(double x, double y, std::optional<Point> in = std::nullopt,
              std::optional<Point> out = std::nullopt) {
  return PathAnchor{{x, y}, in, out, true};
}

TEST(VectorPath, TwoAnchorsNeverClose) {
  const auto p = VectorPath::fromJson(
      toolkit::parseJsonText<json>(R"({"anchors": [{"x": 0, "y": 0}, {"x": 10, "y": 0}], "closed": true})"));
  // The flag is kept as read although the contour is drawn open, so writing the path back does not
  // lose it.
  EXPECT_TRUE(p.closed);
  const auto ui = p.toUiPath();
  ASSERT_EQ(ui.contourClosed().size(), 1u);
  EXPECT_FALSE(ui.contourClosed()[0]);
  // Qt stores a cubic as three elements, so one move and one cubic make 1 + 3 = 4.
  EXPECT_EQ(ui.toQt().elementCount(), 4);  // move + one cubic
}

TEST(VectorPath, ThreeAnchorsClosedAddTheClosingCubic) {
  VectorPath p{{at(0, 0), at(10, 0), at(10, 10)}, true};
  const auto ui = p.toUiPath();
  EXPECT_TRUE(ui.contourClosed()[0]);
  // Three cubics make 1 + 3 * 3 = 10 elements. The check is a lower bound, which leaves room for
  // an element added by closing.
  EXPECT_GE(ui.toQt().elementCount(), 10);  // move + three cubics
}

// Each case is read and written back. Integers return as 1.0 because coordinates are held as
// doubles, half a handle disappears, and `mirror` reappears only when it was the boolean false.
TEST(PathAnchor, JsonSparsenessTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"({"x": 1, "y": 2, "inX": 3})", R"({"x":1.0,"y":2.0})"},
      {R"({"x": 1, "y": 2, "mirror": true})", R"({"x":1.0,"y":2.0})"},
      {R"({"x": 1, "y": 2, "mirror": false})", R"({"x":1.0,"y":2.0,"mirror":false})"},
      {R"({"x": 1, "y": 2, "mirror": null})", R"({"x":1.0,"y":2.0})"},
      {R"({"x": 1, "y": 2, "mirror": 0})", R"({"x":1.0,"y":2.0})"},
      {R"({"x": 1.5, "y": -2, "inX": 0, "inY": 1, "outX": 2, "outY": 3})",
       R"({"x":1.5,"y":-2.0,"inX":0.0,"inY":1.0,"outX":2.0,"outY":3.0})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PathAnchor::fromJson(toolkit::parseJsonText<json>(c.in)).toJson().dump(), c.out) << c.in;
}

TEST(VectorPath, ReaderFailuresAndDefaults) {
  EXPECT_EQ(VectorPath::fromJson(toolkit::parseJsonText<json>(R"({"anchors": null})")), VectorPath{});
  // Unlike an anchor's optional keys, "anchors" and "closed" are written even at their defaults.
  EXPECT_EQ(VectorPath::fromJson(json::object()).toJson().dump(), R"({"anchors":[],"closed":false})");
  // In order: a list of the wrong type, an anchor that is no object, a missing coordinate, a text
  // coordinate, a text handle coordinate and a text flag.
  for (const char* bad : {R"({"anchors": {}})", R"({"anchors": [3]})", R"({"anchors": [{"x": 1}]})",
                          R"({"anchors": [{"x": "1", "y": 2}]})",
                          R"({"anchors": [{"x": 1, "y": 2, "inX": "a", "inY": 1}]})",
                          R"({"closed": "yes"})"}) {
    EXPECT_THROW(VectorPath::fromJson(toolkit::parseJsonText<json>(bad)), JsonFormatError) << bad;
  }
}

TEST(VectorPath, EqualityAndHash) {
  VectorPath a{{at(0, 0, std::nullopt, Point{1, 1}), at(2, 2)}, false};
  VectorPath b = VectorPath::fromJson(toolkit::parseJsonText<json>(a.toJson().dump()));
  EXPECT_EQ(a, b);
  // Equal paths must hash alike. The unequal pairs below are not compared by hash, since
  // collisions are allowed.
  EXPECT_EQ(std::hash<VectorPath>{}(a), std::hash<VectorPath>{}(b));
  b.anchors[0].mirror = false;
  EXPECT_NE(a, b);
  VectorPath c = a;
  // The curve drawn stays the same, as a missing handle falls back to the anchor, yet the paths
  // must differ.
  c.anchors[1].inHandle = Point{2, 2};  // a handle on the anchor is still a handle
  EXPECT_NE(a, c);
}

TEST(VectorPath, TightBoundsTable) {
  struct Case {
    VectorPath path;
    Rect want;
  };
  // At t = 0.5 the two middle weights are 0.375 each, so handles at 10 lift the curve to 0.75 * 10
  // = 7.5 and handles at -30 pull it to -22.5.
  const Case cases[] = {
      {VectorPath{}, Rect{0, 0, 0, 0}},
      {VectorPath{{at(0, 0, std::nullopt, Point{0, 10}), at(10, 0, Point{10, 10})}, false},
       Rect{0, 0, 10, 7.5}},
      // Straight sides: the box of the anchors, not of far handles that are absent.
      {VectorPath{{at(1, 1), at(5, 3), at(2, 8)}, true}, Rect{1, 1, 5, 8}},
      // Handles far out pull the curve only part of the way.
      {VectorPath{{at(0, 0, std::nullopt, Point{0, -30}), at(10, 0, Point{10, -30})}, false},
       Rect{0, -22.5, 10, 0}},
  };
  for (const auto& c : cases) {
    const Rect r = c.path.tightBounds();
    // Compared with a tolerance because the turning points come from floating-point roots and
    // weights.
    EXPECT_NEAR(r.left, c.want.left, 1e-9);
    EXPECT_NEAR(r.top, c.want.top, 1e-9);
    EXPECT_NEAR(r.right, c.want.right, 1e-9);
    EXPECT_NEAR(r.bottom, c.want.bottom, 1e-9);
  }
  EXPECT_TRUE(VectorPath{}.toUiPath().isEmpty());
}

}  // namespace
}  // namespace kestrune
