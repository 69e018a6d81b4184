#include "app/layers/spotlight/spotlight_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/layers/line/raster_probe_test.h"
#include "app/layers/material/layer_material.h"
#include "app/layers/render_context.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {
namespace {

using testing::alphaAt;
using testing::painted;
using testing::pixel;

constexpr toolkit::Size kPage{100, 100};

SpotlightLayer spot(SpotlightFields fields, Rect box = {30, 30, 70, 70},
                    toolkit::Matrix4 transform = toolkit::Matrix4::identity()) {
  return SpotlightLayer(LayerCommon{.id = "s", .name = "s", .transform = transform, .bounds = box}, fields);
}

// Paints the layer as the page painter does: inside its transform, in local space.
QImage onPage(const SpotlightLayer& layer) {
  return painted(
      [&](toolkit::Canvas& c) {
        c.transform(layer.transform);
        layer.render(c, kPage);
      },
      100);
}

toolkit::Matrix4 turnedAbout(double cx, double cy, double radians, double half) {
  toolkit::Matrix4 m = toolkit::Matrix4::translationValues(cx, cy);
  m.rotateZ(radians);
  m.translate(-half, -half);
  return m;
}

TEST(SpotlightLayerValues, DarknessAndFeatherAreHeld) {
  struct Case {
    double darkness, feather, wantDarkness, wantFeather;
  };
  for (const Case& c : std::vector<Case>{{1.5, -3, 1, 0}, {-1, 500, 0, 400}, {NAN, NAN, 0, 0}, {0.3, 12, 0.3, 12}}) {
    const SpotlightLayer layer = spot({.darkness = c.darkness, .feather = c.feather});
    EXPECT_EQ(layer.darkness(), c.wantDarkness) << c.darkness;
    EXPECT_EQ(layer.feather(), c.wantFeather) << c.feather;
  }
  const SpotlightLayer layer = spot({.shapeType = ShapeType::rectangle, .darkness = 0.2});
  const LayerMaterialPtr material = std::make_shared<const SolidMaterial>(MaterialCommon{}, SolidMaterialFields{});
  const auto copied = layer.copyWith({.bounds = Rect{0, 0, 5, 5}, .material = material});
  const auto& copy = static_cast<const SpotlightLayer&>(*copied);
  EXPECT_EQ(copy.bounds(), (Rect{0, 0, 5, 5}));
  EXPECT_FALSE(copy.material);
  EXPECT_EQ(copy.shapeType(), ShapeType::rectangle);
  EXPECT_EQ(copy.darkness(), 0.2);
}

TEST(SpotlightLayerValues, ThePageInLocalSpace) {
  struct Case {
    std::string what;
    toolkit::Matrix4 transform;
    Rect want;
  };
  // w = 2 for every point: divided, the page would map onto twice its size.
  toolkit::Matrix4 projective;
  projective.at(3, 3) = 2;
  const double r = 100 / std::sqrt(2.0);
  const std::vector<Case> cases = {
      {"identity", toolkit::Matrix4::identity(), {0, 0, 100, 100}},
      {"moved", toolkit::Matrix4::translationValues(30, 20), {-30, -20, 70, 80}},
      {"scaled up", toolkit::Matrix4::diagonal3Values(2, 4), {0, 0, 50, 25}},
      {"turned 45 degrees about the origin", toolkit::Matrix4::rotationZ(std::numbers::pi / 4), {0, -r, 2 * r, r}},
      {"no inverse", toolkit::Matrix4::diagonal3Values(0, 1), {0, 0, 100, 100}},
      {"the projective part is not divided by", projective, {0, 0, 100, 100}},
  };
  for (const Case& c : cases) {
    const Rect got = spot({}, {0, 0, 10, 10}, c.transform).documentRectInLocal(kPage);
    EXPECT_NEAR(got.left, c.want.left, 1e-9) << c.what;
    EXPECT_NEAR(got.top, c.want.top, 1e-9) << c.what;
    EXPECT_NEAR(got.right, c.want.right, 1e-9) << c.what;
    EXPECT_NEAR(got.bottom, c.want.bottom, 1e-9) << c.what;
  }
}

TEST(SpotlightLayerPaint, TheOverlayDimsThePageAroundASharpHole) {
  const QImage img = onPage(spot({.shapeType = ShapeType::rectangle, .darkness = 0.5, .feather = 0}));
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{99, 0}, std::pair{0, 99}, std::pair{99, 99}, std::pair{29, 50}}) {
    EXPECT_EQ(pixel(img, x, y), (std::array<int, 4>{0, 0, 0, 128})) << x << ", " << y;
  }
  for (const auto& [x, y] : {std::pair{30, 30}, std::pair{50, 50}, std::pair{69, 69}}) {
    EXPECT_EQ(alphaAt(img, x, y), 0) << x << ", " << y;
  }
  EXPECT_TRUE(testing::blank(onPage(spot({.darkness = 0}))));
  EXPECT_EQ(pixel(onPage(spot({.darkness = 1, .feather = 0})), 5, 5), (std::array<int, 4>{0, 0, 0, 255}));
  // The colour's own alpha is replaced by the darkness.
  const QImage red = onPage(spot({.darkness = 0.6, .feather = 0, .overlayColor = toolkit::Color(0x80FF0000)}));
  EXPECT_EQ(pixel(red, 5, 5), (std::array<int, 4>{153, 0, 0, 153}));
}

