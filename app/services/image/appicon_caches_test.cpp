/*
 * Covers three in-memory image holders that are shared by the whole process: the look thumbnails,
 * the preview raster and the template pictures. Because state outlives a test, the tests clear
 * what they touch, and the thumbnail fixture also takes its listener off again. Notifications are
 * checked by counting them, decodes by holding them open in a list that the test completes itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/services/image/appicon_look_thumbnail_cache.h"
#include "app/services/image/appicon_preview_raster.h"
#include "app/services/image/content_template_cache.h"
#include "app/services/image/image_layer_cache.h"
#include "toolkit/async/completer.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

// The buffer holds four zero bytes per pixel, so side 2 needs 16 bytes and gives a fully
// transparent image. Different sides make the images distinguishable.
toolkit::Image thumbnail(int side) {
  return toolkit::Image::fromPremultiplied(side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 4));
}

struct LookThumbnailCacheTest : ::testing::Test {
  AppIconLookThumbnailCache& cache = AppIconLookThumbnailCache::instance();
  int heard = 0;
  std::size_t listener = 0;
  // Clearing comes before the listener is added, so leftovers of an earlier test do not raise the
  // count.
  void SetUp() override {
    cache.clear();
    listener = cache.addListener([this] { ++heard; });
  }
  void TearDown() override {
    // The listener captures this fixture, so it must be gone before the fixture is; removing it
    // first also keeps the final clear from calling it.
    cache.removeListener(listener);
    cache.clear();
  }
};

TEST_F(LookThumbnailCacheTest, ReleaseDropsOneSessionsKeysWithOneNotification) {
  const toolkit::Image a = thumbnail(2);
  // The value travels in a std::any, so reading it back needs the exact type: the 7 is stored as
  // an int and cast to int below.
  cache.put(AppIconLookThumbnailCache::keyFor("s1", "look-a"), {a, thumbnail(3)}, 7);
  cache.put(AppIconLookThumbnailCache::keyFor("s1", "look-b"), {thumbnail(4)});
  // "s1" is the beginning of "s10": the NUL after the id keeps the sessions apart.
  cache.put(AppIconLookThumbnailCache::keyFor("s10", "look-a"), {thumbnail(5)});
  // This key begins with "s1" but has "-" where the NUL would be, so it belongs to no session and
  // must survive the release.
  cache.put("s1-no-separator", {thumbnail(6)});
  ASSERT_EQ(cache.size(), 4u);
  EXPECT_EQ(std::any_cast<int>(cache.valueOf(AppIconLookThumbnailCache::keyFor("s1", "look-a"))), 7);
  // Every put has notified the listener, so the count starts over to measure the release alone.
  heard = 0;

  cache.release("s1");
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_FALSE(cache.contains(AppIconLookThumbnailCache::keyFor("s1", "look-a")));
  EXPECT_FALSE(cache.valueOf(AppIconLookThumbnailCache::keyFor("s1", "look-a")).has_value());
  EXPECT_TRUE(cache.contains(AppIconLookThumbnailCache::keyFor("s10", "look-a")));
  EXPECT_TRUE(cache.contains("s1-no-separator"));
  // The released images are let go: only the test holds the first one now.
  EXPECT_EQ(a.shareCount(), 1);

  cache.release("s1");  // nothing left of it: no notification
  cache.release("nobody");
  EXPECT_EQ(heard, 1);
}

TEST_F(LookThumbnailCacheTest, ClearDropsEverythingAndTellsOnlyWhenItHeldSomething) {
  cache.put(AppIconLookThumbnailCache::keyFor("s1", "x"), {thumbnail(2)});
  cache.put(AppIconLookThumbnailCache::keyFor("s2", "y"), {thumbnail(2)});
  heard = 0;
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(heard, 1);
  cache.clear();
  EXPECT_EQ(heard, 1);
}

TEST(AppIconPreviewRaster, ClearForgetsAllThreeValues) {
  AppIconPreviewRaster& preview = AppIconPreviewRaster::instance();
  // Relies on nothing in this process having set the shared raster earlier.
  EXPECT_FALSE(preview.raster());
  preview.set(thumbnail(4), "doc|7", toolkit::Size(4, 4));
  ASSERT_TRUE(preview.raster());
  EXPECT_EQ(preview.sourceKey(), "doc|7");
  preview.clear();
  EXPECT_FALSE(preview.raster());
  EXPECT_FALSE(preview.sourceKey());
  EXPECT_FALSE(preview.size());
}

TEST(ContentTemplateCache, WireStartsOneDecodeOnlyWhenTheCacheHasNoPicture) {
  ImageLayerCache& cache = ImageLayerCache::instance();
  cache.clear();
  std::vector<toolkit::Completer<toolkit::Image>> pending;
  cache.setDecoderForTesting([&pending](std::vector<std::uint8_t>) -> QCoro::Task<toolkit::Image> {
    toolkit::Completer<toolkit::Image> done("held decode");
    pending.push_back(done);
    co_return co_await done.future();
  });
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  const ImageLayer templateLayer(LayerCommon{.id = "tpl", .bounds = Rect{0, 0, 8, 8}}, bytes, 8, 8, "t.png");

  ContentTemplateCache::wire(templateLayer);  // returns before the decode ends
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_FALSE(cache.contains("tpl"));
  pending[0].complete(thumbnail(8));
  // The picture may reach the cache some time after the completion, so the test pumps until it is
  // there.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return cache.contains("tpl"); }));
  EXPECT_EQ(cache.get("tpl")->width(), 8);

  ContentTemplateCache::wire(templateLayer);  // already decoded: nothing starts
  EXPECT_EQ(pending.size(), 1u);
  // Takes away the decoder that refers to the local list; the clear after it drops "tpl" for later
  // tests.
  cache.setDecoderForTesting({});
  cache.clear();
}

}  // namespace
}  // namespace kestrune
