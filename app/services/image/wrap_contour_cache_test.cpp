/*
 * Checks contour tracing from the bottom up: first the pure functions on small hand-made pixel
 * planes, then a cache built fresh for each fixture test. In the fixture tests a picture is put
 * into the shared ImageLayerCache under a layer's id, polygonsFor starts the trace, the event loop
 * is pumped until the trace lands, and a second polygonsFor reads the result. A stub body painter
 * draws that cached picture and counts its calls, which is how the tests tell a new trace from a
 * reused one. The painter and the picture cache are shared by the whole process, so the fixture
 * sets them up and clears them around each test.
 */
#include "app/services/image/wrap_contour_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/text_wrap/text_wrap.h"
#include "app/services/image/image_layer_cache.h"
#include "app/services/mask/layer_mask_cache.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A w x h RGBA plane, opaque inside the given pixel rectangles (left, top, right, bottom).
Bytes plane(int w, int h, std::initializer_list<std::array<int, 4>> blobs) {
  // All four channels are 0 outside the rectangles and 255 inside, so the plane reads the same as
  // straight or premultiplied colour. Right and bottom are exclusive: {2, 1, 8, 5} fills columns 2
  // to 7 and rows 1 to 4.
  Bytes rgba(std::size_t(w) * h * 4, 0);
  for (const auto& b : blobs) {
    for (int y = b[1]; y < b[3]; ++y) {
      for (int x = b[0]; x < b[2]; ++x) {
        for (int c = 0; c < 4; ++c) rgba[(std::size_t(y) * w + x) * 4 + c] = 255;
      }
    }
  }
  return rgba;
}

Rect boundsOf(const WrapPolygon& polygon) { return boundsOfPoints(polygon); }

TEST(RowHullPolygons, RowsOfBlobsBecomeOnePolygonPerRunOfRows) {
  // Two blobs separated by transparent rows: two polygons.
  const Bytes stacked = plane(20, 20, {{2, 1, 8, 5}, {4, 10, 15, 18}});
  const auto two = rowHullPolygons(stacked.data(), 20, 20);
  ASSERT_EQ(two.size(), 2u);
  // Polygons run along the outer edges of pixels, not their centres: the last opaque row is 4 and
  // the last column 7, yet the bounds end at 5 and 8.
  EXPECT_EQ(boundsOf(two[0]), (Rect{2, 1, 8, 5}));
  EXPECT_EQ(boundsOf(two[1]), (Rect{4, 10, 15, 18}));
  // Side by side in the same rows: one polygon over both, the gap filled.
  const Bytes beside = plane(20, 20, {{1, 2, 5, 6}, {12, 3, 19, 9}});
  const auto one = rowHullPolygons(beside.data(), 20, 20);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(boundsOf(one[0]), (Rect{1, 2, 19, 9}));
  // The point lies in the gap between the blobs (columns 5 to 11), at a height where both have
  // pixels, so it is inside only because each row counts from its first to its last opaque pixel.
  EXPECT_TRUE(pointInPolygon({8, 5}, one[0]));
  // Nothing opaque: no polygon at all.
  const Bytes clear = plane(8, 8, {});
  EXPECT_TRUE(rowHullPolygons(clear.data(), 8, 8).empty());
}

TEST(RowHullPolygons, AStraightEdgeCollapsesToItsEndsAndHalfAlphaCounts) {
  const Bytes bar = plane(12, 100, {{3, 0, 9, 100}});
  const auto polygons = rowHullPolygons(bar.data(), 12, 100);
  ASSERT_EQ(polygons.size(), 1u);
  // The whole vector is compared, so the order counts too: top left, down to bottom left, across
  // to bottom right, up to top right. The points along the two 100-row edges are gone.
  EXPECT_EQ(polygons[0], (WrapPolygon{{3, 0}, {3, 100}, {9, 100}, {9, 0}}));

  Bytes faint = plane(4, 2, {});
  faint[3] = 127;           // (0, 0) below the threshold
  faint[(4 + 2) * 4 + 3] = 128;  // (2, 1) at it
  const auto hull = rowHullPolygons(faint.data(), 4, 2);
  ASSERT_EQ(hull.size(), 1u);
  // The colour bytes are all zero here, so alpha alone decides. One pixel that counts gives a unit
  // square, and the row above it adds nothing.
  EXPECT_EQ(boundsOf(hull[0]), (Rect{2, 1, 3, 2}));
}

