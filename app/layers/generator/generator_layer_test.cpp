/*
 * Checks the raster sizes as tables of boxes, then the layer's rounding and copying, and last its
 * painting through the process-wide raster cache. The painting tests replace the cache's baker
 * with one that records each requested size and returns solid green, so a pixel's alpha tells
 * whether the raster was drawn there. The layers built here share one id and therefore one set of
 * cache entries, which is why the fixture clears the cache before and after each test.
 */
#include "app/layers/generator/generator_layer.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "app/layers/generator/generator_raster_cache.h"
#include "app/layers/generator/generator_test_recipe_test.h"
#include "toolkit/async/completer.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using testing::TestRecipe;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each box goes through both functions, which differ only in how far they may enlarge: not at all
// for a generator, up to twice for a chart. The rows sit on both sides of the caps: 1025 x 1024 as
// a draft scales by 1024/1025, and its height of 1023.001 rounds to 1023. The box from 5 to 2 has
// a negative width and gives 1 x 1, as zero and NaN do.
TEST(GeneratorRasterSize, GeneratorAndChartSizesAsTables) {
  struct Case {
    Rect box;
    bool draft;
    RasterSize generator;
    RasterSize chart;
  };
  const Case cases[] = {
      {{0, 0, 1000, 500}, false, {1000, 500}, {2000, 1000}},
      {{0, 0, 8000, 2000}, false, {4096, 1024}, {4096, 1024}},
      {{0, 0, 8000, 2000}, true, {1024, 256}, {1024, 256}},
      {{0, 0, 600, 400}, false, {600, 400}, {1200, 800}},
      {{0, 0, 600, 400}, true, {600, 400}, {1024, 683}},
      {{0, 0, 3000, 1000}, false, {3000, 1000}, {4096, 1365}},
      {{0, 0, 4096, 4096}, false, {4096, 4096}, {4096, 4096}},
      {{0, 0, 4097, 10}, false, {4096, 10}, {4096, 10}},
      {{0, 0, 1024, 1024}, true, {1024, 1024}, {1024, 1024}},
      {{0, 0, 1025, 1024}, true, {1024, 1023}, {1024, 1023}},
      {{0, 0, 0, 10}, false, {1, 1}, {1, 1}},
      {{5, 5, 2, 10}, false, {1, 1}, {1, 1}},
      {{0, 0, 0.3, 0.3}, false, {1, 1}, {1, 1}},
      {{0, 0, 100000, 1}, false, {4096, 1}, {4096, 1}},
      {{0, 0, kNaN, 10}, false, {1, 1}, {1, 1}},
      {{0, 0, 10.5, 2.5}, false, {11, 3}, {21, 5}},  // halves away from zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(generatorRasterSize(c.box, c.draft), c.generator) << c.box.right << " x " << c.box.bottom;
    EXPECT_EQ(chartRasterSize(c.box, c.draft), c.chart) << c.box.right << " x " << c.box.bottom;
  }
}

// The expected sizes follow from the span, which is the shorter side for a square code and the
// width for a horizontal one. For 600 x 300 the span is 300, its target 900 and the factor 3,
// hence 1800 x 900. For 1000 x 100 with 115 modules the target of 1150 would need a factor of
// 11.5, but the longer side allows 4.096, hence 4096 x 410.
TEST(GeneratorRasterSize, CodeSizesAsATable) {
  struct Case {
    Rect box;
    std::optional<long long> modules;
    bool draft;
    CodeSpanAxis axis;
    RasterSize expected;
  };
  const Case cases[] = {
      // A QR code of 33 modules (25 and a quiet zone of 4 each side).
      {{0, 0, 200, 200}, 33, false, CodeSpanAxis::square, {600, 600}},
      {{0, 0, 200, 200}, 33, true, CodeSpanAxis::square, {600, 600}},
      {{0, 0, 1000, 1000}, 33, false, CodeSpanAxis::square, {1536, 1536}},
      {{0, 0, 1000, 1000}, 33, true, CodeSpanAxis::square, {1024, 1024}},
      {{0, 0, 1600, 1600}, 33, false, CodeSpanAxis::square, {1600, 1600}},
      {{0, 0, 600, 300}, 33, false, CodeSpanAxis::square, {1800, 900}},
      {{0, 0, 20, 20}, 33, false, CodeSpanAxis::square, {330, 330}},  // ten pixels a module
      {{0, 0, 512, 512}, 33, false, CodeSpanAxis::square, {1536, 1536}},
      {{0, 0, 1536, 1536}, 33, false, CodeSpanAxis::square, {1536, 1536}},
      // A barcode of 115 modules across its width.
      {{0, 0, 300, 100}, 115, false, CodeSpanAxis::horizontal, {1150, 383}},
      {{0, 0, 300, 100}, 115, true, CodeSpanAxis::horizontal, {1024, 341}},
      // The long side's cap bounds the factor.
      {{0, 0, 1000, 100}, 115, false, CodeSpanAxis::square, {4096, 410}},
      // No modules: sized like any generator.
      {{0, 0, 200, 200}, std::nullopt, false, CodeSpanAxis::square, {200, 200}},
      {{0, 0, 200, 200}, 0, false, CodeSpanAxis::square, {200, 200}},
      // A box with no width is a 1 x 1 base, still raised to ten pixels a module.
      {{0, 0, 0, 200}, 33, false, CodeSpanAxis::square, {330, 330}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codeRasterSize(c.box, c.modules, c.draft, c.axis), c.expected)
        << c.box.right << " x " << c.box.bottom << (c.draft ? " draft" : "");
  }
}

