/*
 * Checks the slot cache through its singleton, with a decoder that counts its calls and a listener
 * that counts notifications. Most tests reconcile a layer's slot list, then compare the held keys,
 * the image sizes and the two counters. Pictures are told apart by their dimensions, and stale
 * slots by the identity of their bytes objects. As the cache outlives each test, the fixture
 * empties it before and after.
 */
#include "app/services/image/collage_slot_image_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

// Each call makes a new bytes object, so two calls of the same size still count as different bytes
// to the cache.
ImageBytes png(int width, int height) {
  toolkit::RgbaImage image(width, height);
  return std::make_shared<const std::vector<std::uint8_t>>(toolkit::encodePng(image));
}

// The second form of an empty slot besides nullptr: a valid pointer to no bytes.
ImageBytes empty() { return std::make_shared<const std::vector<std::uint8_t>>(); }

struct CollageSlotImageCacheTest : ::testing::Test {
  CollageSlotImageCache& cache = CollageSlotImageCache::instance();
  int heard = 0;
  int decodes = 0;
  std::size_t listener = 0;

  void SetUp() override {
    // Cleared before the listener is added, so this notification is not counted in `heard`.
    cache.clear();
    listener = cache.addListener([this] { ++heard; });
    // Counts the decodes; the picture's width tells which bytes it came from.
    cache.setDecoderForTesting([this](std::vector<std::uint8_t> bytes) -> QCoro::Task<toolkit::Image> {
      ++decodes;
      co_return toolkit::decodeImage(bytes).image.toCanvasImage();
    });
  }
  void TearDown() override {
    // Listener and decoder both capture the fixture, so they must leave the singleton before the
    // fixture is destroyed.
    cache.removeListener(listener);
    cache.setDecoderForTesting({});
    cache.clear();
  }

  void reconcile(const std::string& id, std::vector<ImageBytes> slotList) {
    toolkit::testing::await(cache.reconcile(id, std::move(slotList)));
  }
};

TEST_F(CollageSlotImageCacheTest, KeysAreTheLayerIdAndTheSlotIndex) {
  EXPECT_EQ(CollageSlotImageCache::slotKey("a1b2", 3), "a1b2#3");
}

TEST_F(CollageSlotImageCacheTest, DecodesFilledSlotsAndOnlyStaleOnesAgain) {
  const ImageBytes s0 = png(1, 1), s1 = png(2, 1), s2 = png(3, 1);
  // Five slots, of which the null and the empty one are skipped: three decodes, three keys.
  reconcile("c", {s0, s1, s2, nullptr, empty()});
  EXPECT_EQ(decodes, 3);
  EXPECT_EQ(cache.heldKeys(), (std::vector<std::string>{"c#0", "c#1", "c#2"}));
  EXPECT_EQ(cache.imageFor("c", 2)->width(), 3);
  EXPECT_EQ(cache.entryFor("c", 1)->bytes, s1);

  // New bytes in slot 2: only slot 2 is dropped and decoded again.
  decodes = 0;
  heard = 0;
  const ImageBytes replaced = png(5, 1);
  reconcile("c", {s0, s1, replaced});
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(cache.imageFor("c", 2)->width(), 5);
  EXPECT_EQ(heard, 2);  // once for the drop, once for the store

  // Equal bytes in another object count as other bytes.
  decodes = 0;
  // Slot 0 now holds a copy of s0's bytes; s1 and `replaced` are the same objects as before and
  // stay.
  reconcile("c", {std::make_shared<const std::vector<std::uint8_t>>(*s0), s1, replaced});
  EXPECT_EQ(decodes, 1);

  // The last slot removed, a slot emptied: their entries go, nothing is decoded.
  decodes = 0;
  // Taken from the cache because slot 0 holds the copy made above; passing s0 would make the entry
  // stale and cost a decode.
  const ImageBytes first = cache.entryFor("c", 0)->bytes;
  // Two slots remain: index 1 is emptied and index 2 lies past the end, so both entries go.
  reconcile("c", {first, empty()});
  EXPECT_EQ(decodes, 0);
  EXPECT_EQ(cache.heldKeys(), std::vector<std::string>{"c#0"});
}

