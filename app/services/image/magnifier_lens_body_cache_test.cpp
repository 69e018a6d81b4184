/*
 * Checks the lens body cache alone, then the glass shader and the magnifier painting that use its
 * bodies. The cache and the shader are process-wide instances, so tests that depend on their
 * contents clear or reset them first. The shader tests rely on order: they look at the state
 * before the program is loaded, await the preload, and then compare. Expected sizes and keys
 * follow from scaling the longer side to 512.
 */
#include "app/services/image/magnifier_lens_body_cache.h"

#include <gtest/gtest.h>

#include <QImage>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

#include "app/services/image/liquid_glass_shader.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

// Pixels are rows of four bytes with alpha last; x and y must lie inside the image.
int alphaAt(const toolkit::Image& image, int x, int y) {
  return image.premultipliedData()[(static_cast<std::size_t>(y) * image.width() + x) * 4 + 3];
}

// The sides show the scaling and its floor: 100 / 300 * 512 = 170.67 gives 171, and 10 / 1000 *
// 512 = 5.12 is raised to 16. A radius of 50 on a side of 10 is clamped to the whole side, r256,
// and an ellipse ignores its radius.
TEST(MagnifierLensBodyCache, KeysFollowShapeSizeAndCornerQuantum) {
  struct Case {
    toolkit::Rect rect;
    ShapeType shape;
    double radius;
    const char* key;
  } cases[] = {
      {toolkit::Rect::fromLTWH(0, 0, 512, 256), ShapeType::rectangle, 64, "rectangle|512x256|r64"},
      {toolkit::Rect::fromLTWH(0, 0, 300, 100), ShapeType::rectangle, 25, "rectangle|512x171|r64"},
      {toolkit::Rect::fromLTWH(0, 0, 300, 100), ShapeType::ellipse, 25, "ellipse|512x171|r0"},
      {toolkit::Rect::fromLTWH(0, 0, 1000, 10), ShapeType::rectangle, 0, "rectangle|512x16|r0"},
      {toolkit::Rect::fromLTWH(0, 0, 10, 10), ShapeType::rectangle, 50, "rectangle|512x512|r256"},
      {toolkit::Rect::fromLTWH(5, 5, 0, 0), ShapeType::ellipse, 3, "degenerate"},
  };
  for (const Case& c : cases) EXPECT_EQ(MagnifierLensBodyCache::keyFor(c.rect, c.shape, c.radius), c.key);
}

TEST(MagnifierLensBodyCache, BodiesAreWhiteInsideTheLensAndTheSeventhEvictsTheOldest) {
  MagnifierLensBodyCache& cache = MagnifierLensBodyCache::instance();
  cache.clear();
  const toolkit::Image ellipse = cache.obtain(toolkit::Rect::fromLTWH(0, 0, 200, 100), ShapeType::ellipse, 0);
  EXPECT_EQ(ellipse.width(), 512);
  EXPECT_EQ(ellipse.height(), 256);
  EXPECT_EQ(alphaAt(ellipse, 256, 128), 255);
  EXPECT_EQ(alphaAt(ellipse, 2, 2), 0);  // outside the ellipse's corner
  // Another position and a radius mean nothing to an ellipse's key, so this must be a hit; shared
  // pixels prove that, where equal pixels could come from a redraw.
  EXPECT_TRUE(cache.obtain(toolkit::Rect::fromLTWH(50, 50, 200, 100), ShapeType::ellipse, 9).sharesPixelsWith(ellipse));

  // Widths 150 to 350 give five different heights at 512 wide (341, 256, 205, 171, 146), so with
  // the ellipse the cache is exactly full and nothing has been evicted yet.
  for (int i = 1; i <= 5; ++i) cache.obtain(toolkit::Rect::fromLTWH(0, 0, 100 + 50 * i, 100), ShapeType::rectangle, 0);
  ASSERT_EQ(cache.keys().size(), 6u);
  // Touch the ellipse: the oldest is now the first rectangle.
  cache.obtain(toolkit::Rect::fromLTWH(0, 0, 200, 100), ShapeType::ellipse, 0);
  // A hit as well, which moves 150 x 100 behind the ellipse and leaves 200 x 100 at the front. The
  // star then evicts that one, and the rounded square evicts 250 x 100; its radius gives 20 / 100
  // * 256 = 51.2, hence r51.
  const toolkit::Image held = cache.obtain(toolkit::Rect::fromLTWH(0, 0, 150, 100), ShapeType::rectangle, 0);
  cache.obtain(toolkit::Rect::fromLTWH(0, 0, 100, 100), ShapeType::star, 0);
  cache.obtain(toolkit::Rect::fromLTWH(0, 0, 100, 100), ShapeType::rectangle, 20);
  const std::vector<std::string> keys = cache.keys();
  EXPECT_EQ(keys.size(), 6u);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "rectangle|512x256|r0"), 0);  // 200 x 100, evicted
  EXPECT_EQ(keys.back(), "rectangle|512x512|r51");
  // A body a paint still holds keeps its pixels after its entry went.
  for (int i = 0; i < 8; ++i) cache.obtain(toolkit::Rect::fromLTWH(0, 0, 100, 100 + i), ShapeType::ellipse, 0);
  // The eight ellipses have eight different keys, more than the cache holds, so the held body's
  // entry is gone by now. Its size is 512 x 341, which puts (256, 170) at the middle.
  EXPECT_EQ(held.width(), 512);
  EXPECT_EQ(alphaAt(held, 256, 170), 255);
  cache.clear();
  EXPECT_TRUE(cache.keys().empty());
}

