/*
 * Checks a shape layer at three levels: the fields it stores after construction and copying, its
 * outline, and the pixels that real drawing leaves behind. Outlines are compared whole with paths
 * built straight from the geometry helpers, so these tests pin which fields reach a helper and in
 * what order, while the form the helper gives the shape is taken as given. The pixel tests draw
 * into a transparent 64 x 64 image and read premultiplied pixels back. The tests build their own
 * layers and share only two constant solid fills.
 */
#include "app/layers/shape/shape_layer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/layers/base/layer_rects.h"
#include "app/layers/shape/shape_geometry.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {
namespace {

constexpr double kShapeLayerNaN = std::numeric_limits<double>::quiet_NaN();
using Rgba = std::array<int, 4>;  // premultiplied r, g, b, a

const FillStylePtr kRed = solidFill(0xFFFF0000);
const FillStylePtr kBlue = solidFill(0xFF0000FF);

LayerCommon common(Rect box) { return LayerCommon{.id = "s1", .name = "Shape", .bounds = box}; }

// The fill is needed, since an image made from a size alone has undefined pixels. The format
// stores red, green, blue and alpha as successive bytes whatever the machine's byte order, which
// px relies on.
QImage blank(int size = 64) {
  QImage image(size, size, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Four bytes per pixel, so x = 9 starts at byte 36 of its row. Nothing checks the coordinates:
// they must lie inside the image.
Rgba px(const QImage& image, int x, int y) {
  const std::uint8_t* p = image.constScanLine(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

QImage rendered(const EditorLayer& layer) {
  QImage image = blank();
  {
    // The inner block ends the canvas before the image is returned, so pixels are read only once
    // drawing is over.
    toolkit::Canvas canvas(image);
    layer.render(canvas, {64, 64});
  }
  return image;
}

bool isBlank(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (px(image, x, y)[3] != 0) return false;
  return true;
}

TEST(ShapeLayer, ConstructorHoldsSkewAndStarFields) {
  struct Case {
    int points;
    double skew, ratio, rounding;
    int expectPoints;
    double expectSkew, expectRatio, expectRounding;
  };
  // The first row breaks the lower limit of the points and the upper limits of the rest (2 becomes
  // 3, 60 becomes 45), the second does the opposite, and the third must come back unchanged. The
  // last expects NaN to land on the lower bound, so a NaN skew gives -45 and not 0; a plain
  // std::clamp would hand the NaN back.
  const std::vector<Case> cases{
      {2, 60, 1.5, 2, 3, 45, 1, 1},
      {25, -90, -0.5, -1, 20, -45, 0, 0},
      {7, 10, 0.25, 0.5, 7, 10, 0.25, 0.5},
      {5, kShapeLayerNaN, kShapeLayerNaN, kShapeLayerNaN, 5, -45, 0, 0},
  };
  for (const Case& c : cases) {
    const ShapeLayer layer(common({0, 0, 10, 10}), ShapeType::star, kRed,
                           {.cornerTopLeft = -7,
                            .skewX = c.skew,
                            .skewY = c.skew,
                            .starPoints = c.points,
                            .starInnerRatio = c.ratio,
                            .starOuterRounding = c.rounding,
                            .starInnerRounding = c.rounding});
    SCOPED_TRACE(std::to_string(c.points));
    EXPECT_EQ(layer.starPoints, c.expectPoints);
    EXPECT_EQ(layer.skewX, c.expectSkew);
    EXPECT_EQ(layer.skewY, c.expectSkew);
    EXPECT_EQ(layer.starInnerRatio, c.expectRatio);
    EXPECT_EQ(layer.starOuterRounding, c.expectRounding);
    EXPECT_EQ(layer.starInnerRounding, c.expectRounding);
    EXPECT_EQ(layer.cornerTopLeft, -7);  // radii are stored as given
  }
  const ShapeLayer defaults(common({0, 0, 10, 10}), ShapeType::rectangle, nullptr);
  EXPECT_EQ(defaults.strokeWidth, 2);
  EXPECT_EQ(defaults.starPoints, 5);
  EXPECT_TRUE(defaults.isCornerRadiusLinked);
  EXPECT_EQ(defaults.kindName(), "shape");
  EXPECT_EQ(toString(ShapeType::ellipse), "ShapeType.ellipse");
}

TEST(ShapeLayer, OutlinePerType) {
  const Rect box{4, 6, 54, 46};
  const toolkit::Rect cbox = canvasRect(box);
  // An ellipse ignores radii, corner styles and skew.
  const ShapeLayer ellipse(common(box), ShapeType::ellipse, kRed,
                           {.cornerTopLeft = 9, .cornerStyleTopLeft = CornerStyle::chamfer, .skewX = 30});
  toolkit::Path oval;
  oval.addOval(cbox);
  EXPECT_EQ(ellipse.buildPath(), oval);

  const ShapeLayer rect(common(box), ShapeType::rectangle, kRed,
                        {.cornerTopLeft = 1, .cornerTopRight = 2, .cornerBottomLeft = 3, .cornerBottomRight = 4,
                         .cornerStyleTopRight = CornerStyle::inverted, .cornerStyleBottomLeft = CornerStyle::chamfer,
                         .skewY = 10});
  // The helper takes the radii clockwise from the top left, so bottom right (4) comes before
  // bottom left (3), the reverse of the field order. Four different radii expose a swapped pair.
  EXPECT_EQ(rect.buildPath(), buildRectanglePath(cbox, 1, 2, 4, 3,
                                                 {.skewYDeg = 10, .trStyle = CornerStyle::inverted,
                                                  .blStyle = CornerStyle::chamfer}));

  // Linked roundings: the inner vertices take the outer rounding, the inner one is not read.
  const ShapeLayer linked(common(box), ShapeType::star, kRed,
                          {.starOuterRounding = 0.3, .starInnerRounding = 0.9});
  EXPECT_EQ(linked.buildPath(), buildStarPath(cbox, 5, 0.5, 0.3, 0.3));
  const ShapeLayer apart(common(box), ShapeType::star, kRed,
                         {.starPoints = 6, .starInnerRatio = 0.4, .starOuterRounding = 0, .starInnerRounding = 0.5,
                          .isStarRoundingLinked = false});
  // The inner rounding (0.5) is passed before the outer one (0).
  EXPECT_EQ(apart.buildPath(), buildStarPath(cbox, 6, 0.4, 0.5, 0));
  // Shows that the inner rounding changes the path, so the equality above cannot hold merely
  // because the value is ignored.
  EXPECT_NE(apart.buildPath(), buildStarPath(cbox, 6, 0.4, 0, 0));
}

TEST(ShapeLayer, EmptyBoxesDrawNothing) {
  // No width, no height, a left edge beyond the right one, and a right edge that is not a number.
  for (const Rect& box : {Rect{10, 10, 10, 40}, Rect{10, 10, 40, 10}, Rect{40, 10, 10, 40}, Rect{0, 0, kShapeLayerNaN, 9}}) {
    for (ShapeType type : {ShapeType::rectangle, ShapeType::ellipse, ShapeType::star}) {
      // The stroke matters here: stroking a box collapsed to a line could still leave a mark 6
      // wide, so an empty outline has to stop the stroke as well as the fill.
      const ShapeLayer layer(common(box), type, kRed, {.strokeStyle = kBlue, .strokeWidth = 6});
      EXPECT_TRUE(layer.buildPath().isEmpty()) << toString(type);
      EXPECT_TRUE(isBlank(rendered(layer))) << toString(type);
      QImage mask = blank();
      {
        toolkit::Canvas canvas(mask);
        ShapeMask::paintAlpha(canvas, layer);
      }
      EXPECT_TRUE(isBlank(mask)) << toString(type);
    }
  }
}

// A 40 x 40 square from 12 to 52 with a stroke 8 wide: the stroke covers 8..16 about the left edge.
TEST(ShapeLayer, PaintsFillThenCentredStroke) {
  // The probes run along row 32, halfway down the box, where the top and bottom strokes (8..16 and
  // 48..56) do not reach.
  const Rect box{12, 12, 52, 52};
  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, none{0, 0, 0, 0};
  struct Probe {
    int x;
    const char* where;
    Rgba filled, strokeOnly;
  };
  // Pixel 14 lies inside the box, so blue there in the filled layer proves that the stroke goes on
  // after the fill; in the other order it would be red. Pixel 18 is past the stroke's inner edge
  // at 16.
  const std::vector<Probe> probes{
      {5, "beyond the stroke", none, none},    {9, "outer half of the stroke", blue, blue},
      {12, "on the outline", blue, blue},      {14, "inner half of the stroke", blue, blue},
      {18, "inside the stroke", red, none},    {32, "centre", red, none},
  };
  const ShapeLayer filled(common(box), ShapeType::rectangle, kRed, {.strokeStyle = kBlue, .strokeWidth = 8});
  const ShapeLayer strokeOnly(common(box), ShapeType::rectangle, nullptr, {.strokeStyle = kBlue, .strokeWidth = 8});
  const QImage a = rendered(filled), b = rendered(strokeOnly);
  for (const Probe& p : probes) {
    EXPECT_EQ(px(a, p.x, 32), p.filled) << p.where;
    EXPECT_EQ(px(b, p.x, 32), p.strokeOnly) << p.where;
  }
  // Width 0 or negative draws no stroke.
  for (double width : {0.0, -3.0, kShapeLayerNaN}) {
    // NaN belongs with these widths because NaN > 0 is false. Pixel 14 then shows the fill that a
    // stroke would have covered.
    const ShapeLayer thin(common(box), ShapeType::rectangle, kRed, {.strokeStyle = kBlue, .strokeWidth = width});
    const QImage c = rendered(thin);
    EXPECT_EQ(px(c, 9, 32), none);
    EXPECT_EQ(px(c, 14, 32), red);
  }
  EXPECT_TRUE(isBlank(rendered(ShapeLayer(common(box), ShapeType::rectangle, nullptr, {.strokeWidth = 8}))));
}

TEST(ShapeLayer, RasterBoundsCoverEveryPaintedPixel) {
  // Leaves 16 pixels free at the left and right and 14 above and below for strokes and skewed
  // corners; paint that fell off the image could not be checked.
  const Rect box{16, 14, 48, 50};
  struct Case {
    const char* name;
    ShapeType type;
    ShapeLayerFields fields;
  };
  const std::vector<Case> cases{
      {"rectangle", ShapeType::rectangle, {.strokeStyle = kBlue, .strokeWidth = 6}},
      {"ellipse", ShapeType::ellipse, {.strokeStyle = kBlue, .strokeWidth = 9}},
      {"star", ShapeType::star, {.strokeStyle = kBlue, .strokeWidth = 5, .starPoints = 3}},
      {"skewed", ShapeType::rectangle,
       {.strokeStyle = kBlue, .strokeWidth = 4, .cornerTopLeft = 6, .skewX = 30, .skewY = -12}},
      {"skewed, no stroke", ShapeType::rectangle, {.skewX = -40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShapeLayer layer(common(box), c.type, kRed, c.fields);
    const Rect r = layer.rasterBounds();
    const QImage image = rendered(layer);
    int painted = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        if (px(image, x, y)[3] == 0) continue;
        ++painted;
        // Pixel x covers x to x + 1 and passes if that span overlaps the bounds. With a left edge
        // at 9.5, pixel 9 passes because 10 > 9.5, as a partly covered edge pixel must, and pixel
        // 8 fails.
        EXPECT_TRUE(x + 1 > r.left && x < r.right && y + 1 > r.top && y < r.bottom) << x << "," << y;
      }
    }
    // Without this a layer that drew nothing would pass, since the loop checks painted pixels
    // only.
    EXPECT_GT(painted, 200);
  }
}

TEST(ShapeLayer, RasterBoundsGrowByHalfTheStrokeAndAPixel) {
  const Rect box{10, 10, 30, 40};
  const ShapeLayer stroked(common(box), ShapeType::rectangle, kRed, {.strokeStyle = kBlue, .strokeWidth = 4});
  // Half of 4 plus 1 is 3 on each side: 10 - 3 = 7, 30 + 3 = 33, 40 + 3 = 43.
  EXPECT_EQ(stroked.rasterBounds(), (Rect{7, 7, 33, 43}));
  for (double width : {0.0, -2.0}) {
    const ShapeLayer flat(common(box), ShapeType::rectangle, kRed, {.strokeStyle = kBlue, .strokeWidth = width});
    EXPECT_EQ(flat.rasterBounds(), flat.paintBounds());
  }
  const ShapeLayer noStyle(common(box), ShapeType::ellipse, kRed, {.strokeWidth = 4});
  EXPECT_EQ(noStyle.rasterBounds(), box);
}

TEST(ShapeLayer, GradientsAreLaidOutOnTheUnskewedBox) {
  const Rect box{16, 8, 48, 56};
  const FillStylePtr gradient = std::make_shared<GradientFill>(
      GradientType::linear, std::vector<GradientStop>{{Color::fromArgb(0xFFFF0000), 0}, {Color::fromArgb(0xFF0000FF), 1}},
      0.0);
  // Same box, same gradient: where both layers paint, the colour must not depend on the skew. A
  // gradient laid over the wider extent of the skewed outline would have its stops moved and the
  // colours would drift apart.
  const ShapeLayer skewed(common(box), ShapeType::rectangle, gradient, {.skewX = 20});
  const ShapeLayer straight(common(box), ShapeType::rectangle, gradient, {.strokeWidth = 0});
  const QImage a = rendered(skewed), b = rendered(straight);
  int compared = 0;
  for (int y = 20; y < 44; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Leaves out pixels outside either outline and partly covered edge pixels, whose
      // premultiplied values depend on coverage as well as on the gradient.
      if (px(a, x, y)[3] != 255 || px(b, x, y)[3] != 255) continue;
      ++compared;
      EXPECT_EQ(px(a, x, y), px(b, x, y)) << x << "," << y;
    }
  }
  // The straight box offers at most 32 x 24 = 768 pixels in these rows; the minimum keeps the test
  // from passing on a few.
  EXPECT_GT(compared, 300);
}

TEST(ShapeMask, PaintsAnOpaqueWhiteSilhouetteOfTheOutline) {
  const ShapeLayer layer(common({12, 12, 52, 52}), ShapeType::ellipse, solidFill(0x40FF0000),
                         {.strokeStyle = kBlue, .strokeWidth = 10});
  QImage mask = blank();
  {
    toolkit::Canvas canvas(mask);
    ShapeMask::paintAlpha(canvas, layer);
  }
  EXPECT_EQ(px(mask, 32, 32), (Rgba{255, 255, 255, 255}));
  // Two pixels below the top of the ellipse, where the stroke (7..17) would paint blue if it were
  // drawn.
  EXPECT_EQ(px(mask, 32, 14), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(px(mask, 32, 9), (Rgba{0, 0, 0, 0}));  // where the stroke would be: not part of the silhouette
  // Inside the box but outside the ellipse: about 26 from the centre, with a radius of 20.
  EXPECT_EQ(px(mask, 13, 13), (Rgba{0, 0, 0, 0}));
}

TEST(ShapeLayer, CopiesChangeOnlyWhatTheyMayChange) {
  WarpSpec warp;
  warp.style = WarpStyle::arc;
  warp.bend = 0.4;
  // The star fields differ from their defaults, so a copy that rebuilt the layer and forgot one
  // would fall back to the default and fail.
  const ShapeLayer star(common({0, 0, 40, 40}), ShapeType::star, kRed,
                        {.strokeStyle = kBlue, .skewX = 12, .starPoints = 7, .starInnerRatio = 0.3,
                         .starOuterRounding = 0.2, .starInnerRounding = 0.6, .isStarRoundingLinked = false,
                         .specs = {.warp = warp, .puppet = PuppetSpec()}});

  const auto wider = star.copyWith({}, {.strokeWidth = 3});
  EXPECT_NE(wider.get(), &star);
  EXPECT_EQ(wider->strokeWidth, 3);
  EXPECT_EQ(wider->shapeType, ShapeType::star);
  EXPECT_EQ(wider->starPoints, 7);
  EXPECT_EQ(wider->starInnerRatio, 0.3);
  EXPECT_EQ(wider->starOuterRounding, 0.2);
  EXPECT_EQ(wider->starInnerRounding, 0.6);
  EXPECT_FALSE(wider->isStarRoundingLinked);
  EXPECT_EQ(wider->skewX, 12);
  EXPECT_TRUE(fillStylesEqual(wider->strokeStyle, kBlue));
  ASSERT_NE(wider->warp(), nullptr);
  EXPECT_EQ(*wider->warp(), warp);
  EXPECT_NE(wider->puppet(), nullptr);

  // A clear flag wins over a value given beside it.
  const auto cleared = star.copyWith({.opacity = 0.5},
                                     {.fillStyle = kBlue, .clearFill = true, .strokeStyle = kRed, .clearStroke = true,
                                      .specs = {.warp = warp, .clearWarp = true}});
  EXPECT_EQ(cleared->fillStyle, nullptr);
  EXPECT_EQ(cleared->strokeStyle, nullptr);
  EXPECT_EQ(cleared->warp(), nullptr);
  EXPECT_NE(cleared->puppet(), nullptr);
  EXPECT_EQ(cleared->opacity, 0.5);

  // Here nullptr fills the optional with a null style, which is not the same as leaving the field
  // out: the copy loses its fill instead of keeping red.
  const auto restyled = star.copyWith(
      {}, {.fillStyle = nullptr, .cornerTopRight = 8, .cornerStyleBottomLeft = CornerStyle::inverted,
           .specs = {.distortQuad = DistortQuad{{0.1, 0}, {1, 0}, {1, 1}, {0, 1}}}});
  EXPECT_EQ(restyled->fillStyle, nullptr);  // a given null fill is a value
  EXPECT_EQ(restyled->cornerTopRight, 8);
  EXPECT_EQ(restyled->cornerStyleBottomLeft, CornerStyle::inverted);
  ASSERT_NE(restyled->distortQuad(), nullptr);
  EXPECT_EQ(restyled->distortQuad()->topLeft.x, 0.1);

  // The common copy keeps every own field.
  const EditorLayerPtr moved = star.copyWith(LayerCommonChanges{.name = "moved"});
  // This overload returns the base type, so the cast gives access to the own fields and also
  // proves that the copy is still a shape layer.
  const auto* asShape = dynamic_cast<const ShapeLayer*>(moved.get());
  ASSERT_NE(asShape, nullptr);
  EXPECT_EQ(asShape->name, "moved");
  EXPECT_EQ(asShape->starPoints, 7);
  EXPECT_TRUE(fillStylesEqual(asShape->fillStyle, kRed));
}

}  // namespace
}  // namespace kestrune
