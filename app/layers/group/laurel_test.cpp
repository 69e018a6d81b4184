#include "app/layers/group/laurel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/core/json_bounded.h"
#include "app/core/json_read.h"
#include "app/layers/group/group_layer.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;
using toolkit::Matrix4;

// A layer with text, as the laurel sees one: its content and its box.
class LaurelText final : public EditorLayer {
 public:
  LaurelText(LayerCommon common, std::string content) : EditorLayer(std::move(common)), content_(std::move(content)) {}
  std::string_view kindName() const override { return "testText"; }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }
  const std::string& content() const { return content_; }

 private:
  std::string content_;
};

// The laurel reads the text of the test's text kind, as it reads a text layer's.
const bool kTextReaderInstalled = [] {
  // Runs as part of initialising a namespace-scope constant, so the reader is in place before a
  // test body asks for text. Without it no layer counts as text and the ink tests would find
  // nothing.
  setLaurelTextContentReader([](const EditorLayer& layer) -> const std::string* {
    const auto* text = dynamic_cast<const LaurelText*>(&layer);
    // The pointer refers to the string held by the layer, so it is good for as long as that layer
    // lives. Null marks the layer as not text.
    return text ? &text->content() : nullptr;
  });
  return true;
}();

// A layer the reader answers null for, used to show that its box stays out of the text ink.
class Plain final : public EditorLayer {
 public:
  explicit Plain(LayerCommon common) : EditorLayer(std::move(common)) {}
  std::string_view kindName() const override { return "testPlain"; }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }
};

EditorLayerPtr text(Rect box, std::string content = "Award", Matrix4 transform = {}, bool visible = true) {
  return std::make_shared<LaurelText>(
      LayerCommon{.id = "t", .name = "Text", .isVisible = visible, .transform = transform, .bounds = box},
      std::move(content));
}

// Leaving the laurel out gives a group without a wreath. The group gets no box of its own here;
// its bounds come from its children and the wreath.
std::shared_ptr<const GroupLayer> group(LayerList children, std::optional<LaurelSpec> laurel = std::nullopt,
                                        Matrix4 transform = {}, bool isFrame = false) {
  return std::make_shared<const GroupLayer>(LayerCommon{.id = "g", .name = "Group", .transform = transform},
                                            GroupFields{.children = std::move(children), .isFrame = isFrame,
                                                        .laurel = laurel});
}

struct Pt {
  double x;
  double y;
};

// The closed polygons of a path, each as its points from its move on.
std::vector<std::vector<Pt>> polygons(const toolkit::Path& path) {
  std::vector<std::vector<Pt>> out;
  const QPainterPath& qt = path.toQt();
  for (int i = 0; i < qt.elementCount(); ++i) {
    const QPainterPath::Element e = qt.elementAt(i);
    // A move opens a new polygon and its point becomes point 0. The first element of a non-empty
    // QPainterPath is a move, so back() has a polygon to add to.
    if (e.isMoveTo()) out.emplace_back();
    out.back().push_back({e.x, e.y});
  }
  return out;
}

