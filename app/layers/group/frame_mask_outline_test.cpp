/*
 * Checks which layers give a frame its outline and where that outline lies. The helpers build
 * small layers that share one translation, so a result left in the layer's own coordinates fails
 * the expected numbers. The tests go from shapes to paths to the kinds without an outline, and the
 * last one strokes a dotted border along the outline of a real frame's mask layer.
 */
#include "app/layers/group/frame_mask_outline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/fill_style.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/path/path_layer.h"
#include "app/layers/shape/shape_layer.h"

namespace kestrune {
namespace {

using toolkit::Matrix4;

// The offset (10, 20) differs in x and y, so swapped axes show up as well as a transform that was
// not applied.
LayerCommon placed(Rect box) {
  return LayerCommon{.id = "m", .name = "Mask", .transform = Matrix4::translationValues(10, 20), .bounds = box};
}

// The layer's box is left empty: the expected outline has to come from the anchors alone.
std::shared_ptr<const PathLayer> pathLayer(std::vector<Point> points, bool closed) {
  PathFields f;
  for (const Point& p : points) {
    PathAnchor anchor;
    anchor.position = p;
    f.path.anchors.push_back(anchor);
  }
  f.path.closed = closed;
  f.fillStyle = solidFill(0xFFFFFFFF);
  return std::make_shared<const PathLayer>(placed(Rect{}), std::move(f));
}

// Neither a shape nor a path, so both casts in frameMaskOutline fail and the final nullopt is
// reached.
class Text final : public EditorLayer {
 public:
  Text() : EditorLayer(placed(Rect{0, 0, 100, 40})) {}
  std::string_view kindName() const override { return "text"; }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }
};

TEST(FrameMaskOutline, IsTheShapeOutlineThroughTheLayerTransform) {
  for (const ShapeType type : {ShapeType::rectangle, ShapeType::ellipse, ShapeType::star}) {
    const ShapeLayer shape(placed(Rect{0, 0, 100, 50}), type, solidFill(0xFFFFFFFF));
    const auto outline = frameMaskOutline(shape);
    ASSERT_TRUE(outline.has_value()) << shapeTypeName(type);
    EXPECT_EQ(*outline, shape.buildPath().transform(shape.transform)) << shapeTypeName(type);
    // The box spans x from 0 to 100, which the translation by 10 turns into 10 to 110; the 1e-9
    // absorbs rounding in the curves.
    const toolkit::Rect b = outline->getBounds();
    EXPECT_GE(b.left, 10 - 1e-9);
    EXPECT_LE(b.right, 110 + 1e-9);
    // The middle of the box, (50, 25), moved by (10, 20).
    EXPECT_TRUE(outline->contains(toolkit::Offset{60, 45})) << shapeTypeName(type);
    EXPECT_FALSE(outline->contains(toolkit::Offset{5, 5})) << shapeTypeName(type);  // inside the untransformed box only
  }
}

TEST(FrameMaskOutline, TakesOnlyClosedPathsOfThreeAnchorsOrMore) {
  const auto triangle = pathLayer({{0, 0}, {100, 0}, {50, 80}}, true);
  const auto outline = frameMaskOutline(*triangle);
  ASSERT_TRUE(outline.has_value());
  // The anchors span 0 to 100 by 0 to 80, so adding (10, 20) gives 10, 20, 110, 100.
  EXPECT_EQ(outline->getBounds(), toolkit::Rect::fromLTRB(10, 20, 110, 100));
  EXPECT_TRUE(outline->contains(toolkit::Offset{60, 50}));

  // Four anchors pass the count, so only the open flag can reject this path; the next one is
  // closed and fails on its two anchors alone.
  EXPECT_FALSE(frameMaskOutline(*pathLayer({{0, 0}, {100, 0}, {50, 80}, {0, 40}}, false)).has_value());
  EXPECT_FALSE(frameMaskOutline(*pathLayer({{0, 0}, {100, 0}}, true)).has_value());
}

TEST(FrameMaskOutline, OtherKindsHaveNone) {
  EXPECT_FALSE(frameMaskOutline(Text()).has_value());
  const GroupLayer group(placed(Rect{}), GroupFields{.children = {std::make_shared<const Text>()}});
  EXPECT_FALSE(frameMaskOutline(group).has_value());
}

TEST(FrameMaskOutline, CarriesTheBorderAroundAFrame) {
  // The border of a frame follows its mask layer's outline: a dotted border of width 4 around
  // a 100 x 50 rectangle puts a dot every 8 units of its 300-unit outline.
  auto mask = std::make_shared<const ShapeLayer>(placed(Rect{0, 0, 100, 50}), ShapeType::rectangle, solidFill(0xFFFFFFFF));
  const GroupLayer frame(LayerCommon{.id = "f", .name = "Frame"},
                         GroupFields{.children = {mask},
                                     .isFrame = true,
                                     .frameBorder = FrameBorder{FrameBorderStyle::dotted, 4, toolkit::Color(0xFF000000)}});
  const auto outline = frameMaskOutline(*maskLayer(frame));
  ASSERT_TRUE(outline.has_value());
  const toolkit::Path dots = frame.fields().frameBorder->strokePath(*outline);
  const auto metrics = dots.computeMetrics();
  // 300 / 8 is 37.5, which rounds up to 38 dots, each a contour of its own.
  ASSERT_EQ(metrics.size(), 38u);  // round(300 / 8)
  const auto first = metrics[0].getTangentForOffset(0);
  ASSERT_TRUE(first.has_value());
  // The moved outline runs from (10, 20) to (110, 70); the rectangle allows one unit more on each
  // side.
  EXPECT_TRUE(toolkit::Rect::fromLTRB(9, 19, 111, 71).contains(first->position));
}

}  // namespace
}  // namespace kestrune
