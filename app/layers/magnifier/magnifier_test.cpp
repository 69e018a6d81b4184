#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/layers/line/raster_probe_test.h"
#include "app/layers/magnifier/magnifier_geometry.h"
#include "app/layers/magnifier/magnifier_layer.h"
#include "app/layers/magnifier/magnifier_renderer.h"
#include "app/layers/material/layer_material.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/custom_shader.h"

namespace kestrune {
namespace {

using testing::alphaAt;
using testing::painted;
using testing::pixel;
using Rgba = std::array<int, 4>;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

// The default box is 40 x 40 at the origin, the size the paint tests' page rectangles are matched
// to.
MagnifierLayer lens(MagnifierFields fields, Rect box = {0, 0, 40, 40}) {
  return MagnifierLayer(LayerCommon{.id = "m", .name = "m", .bounds = box}, fields);
}

// A page of vertical stripes 4 pixels wide, red from x = 0, then blue, and so on.
toolkit::Image stripes(int w, int h) {
  std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
      // Integer division groups the columns in fours: x 0..3 gives 0 (red), 4..7 gives 1 (blue),
      // 8..11 gives 2 (red).
      const bool red = (x / 4) % 2 == 0;
      p[0] = red ? 255 : 0;
      p[2] = red ? 0 : 255;
      p[3] = 255;
    }
  }
  return toolkit::Image::fromStraight(w, h, rgba);
}

// Compares channel by channel, alpha included, so a transparent pixel does not pass for an opaque
// black one.
bool near(const Rgba& got, const Rgba& want, int tolerance = 3) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(got[i] - want[i]) > tolerance) return false;
  }
  return true;
}

std::string text(const Rgba& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
         std::to_string(c[3]) + ")";
}

// A program stand-in that shades every pixel one colour.
class FlatShader : public toolkit::CustomShader {
 public:
  // Stored premultiplied, because shade copies these bytes straight into the output.
  explicit FlatShader(toolkit::Color c) : rgba_(c.premultipliedRgba()) {}
  // Ignores the transform and the rectangle's position: one flat colour needs neither. Rows start
  // `stride` bytes apart, which may be more than the width times 4.
  void shade(const QRect& r, const QTransform&, std::uint8_t* out, int stride) const override {
    for (int y = 0; y < r.height(); ++y) {
      for (int x = 0; x < r.width(); ++x) std::memcpy(out + std::size_t(y) * stride + x * 4, rgba_.data(), 4);
    }
  }

 private:
  std::array<std::uint8_t, 4> rgba_;
};

TEST(MagnifierLayerValues, NumbersAreHeldToTheirRanges) {
  struct Case {
    std::string what;
    MagnifierFields given;
    MagnifierFields want;
  };
  // Each case sets all the numeric fields at once. A corner radius of 1000 comes back unchanged in
  // "above", as it alone has no upper limit, and the NaN case expects the same values as "below".
  const std::vector<Case> cases = {
      {"below", {.zoom = 0.5, .cornerRadius = -5, .refraction = -1, .surfaceReach = -1, .dispersion = -1, .borderWidth = -3},
       {.zoom = 1.1, .cornerRadius = 0, .refraction = 0, .surfaceReach = 0, .dispersion = 0, .borderWidth = 0}},
      {"above", {.zoom = 20, .cornerRadius = 1000, .refraction = 5, .surfaceReach = 2, .dispersion = 2, .borderWidth = 100},
       {.zoom = 16, .cornerRadius = 1000, .refraction = 3, .surfaceReach = 1, .dispersion = 1, .borderWidth = 40}},
      {"not numbers", {.zoom = NAN, .cornerRadius = NAN, .refraction = NAN, .surfaceReach = NAN, .dispersion = NAN, .borderWidth = NAN},
       {.zoom = 1.1, .cornerRadius = 0, .refraction = 0, .surfaceReach = 0, .dispersion = 0, .borderWidth = 0}},
      {"within", {.zoom = 3, .cornerRadius = 7, .refraction = 1.5, .surfaceReach = 0.3, .dispersion = 0.2, .borderWidth = 5},
       {.zoom = 3, .cornerRadius = 7, .refraction = 1.5, .surfaceReach = 0.3, .dispersion = 0.2, .borderWidth = 5}},
  };
  for (const Case& c : cases) {
    const MagnifierLayer layer = lens(c.given);
    // Exact comparison is right here: a value is either passed through or replaced by the limit
    // itself, with no arithmetic in between.
    EXPECT_EQ(layer.zoom(), c.want.zoom) << c.what;
    EXPECT_EQ(layer.cornerRadius(), c.want.cornerRadius) << c.what;
    EXPECT_EQ(layer.refraction(), c.want.refraction) << c.what;
    EXPECT_EQ(layer.surfaceReach(), c.want.surfaceReach) << c.what;
    EXPECT_EQ(layer.dispersion(), c.want.dispersion) << c.what;
    EXPECT_EQ(layer.borderWidth(), c.want.borderWidth) << c.what;
  }
  // The threshold is strict, so 0.001 itself still counts as no glass.
  EXPECT_FALSE(lens({.refraction = 0.001}).hasGlass());
  EXPECT_TRUE(lens({.refraction = 0.0011}).hasGlass());
}

