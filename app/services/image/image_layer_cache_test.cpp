/*
 * Drives the single ImageLayerCache instance through decodes that overlap, fail or are overtaken,
 * through ids that share a picture, and through its listeners and tokens. The fixture empties that
 * instance around each test and records what both kinds of listeners hear. Tests about timing swap
 * in a HeldDecoder, start decodes, complete them by index in the order under test, and only then
 * await the tasks. The others let the cache's own decoder work on small PNGs or on junk bytes.
 */
#include "app/services/image/image_layer_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/layers/animated_image/animated_image_layer.h"
#include "app/layers/image/image_layer_hooks.h"
#include "toolkit/async/completer.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

// Each call returns a new buffer. Two calls of one size give equal bytes, yet the cache sees two
// sources, because it shares decodes by buffer and not by content.
ImageBytes imageLayerCachePng(int width, int height) {
  toolkit::RgbaImage image(width, height);
  return std::make_shared<const std::vector<std::uint8_t>>(toolkit::encodePng(image));
}

ImageBytes junk() { return std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3, 4}); }

// Zero bytes are transparent pixels, four per pixel: blank(3, 3) holds 36. Each call has pixels of
// its own, so sharesPixelsWith can tell two blanks of one size apart.
toolkit::Image blank(int width, int height) {
  return toolkit::Image::fromPremultiplied(width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4));
}

// A decoder whose decodes finish when the test says, in any order.
struct HeldDecoder {
  // One entry per decode, in the order they started, so an index names a decode until a test
  // clears the list. The copy kept here and the coroutine's own lead to the same future, which
  // lets a test finish a decode from outside.
  std::vector<toolkit::Completer<toolkit::Image>> pending;

  ImageLayerCache::Decoder decoder() {
    // The task runs at once up to its first wait, so pending has grown by the time decodeAndCache
    // returns. The lambda's `this` is used only before that wait, and the HeldDecoder must live as
    // long as the cache may still start decodes with it.
    return [this](std::vector<std::uint8_t>) -> QCoro::Task<toolkit::Image> {
      toolkit::Completer<toolkit::Image> done("held decode");
      pending.push_back(done);
      co_return co_await done.future();
    };
  }
};

struct ImageLayerCacheTest : ::testing::Test {
  ImageLayerCache& cache = ImageLayerCache::instance();
  int heard = 0;
  std::vector<std::string> invalidated;
  std::size_t listener = 0;
  std::size_t layerListener = 0;

  void SetUp() override {
    // Cleared before the listeners are added: clear tells them too, and the counts must start from
    // zero.
    cache.clear();
    listener = cache.addListener([this] { ++heard; });
    layerListener = cache.addLayerListener([this](const std::string& id) { invalidated.push_back(id); });
  }
  void TearDown() override {
    cache.removeListener(listener);
    cache.removeLayerListener(layerListener);
    // An empty decoder gives the cache its own back, which the tests that decode real PNGs depend
    // on.
    cache.setDecoderForTesting({});
    cache.clear();
  }
};

TEST_F(ImageLayerCacheTest, DecodesIntoTheCacheAndTellsTheListeners) {
  EXPECT_FALSE(cache.contains("a"));
  EXPECT_FALSE(cache.get("a"));
  const std::optional<toolkit::Image> image = toolkit::testing::await(cache.decodeAndCache("a", imageLayerCachePng(6, 4)));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 6);
  ASSERT_TRUE(cache.contains("a"));
  // The caller and the cache hold the same pixels, not two copies.
  EXPECT_TRUE(cache.get("a")->sharesPixelsWith(*image));
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(invalidated, std::vector<std::string>{"a"});
}