// Fills in a plain recipe when the fields have none, so tests that are not about the recipe can
// leave it out. Without a recipe a layer paints nothing.
std::shared_ptr<const GeneratorLayer> layerWith(Rect box, GeneratorFields fields) {
  if (!fields.recipe) fields.recipe = testing::recipe("plain");
  return std::make_shared<const GeneratorLayer>(LayerCommon{.id = "gen", .name = "Generator", .bounds = box},
                                                std::move(fields));
}

// One box of 300 x 100 under three rules shows which size function is chosen. The code case also
// passes the draft flag, so the span stops at 1024 instead of the 1150 that 115 modules ask for.
TEST(GeneratorLayer, RasterSizeFollowsTheRecipesRule) {
  const Rect box{0, 0, 300, 100};
  auto withRule = [&](GeneratorSizeRule rule) {
    return layerWith(box, {.recipe = std::make_shared<const TestRecipe>("t", 0, rule)});
  };
  EXPECT_EQ(withRule({}).get()->rasterSize(), (RasterSize{300, 100}));
  EXPECT_EQ(withRule({GeneratorSizeRule::Kind::chart})->rasterSize(), (RasterSize{600, 200}));
  EXPECT_EQ(withRule({GeneratorSizeRule::Kind::code, 115, CodeSpanAxis::horizontal})->rasterSize(true),
            (RasterSize{1024, 341}));
}

// The box is 100 x 40, so the limit is 20: 5 passes, 50 drops to 20, and both -3 and NaN become 0.
TEST(GeneratorLayer, RoundedBoundsClampEachRadius) {
  const auto layer = layerWith({10, 20, 110, 60},
                               {.cornerTopLeft = 5, .cornerTopRight = 50, .cornerBottomLeft = -3, .cornerBottomRight = kNaN});
  const toolkit::RRect r = layer->roundedBounds();
  EXPECT_EQ(r.rect, toolkit::Rect::fromLTRB(10, 20, 110, 60));
  EXPECT_EQ(r.tl.x, 5);
  EXPECT_EQ(r.tr.x, 20);  // half the shorter side
  EXPECT_EQ(r.tr.y, 20);
  EXPECT_EQ(r.bl.x, 0);
  EXPECT_EQ(r.br.x, 0);
}

// The recipe and the mask are compared by pointer, because a copy shares them with its source
// instead of duplicating them.
TEST(GeneratorLayer, CopiesApplyTheirArgumentsAndKeepTheRest) {
  auto mask = std::make_shared<const LayerMask>();
  const auto layer = layerWith({0, 0, 10, 10}, {.cornerTopLeft = 2,
                                                .isCornerRadiusLinked = false,
                                                .mask = mask,
                                                .distortQuad = DistortQuad{},
                                                .warp = WarpSpec{},
                                                .puppet = PuppetSpec()});
  const auto other = testing::recipe("other");
  const auto copy = layer->copyWith(GeneratorChanges{.common = {.name = "Copy"},
                                                     .recipe = other,
                                                     .cornerBottomRight = 4,
                                                     .isCornerRadiusLinked = true});
  EXPECT_EQ(copy->recipe(), other);
  EXPECT_EQ(copy->fields().cornerTopLeft, 2);
  EXPECT_EQ(copy->fields().cornerBottomRight, 4);
  EXPECT_TRUE(copy->fields().isCornerRadiusLinked);
  EXPECT_EQ(copy->mask(), mask.get());
  EXPECT_TRUE(copy->distortQuad() && copy->warp() && copy->puppet());
  EXPECT_EQ(copy->name, "Copy");
  EXPECT_FALSE(layer->copyWith(GeneratorChanges{.clearDistortQuad = true})->distortQuad());
  // The material is always kept.
  LayerCommonChanges clearMaterial;
  clearMaterial.clearMaterial = true;
  // Passing only the common changes goes through the overload inherited from the base layer, which
  // forwards to the generator one.
  EXPECT_EQ(layer->copyWith(clearMaterial)->material, layer->material);
}