TEST(MagnifierLayerValues, CopiesKeepTheLensAndTheMaterial) {
  const MagnifierLayer layer = lens({.zoom = 3, .shapeType = ShapeType::rectangle, .refraction = 1});
  const LayerMaterialPtr material = std::make_shared<const SolidMaterial>(MaterialCommon{}, SolidMaterialFields{});
  // Changes the bounds and the material together, to show that the first is applied and the second
  // dropped.
  const EditorLayerPtr copy = layer.copyWith({.bounds = Rect{5, 5, 9, 9}, .material = material});
  const auto& m = static_cast<const MagnifierLayer&>(*copy);
  EXPECT_EQ(m.bounds(), (Rect{5, 5, 9, 9}));
  // The source layer had no material, so the copy must have none either, although one was given.
  EXPECT_FALSE(m.material);
  EXPECT_EQ(m.zoom(), 3);
  EXPECT_EQ(m.shapeType(), ShapeType::rectangle);
  EXPECT_TRUE(m.hasGlass());
}

TEST(MagnifierGeometry, LensOutlinesFollowTheShape) {
  const toolkit::Rect box = toolkit::Rect::fromLTWH(0, 0, 100, 60);
  // Ellipse and star are the same oval.
  for (const ShapeType shape : {ShapeType::ellipse, ShapeType::star}) {
    const toolkit::Path p = magnifierLensPath(box, shape, 0);
    EXPECT_TRUE(p.contains({50, 30}));
    // Near the left tip of the oval: (48 / 50) squared is about 0.92, just under 1. At (4, 4) the
    // two squared terms add up to about 1.6, which is outside.
    EXPECT_TRUE(p.contains({2, 30}));
    EXPECT_FALSE(p.contains({4, 4})) << "outside the oval in the box's corner";
  }
  // A corner radius beyond half the shorter side is held to it: fully round ends.
  const toolkit::Path pill = magnifierLensPath(box, ShapeType::rectangle, 500);
  // The radius is held to 30, so the corner's centre is (30, 30). The point (3, 3) lies about 38
  // from it and is outside; (30, 1) lies 29 from it and is inside.
  EXPECT_FALSE(pill.contains({3, 3}));
  EXPECT_TRUE(pill.contains({30, 1}));
  EXPECT_FALSE(pill.contains({29, 0.5}) && pill.contains({1, 1}));
  const toolkit::Path sharp = magnifierLensPath(box, ShapeType::rectangle, 0);
  EXPECT_TRUE(sharp.contains({0.5, 0.5}));
  // The inset shrinks the rectangle and the radius alike.
  const toolkit::Path inset = magnifierLensPath(box, ShapeType::rectangle, 10, 4);
  // 100 x 60 less 4 on all sides. The radius drops from 10 to 6, which puts the corner's centre at
  // (10, 10); (4.5, 4.5) is about 7.8 away and so outside.
  EXPECT_EQ(inset.getBounds(), toolkit::Rect::fromLTRB(4, 4, 96, 56));
  EXPECT_TRUE(inset.contains({5.5, 30}));
  EXPECT_FALSE(inset.contains({4.5, 4.5})) << "radius 6 at the inset corner";
  // An inset of 30 uses up the whole height of 60, so the path is empty although 40 units of width
  // remain.
  EXPECT_TRUE(magnifierLensPath(box, ShapeType::ellipse, 0, 30).isEmpty());
  EXPECT_TRUE(magnifierLensPath(toolkit::Rect::fromLTWH(0, 0, 0, 10), ShapeType::ellipse, 0).isEmpty());
}