TEST_F(ImageLayerCacheTest, TheDecodeStartedLastWinsWhicheverFinishesFirst) {
  HeldDecoder held;
  cache.setDecoderForTesting(held.decoder());
  for (const bool newerFirst : {true, false}) {
    cache.clear();
    auto older = cache.decodeAndCache("a", imageLayerCachePng(1, 1));
    auto newer = cache.decodeAndCache("a", imageLayerCachePng(2, 2));
    // The two PNGs are separate buffers, so two decodes run. One buffer passed twice would have
    // left a single entry here.
    ASSERT_EQ(held.pending.size(), 2u);
    // Widths 3 and 5 match neither PNG, so a cached width of 5 can only come from the newer held
    // decode.
    const toolkit::Image oldImage = blank(3, 3), newImage = blank(5, 5);
    if (newerFirst) {
      held.pending[1].complete(newImage);
      held.pending[0].complete(oldImage);
    } else {
      held.pending[0].complete(oldImage);
      held.pending[1].complete(newImage);
    }
    // Lets go of the completers before the share count is read, and makes the indexes start at 0
    // again for the second pass.
    held.pending.clear();
    const auto newerResult = toolkit::testing::await(std::move(newer));
    const auto olderResult = toolkit::testing::await(std::move(older));
    // The older decode yields none even when it finishes first: starting the newer one has already
    // overtaken it.
    EXPECT_FALSE(olderResult) << newerFirst;
    ASSERT_TRUE(newerResult);
    EXPECT_EQ(cache.get("a")->width(), 5) << newerFirst;
    // The losing decode's image is held by nobody but the test.
    EXPECT_EQ(oldImage.shareCount(), 1);
  }
}

TEST_F(ImageLayerCacheTest, ADecodeFinishingAfterRemoveOrClearIsDiscarded) {
  HeldDecoder held;
  cache.setDecoderForTesting(held.decoder());
  auto removed = cache.decodeAndCache("a", imageLayerCachePng(1, 1));
  // Nothing is stored for the id yet, but remove still has to overtake the decode that is running.
  cache.remove("a");
  held.pending[0].complete(blank(2, 2));
  EXPECT_FALSE(toolkit::testing::await(std::move(removed)));
  EXPECT_FALSE(cache.contains("a"));

  auto cleared = cache.decodeAndCache("b", imageLayerCachePng(1, 1));
  cache.clear();
  held.pending[1].complete(blank(2, 2));
  EXPECT_FALSE(toolkit::testing::await(std::move(cleared)));
  EXPECT_FALSE(cache.contains("b"));
  // A store overtakes a decode started before it too.
  auto overtaken = cache.decodeAndCache("c", imageLayerCachePng(1, 1));
  cache.put("c", blank(7, 7));
  held.pending[2].complete(blank(2, 2));
  EXPECT_FALSE(toolkit::testing::await(std::move(overtaken)));
  EXPECT_EQ(cache.get("c")->width(), 7);
}

TEST_F(ImageLayerCacheTest, UndecodableBytesKeepThePreviousImageAndSayWhy) {
  cache.put("a", blank(4, 4));
  // The put above was heard as well; from here on only the failures could count.
  heard = 0;
  invalidated.clear();
  toolkit::testing::CapturedLog log;
  EXPECT_FALSE(toolkit::testing::await(cache.decodeAndCache("a", junk())));
  // Null bytes end like undecodable ones: no image, one log line and no exception.
  EXPECT_FALSE(toolkit::testing::await(cache.decodeAndCache("e", nullptr)));
  EXPECT_EQ(cache.get("a")->width(), 4);
  EXPECT_EQ(heard, 0);
  EXPECT_TRUE(invalidated.empty());
  EXPECT_EQ(log.count("Failed to decode image for layer a: "), 1);
  EXPECT_EQ(log.count("Failed to decode image for layer e: "), 1);
}