// Twice the signed area, whose sign tells the winding direction: (0,0), (1,0), (1,1) gives 1. The
// modulo joins the last point to the first, and a repeated closing point adds 0.
double shoelace(const std::vector<Pt>& p) {
  double sum = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Pt a = p[i];
    const Pt b = p[(i + 1) % p.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

// The stem of the default-style spec in unit space, from its formulas.
struct Stem {
  // Control points of a quadratic Bezier curve, running from the bottom of the branch (y = 1) at t
  // = 0 to its top (y = 0) at t = 1.
  Pt p0, p1, p2;
  double leafLength, leafWidth;
  Pt at(double t) const {
    const double a = (1 - t) * (1 - t), b = 2 * (1 - t) * t, c = t * t;
    return {p0.x * a + p1.x * b + p2.x * c, p0.y * a + p1.y * b + p2.y * c};
  }
  // The curve's derivative scaled to length 1. With the y values 1, 0.5 and 0 of classicStem, the
  // derivative's y is -1 at each t, so the length is never 0.
  Pt tangent(double t) const {
    const Pt d{(p1.x - p0.x) * 2 * (1 - t) + (p2.x - p1.x) * 2 * t, (p1.y - p0.y) * 2 * (1 - t) + (p2.y - p1.y) * 2 * t};
    const double len = std::hypot(d.x, d.y);
    return {d.x / len, d.y / len};
  }
};

Stem classicStem(int leafPairs, double curve) {
  // More leaf pairs make shorter leaves, and the stem's x values follow from the leaf length. For
  // 3 pairs and curve 0.55, x = 1.9 / 4.5 = 0.4222, v = -0.3167, and the middle control point lies
  // at -0.3167 - 0.495 = -0.8117.
  const double x = 1.9 / (leafPairs + 1.5);
  const double v = -0.75 * x;
  return Stem{{0.8 * v, 1}, {v - 0.9 * curve, 0.5}, {0.6 * v, 0}, x, 0.42 * x};
}

TEST(LaurelSpecJson, ReadsWithDefaultsAndRanges) {
  struct Case {
    Json json;
    LaurelSpec expected;
  };
  const LaurelSpec d;
  // Numbers out of range are held to the nearest limit, while values of the wrong type fall back
  // to the default. So 7.5 pairs round to 8, 1e300 ends at 12 without overflowing an int, and the
  // string "5" is not parsed but gives 7.
  const std::vector<Case> cases = {
      {Json::object(), d},
      {{{"leafPairs", 1}}, d.copyWith({.leafPairs = 3})},
      {{{"leafPairs", 40}}, d.copyWith({.leafPairs = 12})},
      {{{"leafPairs", 7.5}}, d.copyWith({.leafPairs = 8})},
      {{{"leafPairs", 1e300}}, d.copyWith({.leafPairs = 12})},
      {{{"leafPairs", "5"}}, d},
      {{{"tilt", -90}, {"curve", 2}, {"gap", -1}, {"heightScale", 0.1}},
       LaurelSpec{.curve = 1, .gap = 0, .heightScale = 0.6, .tilt = -45}},
      {{{"curve", "wide"}, {"gap", nullptr}}, d},
      {{{"style", "olive"}, {"color", 0x80112233}}, LaurelSpec{.style = LaurelStyle::olive, .color = toolkit::Color(0x80112233)}},
      {{{"style", "laurel"}, {"color", 1.5}}, d},
  };
  for (const Case& c : cases) {
    const auto spec = LaurelSpec::fromJson(c.json);
    // Stops the test on an empty result, since the next line dereferences it.
    ASSERT_TRUE(spec.has_value()) << c.json.dump();
    EXPECT_EQ(*spec, c.expected) << c.json.dump();
  }
  // A non-object gives no spec at all, whereas a "style" of the wrong type is the one bad value
  // that throws.
  EXPECT_FALSE(LaurelSpec::fromJson(Json::array()).has_value());
  EXPECT_FALSE(LaurelSpec::fromJson(Json("classic")).has_value());
  EXPECT_THROW(LaurelSpec::fromJson(Json{{"style", 2}}), JsonFormatError);
}

TEST(LaurelSpecJson, WritesTiltOnlyWhenSetAndRoundTrips) {
  const LaurelSpec plain;
  const Json j = plain.toJson();
  // The whole object is compared, so a "tilt" key written for the default 0 would fail here.
  EXPECT_EQ(j, (Json{{"style", "classic"}, {"leafPairs", 7}, {"curve", 0.55}, {"gap", 0.25}, {"heightScale", 1.25},
                     {"color", 0xFF3A3A3A}}));
  EXPECT_EQ(LaurelSpec::fromJson(j), plain);
  const LaurelSpec tilted = plain.copyWith({.style = LaurelStyle::slim, .leafPairs = 4, .tilt = 12.5});
  EXPECT_EQ(tilted.toJson()["tilt"], 12.5);
  EXPECT_EQ(LaurelSpec::fromJson(tilted.toJson()), tilted);
}

TEST(LaurelSpecCopy, HoldsCarriedValuesToTheirRanges) {
  // Aggregate initialisation bypasses the clamping in copyWith, which is how a spec can start out
  // of range. The copy changes just the colour, so the limits seen below were applied to carried
  // values.
  const LaurelSpec outOfRange{.leafPairs = 40, .curve = -3, .gap = 9, .heightScale = 5, .tilt = 80};
  const LaurelSpec copy = outOfRange.copyWith({.color = toolkit::Color(0xFF00FF00)});
  EXPECT_EQ(copy, (LaurelSpec{.leafPairs = 12, .curve = 0, .gap = 2, .heightScale = 2.5, .tilt = 45,
                              .color = toolkit::Color(0xFF00FF00)}));
  // If tilt were left out of the hash, these two specs would hash alike.
  EXPECT_NE(std::hash<LaurelSpec>{}(LaurelSpec{}), std::hash<LaurelSpec>{}(LaurelSpec{}.copyWith({.tilt = 1})));
}

TEST(LaurelBranches, PlaceTheStemAndLeavesByTheirFormulas) {
  resetLaurelMemoForTesting();
  const LaurelSpec spec = LaurelSpec{}.copyWith({.leafPairs = 3});
  const Rect ink{100, 40, 300, 80};
  const auto paths = laurelBranchPaths(ink, spec);
  ASSERT_NE(paths, nullptr);
  // The branch ends 0.25 text heights (10) left of the ink; the unit is scaled by 1.25 x 40.
  EXPECT_NEAR(paths->left.getBounds().right, 90, 1e-9);
  // Unit space has height 1, so the scale is the branch height, 1.25 x 40 = 50. The ink's middle
  // is y = 60, which puts the stem's top end at 60 - 25 = 35.
  const double scale = 50;
  const double top = 60 - scale / 2;

  const Stem stem = classicStem(3, 0.55);
  const auto polys = polygons(paths->left);
  ASSERT_EQ(polys.size(), 1u + 2 * 3 + 1);  // stem, three pairs, the tip leaf
  const std::vector<Pt>& tipLeaf = polys.back();
  ASSERT_EQ(tipLeaf.size(), 21u);
  // The branch is shifted sideways until its right edge meets the gap, so absolute x depends on
  // the outline's extent. The x checks therefore measure from this point, while y can be checked
  // directly: 35 + 50 x 0.03 = 36.5.
  const Pt tipBase = tipLeaf[0];
  EXPECT_NEAR(tipBase.y, top + scale * stem.at(0.97).y, 1e-9);

  // The pairs are spread evenly from 0.06 to 0.92 along the stem, so the second of three sits
  // halfway, at 0.49.
  const double expectedT[3] = {0.06, 0.49, 0.92};
  for (int i = 0; i < 3; ++i) {
    const double t = expectedT[i];
    const Pt b = stem.at(t);
    const Pt tan = stem.tangent(t);
    // Leaves shrink towards the top: the factor is 0.9772 at t = 0.06 and 0.6504 at t = 0.92.
    const double s = 1 - 0.38 * t;
    for (int side = 0; side < 2; ++side) {
      const double sigma = side == 0 ? -1 : 1;
      // Polygon 0 is the stem and each pair takes the next two, the side with sigma -1 first. The
      // last pair's second leaf is polygon 6, just before the tip leaf at 7.
      const std::vector<Pt>& leaf = polys[1 + 2 * i + side];
      ASSERT_EQ(leaf.size(), 21u);
      // Both ends of a leaf's outline are its base on the stem.
      EXPECT_NEAR(leaf[0].x - tipBase.x, scale * (b.x - stem.at(0.97).x), 1e-9) << "pair " << i;
      EXPECT_NEAR(leaf[0].y, top + scale * b.y, 1e-9) << "pair " << i;
      EXPECT_NEAR(leaf[20].x, leaf[0].x, 1e-12);
      // Its middle point is the tip, along the tangent turned by sigma x 0.72.
      const Pt dir{tan.x * std::cos(0.72) - tan.y * sigma * std::sin(0.72),
                   tan.x * sigma * std::sin(0.72) + tan.y * std::cos(0.72)};
      // For the lowest pair this is 0.4222 x 0.9772 x 50, about 20.6.
      const double length = stem.leafLength * s * scale;
      EXPECT_NEAR(leaf[10].x - leaf[0].x, dir.x * length, 1e-9) << "pair " << i << " side " << side;
      EXPECT_NEAR(leaf[10].y - leaf[0].y, dir.y * length, 1e-9) << "pair " << i << " side " << side;
    }
  }
  // The tip leaf continues straight along the stem's tangent with no turn, at 0.62 of the full
  // leaf length: about 13.1 here.
  const Pt tipDir = stem.tangent(0.97);
  EXPECT_NEAR(tipLeaf[10].x - tipBase.x, tipDir.x * 0.62 * stem.leafLength * scale, 1e-9);
  EXPECT_NEAR(tipLeaf[10].y - tipBase.y, tipDir.y * 0.62 * stem.leafLength * scale, 1e-9);

  // Every polygon of a branch winds the same way, so overlaps never cancel under non-zero.
  for (const auto& p : polys) EXPECT_GT(shoelace(p), 0);
  EXPECT_EQ(paths->left.fillType(), toolkit::PathFillType::nonZero);
}

TEST(LaurelBranches, TheDefaultStemHasItsControlPoints) {
  const Stem stem = classicStem(7, 0.55);
  EXPECT_NEAR(stem.leafLength, 0.223529, 1e-6);
  EXPECT_NEAR(stem.p0.x, -0.134118, 1e-6);
  EXPECT_NEAR(stem.p1.x, -0.662647, 1e-6);
  EXPECT_NEAR(stem.p2.x, -0.100588, 1e-6);
  // The built stem starts at P0 and ends near B(0.97): its first sample's midpoint is P0, in
  // a unit of height 1 placed on an ink of height 0.8.
  const auto paths = laurelBranchPaths(Rect{0, 0, 1, 0.8}, LaurelSpec{});
  const auto stemPoly = polygons(paths->left)[0];
  ASSERT_GE(stemPoly.size(), 50u);
  // Points 0 and 49 lie opposite each other across the start of the stem, so their midpoint
  // cancels the stem's thickness.
  const Pt firstLeft = stemPoly[0];
  const Pt firstRight = stemPoly[49];
  const std::vector<Pt> tip = polygons(paths->left).back();
  EXPECT_NEAR((firstLeft.x + firstRight.x) / 2 - tip[0].x, stem.p0.x - stem.at(0.97).x, 1e-9);
  // The scale is 1.25 x 0.8 = 1 and the ink's middle is 0.4, so the unit's top is at -0.1 and P0,
  // at unit y 1, lands on 0.9.
  EXPECT_NEAR((firstLeft.y + firstRight.y) / 2, -0.1 + 1, 1e-9);
}

TEST(LaurelBranches, TheRightBranchMirrorsTheLeftEvenWhenTilted) {
  for (const double tilt : {0.0, 20.0, -33.0}) {
    const Rect ink{10, 100, 170, 130};
    const LaurelSpec spec = LaurelSpec{}.copyWith({.style = LaurelStyle::olive, .tilt = tilt});
    const auto paths = laurelBranchPaths(ink, spec);
    const auto left = polygons(paths->left);
    const auto right = polygons(paths->right);
    ASSERT_EQ(left.size(), right.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
      ASSERT_EQ(left[i].size(), right[i].size());
      for (std::size_t k = 0; k < left[i].size(); ++k) {
        // The ink's centre line is x = (10 + 170) / 2 = 90, so a point's mirror image is 180 - x.
        // Points match index by index, which means the right branch winds the opposite way from
        // the left, yet consistently within itself.
        EXPECT_NEAR(right[i][k].x, 2 * 90 - left[i][k].x, 1e-9);
        EXPECT_NEAR(right[i][k].y, left[i][k].y, 1e-9);
      }
    }
    const toolkit::Rect l = paths->left.getBounds();
    const toolkit::Rect r = paths->right.getBounds();
    // The gap is 0.25 x 30 = 7.5 whatever the tilt, measured from the turned outline: the left
    // branch ends at 2.5 and the right one starts at 177.5.
    EXPECT_NEAR(l.right, 10 - 0.25 * 30, 1e-9) << "tilt " << tilt;
    EXPECT_NEAR(r.left, 170 + 0.25 * 30, 1e-9) << "tilt " << tilt;
    EXPECT_EQ(paths->bounds, (Rect{l.left, std::min(l.top, r.top), r.right, std::max(l.bottom, r.bottom)}));
  }
}

TEST(LaurelBranches, ATiltTurnsTheBranchWithoutMovingItVertically) {
  const Rect ink{0, 0, 100, 40};
  const auto straight = laurelBranchPaths(ink, LaurelSpec{});
  const auto tilted = laurelBranchPaths(ink, LaurelSpec{}.copyWith({.tilt = 30}));
  const toolkit::Rect a = straight->left.getBounds();
  const toolkit::Rect b = tilted->left.getBounds();
  EXPECT_NEAR(a.center().dy, b.center().dy, 1e-9);
  EXPECT_NEAR(b.right, a.right, 1e-9);
  EXPECT_GT(std::abs(b.width() - a.width()), 1);  // turned, not merely moved

  // Point by point: the straight branch turned by -tilt degrees about the centre of its box
  // (positive angles turning +x towards +y), then moved back to end at the same x with the same
  // vertical centre.
  const double angle = -30 * M_PI / 180;
  const double cx = a.center().dx;
  const double cy = a.center().dy;
  std::vector<std::vector<Pt>> turned = polygons(straight->left);
  // Collects the box of the turned points, because turning about the old box's centre generally
  // gives a box with other edges and another middle.
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (auto& poly : turned) {
    for (Pt& p : poly) {
      const double dx = p.x - cx, dy = p.y - cy;
      p = Pt{cx + std::cos(angle) * dx - std::sin(angle) * dy, cy + std::sin(angle) * dx + std::cos(angle) * dy};
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
  }
  // The right edge is what the gap fixes, so the turned branch is aligned by its right edge and
  // not by its horizontal centre.
  const double shiftX = a.right - maxX;
  const double shiftY = cy - (minY + maxY) / 2;
  const auto actual = polygons(tilted->left);
  ASSERT_EQ(actual.size(), turned.size());
  for (std::size_t i = 0; i < turned.size(); ++i) {
    ASSERT_EQ(actual[i].size(), turned[i].size());
    for (std::size_t k = 0; k < turned[i].size(); ++k) {
      EXPECT_NEAR(actual[i][k].x, turned[i][k].x + shiftX, 1e-9) << "polygon " << i << " point " << k;
      EXPECT_NEAR(actual[i][k].y, turned[i][k].y + shiftY, 1e-9) << "polygon " << i << " point " << k;
    }
  }
  // The top (the tip leaf's tip) moved left relative to the bottom (the stem's first point).
  const auto straightPolys = polygons(straight->left);
  // With the angle at -30 degrees, a point 20 above the centre gains -0.5 x 20 = -10 in x, and one
  // below moves right. A sign error in the tilt would reverse this comparison.
  EXPECT_LT(actual.back()[10].x - actual[0][0].x, straightPolys.back()[10].x - straightPolys[0][0].x - 1);
}

TEST(LaurelMemo, SharesEqualPairsAndEmptiesBeyondItsBound) {
  // The counting below needs an empty memo, as pairs left by other tests would bring the emptying
  // forward.
  resetLaurelMemoForTesting();
  const LaurelSpec spec;
  const auto first = laurelBranchPaths(Rect{0, 0, 100, 40}, spec);
  EXPECT_EQ(laurelBranchPaths(Rect{0, 0, 100, 40}, LaurelSpec{}), first);
  // 65 distinct pairs in all are kept.
  for (int i = 1; i < 65; ++i) laurelBranchPaths(Rect{0, 0, 100, 40.0 + i}, spec);
  EXPECT_EQ(laurelBranchPaths(Rect{0, 0, 100, 40}, spec), first);
  // The 66th empties the memo before it is stored: the first pair is built anew.
  const auto sixtySixth = laurelBranchPaths(Rect{0, 0, 100, 500}, spec);
  const auto again = laurelBranchPaths(Rect{0, 0, 100, 40}, spec);
  // These compare pointers. Because first is still held, its memory cannot be reused for the new
  // result, so a difference proves a rebuild.
  EXPECT_NE(again, first);
  EXPECT_EQ(again->left, first->left);  // the same wreath
  EXPECT_EQ(laurelBranchPaths(Rect{0, 0, 100, 500}, spec), sixtySixth);
  // Paths handed out before stay valid.
  EXPECT_FALSE(first->left.isEmpty());
}

TEST(LaurelTextInk, FindsVisibleNonBlankTextThroughNestedGroups) {
  const Matrix4 shift = Matrix4::translationValues(100, 10);
  struct Case {
    std::string name;
    LayerList children;
    std::optional<Rect> ink;
  };
  // The box is far larger than the text boxes, so counting it by mistake would show in the result.
  const auto plain = std::make_shared<Plain>(LayerCommon{.id = "p", .bounds = {-500, -500, 500, 500}});
  // In the nested case the inner text moves by (5, 5) to {5, 5, 55, 25}, then by (100, 10) to
  // {105, 15, 155, 35}. Joined with {0, 0, 10, 10} that gives {0, 0, 155, 35}. The blank case
  // includes a no-break space, and the last box has height but no width.
  const std::vector<Case> cases = {
      {"no text", {plain}, std::nullopt},
      {"one text", {text({0, 0, 50, 20})}, Rect{0, 0, 50, 20}},
      {"blank text is no ink", {text({0, 0, 50, 20}, " \t\n\u00a0"), plain}, std::nullopt},
      {"hidden text is no ink", {text({0, 0, 50, 20}, "A", {}, false)}, std::nullopt},
      {"text through a nested group's transform",
       {text({0, 0, 10, 10}), group({text({0, 0, 50, 20}, "B", Matrix4::translationValues(5, 5))}, std::nullopt, shift)},
       Rect{0, 0, 155, 35}},
      {"a hidden group hides its text",
       {text({0, 0, 10, 10}),
        std::static_pointer_cast<const EditorLayer>(group({text({0, 0, 50, 20})}, std::nullopt, shift)->withVisibility(false))},
       Rect{0, 0, 10, 10}},
      {"frames are searched too", {group({plain, text({0, 0, 8, 8})}, std::nullopt, {}, true)}, Rect{0, 0, 8, 8}},
      {"an empty text box is no ink", {text({5, 5, 5, 30})}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The group's own transform is not part of the ink.
    const auto g = group(c.children, LaurelSpec{}, Matrix4::translationValues(1000, 1000));
    EXPECT_EQ(laurelTextInk(*g), c.ink) << c.name;
  }
}

TEST(LaurelTextInk, StopsAtTheDeepestNestingADocumentFileCanHold) {
  // Text at nesting depth n: inside n - 1 groups below the laurel's own group.
  const auto nested = [](int depth) {
    LayerList inner{text({0, 0, 10, 10})};
    // Adds depth - 1 groups, and the return adds the one with the laurel. At depth 1 the text is a
    // direct child of that group.
    for (int d = 1; d < depth; ++d) inner = LayerList{group(inner)};
    return group(inner, LaurelSpec{});
  };
  EXPECT_EQ(laurelTextInk(*nested(kMaxBoundedJsonDepth)), (Rect{0, 0, 10, 10}));
  // One level past the limit the search gives no ink, rather than failing.
  EXPECT_EQ(laurelTextInk(*nested(kMaxBoundedJsonDepth + 1)), std::nullopt);
}

TEST(LaurelGroupBounds, IncludeBothBranchesOnlyAroundVisibleText) {
  resetLaurelMemoForTesting();
  const Rect ink{100, 40, 300, 80};
  const auto withText = group({text(ink)}, LaurelSpec{});
  const auto paths = laurelPathsOf(*withText);
  ASSERT_NE(paths, nullptr);
  // The same pointer shows that the group's wreath comes through the shared memo, with the text's
  // box as its ink.
  EXPECT_EQ(paths, laurelBranchPaths(ink, LaurelSpec{}));
  const Rect b = withText->bounds();
  EXPECT_DOUBLE_EQ(b.left, paths->bounds.left);
  EXPECT_DOUBLE_EQ(b.right, paths->bounds.right);
  EXPECT_LT(b.left, 90);
  EXPECT_GT(b.right, 310);

  // Blank text still counts towards the group's own box, but it earns no wreath, so the bounds
  // stay at the text box.
  EXPECT_EQ(group({text(ink, "  ")}, LaurelSpec{})->bounds(), ink);
  EXPECT_EQ(laurelPathsOf(*group({text(ink, "  ")}, LaurelSpec{})), nullptr);
  EXPECT_EQ(group({text(ink)})->bounds(), ink);  // no laurel
  // A laurel alone never gives a group a box: hidden text leaves nothing.
  EXPECT_EQ(group({text(ink, "A", {}, false)}, LaurelSpec{})->bounds(), Rect{});
}

}  // namespace
}  // namespace kestrune
