#include "app/services/liquify/liquify_image_cache.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/services/deform/deform_test_layer_test.h"

namespace kestrune {
namespace {

using testing::noiseImage;

// A 10 x 10 raster: 400 bytes.
toolkit::Image raster(unsigned seed) { return noiseImage(10, 10, seed); }

LiquifyMesh pushedMesh(float dx) {
  const LiquifyMesh rest = LiquifyMesh::identity(Rect{0, 0, 12, 12});
  std::vector<float> moved = rest.vertexRest();
  moved[2 * (128 * 256 + 128)] += dx;
  return rest.copyWith(nullptr, true, std::move(moved));
}

TEST(LiquifyImageCache, TheSharedCacheHas128MiB) {
  EXPECT_EQ(LiquifyImageCache::instance().budgetBytes(), 134217728u);
}

TEST(LiquifyImageCache, KeyIsLayerEpochAndSignature) {
  LiquifyImageCache cache;
  const LiquifyMesh mesh = pushedMesh(1);
  const auto before = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string key = cache.meshKeyFor("L7", mesh);
  const std::size_t bar = key.find('|', 3);
  ASSERT_EQ(key.substr(0, 3), "L7|");
  ASSERT_NE(bar, std::string::npos);
  const long long epoch = std::stoll(key.substr(3, bar - 3));
  EXPECT_GE(epoch, before);
  EXPECT_LT(epoch, before + 60'000'000);
  EXPECT_EQ(key.substr(bar + 1), mesh.signature());
  EXPECT_EQ(cache.meshKeyFor("L7", mesh), key);  // the epoch stays until the layer is invalidated
}

TEST(LiquifyImageCache, HitsReturnTheCachedRasterAndLayersOfOnePictureShareOneBake) {
  LiquifyImageCache cache;
  const toolkit::Image source = noiseImage(12, 12);
  const LiquifyMesh mesh = pushedMesh(2);
  const toolkit::Image first = cache.getEffectiveMeshSync("A", source, mesh);
  EXPECT_EQ(first.width(), 12);
  EXPECT_TRUE(cache.getEffectiveMeshSync("A", source, mesh).sharesPixelsWith(first));
  // Another layer of the very same picture under an equal mesh takes that raster under its own
  // key; its bytes count once.
  const toolkit::Image other = cache.getEffectiveMeshSync("B", source, pushedMesh(2));
  EXPECT_TRUE(other.sharesPixelsWith(first));
  EXPECT_EQ(cache.keys().size(), 2u);
  EXPECT_EQ(cache.totalBytes(), 12u * 12 * 4);
  // An equal picture of pixels of its own is baked on its own.
  const toolkit::Image copy = toolkit::Image::fromPremultiplied(12, 12, source.premultipliedBytes());
  const toolkit::Image own = cache.getEffectiveMeshSync("C", copy, mesh);
  EXPECT_FALSE(own.sharesPixelsWith(first));
  EXPECT_EQ(own.premultipliedBytes(), first.premultipliedBytes());
  EXPECT_EQ(cache.totalBytes(), 2u * 12 * 12 * 4);
  // The layer that baked it invalidated, the other keeps the raster; the first bakes anew.
  cache.invalidateLayer("A");
  EXPECT_TRUE(cache.getEffectiveMeshSync("B", source, mesh).sharesPixelsWith(first));
  EXPECT_EQ(cache.totalBytes(), 2u * 12 * 12 * 4);
  EXPECT_FALSE(cache.getEffectiveMeshSync("A", source, mesh).sharesPixelsWith(first));
  EXPECT_EQ(cache.totalBytes(), 3u * 12 * 12 * 4);
  cache.invalidateLayer("B");
  cache.invalidateLayer("C");
  EXPECT_EQ(cache.totalBytes(), 12u * 12 * 4);
  // A changed mesh is a new key; the old raster stays until it ages out.
  const std::size_t keys = cache.keys().size();
  cache.getEffectiveMeshSync("A", source, pushedMesh(3));
  EXPECT_EQ(cache.keys().size(), keys + 1);
}

TEST(LiquifyImageCache, EvictsTheLeastRecentlyUsedOverTheBudget) {
  LiquifyImageCache cache(1200);  // three 400-byte rasters
  cache.put("a", raster(1));
  cache.put("b", raster(2));
  cache.put("c", raster(3));
  EXPECT_EQ(cache.totalBytes(), 1200u);  // exactly the budget is within it
  ASSERT_TRUE(cache.touch("a"));
  cache.put("d", raster(4));
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"c", "a", "d"}));
  EXPECT_FALSE(cache.touch("b"));
  // Storing under a present key replaces that entry and counts it once.
  cache.put("c", raster(5));
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"a", "d", "c"}));
  EXPECT_EQ(cache.totalBytes(), 1200u);
  // One raster of 800 bytes pushes out the two oldest.
  cache.put("big", noiseImage(20, 10));
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"c", "big"}));
  EXPECT_EQ(cache.totalBytes(), 1200u);
}

