/*
 * Checks the material renderer by painting small materials into a 32 x 32 image and reading single
 * pixels back. paintMaterial is the common route: it clears an image, paints the body with its
 * material at the origin and returns the pixels. The texture cache and the programs are
 * singletons, so the fixture resets them around each of its tests, and a test that needs a loaded
 * program awaits the load before it paints. The last tests call the placement, shade and uniform
 * code directly and need no pixels.
 */
#include "app/services/effects/material_renderer.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <stdexcept>

#include "app/services/effects/material_texture_cache.h"
#include "app/services/image/liquid_glass_shader.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
constexpr int kSide = 32;

// Channels from 0 to 255, with the colours already multiplied by alpha, as the image stores them.
struct Px {
  int r, g, b, a;
};

// A 32 x 32 body: an opaque square of `argb` from (4, 4) to (28, 28).
toolkit::Image squareBody(std::uint32_t argb = 0xFF000000) {
  // The clear margin of 4 pixels lets a test read (1, 1) and see whether a material has spilled
  // past the body.
  return toolkit::drawToImageSync(kSide, kSide, [&](toolkit::Canvas& c) {
    c.drawRect(toolkit::Rect::fromLTRB(4, 4, 28, 28), toolkit::Paint(toolkit::Color(argb)));
  });
}

// Left half red, right half blue.
toolkit::Image twoColourBackdrop() {
  return toolkit::drawToImageSync(kSide, kSide, [](toolkit::Canvas& c) {
    // Neither half has any green, so green in a painted pixel must come from the material, such as
    // the white rim.
    c.drawRect(toolkit::Rect::fromLTRB(0, 0, 16, kSide), toolkit::Paint(toolkit::Color(0xFFFF0000)));
    c.drawRect(toolkit::Rect::fromLTRB(16, 0, kSide, kSide), toolkit::Paint(toolkit::Color(0xFF0000FF)));
  });
}