TEST(DropCollinear, PointsWithinThreeQuartersOfAPixelOfTheLineGo) {
  EXPECT_EQ(dropCollinear({{0, 0}, {5, 0}, {10, 0}}), (WrapPolygon{{0, 0}, {5, 0}, {10, 0}}));  // too few
  // The limit is inclusive: (5, 0.75) is exactly 0.75 from the line through (0, 0) and (10, 0) and
  // goes, while 0.76 in the next check stays. The corner (10, 0) is about 7 away from the line (0,
  // 0) to (10, 10), so it is kept.
  EXPECT_EQ(dropCollinear({{0, 0}, {5, 0.75}, {10, 0}, {10, 10}}), (WrapPolygon{{0, 0}, {10, 0}, {10, 10}}));
  EXPECT_EQ(dropCollinear({{0, 0}, {5, 0.76}, {10, 0}, {10, 10}}),
            (WrapPolygon{{0, 0}, {5, 0.76}, {10, 0}, {10, 10}}));
  // A point whose neighbours coincide stays.
  EXPECT_EQ(dropCollinear({{0, 0}, {4, 4}, {0, 0}, {9, 0}}), (WrapPolygon{{0, 0}, {4, 4}, {0, 0}, {9, 0}}));
}

TEST(WrapContourCacheTraceSize, TheLongerSideIs256) {
  struct Case {
    Rect bounds;
    int w, h;
  };
  // 1000 x 10 scales by 0.256, and its height of 2.56 becomes 3. The second case starts at (5, 5)
  // to show that the extent counts, not the right and bottom edges. A height of 0.00256 still gets
  // one row, while empty bounds give 0 x 0 with no division by zero side.
  const Case cases[] = {{{0, 0, 1000, 10}, 256, 3}, {{5, 5, 15, 1005}, 3, 256}, {{0, 0, 100, 100}, 256, 256},
                        {{0, 0, 100, 0.001}, 256, 1}, {{0, 0, 0, 0}, 0, 0}};
  for (const Case& c : cases) {
    const auto size = WrapContourCache::traceSizeFor(c.bounds);
    EXPECT_EQ(size.width, c.w) << c.bounds.right;
    EXPECT_EQ(size.height, c.h) << c.bounds.right;
  }
}

// ---- the cache over image layers -------------------------------------------------------------

toolkit::Image pictureOf(int w, int h, std::initializer_list<std::array<int, 4>> blobs) {
  return toolkit::Image::fromStraight(w, h, plane(w, h, blobs));
}

// The layer carries no picture itself; the cache and the stub painter find it in ImageLayerCache
// under the same id, so a test must put one there first. Contour mode matters to ensure, which
// picks layers by their wrap settings.
EditorLayerPtr imageLayer(std::string id, Rect bounds, toolkit::Matrix4 transform = {}) {
  ImageLayerFields f;
  f.textWrap = std::make_shared<const TextWrap>(TextWrapMode::contour, 4);
  LayerCommon common{.id = std::move(id), .transform = transform, .bounds = bounds};
  return std::make_shared<const ImageLayer>(common, nullptr, 10, 10, "x.png", f);
}

class WrapContourCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImageLayerCache::instance().clear();
    WrapContourCache::setBodyPainter([this](toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size) {
      // Counted before the throw, so a failed paint is included in the total.
      ++painted;
      if (failPaint) throw std::runtime_error("the body would not paint");
      const auto image = ImageLayerCache::instance().get(layer.id);
      const Rect b = layer.bounds();
      // Draws at the bounds' own left and top, not at zero, because the painter works in
      // layer-local units.
      canvas.drawImageRect(*image, toolkit::Rect::fromLTWH(0, 0, image->width(), image->height()),
                           toolkit::Rect::fromLTWH(b.left, b.top, size.width, size.height), toolkit::Paint());
    });
    cache = std::make_unique<WrapContourCache>();
    cache->addListener([this] { ++notified; });
  }
  void TearDown() override {
    // The cache goes before the painter, whose lambda captures this fixture; the painter is static
    // and would otherwise outlive the object it points to.
    cache.reset();
    WrapContourCache::setBodyPainter({});
    ImageLayerCache::instance().clear();
  }
  // Asks, waits for the trace, and asks again.
  std::optional<std::vector<WrapPolygon>> traced(const EditorLayer& layer) {
    // The layer must have no ready contour for its present picture, size and mask, or this first
    // ask would already return one and fail the check.
    EXPECT_FALSE(cache->polygonsFor(layer));
    EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return !cache->isTracing(layer.id); }));
    return cache->polygonsFor(layer);
  }

  std::unique_ptr<WrapContourCache> cache;
  int notified = 0;
  int painted = 0;
  bool failPaint = false;
};

