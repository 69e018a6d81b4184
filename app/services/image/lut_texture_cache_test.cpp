/*
 * Checks where LutTextureCache takes its tables from, how long it remembers a failure and when it
 * tells its listeners. The fixture sets up test storage, empties the one shared cache and counts
 * notifications in told. Tests start loads with ensure or requestLoad, await them, and then read
 * the cache's state or the pixels. Solid colours show which source answered.
 */
#include "app/services/image/lut_texture_cache.h"

#include <gtest/gtest.h>

#include "app/core/storage_test_support.h"
#include "app/layers/image/image_layer_hooks.h"
#include "app/services/image/user_lut_library.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"

namespace kestrune {
namespace {

using testing::await;
namespace fs = std::filesystem;

// A w x h PNG of one colour.
std::vector<std::uint8_t> solidPng(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> rgba;
  // Alpha is 255, so the premultiplied bytes equal the colour given and the tests can compare them
  // directly.
  for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return toolkit::encodePng(toolkit::RgbaImage(w, h, std::move(rgba)));
}

LutTextureCache::Bytes shared(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

int redOf(const toolkit::Image& image) { return image.premultipliedData()[0]; }

class LutTextureCacheTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    cache.clear();
    told = 0;
    listener = cache.addListener([this] { ++told; });
  }
  void TearDown() override {
    cache.removeListener(listener);
    // A test's clock may refer to its local variables, so it is dropped before the cache is used
    // again.
    cache.setClockForTesting({});
    cache.clear();
    StorageTest::TearDown();
  }

  LutTextureCache& cache = LutTextureCache::instance();
  int told = 0;
  std::size_t listener = 0;
};

TEST_F(LutTextureCacheTest, BuiltInTablesLoadOnceForEveryoneAndRetiredIdsKeepTheirName) {
  // Both calls come before any wait, so the second must join the first load. Built-in tables
  // outlive clear, so no other test here may load "warm" earlier, or it would not be pending.
  auto first = cache.ensure("warm");
  auto second = cache.ensure("warm");
  EXPECT_TRUE(cache.isPending("warm"));
  const std::optional<toolkit::Image> a = await(std::move(first));
  const std::optional<toolkit::Image> b = await(std::move(second));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->width(), 512);
  EXPECT_TRUE(a->sharesPixelsWith(*b));
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(cache.isPending("warm"));

  const std::optional<toolkit::Image> retired = await(cache.ensure("polaroid"));
  ASSERT_TRUE(retired);
  EXPECT_TRUE(cache.get("polaroid"));
  // The table is stored under the id that was asked for, not under its successor.
  EXPECT_FALSE(cache.get("instant_film"));
  // Built-in tables outlive clear.
  cache.clear();
  EXPECT_TRUE(cache.get("warm"));
}

TEST_F(LutTextureCacheTest, CarriedBytesAnswerBeforeTheLibraryAndGoWithClear) {
  // The library lists the id with a red table; the document carries a green one.
  UserLutLibrary& library = UserLutLibrary::instance();
  await(library.restoreFromBytes(solidPng(4, 4, 255, 0, 0), "user_shared", "Shared"));
  await(library.restoreFromBytes(solidPng(4, 4, 0, 0, 255), "user_library_only", "Library"));
  cache.putCarriedLut("user_shared", {"user_shared", shared(solidPng(4, 4, 0, 255, 0))});

  const std::optional<toolkit::Image> carried = await(cache.ensure("user_shared"));
  ASSERT_TRUE(carried);
  // The library's table is pure red, so a red of 0 proves that the carried bytes were used.
  EXPECT_EQ(redOf(*carried), 0);
  EXPECT_EQ(carried->premultipliedData()[1], 255);
  const std::optional<toolkit::Image> listed = await(cache.ensure("user_library_only"));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->premultipliedData()[2], 255);

  // A closed document takes its tables with it; the library's copy answers next time.
  cache.clear();
  EXPECT_FALSE(cache.get("user_shared"));
  const std::optional<toolkit::Image> fromLibrary = await(cache.ensure("user_shared"));
  ASSERT_TRUE(fromLibrary);
  EXPECT_EQ(redOf(*fromLibrary), 255);
}

TEST_F(LutTextureCacheTest, FailedLoadIsLeftAloneForAWhileOrUntilClear) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // Captured by reference, so adding to now moves the cache's time.
  cache.setClockForTesting([&now] { return now; });

  EXPECT_EQ(await(cache.ensure("user_nowhere")), std::nullopt);
  EXPECT_TRUE(cache.recentlyFailed("user_nowhere"));
  // Asked again within the memory: not tried, so the memory still runs from the first failure.
  now += std::chrono::seconds(20);
  cache.requestLoad("user_nowhere");
  EXPECT_EQ(await(cache.ensure("user_nowhere")), std::nullopt);
  // 20 + 15 = 35 seconds since the failure, past the 30. Had the request at 20 seconds renewed the
  // memory, only 15 would have passed and the id would still count as failed.
  now += std::chrono::seconds(15);
  EXPECT_FALSE(cache.recentlyFailed("user_nowhere"));
  // Past it, the next request tries again (and fails again).
  cache.requestLoad("user_nowhere");
  await(cache.ensure("user_nowhere"));
  EXPECT_TRUE(cache.recentlyFailed("user_nowhere"));

  // Undecodable carried bytes fail as well; new bytes for the id are tried at once.
  cache.putCarriedLut("user_broken", {"user_broken", shared({1, 2, 3})});
  EXPECT_EQ(await(cache.ensure("user_broken")), std::nullopt);
  EXPECT_TRUE(cache.recentlyFailed("user_broken"));
  // The clock has not moved since the failure, so the next load runs only because putCarriedLut
  // forgets it.
  cache.putCarriedLut("user_broken", {"user_broken", shared(solidPng(2, 2, 9, 9, 9))});
  EXPECT_TRUE(await(cache.ensure("user_broken")));

  cache.clear();
  EXPECT_FALSE(cache.recentlyFailed("user_nowhere"));
  // Only the repaired table was announced; failed loads and clear tell nobody.
  EXPECT_EQ(told, 1);
}

TEST_F(LutTextureCacheTest, ImageLayersReadTablesThroughTheirHooks) {
  installAdjustmentTextureHooks();
  // Reading through the hook starts no load; the separate request does. As with "warm", this id
  // must not be loaded by another test first.
  EXPECT_EQ(adjustmentLutTexture("cool"), std::nullopt);
  requestAdjustmentLutLoad("cool");
  EXPECT_TRUE(cache.isPending("cool"));
  await(cache.ensure("cool"));
  EXPECT_TRUE(adjustmentLutTexture("cool"));
  // The hooks are global and would otherwise stay installed for later tests.
  setAdjustmentTextureHooks({});
}

}  // namespace
}  // namespace kestrune