TEST(MagnifierGeometry, SurfaceExponentGlassParametersAndUvMapping) {
  const toolkit::Rect box = toolkit::Rect::fromLTWH(0, 0, 100, 60);
  struct Case {
    ShapeType shape;
    double radius;
    double want;
  };
  // Half the shorter side is 30, so radius 15 lies midway between sharp (4) and round (2), and 90
  // gives the same as 30. The star's radius of 50 has no effect.
  for (const Case& c : std::vector<Case>{{ShapeType::ellipse, 0, 2},
                                         {ShapeType::star, 50, 2},
                                         {ShapeType::rectangle, 0, 4},
                                         {ShapeType::rectangle, 15, 3},
                                         {ShapeType::rectangle, 30, 2},
                                         {ShapeType::rectangle, 90, 2}}) {
    EXPECT_DOUBLE_EQ(magnifierSurfaceExponent(box, c.shape, c.radius), c.want) << c.radius;
  }
  // A box without width would mean dividing by zero; the sharp-corner value is returned instead.
  EXPECT_EQ(magnifierSurfaceExponent(toolkit::Rect::fromLTWH(0, 0, 0, 60), ShapeType::rectangle, 10), 4);

  EXPECT_EQ(magnifierGlassParams(0.2, 1.5, 0.45), (std::array<double, 4>{0.2, 1.5, 0.7, 0.45}));
  // Values beyond either end take the nearest limit; the edge highlight of 0.7 does not depend on
  // the arguments.
  EXPECT_EQ(magnifierGlassParams(-1, 9, 4), (std::array<double, 4>{0, 3, 0.7, 1}));

  const MagnifierGlassUv uv = magnifierGlassUv(toolkit::Size(800, 400), toolkit::Rect::fromLTWH(200, 100, 80, 40),
                                               toolkit::Rect::fromLTWH(0, 0, 160, 80));
  // The offset is the source's corner over the backdrop size, 200 / 800 and 100 / 400. The lens's
  // own position does not enter into it.
  EXPECT_DOUBLE_EQ(uv.offset.dx, 0.25);
  EXPECT_DOUBLE_EQ(uv.offset.dy, 0.25);
  EXPECT_DOUBLE_EQ(uv.scale.dx, 80.0 / (160 * 800));
  EXPECT_DOUBLE_EQ(uv.scale.dy, 40.0 / (80 * 400));
}

TEST(MagnifierSource, TheRegionUnderTheCentreInBackdropPixels) {
  struct Case {
    std::string what;
    double zoom;
    toolkit::Size backdrop;
    Rect world;
    Rect body;
    toolkit::Rect want;
  };
  // The third case has a backdrop that starts at page (100, 100): the body's centre (180, 160)
  // becomes (80, 60) in the backdrop, and 80 x 40 at zoom 4 leaves 20 x 10 around it. In the last
  // case the zoom is held to 1.1, so 110 / 1.1 = 100 is centred on 55, from 5 to 105.
  const std::vector<Case> cases = {
      {"zoom 2 on a 200 x 100 lens shows 100 x 50", 2, {400, 300}, {0, 0, 400, 300}, {100, 50, 300, 150},
       toolkit::Rect::fromLTRB(150, 75, 250, 125)},
      {"a backdrop at twice the page's resolution", 2, {800, 600}, {0, 0, 400, 300}, {100, 50, 300, 150},
       toolkit::Rect::fromLTRB(300, 150, 500, 250)},
      {"a backdrop covering an offset part of the page", 4, {200, 200}, {100, 100, 300, 300}, {140, 140, 220, 180},
       toolkit::Rect::fromLTRB(70, 55, 90, 65)},
      {"a stored zoom of 0.5 magnifies 1.1 times", 0.5, {110, 110}, {0, 0, 110, 110}, {0, 0, 110, 110},
       toolkit::Rect::fromLTRB(5, 5, 105, 105)},
  };
  for (const Case& c : cases) {
    // The layer contributes just its zoom here; the body rectangle comes from the case, not from
    // the layer's 40 x 40 box.
    const toolkit::Rect s = MagnifierRenderer::sourceRect(lens({.zoom = c.zoom}), c.backdrop, c.world, c.body);
    EXPECT_NEAR(s.left, c.want.left, 1e-9) << c.what;
    EXPECT_NEAR(s.top, c.want.top, 1e-9) << c.what;
    EXPECT_NEAR(s.right, c.want.right, 1e-9) << c.what;
    EXPECT_NEAR(s.bottom, c.want.bottom, 1e-9) << c.what;
  }
}