TEST(LiquidGlassShader, BuildsNothingUntilLoadedThenFloatsInOrder) {
  LiquidGlassShader& shader = LiquidGlassShader::instance();
  shader.resetForTesting();
  const toolkit::Image body = MagnifierLensBodyCache::instance().obtain(toolkit::Rect::fromLTWH(0, 0, 20, 20),
                                                                        ShapeType::ellipse, 0);
  LiquidGlassShaderInputs inputs{.backdrop = body,
                                 .body = body,
                                 .origin = {1, 2},
                                 .size = toolkit::Size(3, 4),
                                 .uvOrigin = {0.1, 0.2},
                                 .dispersion = 0.5,
                                 .refraction = 2,
                                 .edgeHighlight = 0.7,
                                 .surfaceReach = 0.25,
                                 .uvScale = {0.3, 0.4},
                                 .frostPx = 5,
                                 .useGlyphSurface = true};
  // The reset makes this hold even if an earlier test loaded the program.
  EXPECT_EQ(shader.buildShader(inputs), nullptr);
  toolkit::testing::await(shader.preload());
  auto built = shader.buildShader(inputs);
  ASSERT_NE(built, nullptr);
  // The order is the shader's, not that of the inputs struct: dispersion is set before refraction
  // above but arrives at index 11, after refraction at 8, reach at 9 and highlight at 10.
  const float expected[16] = {1, 2, 3, 4, 0.1f, 0.2f, 0.3f, 0.4f, 2, 0.25f, 0.7f, 0.5f, 1, 0 /* no noise */, 8, 4};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(built->floatAt(i), expected[i]) << i;
  // The frost of 5 reaches index 13 only when there is a noise image; without one the same inputs
  // gave 0 there.
  inputs.noise = body;
  EXPECT_FLOAT_EQ(shader.buildShader(inputs)->floatAt(13), 5);
  EXPECT_EQ(built->samplerAt(0).filter(), toolkit::SamplerFilter::nearest);
}

TEST(LiquidGlassShader, AGlassLensRefractsOnceTheHooksAreInAndTheProgramLoaded) {
  installMagnifierGlassHooks();
  // Emptied so that a key found at the end can only come from the paints in this test.
  MagnifierLensBodyCache::instance().clear();
  const MagnifierLayer layer(LayerCommon{.id = "m", .name = "m", .bounds = {0, 0, 40, 40}},
                             MagnifierFields{.refraction = 3, .borderWidth = 0});
  const toolkit::Image page = toolkit::drawToImageSync(40, 40, [](toolkit::Canvas& c) {
    for (int x = 0; x < 40; x += 8) {
      c.drawRect(toolkit::Rect::fromLTWH(x, 0, 4, 40), toolkit::Paint(toolkit::Color(0xFFFF0000)));
      c.drawRect(toolkit::Rect::fromLTWH(x + 4, 0, 4, 40), toolkit::Paint(toolkit::Color(0xFF0000FF)));
    }
  });
  const Rect world{0, 0, 40, 40};
  auto paintLens = [&] {
    QImage out(40, 40, QImage::Format_RGBA8888_Premultiplied);
    out.fill(Qt::transparent);
    toolkit::Canvas canvas(out);
    MagnifierRenderer::paint(canvas, layer, page, world, world);
    return out;
  };
  // The first paint must run before the program is loaded, as it is the unbent picture the second
  // is compared with.
  LiquidGlassShader::instance().resetForTesting();
  const QImage plain = paintLens();
  toolkit::testing::await(LiquidGlassShader::instance().preload());
  const QImage glass = paintLens();
  int bent = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      // The stripes are pure red and pure blue, so a pixel that samples the other colour changes
      // its red by up to 255, far above the tolerance of 8.
      if (std::abs(qRed(plain.pixel(x, y)) - qRed(glass.pixel(x, y))) > 8) ++bent;
    }
  }
  EXPECT_GT(bent, 40);
  EXPECT_NEAR(qRed(plain.pixel(22, 20)), qRed(glass.pixel(22, 20)), 8);  // the flat middle is not bent
  EXPECT_FALSE(MagnifierLensBodyCache::instance().keys().empty());
  // Replaces the installed hooks with empty ones, so tests that run later do not inherit them.
  setMagnifierGlassHooks({});
}

}  // namespace
}  // namespace kestrune