TEST_F(WrapContourCacheTest, TwoBlobsGiveTwoPolygonsInLayerUnits) {
  ImageLayerCache::instance().put("two", pictureOf(100, 100, {{10, 10, 40, 30}, {50, 60, 90, 90}}));
  const EditorLayerPtr layer = imageLayer("two", {200, 100, 300, 200});
  const auto polygons = traced(*layer);
  ASSERT_TRUE(polygons);
  ASSERT_EQ(polygons->size(), 2u);
  const Rect a = boundsOf((*polygons)[0]), b = boundsOf((*polygons)[1]);
  // The scale is 2.56, so the blob's left edge at 10 falls at 25.6, inside a trace pixel. The
  // traced edge can therefore be off by up to one pixel, about 0.39 units.
  const double px = 100.0 / 256;  // one trace pixel in layer units
  EXPECT_NEAR(a.left, 210, px);
  EXPECT_NEAR(a.top, 110, px);
  EXPECT_NEAR(a.right, 240, px);
  EXPECT_NEAR(a.bottom, 130, px);
  EXPECT_NEAR(b.left, 250, px);
  EXPECT_NEAR(b.bottom, 190, px);
  EXPECT_EQ(cache->revision(), 1);
  EXPECT_EQ(notified, 1);
}

TEST_F(WrapContourCacheTest, AWideThinLayerIsTracedAt256By3) {
  ImageLayerCache::instance().put("thin", pictureOf(100, 1, {{0, 0, 100, 1}}));
  const EditorLayerPtr layer = imageLayer("thin", {0, 0, 1000, 10});
  const auto polygons = traced(*layer);
  ASSERT_TRUE(polygons);
  ASSERT_EQ(polygons->size(), 1u);
  // Three rows of 256: the last row (0.56 covered) counts; its edges straight, so four corners.
  const double bottom = 3 / 0.256;
  const WrapPolygon& p = (*polygons)[0];
  ASSERT_EQ(p.size(), 4u);
  EXPECT_NEAR(p[0].x, 0, 1e-9);
  EXPECT_NEAR(p[0].y, 0, 1e-9);
  // The third row's coverage of 0.56 gives an alpha of about 143, over the threshold of 128. Its
  // lower edge is 3 / 0.256 = 11.72, past the layer's own bottom of 10: the polygon is not cut to
  // the bounds.
  EXPECT_NEAR(p[1].y, bottom, 1e-6);
  EXPECT_NEAR(p[2].x, 1000, 1e-6);
  EXPECT_NEAR(p[3].y, 0, 1e-9);
}

TEST_F(WrapContourCacheTest, ATransparentPictureGivesNoPolygonsRatherThanNone) {
  ImageLayerCache::instance().put("clear", pictureOf(10, 10, {}));
  const EditorLayerPtr layer = imageLayer("clear", {0, 0, 10, 10});
  const auto polygons = traced(*layer);
  // An empty list means traced with nothing opaque found; an absent value means there is no answer
  // yet.
  ASSERT_TRUE(polygons);
  EXPECT_TRUE(polygons->empty());
}

TEST_F(WrapContourCacheTest, ANewPictureTracesAgainAndAMoveDoesNot) {
  ImageLayerCache::instance().put("L", pictureOf(10, 10, {{0, 0, 5, 5}}));
  const EditorLayerPtr layer = imageLayer("L", {0, 0, 10, 10});
  ASSERT_TRUE(traced(*layer));
  EXPECT_EQ(painted, 1);
  toolkit::Matrix4 moved;
  moved.translate(40, 40);
  // A new layer object with the same id, picture and size but another transform gets the stored
  // polygons, since they are in local coordinates and the transform is no part of the key.
  const auto again = cache->polygonsFor(*imageLayer("L", {0, 0, 10, 10}, moved));
  ASSERT_TRUE(again);
  EXPECT_EQ(painted, 1);

  ImageLayerCache::instance().put("L", pictureOf(10, 10, {{5, 5, 10, 10}}));
  // The first ask inside traced must come back empty, which also shows that the old picture's
  // polygons are not handed out while the new trace runs.
  const auto replaced = traced(*layer);
  EXPECT_EQ(painted, 2);
  ASSERT_TRUE(replaced);
  ASSERT_EQ(replaced->size(), 1u);
  EXPECT_NEAR(boundsOf((*replaced)[0]).left, 5, 0.05);
  // A layer without a decoded picture has no contour and starts nothing.
  EXPECT_FALSE(cache->polygonsFor(*imageLayer("undecoded", {0, 0, 10, 10})));
  EXPECT_FALSE(cache->isTracing("undecoded"));
}