using Rgba = std::array<int, 4>;
// Reads four bytes a pixel from rows without padding. In an image 40 wide, pixel (1, 1) starts at
// byte (1 * 40 + 1) * 4 = 164. The cast comes first so that the offset is computed in size_t.
Rgba pixel(const toolkit::Image& image, int x, int y) {
  const std::uint8_t* p = image.premultipliedData() + (static_cast<std::size_t>(y) * image.width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

struct GeneratorLayerPaintTest : ::testing::Test {
  GeneratorRasterCache& cache = GeneratorRasterCache::instance();
  std::vector<std::pair<int, int>> baked;
  void SetUp() override {
    cache.clear();
    // The size is recorded when the baker runs, not when a paint asks, so the list shows which
    // bakes really started.
    cache.setBakerForTesting([this](GeneratorRecipePtr, int w, int h) -> QCoro::Task<std::optional<toolkit::Image>> {
      baked.emplace_back(w, h);
      std::vector<std::uint8_t> green;
      for (int i = 0; i < w * h; ++i) green.insert(green.end(), {0, 255, 0, 255});
      co_return toolkit::Image::fromPremultiplied(w, h, std::move(green));
    });
  }
  void TearDown() override {
    // The baker captures this fixture, so it has to leave the process-wide cache before the
    // fixture is destroyed.
    cache.setBakerForTesting({});
    cache.clear();
  }
  toolkit::Image paint(const EditorLayer& layer) {
    return toolkit::drawToImageSync(40, 40, [&](toolkit::Canvas& canvas) { layer.render(canvas, {40, 40}); });
  }
};

TEST_F(GeneratorLayerPaintTest, TheFirstPaintIsEmptyAndTheBakedRasterFillsTheBox) {
  const auto layer = layerWith({0, 0, 40, 40}, {});
  int heard = 0;
  const std::size_t listener = cache.addListener([&] { ++heard; });
  // Alpha 0 means that nothing was drawn: the cache has no raster yet and this paint only records
  // the request.
  EXPECT_EQ(pixel(paint(*layer), 20, 20)[3], 0);
  EXPECT_TRUE(baked.empty());  // the bake starts after the paint returns
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return heard == 1; }));
  EXPECT_EQ(baked, (std::vector<std::pair<int, int>>{{40, 40}}));
  EXPECT_EQ(pixel(paint(*layer), 20, 20), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(paint(*layer), 0, 0), (Rgba{0, 255, 0, 255}));  // no radius: no clip
  // The listener refers to a local variable, so it must be gone before the test returns.
  cache.removeListener(listener);
}

// The radius of 100 is clamped to 20, half the side. The centre of pixel (1, 1) lies about 26
// units from the arc's centre at (20, 20) and is cut off, while the top right corner has no radius
// and stays green.
TEST_F(GeneratorLayerPaintTest, RoundedCornersClipAndScrubbingAsksForTheDraftSize) {
  const auto layer = layerWith({0, 0, 40, 40}, {.cornerTopLeft = 100});
  // Baking at 40 x 40, the size the layer computes for itself, gives the same key, so the paint
  // below finds the raster without another bake.
  toolkit::testing::await(cache.bakeNow(layer->id, layer->recipe(), 40, 40));
  const toolkit::Image image = paint(*layer);
  EXPECT_EQ(pixel(image, 1, 1)[3], 0);  // outside the 20-unit corner
  EXPECT_EQ(pixel(image, 20, 20), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(image, 39, 0), (Rgba{0, 255, 0, 255}));

  const auto big = layerWith({0, 0, 3000, 1500}, {});
  // The mark lasts far longer than the test needs, so it cannot run out before the paint reads it.
  cache.markScrubbing(big->id, std::chrono::seconds(60));
  EXPECT_TRUE(cache.isScrubbing(big->id));
  paint(*big);
  // The first of the two bakes is the one awaited above. The second comes from the scrubbing
  // paint, whose 3000 x 1500 box shrinks to 1024 x 512.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return baked.size() == 2; }));
  EXPECT_EQ(baked.back(), (std::pair<int, int>{1024, 512}));
  cache.stopScrubbing(big->id);
  EXPECT_FALSE(cache.isScrubbing(big->id));
}

TEST_F(GeneratorLayerPaintTest, AnEmptyBoxPaintsNothingAndAsksForNothing) {
  paint(*layerWith({10, 10, 10, 30}, {}));
  // A bake would start only after the paint has returned, so checking at once would prove nothing.
  testing::settle();
  EXPECT_TRUE(baked.empty());
  // This covers requests as well as rasters, so it shows that the paint never reached the cache.
  EXPECT_FALSE(cache.hasAnyRaster());
}

}  // namespace
}  // namespace kestrune