class MagnifierPaintTest : public ::testing::Test {
 protected:
  // The installed hooks capture the fixture, so they must be gone before it is destroyed; a later
  // test would otherwise call into a dead object.
  void TearDown() override { setMagnifierGlassHooks({}); }

  // The lens's local box (0, 0)-(40, 40) sits at (30, 30) on a 100 x 100 striped page.
  QImage paint(const MagnifierLayer& layer, bool withBackdrop = true) {
    return painted(
        [&](toolkit::Canvas& c) {
          // The renderer draws in the lens's local space, so the shift puts local (0, 0) at page
          // (30, 30), in step with the body rectangle passed below.
          c.translate(30, 30);
          if (withBackdrop) {
            MagnifierRenderer::paint(c, layer, stripes(100, 100), Rect{0, 0, 100, 100}, Rect{30, 30, 70, 70});
          } else {
            MagnifierRenderer::paint(c, layer, std::nullopt, Rect{0, 0, 100, 100}, Rect{30, 30, 70, 70});
          }
        },
        100);
  }

  void installGlass(bool loaded) {
    setMagnifierGlassHooks({.programLoaded = [loaded] { return loaded; },
                            .lensBody = [this](const toolkit::Rect& r, ShapeType shape, double radius) {
                              // Records the request, so a test can check how often the body was
                              // asked for and with what outline.
                              lensBodyAsks_.push_back({r, shape, radius});
                              // 16 bytes of 255 make 2 x 2 opaque white pixels. The odd size lets
                              // a test recognise this picture among the shader inputs.
                              return std::optional<toolkit::Image>(toolkit::Image::fromStraight(
                                  2, 2, std::vector<std::uint8_t>(16, 255)));
                            },
                            .buildShader = [this](const LiquidGlassShaderInputs& inputs) {
                              // Keeping the inputs also shows whether a shader was built at all:
                              // inputs_ stays empty when the renderer takes the plain path.
                              inputs_ = inputs;
                              return std::optional<toolkit::Shader>(
                                  toolkit::Shader::custom(std::make_shared<FlatShader>(toolkit::Color(0xFF00FF00))));
                            }});
  }

  struct LensBodyAsk {
    toolkit::Rect rect;
    ShapeType shape;
    double radius;
  };
  std::vector<LensBodyAsk> lensBodyAsks_;
  std::optional<LiquidGlassShaderInputs> inputs_;
};

TEST_F(MagnifierPaintTest, APlainLensShowsThePageUnderItsCentreEnlarged) {
  // Zoom 2: the page region (40, 40)-(60, 60) fills the lens, so the 4-pixel stripes are 8 wide:
  // page x 40..43 (red) is drawn at lens x 0..7, 44..47 (blue) at 8..15, and so on. Probed at
  // the middle of each drawn stripe (page x 34, 42, 50, 58, 66).
  const QImage img = paint(lens({.zoom = 2, .borderWidth = 0}));
  // The wider tolerance of 8 leaves room for the blending of neighbouring stripes when the picture
  // is enlarged.
  for (const int x : {42, 58}) EXPECT_TRUE(near(pixel(img, x, 50), kBlue, 8)) << x << " " << text(pixel(img, x, 50));
  for (const int x : {34, 50, 66}) EXPECT_TRUE(near(pixel(img, x, 50), kRed, 8)) << x << " " << text(pixel(img, x, 50));
  // The pixel's centre is 17.5 from the lens centre on both axes, about 24.7 in all, beyond the
  // oval's radius of 20.
  EXPECT_EQ(alphaAt(img, 32, 32), 0) << "clipped to the oval";
  EXPECT_EQ(alphaAt(img, 20, 50), 0) << "nothing outside without a ring";
}