TEST(SpotlightLayerPaint, EllipseAndStarCutTheInscribedOval) {
  for (const ShapeType shape : {ShapeType::ellipse, ShapeType::star}) {
    const QImage img = onPage(spot({.shapeType = shape, .darkness = 1, .feather = 0}));
    EXPECT_EQ(alphaAt(img, 50, 50), 0);
    EXPECT_EQ(alphaAt(img, 31, 50), 0);
    EXPECT_EQ(alphaAt(img, 32, 32), 255) << "the box's corner lies outside the oval";
  }
}

TEST(SpotlightLayerPaint, TheFeatherBlursTheEdgeWithItsValueAsSigma) {
  // A rectangle hole (30..70) with sigma 6: half the overlay on the edge, about 1 - Phi(0.5)
  // (31 %) half a sigma inside, 93 % (Phi(1.5)) a sigma and a half outside, nearly none 3 sigma
  // inside. The page is far from the hole, so the column at y = 50 sees a straight edge.
  const QImage img = onPage(spot({.shapeType = ShapeType::rectangle, .darkness = 1, .feather = 6}));
  const auto alpha = [&](double x) { return alphaAt(img, x, 50) / 255.0; };
  EXPECT_NEAR(alpha(29.5), 0.5, 0.06);
  EXPECT_NEAR(alpha(32.5), 0.31, 0.06);
  EXPECT_NEAR(alpha(20.5), 0.93, 0.05);
  EXPECT_LT(alpha(48.5), 0.02);
  EXPECT_GT(alpha(5), 0.98);
  // Without feather the same edge is sharp.
  const QImage sharp = onPage(spot({.shapeType = ShapeType::rectangle, .darkness = 1, .feather = 0}));
  EXPECT_EQ(alphaAt(sharp, 29.5, 50), 255);
  EXPECT_EQ(alphaAt(sharp, 30.5, 50), 0);
}

TEST(SpotlightLayerPaint, ATurnedLayerDimsEveryCornerAndTurnsItsHole) {
  // A 40 x 40 rectangle hole centred on the page, turned 45 degrees: its corners point up, down,
  // left and right, 28.3 from the centre; its edges pass 20 from it.
  const SpotlightLayer layer =
      spot({.shapeType = ShapeType::rectangle, .darkness = 1, .feather = 0}, {0, 0, 40, 40},
           turnedAbout(50, 50, std::numbers::pi / 4, 20));
  const QImage img = onPage(layer);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{99, 0}, std::pair{0, 99}, std::pair{99, 99}}) {
    // The page's corners lie on the overlay's edges, so their pixels are nearly covered.
    EXPECT_GE(alphaAt(img, x, y), 250) << "page corner " << x << ", " << y;
  }
  EXPECT_EQ(alphaAt(img, 50, 50), 0);
  EXPECT_EQ(alphaAt(img, 50, 25), 0) << "toward the top corner of the turned hole";
  EXPECT_EQ(alphaAt(img, 74.5, 50), 0);
  EXPECT_EQ(alphaAt(img, 33, 33), 255) << "inside the unturned box, outside the turned one";
}

TEST(SpotlightLayerPaint, ANearlySingularTransformStillCoversThePage) {
  toolkit::Matrix4 tiny = toolkit::Matrix4::translationValues(50, 50);
  tiny.scale(1e-9, 1e-9);
  const QImage img = onPage(spot({.darkness = 1, .feather = 24}, {-1, -1, 1, 1}, tiny));
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{99, 99}, std::pair{50, 50}}) {
    EXPECT_EQ(alphaAt(img, x, y), 255) << x << ", " << y;
  }
}

TEST(SpotlightLayerPaint, RasterBoundsCoverTheOverlayWhileAPageIsPainted) {
  const SpotlightLayer layer = spot({.darkness = 1, .feather = 0}, {0, 0, 40, 40}, toolkit::Matrix4::translationValues(30, 20));
  EXPECT_EQ(layer.rasterBounds(), layer.bounds()) << "outside a page paint";
  CanvasRenderContext::PageSizeScope page(kPage);
  const Rect raster = layer.rasterBounds();
  EXPECT_EQ(raster, (Rect{-30, -20, 70, 80}));
  // The overlay drawn in local space (shifted so the local box starts at (30, 20)) lies within
  // the raster bounds and far outside the box.
  const QImage img = painted(
      [&](toolkit::Canvas& c) {
        c.translate(30, 20);
        layer.render(c, kPage);
      },
      100);
  testing::expectPaintedWithin(img, Rect{raster.left + 30, raster.top + 20, raster.right + 30, raster.bottom + 20},
                               "the overlay");
  EXPECT_EQ(alphaAt(img, 0, 0), 255);
  EXPECT_EQ(alphaAt(img, 99, 99), 255);

  // Turned, the bounds hold the whole page's box in local space.
  const SpotlightLayer turned = spot({}, {0, 0, 40, 40}, turnedAbout(50, 50, std::numbers::pi / 4, 20));
  const Rect local = turned.documentRectInLocal(kPage);
  EXPECT_EQ(turned.rasterBounds(), local);
  EXPECT_GT(local.width(), 140);
}

}  // namespace
}  // namespace kestrune
