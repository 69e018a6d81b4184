// Snapshots of the siblings below a layer: what they hold, when there is none, how they are
// keyed and kept, and regions at their own scale.
#include "app/editor/canvas/backdrop_snapshot.h"

#include <gtest/gtest.h>

#include "app/editor/canvas/page_paint_fixtures_test.h"
#include "app/layers/render_context.h"
#include "app/services/image/backdrop_snapshot_cache.h"

namespace kestrune {
namespace {

using namespace page_test;

// Reads premultiplied bytes, four to a pixel. The colours compared here are opaque or fully clear,
// for which premultiplied and straight values are the same.
Rgba pixelOf(const toolkit::Image& image, int x, int y) {
  const std::uint8_t* p = image.premultipliedData() + (std::size_t(y) * image.width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Red fills the left half of a 32 x 32 page, blue the right half, and green covers both from the
// top, so a green pixel would betray that the top layer was captured. The cache is shared by the
// whole process, hence the clearing on both sides of each test.
struct BackdropSnapshotTest : ::testing::Test {
  BackdropSnapshotCache& cache = BackdropSnapshotCache::instance();
  const EditorLayerPtr red = rectLayer("red", {0, 0, 16, 32}, 0xFFFF0000);
  const EditorLayerPtr blue = rectLayer("blue", {16, 0, 32, 32}, 0xFF0000FF);
  const EditorLayerPtr top = rectLayer("top", {0, 0, 32, 32}, 0xFF00FF00);
  const LayerList layers{red, blue, top};
  void SetUp() override { cache.clear(); }
  void TearDown() override { cache.clear(); }
};

TEST_F(BackdropSnapshotTest, HoldsTheLayersBelowAndNotTheLayerItself) {
  const auto snapshot = snapshotOfLayersBelow(layers, 2, {32, 32}, "glass", {});
  ASSERT_TRUE(snapshot);
  EXPECT_FALSE(snapshot->owned);
  ASSERT_EQ(snapshot->image.width(), 32);
  EXPECT_EQ(pixelOf(snapshot->image, 4, 4), kRed);
  EXPECT_EQ(pixelOf(snapshot->image, 28, 28), kBlue);
  // Only what lies below the second layer.
  const auto lower = snapshotOfLayersBelow(layers, 1, {32, 32}, "glass", {});
  ASSERT_TRUE(lower);
  // With index 1 only red is painted, and it ends at x 16, so x 28 stays clear.
  EXPECT_EQ(pixelOf(lower->image, 28, 28), kClear);
}

TEST_F(BackdropSnapshotTest, NothingBelowGivesNoneUnlessABaseLiesUnderTheList) {
  EXPECT_FALSE(snapshotOfLayersBelow(layers, 0, {32, 32}, "adjust", {}));
  SiblingPaintOptions withBase;
  // The base paints opaque black over the whole page, and the shared int serves only as an
  // identity for the key.
  withBase.base = BackdropBase{[](toolkit::Canvas& c, toolkit::Size size) {
                                 c.drawRect(toolkit::Rect::fromLTWH(0, 0, size.width, size.height),
                                            toolkit::Paint(toolkit::Color(0xFF000000)));
                               },
                               std::make_shared<const int>(0)};
  const auto based = snapshotOfLayersBelow(layers, 0, {32, 32}, "adjust", withBase);
  ASSERT_TRUE(based);
  EXPECT_EQ(pixelOf(based->image, 20, 20), kBlack);
  // The base lies under the layers below.
  const auto over = snapshotOfLayersBelow(layers, 1, {32, 32}, "adjust", withBase);
  EXPECT_EQ(pixelOf(over->image, 4, 4), kRed);
  // Red covers x 0 to 16, so the base shows through at x 28 while x 4 is red.
  EXPECT_EQ(pixelOf(over->image, 28, 4), kBlack);
  // An empty world has no pixels to hold.
  EXPECT_FALSE(snapshotOfLayersBelow(layers, 2, {0, 100}, "glass", {}));
}

TEST_F(BackdropSnapshotTest, PurposesAndNewLayerObjectsMakeTheirOwnEntriesAndAHitIsTheSameImage) {
  const auto glass = snapshotOfLayersBelow(layers, 2, {32, 32}, "glass", {});
  snapshotOfLayersBelow(layers, 2, {32, 32}, "blend", {});
  snapshotOfLayersBelow(layers, 2, {32, 32}, "adjust", {});
  // The layers, size and scale are equal in all three calls, so the purpose alone sets the keys
  // apart.
  EXPECT_EQ(cache.entryCount(), 3u);
  const auto again = snapshotOfLayersBelow(layers, 2, {32, 32}, "glass", {});
  // Sharing pixels proves the image came from the cache, since a second painting would give equal
  // colours in another buffer.
  EXPECT_TRUE(again->image.sharesPixelsWith(glass->image));
  EXPECT_EQ(cache.entryCount(), 3u);

  // An equal copy of a layer below is another object: a new key and a new snapshot.
  const LayerList copied{red->copyWith({}), blue, top};
  const auto fresh = snapshotOfLayersBelow(copied, 2, {32, 32}, "glass", {});
  // Only the red object differs from the first glass request, which is enough for a fourth entry
  // although its content is equal.
  EXPECT_EQ(cache.entryCount(), 4u);
  EXPECT_FALSE(fresh->image.sharesPixelsWith(glass->image));
}

TEST_F(BackdropSnapshotTest, BypassingTheCacheHandsTheCallerItsOwnImageAndKeepsNothing) {
  snapshotOfLayersBelow(layers, 2, {32, 32}, "glass", {});
  // One entry is stored first, so that the bypassing call has a matching image it could wrongly
  // return.
  const std::vector<std::string> before = cache.keys();
  SiblingPaintOptions bypass;
  bypass.bypassCache = true;
  const auto owned = snapshotOfLayersBelow(layers, 2, {32, 32}, "glass", bypass);
  ASSERT_TRUE(owned);
  EXPECT_TRUE(owned->owned);
  // An unchanged key list shows that the bypassing call stored nothing.
  EXPECT_EQ(cache.keys(), before);
  EXPECT_FALSE(owned->image.sharesPixelsWith(*cache.get(before.front())));
}

TEST_F(BackdropSnapshotTest, ARegionIsCapturedAtItsOwnScaleAndKeyedApart) {
  // The region spans x 12 to 20, across the border between red and blue at x 16, which falls on
  // pixel (16 - 12) * 2 = 8.
  const auto region = snapshotOfLayersBelow(layers, 2, {32, 32}, "blend", {}, Rect{12, 4, 20, 12}, 2);
  ASSERT_TRUE(region);
  EXPECT_EQ(region->image.width(), 16);   // 8 units at scale 2
  EXPECT_EQ(region->image.height(), 16);
  // Pixel 2 is world x 12 + 2 / 2 = 13, left of the border, and pixel 14 is 12 + 14 / 2 = 19,
  // right of it.
  EXPECT_EQ(pixelOf(region->image, 2, 8), kRed);    // world x 13
  EXPECT_EQ(pixelOf(region->image, 14, 8), kBlue);  // world x 19
  const auto whole = snapshotOfLayersBelow(layers, 2, {32, 32}, "blend", {});
  EXPECT_EQ(cache.entryCount(), 2u);
  EXPECT_EQ(whole->image.width(), 32);
  const std::vector<std::string> keys = cache.keys();
  // The region was stored before the whole page, and its key is expected at the front. The last
  // two numbers are width and height, not right and bottom.
  EXPECT_NE(keys.front().find("|blend|r=12.0,4.0,8.0,8.0|"), std::string::npos) << keys.front();
}

TEST_F(BackdropSnapshotTest, AnExportScaleRaisesTheWholeWorldScale) {
  // The scope must outlive the snapshot call, because the scale is resolved inside it. No region
  // is given, so the 32 units become 32 * 2 = 64 pixels.
  const CanvasRenderContext::ExportScaleScope scope(2);
  const auto snapshot = snapshotOfLayersBelow(layers, 2, {32, 32}, "glass", {});
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->image.width(), 64);
  // Pixel 60 is world 30, inside blue.
  EXPECT_EQ(pixelOf(snapshot->image, 60, 60), kBlue);
  EXPECT_NE(cache.keys().front().find("32x32@2.000|glass|"), std::string::npos);
}

}  // namespace
}  // namespace kestrune