TEST_F(MagnifierPaintTest, GlassDrawsThroughTheProgramOnlyWithRefractionAndALoadedProgram) {
  installGlass(true);
  // A border width of 0 keeps the ring and halo out of the probes, so any green must come from the
  // shader.
  const QImage glass = paint(lens({.zoom = 2, .shapeType = ShapeType::rectangle, .cornerRadius = 8,
                                   .refraction = 1.2, .surfaceReach = 0.3, .dispersion = 0.4, .borderWidth = 0}));
  EXPECT_TRUE(near(pixel(glass, 50, 50), kGreen)) << "the glass covers the magnified pixels " << text(pixel(glass, 50, 50));
  EXPECT_TRUE(near(pixel(glass, 31, 50), kGreen));
  // The rounded corner has its centre at page (38, 38) and radius 8; the centre of this pixel is
  // about 10.6 away.
  EXPECT_EQ(alphaAt(glass, 30.5, 30.5), 0) << "still clipped to the round corner, srcATop adds nothing";
  ASSERT_TRUE(inputs_);
  const LiquidGlassShaderInputs& in = *inputs_;
  EXPECT_EQ(in.origin, toolkit::Offset(0, 0));
  EXPECT_EQ(in.size, toolkit::Size(40, 40));
  // At zoom 2 the source is the 20 x 20 region from (40, 40) of a 100 x 100 backdrop, so the
  // origin is 0.4 and the scale is 20 over 40 lens units times 100 pixels.
  EXPECT_DOUBLE_EQ(in.uvOrigin.dx, 0.4);
  EXPECT_DOUBLE_EQ(in.uvOrigin.dy, 0.4);
  EXPECT_DOUBLE_EQ(in.uvScale.dx, 20.0 / (40 * 100));
  EXPECT_EQ((std::array<double, 4>{in.dispersion, in.refraction, in.edgeHighlight, in.surfaceReach}),
            (std::array<double, 4>{0.4, 1.2, 0.7, 0.3}));
  // Radius 8 over half the side, 20, is 0.4, which gives an exponent of 3.2.
  EXPECT_DOUBLE_EQ(in.surfaceExponent, 4 - 2 * (8.0 / 20));
  EXPECT_EQ(in.backdropFilterQuality, toolkit::FilterQuality::high);
  EXPECT_EQ(in.bodyFilterQuality, toolkit::FilterQuality::low);
  // The renderer does not set the frost, noise and glyph inputs, so they must still have the
  // struct's defaults.
  EXPECT_EQ(in.frostPx, 0);
  EXPECT_EQ(in.frostGrainPx, 8);
  EXPECT_FALSE(in.noise);
  EXPECT_FALSE(in.useGlyphSurface);
  EXPECT_EQ(in.backdrop.width(), 100);
  EXPECT_EQ(in.body.width(), 2) << "the lens body the cache handed over";
  // One paint asks for the lens body once.
  ASSERT_EQ(lensBodyAsks_.size(), 1u);
  EXPECT_EQ(lensBodyAsks_[0].rect, toolkit::Rect::fromLTWH(0, 0, 40, 40));
  EXPECT_EQ(lensBodyAsks_[0].shape, ShapeType::rectangle);
  EXPECT_EQ(lensBodyAsks_[0].radius, 8);

  // Refraction at 0.001 is no glass; an unloaded program or no hooks draw plain.
  inputs_.reset();
  const QImage almost = paint(lens({.zoom = 2, .refraction = 0.001, .borderWidth = 0}));
  EXPECT_FALSE(inputs_);
  // Pixel 50 is the middle of the lens and shows page x 50, in the red stripe 48..51. Red
  // therefore means the magnified picture was drawn without the green shader.
  EXPECT_TRUE(near(pixel(almost, 50, 50), kRed, 8));
  // The other two hooks are still present here, so it is the answer of programLoaded alone that
  // turns glass off.
  installGlass(false);
  const QImage unloaded = paint(lens({.zoom = 2, .refraction = 2, .borderWidth = 0}));
  EXPECT_FALSE(inputs_);
  EXPECT_TRUE(near(pixel(unloaded, 50, 50), kRed, 8));
  // With all hooks empty, the renderer must not call any of them, as an empty function would
  // throw.
  setMagnifierGlassHooks({});
  EXPECT_TRUE(near(pixel(paint(lens({.zoom = 2, .refraction = 2, .borderWidth = 0})), 50, 50), kRed, 8));
}