TEST_F(ImageLayerCacheTest, IdsThatHoldOnePictureShareOneDecode) {
  HeldDecoder held;
  cache.setDecoderForTesting(held.decoder());
  const ImageBytes shared = imageLayerCachePng(3, 3);
  // Decodes of the same bytes running at once run as one.
  auto a = cache.decodeAndCache("a", shared);
  auto b = cache.decodeAndCache("b", shared);
  ASSERT_EQ(held.pending.size(), 1u);
  // This one completion has to finish both tasks.
  held.pending[0].complete(blank(3, 3));
  ASSERT_TRUE(toolkit::testing::await(std::move(a)));
  ASSERT_TRUE(toolkit::testing::await(std::move(b)));
  // A later id of those bytes takes the picture held already; equal bytes of another buffer
  // decode on their own.
  ASSERT_TRUE(toolkit::testing::await(cache.decodeAndCache("c", shared)));
  auto other = cache.decodeAndCache("d", std::make_shared<const std::vector<std::uint8_t>>(*shared));
  ASSERT_EQ(held.pending.size(), 2u);
  held.pending[1].complete(blank(3, 3));
  ASSERT_TRUE(toolkit::testing::await(std::move(other)));
  EXPECT_TRUE(cache.get("a")->sharesPixelsWith(*cache.get("b")));
  EXPECT_TRUE(cache.get("a")->sharesPixelsWith(*cache.get("c")));
  EXPECT_FALSE(cache.get("a")->sharesPixelsWith(*cache.get("d")));
  // Once no id holds it, the picture is not kept for the bytes: they decode again.
  for (const char* id : {"a", "b", "c"}) cache.remove(id);
  // Id d still holds a picture of equal bytes, but from its own buffer, so it cannot answer for
  // this one and a third decode starts.
  auto again = cache.decodeAndCache("e", shared);
  ASSERT_EQ(held.pending.size(), 3u);
  held.pending[2].complete(blank(3, 3));
  EXPECT_TRUE(toolkit::testing::await(std::move(again)));
  // A store of its own replaces what an id shared, and leaves the others as they were.
  ASSERT_TRUE(toolkit::testing::await(cache.decodeAndCache("f", shared)));
  cache.put("e", blank(9, 9));
  EXPECT_EQ(cache.get("f")->width(), 3);
  // Only f still holds the shared picture, and that is enough for g to take it without a fourth
  // decode.
  ASSERT_TRUE(toolkit::testing::await(cache.decodeAndCache("g", shared)));
  EXPECT_TRUE(cache.get("g")->sharesPixelsWith(*cache.get("f")));
  EXPECT_EQ(held.pending.size(), 3u);
}

TEST_F(ImageLayerCacheTest, StoresRemovalsAndClearTellTheirListeners) {
  const toolkit::Image image = blank(2, 2);
  cache.put("a", image);
  cache.put("a", image);  // the same image again: kept, and still told
  EXPECT_EQ(heard, 2);
  EXPECT_TRUE(cache.get("a")->sharesPixelsWith(image));
  // With a token of t here, remove makes it t + 1 and the clear further down t + 2, although a has
  // no image by then.
  const std::uint64_t before = cache.tokenOf("a");
  cache.remove("a");
  EXPECT_FALSE(cache.contains("a"));
  EXPECT_EQ(invalidated, (std::vector<std::string>{"a", "a", "a"}));
  EXPECT_EQ(cache.tokenOf("a"), before + 1);
  cache.put("b", blank(1, 1));
  heard = 0;
  cache.clear();
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(cache.contains("b"));
  EXPECT_EQ(cache.tokenOf("a"), before + 2);  // every known id, not only the stored ones
  // The layers' hook reads this cache once installed.
  installImageLayerCacheHook();
  cache.put("c", blank(3, 1));
  ASSERT_TRUE(decodedLayerImage("c"));
  EXPECT_EQ(decodedLayerImage("c")->width(), 3);
  // The hook is global, so it is emptied here before other tests draw layers.
  setDecodedLayerImageHook({});
}

TEST_F(ImageLayerCacheTest, WarmAnimatedPosterDecodesOnlyAMissingPoster) {
  // The animation bytes are junk, so a cached width of 9 shows that the poster was decoded.
  const AnimatedImageLayer layer(LayerCommon{.id = "anim", .bounds = Rect{0, 0, 10, 10}},
                                 AnimatedImageFields{.animationBytes = junk(), .posterBytes = imageLayerCachePng(9, 3),
                                                     .durationsMs = {100, 100}});
  toolkit::testing::await(warmAnimatedPoster(layer));
  ASSERT_TRUE(cache.contains("anim"));
  EXPECT_EQ(cache.get("anim")->width(), 9);
  // Already there: nothing is decoded again.
  HeldDecoder held;
  cache.setDecoderForTesting(held.decoder());
  toolkit::testing::await(warmAnimatedPoster(layer));
  EXPECT_TRUE(held.pending.empty());
}

}  // namespace
}  // namespace kestrune