struct Painted {
  QImage image{kSide, kSide, QImage::Format_RGBA8888_Premultiplied};
  Px at(int x, int y) const {
    // The format stores one byte each for red, green, blue and alpha, in that order, so the step
    // is 4 bytes. x and y must lie within 0..31.
    const uchar* p = image.constScanLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

Painted paintMaterial(const LayerMaterial& material, const toolkit::Image& body,
                      const std::optional<toolkit::Image>& backdrop = std::nullopt,
                      std::optional<Rect> backdropWorld = std::nullopt, std::optional<Rect> bodyWorld = std::nullopt,
                      double rasterScale = 1) {
  Painted out;
  // A new QImage holds undefined pixels, and the checks for alpha 0 outside the body need a clear
  // start.
  out.image.fill(Qt::transparent);
  toolkit::Canvas canvas(out.image);
  MaterialRenderer::paint(canvas, material, body, {0, 0}, backdrop, backdropWorld, rasterScale, bodyWorld, false);
  return out;
}

// Used as the world rectangle of both the backdrop and the body, which makes the source rectangle
// the whole backdrop, pixel for pixel.
const Rect kPage{0, 0, double(kSide), double(kSide)};

// Given to resetForTesting to make a program's load fail.
toolkit::FragmentProgram refusedProgram(const std::string& name) { throw std::runtime_error("no program " + name); }

struct MaterialRendererTest : ::testing::Test {
  void SetUp() override {
    MaterialTextureCache::instance().resetForTesting();
    GlassRefractionShader::instance().resetForTesting();
    LiquidGlassShader::instance().resetForTesting();
    TextureLightingShader::instance().resetForTesting();
  }
  // Leaves the singletons unloaded for tests outside this fixture as well.
  void TearDown() override { SetUp(); }
};

TEST_F(MaterialRendererTest, SolidFillsOnlyTheBodyAtItsOpacity) {
  const toolkit::Image body = squareBody(0xFFFFFFFF);
  // On a white body the green channel tells the two apart: 255 is the body, 0 is the red material.
  const Painted full = paintMaterial(SolidMaterial({}, {.color = Color::fromArgb(0xFFFF0000)}), body);
  const Px in = full.at(16, 16);
  EXPECT_EQ(in.r, 255);
  EXPECT_EQ(in.g, 0);
  EXPECT_EQ(in.a, 255);
  EXPECT_EQ(full.at(1, 1).a, 0);

  // Opacity 0 shows the plain body; above 1 acts as 1; a half mixes.
  EXPECT_EQ(paintMaterial(SolidMaterial({.opacity = 0}, {.color = Color::fromArgb(0xFFFF0000)}), body).at(16, 16).g, 255);
  EXPECT_EQ(paintMaterial(SolidMaterial({.opacity = 3}, {.color = Color::fromArgb(0xFFFF0000)}), body).at(16, 16).g, 0);
  // Half of the body's 255 remains under the red, which is 127.5.
  EXPECT_NEAR(paintMaterial(SolidMaterial({.opacity = 0.5}, {.color = Color::fromArgb(0xFFFF0000)}), body).at(16, 16).g,
              128, 2);
}

TEST_F(MaterialRendererTest, MetalIsDarkAwayFromTheLightAndBrightTowardsIt) {
  // Light from the right (0 degrees): the left edge is shaded, the right one lit.
  const MetalMaterial metal({}, {.baseColor = Color::fromArgb(0xFF808080), .roughness = 1, .lightAngleDeg = 0});
  const Painted p = paintMaterial(metal, squareBody());
  // The gradient alone gives about 90 at x = 5 and 165 at x = 26; the margin of 30 leaves room for
  // the soft highlight, which lightens both.
  EXPECT_LT(p.at(5, 16).r + 30, p.at(26, 16).r);
  EXPECT_EQ(p.at(1, 16).a, 0);
  // A brushed wash brightens evenly.
  const MetalMaterial brushed({}, {.baseColor = Color::fromArgb(0xFF808080), .roughness = 1, .anisotropy = 1,
                                   .lightAngleDeg = 0});
  EXPECT_GT(paintMaterial(brushed, squareBody()).at(16, 16).r, p.at(16, 16).r);
  const MetalMaterial faint({}, {.baseColor = Color::fromArgb(0xFF808080), .roughness = 1, .anisotropy = 0.05,
                                 .lightAngleDeg = 0});
  // 0.05 is the threshold itself and the test is for greater, so no wash is drawn and the pixel is
  // exactly the same.
  EXPECT_EQ(paintMaterial(faint, squareBody()).at(16, 16).r, p.at(16, 16).r);
}

TEST_F(MaterialRendererTest, GlassWithoutABackdropTintsAtLeastALittle) {
  // Strength 0 takes the tint away and highlight 0 the rim, which leaves the least tint of 0.18 to
  // be measured: 0.18 * 255 is 45.9.
  const GlassMaterial glass({}, {.tintStrength = 0, .edgeHighlight = 0});
  const Px px = paintMaterial(glass, squareBody()).at(16, 16);
  EXPECT_NEAR(px.r, 46, 2);  // white at 0.18 over black
  EXPECT_EQ(px.a, 255);
}

TEST_F(MaterialRendererTest, GlassSeesTheBackdropBehindTheBody) {
  const GlassMaterial glass({}, {.blurSigma = 0, .tintStrength = 0, .edgeHighlight = 0});
  // No program is preloaded in this test, so the backdrop comes through the plain image draw and
  // the colours can be compared exactly.
  const Painted p = paintMaterial(glass, squareBody(), twoColourBackdrop(), kPage, kPage);
  EXPECT_EQ(p.at(8, 16).r, 255);
  EXPECT_EQ(p.at(24, 16).b, 255);
  EXPECT_EQ(p.at(1, 16).a, 0);

  // Blurred: the colours meet across the middle.
  const GlassMaterial frosted({}, {.blurSigma = 4, .tintStrength = 0, .edgeHighlight = 0});
  // x = 16 is the first blue column, so red found there has been carried over by the blur.
  const Px middle = paintMaterial(frosted, squareBody(), twoColourBackdrop(), kPage, kPage).at(16, 16);
  EXPECT_GT(middle.r, 40);
  EXPECT_GT(middle.b, 40);

  // The rim brightens the body's edge band only.
  const GlassMaterial rimmed({}, {.blurSigma = 0, .tintStrength = 0, .edgeHighlight = 1, .thicknessPx = 2});
  const Painted r = paintMaterial(rimmed, squareBody(), twoColourBackdrop(), kPage, kPage);
  // With thickness 2 the band covers x = 4 and 5. Full white screened over red raises green there,
  // while x = 10 lies well inside and keeps none.
  EXPECT_GT(r.at(4, 16).g, 200);
  EXPECT_EQ(r.at(10, 16).g, 0);
}

TEST_F(MaterialRendererTest, RefractionUsesItsProgramOnlyWhenLoaded) {
  const GlassMaterial glass({}, {.blurSigma = 0, .tintStrength = 0, .edgeHighlight = 0, .thicknessPx = 4,
                                 .refraction = 3});
  GlassRefractionShader::instance().resetForTesting(&refusedProgram);
  // preload passes the loader's error on, unlike ensureReady, so the failure has to be expected
  // here.
  EXPECT_THROW(await(GlassRefractionShader::instance().preload()), std::runtime_error);
  const Painted plain = paintMaterial(glass, squareBody(), twoColourBackdrop(), kPage, kPage);
  // Without an argument the reset drops the failing loader, and the preload after it can succeed.
  GlassRefractionShader::instance().resetForTesting();
  await(GlassRefractionShader::instance().preload());
  const Painted bent = paintMaterial(glass, squareBody(), twoColourBackdrop(), kPage, kPage);
  // Near the right edge the bezel looks inwards, towards the red half; the middle is unbent.
  EXPECT_EQ(plain.at(26, 16).r, 0);
  // Thickness 4 gives a bezel of 16 pixels, so x = 26 is inside it. Red there can come just from
  // the half left of x = 16.
  EXPECT_GT(bent.at(26, 16).r, 100);
  EXPECT_EQ(bent.at(12, 16).r, plain.at(12, 16).r);

  // A liquid preset draws through the liquid program, which is not loaded here: unbent. Its
  // surface is the rounded rectangle of the glass, here the whole body.
  const toolkit::Image full = toolkit::drawToImageSync(kSide, kSide, [](toolkit::Canvas& c) {
    c.drawColor(toolkit::Color(0xFF000000));
  });
  const GlassMaterial liquid({.presetId = "glass_liquid"}, {.blurSigma = 0, .tintStrength = 0, .edgeHighlight = 0,
                                                            .thicknessPx = 16, .refraction = 3});
  // The refraction program is still loaded from above, yet the pixel stays blue: liquid glass does
  // not borrow it and draws plain.
  EXPECT_EQ(paintMaterial(liquid, full, twoColourBackdrop(), kPage, kPage).at(30, 16).r, 0);
  await(LiquidGlassShader::instance().preload());
  const Painted lens = paintMaterial(liquid, full, twoColourBackdrop(), kPage, kPage);
  // Thickness 16 gives the liquid program its full surface reach, 16 / 16 = 1.
  EXPECT_GT(lens.at(30, 16).r, 100);
  EXPECT_EQ(lens.at(16, 16).a, 255);
}

TEST_F(MaterialRendererTest, ATextureShowsItsTintUntilItsImageArrives) {
  // Roughness 0 keeps the gloss out, so the colours read below are not lightened.
  const TextureMaterial texture({}, {.textureAssetPath = "assets/none/oak.png",
                                     .tintColor = Color::fromArgb(0xFF00FF00), .roughness = 0});
  // Has to come before the first paint, because that paint already requests the image from this
  // root.
  MaterialTextureCache::instance().setAssetRootForTesting("/nonexistent");
  const Px waiting = paintMaterial(texture, squareBody()).at(16, 16);
  EXPECT_EQ(waiting.g, 255);
  EXPECT_TRUE(MaterialTextureCache::instance().isLoading("assets/none/oak.png"));
  // Finishes the load the paint began. The file does not exist, and the checks below expect a mid
  // grey near 0x88 in its place, no longer the green tint.
  const toolkit::Image noise = await(MaterialTextureCache::instance().ensure("assets/none/oak.png"));
  const Px drawn = paintMaterial(texture, squareBody()).at(16, 16);
  EXPECT_NEAR(drawn.r, 0x88, 20);
  EXPECT_NEAR(drawn.g, 0x88, 20);
}

TEST_F(MaterialRendererTest, ALitTextureWithoutItsProgramDrawsFlat) {
  MaterialTextureCache& cache = MaterialTextureCache::instance();
  cache.setAssetRootForTesting("/nonexistent");
  // Both images are in the cache before anything is painted, so the missing program is the one
  // reason left for drawing flat.
  await(cache.ensure("marble.png"));
  await(cache.ensure("normal.png"));
  TextureMaterialFields fields{.textureAssetPath = "marble.png"};
  const TextureMaterial flat({}, fields);
  fields.normalPath = "normal.png";
  const TextureMaterial lit({}, fields);
  TextureLightingShader::instance().resetForTesting(&refusedProgram);
  // Ends normally although the loader throws; the renderer then sees a failed load and does not
  // start another.
  await(TextureLightingShader::instance().ensureReady());
  const Painted withoutProgram = paintMaterial(lit, squareBody());
  const Painted flatOne = paintMaterial(flat, squareBody());
  // Compares whole images, which shows that the lit attempt left no trace before the flat path
  // took over.
  EXPECT_EQ(withoutProgram.image, flatOne.image);

  TextureLightingShader::instance().resetForTesting();
  await(TextureLightingShader::instance().ensureReady());
  const Painted lighted = paintMaterial(lit, squareBody());
  EXPECT_NE(lighted.image, flatOne.image);
  EXPECT_EQ(lighted.at(16, 16).a, 255);
  EXPECT_EQ(lighted.at(1, 1).a, 0);
}

TEST(MaterialTexturePlacement, CoverCentresAndTileStartsAtTheCentre) {
  const TextureMaterial cover({}, {.textureAssetPath = "x", .fit = TextureFit::cover});
  const TexturePlacement c =
      MaterialRenderer::texturePlacement(cover, toolkit::Rect::fromLTWH(0, 0, 100, 50), toolkit::Size(200, 200), 2);
  // The sides ask for 100 / 200 = 0.5 and 50 / 200 = 0.25, and the larger wins. The image then
  // measures 100 x 100, so it overhangs the 50 high rectangle by 25 at the top.
  EXPECT_DOUBLE_EQ(c.scale, 0.5);
  EXPECT_DOUBLE_EQ(c.origin.dx, 0);
  EXPECT_DOUBLE_EQ(c.origin.dy, -25);

  const TextureMaterial tile({}, {.textureAssetPath = "x", .scale = 0.5});
  const TexturePlacement t =
      MaterialRenderer::texturePlacement(tile, toolkit::Rect::fromLTWH(10, 20, 100, 50), toolkit::Size(200, 200), 2);
  // Scale 0.5 times raster scale 2 gives 1, and the origin is the rectangle's centre: 10 + 50 and
  // 20 + 25.
  EXPECT_DOUBLE_EQ(t.scale, 1);
  EXPECT_DOUBLE_EQ(t.origin.dx, 60);
  EXPECT_DOUBLE_EQ(t.origin.dy, 45);
}

TEST(MaterialShade, TowardsWhiteOrBlack) {
  EXPECT_EQ(MaterialRenderer::shade(toolkit::Color(0xFF808080), 1), toolkit::Color(0xFFFFFFFF));
  // -2 is held to -1, which gives full black.
  EXPECT_EQ(MaterialRenderer::shade(toolkit::Color(0xFF808080), -2), toolkit::Color(0xFF000000));
  // Each channel goes half way from 0 to 255, and 127.5 rounds up to 0x80. In the next case the
  // colours fall to black while alpha still rises.
  EXPECT_EQ(MaterialRenderer::shade(toolkit::Color(0x00000000), 0.5), toolkit::Color(0x80808080));
  EXPECT_EQ(MaterialRenderer::shade(toolkit::Color(0x00FFFFFF), -0.5), toolkit::Color(0x80808080));
}

TEST(MaterialPrograms, UniformsFollowTheirOrder) {
  GlassRefractionShader& glass = GlassRefractionShader::instance();
  // This test has no fixture, so it resets each program itself before relying on the unloaded
  // state.
  glass.resetForTesting();
  EXPECT_EQ(glass.buildShader(squareBody(), squareBody(), std::nullopt, {1, 2}, toolkit::Size(3, 4), 8, 0.5, 6, 9, 1,
                              0.7, {0.1, 0.2}, {0.3, 0.4}),
            nullptr);
  await(glass.preload());
  auto g = glass.buildShader(squareBody(), squareBody(), std::nullopt, {1, 2}, toolkit::Size(3, 4), 8, 0.5, 6, 9, 1,
                             0.7, {0.1, 0.2}, {0.3, 0.4});
  ASSERT_NE(g, nullptr);
  // Frost was passed as 9 and must arrive as 0 because there is no noise, while the grain of 6
  // goes through unchanged.
  const float expected[14] = {1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f, 1, 8, 0.7f, 0.5f, 0 /* no noise */, 6};
  for (int i = 0; i < 14; ++i) EXPECT_FLOAT_EQ(g->floatAt(i), expected[i]) << i;

  TextureLightingShader& lighting = TextureLightingShader::instance();
  lighting.resetForTesting();
  await(lighting.ensureReady());
  // A quarter turn at scale 0.5 makes the sine entries 1 / 0.5 = 2 and the cosine entries nearly
  // 0, so a swapped sign or entry shows.
  auto t = lighting.buildShader(std::nullopt, {5, 6}, squareBody(), squareBody(), toolkit::Color(0xFFFF8000), 0, 90,
                                2, std::numbers::pi / 2, 0.4, 0.5, 0.25);
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->floatAt(0), 5);
  EXPECT_NEAR(t->floatAt(2), 0, 1e-6);   // c / s
  EXPECT_FLOAT_EQ(t->floatAt(3), 2);     // n / s
  EXPECT_FLOAT_EQ(t->floatAt(4), -2);    // -n / s
  EXPECT_FLOAT_EQ(t->floatAt(6), kSide);
  EXPECT_NEAR(t->floatAt(10), 1, 1e-6);  // light straight down at elevation 90
  EXPECT_FLOAT_EQ(t->floatAt(11), 1);    // normal strength held to 1
  EXPECT_FLOAT_EQ(t->floatAt(13), 0);    // no ARM image
  EXPECT_FLOAT_EQ(t->floatAt(15), 128 / 255.0f);
  EXPECT_FLOAT_EQ(t->floatAt(17), 0.25f);
  // An elevation of 120 is held to 90; without that the sine would be about 0.87.
  const auto l = TextureLightingShader::lightVector(0, 120);
  EXPECT_NEAR(l[2], 1, 1e-12);
}

}  // namespace
}  // namespace kestrune