TEST_F(WrapContourCacheTest, EnsureWaitsForTheContoursTextWrapWillAskFor) {
  ImageLayerCache::instance().put("wrapped", pictureOf(10, 10, {{0, 0, 10, 10}}));
  ImageLayerCache::instance().put("boxed", pictureOf(10, 10, {{0, 0, 10, 10}}));
  ImageLayerCache::instance().put("hidden", pictureOf(10, 10, {{0, 0, 10, 10}}));
  ImageLayerFields plain;
  const auto boxed = std::make_shared<const ImageLayer>(LayerCommon{.id = "boxed", .bounds = {0, 0, 10, 10}}, nullptr,
                                                        10, 10, "x.png", plain);
  const auto hidden = imageLayer("hidden", {0, 0, 10, 10})->withVisibility(false);
  // The contour layer sits inside a group, so ensure has to descend into children to find it.
  GroupFields groupFields{.children = LayerList{imageLayer("wrapped", {0, 0, 10, 10}), boxed}};
  const auto group = std::make_shared<const GroupLayer>(LayerCommon{.id = "g"}, groupFields);
  toolkit::testing::await(cache->ensure(LayerList{group, hidden}));
  EXPECT_TRUE(cache->polygonsFor(*imageLayer("wrapped", {0, 0, 10, 10})));
  // isTracing is also false once a trace has finished, so these two checks alone would not show
  // that none was started; the paint count below does.
  EXPECT_FALSE(cache->isTracing("boxed"));
  EXPECT_FALSE(cache->isTracing("hidden"));
  EXPECT_EQ(painted, 1);  // neither the box obstacle nor the hidden layer was traced
}

TEST_F(WrapContourCacheTest, AFailedTraceIsLoggedAndTriedAgain) {
  toolkit::testing::CapturedLog log;
  ImageLayerCache::instance().put("F", pictureOf(10, 10, {{0, 0, 10, 10}}));
  const EditorLayerPtr layer = imageLayer("F", {0, 0, 10, 10});
  failPaint = true;
  EXPECT_FALSE(cache->polygonsFor(*layer));
  // Nothing has pumped the event loop yet: the body is painted, and its failure logged, within the
  // polygonsFor call itself.
  EXPECT_TRUE(log.contains("WrapContourCache: contour for F failed: the body would not paint"));
  failPaint = false;
  // The same key is asked for again, so a failure must leave neither a pending trace nor a stored
  // answer that would block the retry.
  EXPECT_TRUE(traced(*layer));
  EXPECT_EQ(painted, 2);
}

TEST_F(WrapContourCacheTest, RemovalAndClearRaiseTheRevisionAndTellNobody) {
  ImageLayerCache::instance().put("R", pictureOf(10, 10, {{0, 0, 10, 10}}));
  const EditorLayerPtr layer = imageLayer("R", {0, 0, 10, 10});
  ASSERT_TRUE(traced(*layer));
  notified = 0;
  const int before = cache->revision();
  cache->remove("R");
  EXPECT_EQ(cache->revision(), before + 1);
  cache->remove("R");
  EXPECT_EQ(cache->revision(), before + 1);  // nothing left to drop
  EXPECT_FALSE(cache->polygonsFor(*layer));  // traced anew
  cache->clear();
  // One step up from the removal, although only an unfinished trace was there to forget.
  EXPECT_EQ(cache->revision(), before + 2);
  EXPECT_FALSE(cache->isTracing("R"));
  // Lets the forgotten trace run to its end, so that a late result would show up in the checks
  // that follow.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(notified, 0);  // the forgotten trace stored nothing
  EXPECT_FALSE(cache->polygonsFor(*layer));
}

TEST_F(WrapContourCacheTest, AMaskWhoseAlphaLandsLaterTracesAgain) {
  // The fixture clears only the image cache, so this test empties the shared mask cache itself,
  // here and at the end.
  LayerMaskCache::instance().clear();
  ImageLayerCache::instance().put("M", pictureOf(10, 10, {{0, 0, 10, 10}}));
  LayerMask mask;
  mask.pixels = std::make_shared<const Bytes>(Bytes(100, 255));
  mask.width = 10;
  mask.height = 10;
  ImageLayerFields f;
  f.textWrap = std::make_shared<const TextWrap>(TextWrapMode::contour, 4);
  f.mask = std::make_shared<const LayerMask>(mask);
  const auto layer = std::make_shared<const ImageLayer>(LayerCommon{.id = "M", .bounds = {0, 0, 10, 10}}, nullptr, 10,
                                                        10, "x.png", f);
  EXPECT_FALSE(cache->polygonsFor(*layer));  // the mask's alpha is being made meanwhile
  // Waits for both the first trace and the mask's alpha, so the test does not depend on which
  // lands first.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] {
    return !cache->isTracing("M") && LayerMaskCache::instance().getEffectiveAlpha("M", mask).has_value();
  }));
  EXPECT_GE(notified, 2);  // the first trace, and the mask's landing
  // The key holds the mask's alpha as an optional, so its arrival alone makes the key differ from
  // the one first traced, though layer, picture and mask are unchanged.
  EXPECT_FALSE(cache->polygonsFor(*layer));  // a new key: traced with the alpha
  EXPECT_EQ(painted, 2);
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return !cache->isTracing("M"); }));
  EXPECT_TRUE(cache->polygonsFor(*layer));
  LayerMaskCache::instance().clear();
}

}  // namespace
}  // namespace kestrune