TEST_F(CollageSlotImageCacheTest, LeavesOtherLayersAndKeysThatAreNoIndexAlone) {
  cache.put("c", 0, toolkit::Image(), png(1, 1));
  cache.put("c#x", 0, toolkit::Image(), png(1, 1));  // a key "c#x#0", whose rest is not a number
  cache.put("cd", 4, toolkit::Image(), png(1, 1));
  cache.put("c", 99999999999999999, toolkit::Image(), png(1, 1));
  // With no slots, every numeric index is past the end, so "c#0" and the huge index go. "c#x#0"
  // shares the prefix "c#" but its rest "x#0" is no number, and "cd#4" lacks the prefix.
  reconcile("c", {});
  EXPECT_EQ(cache.heldKeys(), (std::vector<std::string>{"c#x#0", "cd#4"}));
  heard = 0;
  cache.remove("zz");
  EXPECT_EQ(heard, 0);  // nothing of that layer
  cache.remove("cd");
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(cache.heldKeys(), std::vector<std::string>{"c#x#0"});
}

TEST_F(CollageSlotImageCacheTest, AFailedSlotIsLoggedAndTheNextDecoded) {
  cache.setDecoderForTesting({});  // the real decoder
  toolkit::testing::CapturedLog log;
  // Three bytes that are no picture make slot 0 fail; slot 1 must still be reached.
  reconcile("c", {std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{9, 9, 9}), png(4, 2)});
  EXPECT_EQ(log.count("Failed to decode collage slot c#0: "), 1);
  EXPECT_FALSE(cache.entryFor("c", 0));
  ASSERT_TRUE(cache.imageFor("c", 1));
  EXPECT_EQ(cache.imageFor("c", 1)->height(), 2);
}

TEST_F(CollageSlotImageCacheTest, StoringTheSameImageAgainStillTells) {
  const toolkit::Image image = toolkit::Image::fromPremultiplied(1, 1, {0, 0, 0, 0});
  const ImageBytes bytes = png(1, 1);
  cache.put("c", 0, image, bytes);
  // put does not compare with what is held, so the second identical store notifies as well.
  cache.put("c", 0, image, bytes);
  EXPECT_EQ(heard, 2);
  EXPECT_TRUE(cache.imageFor("c", 0)->sharesPixelsWith(image));
  cache.clear();
  // The third notification comes from clear, after the two stores.
  EXPECT_EQ(heard, 3);
  EXPECT_TRUE(cache.heldKeys().empty());
}

TEST_F(CollageSlotImageCacheTest, ACollageIsReconciledFromItsSlotsAndPaintsFromTheCacheThroughTheHook) {
  const ImageBytes wide = png(4, 1);
  CollageLayerFields fields;
  // The middle slot has no bytes. Slots keep their position in the layer, so the keys are "k#0"
  // and "k#2" with no renumbering.
  fields.slots_ = {CollageSlot{.imageBytes = wide}, CollageSlot{}, CollageSlot{.imageBytes = png(2, 1)}};
  const CollageLayer layer(LayerCommon{.id = "k", .name = "k", .bounds = Rect{0, 0, 30, 10}}, fields);
  toolkit::testing::await(cache.reconcile(layer));
  EXPECT_EQ(decodes, 2);
  EXPECT_EQ(cache.heldKeys(), (std::vector<std::string>{"k#0", "k#2"}));
  EXPECT_EQ(cache.entryFor("k", 0)->bytes, wide);

  // Collages read nothing until the hook is installed, then exactly what the cache holds.
  setCollageSlotImageHook(nullptr);
  EXPECT_FALSE(collageSlotImage("k", 0));
  installCollageSlotImageHook();
  EXPECT_EQ(collageSlotImage("k", 0)->width(), 4);
  EXPECT_FALSE(collageSlotImage("k", 1));
  EXPECT_EQ(collageSlotImage("k", 2)->width(), 2);
  // The hook looks into the cache at each call, so a removal shows at once.
  cache.remove("k");
  EXPECT_FALSE(collageSlotImage("k", 0));
  // The hook is global and would stay installed for later tests.
  setCollageSlotImageHook(nullptr);
}

}  // namespace
}  // namespace kestrune