TEST_F(MagnifierPaintTest, TheRingSitsInsideTheOutlineWithASoftHaloOutside) {
  const MagnifierLayer layer = lens({.zoom = 2, .shapeType = ShapeType::rectangle, .borderWidth = 4,
                                     .borderColor = toolkit::Color(0xFF00FF00)});
  const QImage img = paint(layer);
  // The ring covers page x 30 to 34. Pixels 31 and 33 are inside it, and 35 already shows the
  // magnified page.
  EXPECT_TRUE(near(pixel(img, 31, 50), kGreen)) << "the ring's outer edge lies on the outline";
  EXPECT_TRUE(near(pixel(img, 33, 50), kGreen));
  EXPECT_FALSE(near(pixel(img, 35, 50), kGreen)) << "the ring is 4 wide";
  const Rgba halo = pixel(img, 27, 50);
  EXPECT_GT(halo[3], 8) << "the halo outside " << text(halo);
  // The halo's own alpha is 0x33, and blurring spreads it out, so 3 pixels from the edge it must
  // be lower.
  EXPECT_LT(halo[3], 0x33);
  EXPECT_EQ(halo[0] + halo[1] + halo[2], 0) << "black";
  EXPECT_LT(alphaAt(img, 27, 50), alphaAt(img, 29, 50)) << "fading outwards";
  // 25 pixels from the outline is more than four times the blur's sigma of 6, where nothing
  // visible is left.
  EXPECT_EQ(alphaAt(img, 5, 50), 0);

  // Without a backdrop (as render paints it) the lens shows only the ring and the halo.
  const QImage bare = paint(layer, false);
  EXPECT_TRUE(near(pixel(bare, 31, 50), kGreen));
  EXPECT_EQ(alphaAt(bare, 50, 50), 0) << "nothing inside";
  EXPECT_GT(alphaAt(bare, 27, 50), 8);
  const QImage rendered = painted(
      [&](toolkit::Canvas& c) {
        c.translate(30, 30);
        layer.render(c, toolkit::Size(100, 100));
      },
      100);
  // Compares whole images: render and a paint without a backdrop both end in the same ring
  // drawing.
  EXPECT_EQ(rendered, bare);

  // Border width 0 draws neither ring nor halo, but still the content.
  const QImage none = paint(lens({.zoom = 2, .shapeType = ShapeType::rectangle, .borderWidth = 0}));
  EXPECT_EQ(alphaAt(none, 27, 50), 0);
  // Either stripe colour will do; the point is that the page shows where the ring would have been.
  EXPECT_TRUE(near(pixel(none, 31, 50), kRed) || near(pixel(none, 31, 50), kBlue));
  // Neither backdrop nor border leaves nothing to draw.
  EXPECT_TRUE(testing::blank(paint(lens({.borderWidth = 0}), false)));
}

TEST_F(MagnifierPaintTest, ALensWithoutAreaOrWithAnEmptySourceDrawsAtMostItsRing) {
  // The box has no width, so paint stops before the picture and the ring alike.
  const MagnifierLayer flat = lens({.borderWidth = 4}, Rect{0, 0, 0, 40});
  EXPECT_TRUE(testing::blank(paint(flat)));
  // A body rectangle without area gives an empty source: only the ring.
  const MagnifierLayer ringed = lens({.borderWidth = 4, .borderColor = toolkit::Color(0xFF00FF00)});
  const QImage img = painted(
      [&](toolkit::Canvas& c) {
        c.translate(30, 30);
        // The body is the single point (50, 50). Its size of 0 divided by the zoom gives a source
        // without area, while the layer's own 40 x 40 box still gets its ring.
        MagnifierRenderer::paint(c, ringed, stripes(100, 100), Rect{0, 0, 100, 100}, Rect{50, 50, 50, 50});
      },
      100);
  EXPECT_EQ(alphaAt(img, 50, 50), 0);
  EXPECT_TRUE(near(pixel(img, 31, 50), kGreen));
}

}  // namespace
}  // namespace kestrune