TEST(LiquifyImageCache, RasterLargerThanTheBudgetStaysValidForTheCaller) {
  LiquifyImageCache cache(1000);
  cache.put("old", raster(1));
  const toolkit::Image source = noiseImage(20, 20);  // 1600 bytes liquified
  const toolkit::Image image = cache.getEffectiveMeshSync("L", source, LiquifyMesh::identity(Rect{0, 0, 20, 20}));
  EXPECT_TRUE(cache.keys().empty());
  EXPECT_EQ(cache.totalBytes(), 0u);
  EXPECT_EQ(image.premultipliedBytes(), source.premultipliedBytes());
}

TEST(LiquifyImageCache, InvalidatingALayerDropsOnlyItsKeysAndRenewsItsEpoch) {
  LiquifyImageCache cache;
  int heard = 0;
  const std::size_t id = cache.addListener([&] { ++heard; });
  const toolkit::Image source = noiseImage(12, 12);
  const LiquifyMesh mesh = pushedMesh(1);
  const toolkit::Image l7 = cache.getEffectiveMeshSync("L7", source, mesh);
  const toolkit::Image l70 = cache.getEffectiveMeshSync("L70", source, mesh);
  EXPECT_EQ(heard, 2);
  cache.invalidateLayer("L7");
  EXPECT_EQ(heard, 3);
  ASSERT_EQ(cache.keys().size(), 1u);
  EXPECT_EQ(cache.keys()[0].rfind("L70|", 0), 0u);
  EXPECT_TRUE(cache.getEffectiveMeshSync("L70", source, mesh).sharesPixelsWith(l70));
  // The same mesh renders anew for the invalidated layer.
  EXPECT_FALSE(cache.getEffectiveMeshSync("L7", source, mesh).sharesPixelsWith(l7));
  const int afterStore = heard;
  cache.invalidateLayer("L");  // no key begins with "L|": nobody is told
  EXPECT_EQ(heard, afterStore);
  cache.removeListener(id);
}

TEST(LiquifyImageCache, ClearDropsEverythingAndRendersAgain) {
  LiquifyImageCache cache;
  int heard = 0;
  cache.addListener([&] { ++heard; });
  const toolkit::Image source = noiseImage(12, 12);
  const LiquifyMesh mesh = pushedMesh(1);
  const toolkit::Image a = cache.getEffectiveMeshSync("A", source, mesh);
  cache.clear();
  EXPECT_EQ(heard, 2);
  EXPECT_TRUE(cache.keys().empty());
  EXPECT_EQ(cache.totalBytes(), 0u);
  EXPECT_FALSE(cache.getEffectiveMeshSync("A", source, mesh).sharesPixelsWith(a));
}

TEST(LiquifyImageCache, ImageLayersReachTheSharedCacheThroughTheirHook) {
  const toolkit::Image source = noiseImage(12, 12);
  const LiquifyMesh mesh = pushedMesh(1);
  EXPECT_FALSE(liquifiedImage("hooked", source, mesh));
  installLiquifiedImageHook();
  const std::optional<toolkit::Image> image = liquifiedImage("hooked", source, mesh);
  ASSERT_TRUE(image);
  EXPECT_TRUE(LiquifyImageCache::instance().getEffectiveMeshSync("hooked", source, mesh).sharesPixelsWith(*image));
  setLiquifiedImageHook({});
  LiquifyImageCache::instance().clear();
}

}  // namespace
}  // namespace kestrune
