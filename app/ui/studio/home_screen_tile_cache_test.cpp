// The neighbour-tile cache with its rasterisation counters: size buckets, tiles shared across
// painters and widths of one bucket, daily and live marks, least-recently-used eviction under
// the byte budget, one shadow per outline, and a set made at a released set's address never
// finding the released set's tiles.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>
#include <new>

#include "app/core/constants/app_icon_masks.h"
#include "app/core/constants/home_screen_art_painter.h"
#include "app/ui/studio/home_screen_tile_cache.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {
namespace {


const HomeScreenOutline kSquircle = [](const toolkit::Rect& r) { return appIconMaskPath(r, AppIconMaskKind::squircle); };
const HomeScreenOutline kCircle = [](const toolkit::Rect& r) { return appIconMaskPath(r, AppIconMaskKind::circle); };
// The cache compares these keys and not the outlines, so the tests keep kShapeA with kSquircle and
// kShapeB with kCircle.
constexpr std::size_t kShapeA = 11;
constexpr std::size_t kShapeB = 22;

QImage homeScreenTileCacheBlank(int w, int h) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

struct HomeScreenTileCachePx {
  int r, g, b, a;
};
HomeScreenTileCachePx at(const QImage& img, int x, int y) {
  const uchar* p = img.constScanLine(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

HomeScreenApp plainApp(std::uint32_t colour, MarkLiveness liveness = MarkLiveness::fixed) {
  HomeScreenApp app;
  app.name = "App";
  app.plate = std::make_shared<SolidPlate>(toolkit::Color(colour));
  app.art.liveness = liveness;
  return app;
}

// A set of `n` grid apps of distinct solid plates.
HomeScreenAppSetPtr plainSet(int n, std::uint32_t base = 0xFF102030) {
  // Each step adds one to the red byte: with the default base app 0 is 0xFF102030 and app 12 is
  // 0xFF1C2030, so alpha is not touched.
  auto set = std::make_shared<HomeScreenAppSet>();
  for (int i = 0; i < n; ++i) set->grid.push_back(plainApp(base + 0x010000u * i));
  return set;
}

// Paints into a throwaway image, for tests that read counters and keys instead of pixels. The
// image reaches 1.3 times the box's far edges, which leaves room for the 0.18 margin there.
void paintInto(HomeScreenTileCache& cache, const toolkit::Rect& box, const HomeScreenAppSetPtr& set, const HomeScreenApp& app,
               std::size_t shape = kShapeA, const HomeScreenOutline& outline = kSquircle) {
  QImage img = homeScreenTileCacheBlank(int(std::ceil(box.right * 1.3)) + 4, int(std::ceil(box.bottom * 1.3)) + 4);
  toolkit::Canvas canvas(img);
  cache.paint(canvas, box, set, app, set ? set->finish : PlateFinish{}, shape, outline);
}

// The widths sit on both sides of each threshold: 64 needs exactly 128, while 64.5 needs 129 and
// moves to 256. 300 would need 600, but 512 is the cap.
TEST(HomeScreenTileBucket, SmallestBucketOfTwiceTheWidth) {
  const struct {
    double width;
    int bucket;
  } cases[] = {{0.5, 64}, {32, 64}, {32.01, 128}, {33, 128}, {64, 128}, {64.5, 256},
               {128, 256}, {128.01, 512}, {300, 512}, {2000, 512}};
  for (const auto& c : cases) EXPECT_EQ(homeScreenTileBucket(c.width), c.bucket) << c.width;
}

// 33 asks for 66 and 64 asks for 128, so both land in bucket 128 and the second paint is a hit.
TEST(HomeScreenTileCache, WidthsOfOneBucketShareOneTile) {
  HomeScreenTileCache cache;
  const auto set = plainSet(2);
  paintInto(cache, toolkit::Rect::fromLTWH(10, 10, 33, 33), set, set->grid[0]);
  paintInto(cache, toolkit::Rect::fromLTWH(10, 10, 64, 64), set, set->grid[0]);
  EXPECT_EQ(cache.tilesRasterised(), 1u);
  EXPECT_EQ(cache.tileCount(), 1u);
  // 175 px square: the 128 bucket with a margin of 0.18 on every side.
  EXPECT_EQ(cache.tileBytes(), 175u * 175u * 4u);

  paintInto(cache, toolkit::Rect::fromLTWH(10, 10, 65, 65), set, set->grid[0]);  // the 256 bucket
  paintInto(cache, toolkit::Rect::fromLTWH(10, 10, 33, 33), set, set->grid[1]);  // another app
  EXPECT_EQ(cache.tilesRasterised(), 3u);
  EXPECT_EQ(cache.tileCount(), 3u);
}

// The two equal finishes are separate objects, so sharing shows that the key is made of their
// values. The later calls change one finish number and then the outline, which makes three tiles;
// the finish change reuses the first shadow, so there are two shadows.
TEST(HomeScreenTileCache, EqualFinishesShareAndDifferentFinishesOrOutlinesDoNot) {
  HomeScreenTileCache cache;
  const auto set = plainSet(1);
  QImage img = homeScreenTileCacheBlank(100, 100);
  toolkit::Canvas canvas(img);
  const toolkit::Rect box = toolkit::Rect::fromLTWH(10, 10, 40, 40);
  cache.paint(canvas, box, set, set->grid[0], PlateFinish{0.2, 0.1, 0.4, 0.25}, kShapeA, kSquircle);
  cache.paint(canvas, box, set, set->grid[0], PlateFinish{0.2, 0.1, 0.4, 0.25}, kShapeA, kSquircle);
  EXPECT_EQ(cache.tilesRasterised(), 1u);
  cache.paint(canvas, box, set, set->grid[0], PlateFinish{0.2, 0.1, 0.4, 0.3}, kShapeA, kSquircle);
  cache.paint(canvas, box, set, set->grid[0], PlateFinish{0.2, 0.1, 0.4, 0.25}, kShapeB, kCircle);
  EXPECT_EQ(cache.tilesRasterised(), 3u);
  EXPECT_EQ(cache.shadowsRasterised(), 2u) << "one shadow per outline";
}

TEST(HomeScreenTileCache, DailyMarksCarryTheDateAndLiveMarksAreNeverCached) {
  HomeScreenTileCache cache;
  auto set = std::make_shared<HomeScreenAppSet>();
  set->grid = {plainApp(0xFF204060, MarkLiveness::fixed), plainApp(0xFF406080, MarkLiveness::daily),
               plainApp(0xFF6080A0, MarkLiveness::live)};
  const toolkit::Rect box = toolkit::Rect::fromLTWH(4, 4, 30, 30);
  paintInto(cache, box, set, set->grid[0]);
  paintInto(cache, box, set, set->grid[1]);
  const auto keys = cache.tileKeysOldestFirst();
  ASSERT_EQ(keys.size(), 2u);
  // Width 30 asks for 60, hence bucket 64. The token of a fixed mark is empty, so its key ends at
  // the last bar; a daily mark ends in its day, so a new day token leads to a new tile.
  EXPECT_EQ(keys[0].substr(keys[0].size() - 4), "|64|");
  EXPECT_EQ(keys[1].substr(keys[1].size() - 10), "|64|SAT-26");

  for (int i = 0; i < 3; ++i) {
    toolkit::PictureRecorder recorder;
    {
      toolkit::Canvas canvas(recorder);
      cache.paint(canvas, box, set, set->grid[2], set->finish, kShapeA, kSquircle);
    }
    // A tile from the cache would be a single image draw; direct painting records the shadow image
    // and then the app.
    EXPECT_GT(recorder.endRecording().opCount(), 1u) << "a live mark is painted every time";
  }
  EXPECT_EQ(cache.tilesRasterised(), 2u);
  EXPECT_EQ(cache.tileCount(), 2u);
}

// Twelve tiles take 23,318,832 bytes, under the budget of 25,165,824; a thirteenth brings
// 25,262,068 and forces one out.
TEST(HomeScreenTileCache, LeastRecentlyUsedTileLeavesFirstUnderTheBudget) {
  HomeScreenTileCache cache;
  const auto set = plainSet(13);
  const toolkit::Rect box = toolkit::Rect::fromLTWH(0, 0, 300, 300);  // 512 bucket: 697 x 697 px, 1,943,236 bytes
  for (int i = 0; i < 12; ++i) paintInto(cache, box, set, set->grid[i]);
  ASSERT_EQ(cache.tileCount(), 12u);
  EXPECT_EQ(cache.tileBytes(), 12u * 697u * 697u * 4u);
  const auto before = cache.tileKeysOldestFirst();

  paintInto(cache, box, set, set->grid[0]);  // a hit: the first tile becomes the newest
  EXPECT_EQ(cache.tilesRasterised(), 12u);
  paintInto(cache, box, set, set->grid[12]);  // over 24 MiB: the oldest, now the second, goes
  const auto after = cache.tileKeysOldestFirst();
  ASSERT_EQ(after.size(), 12u);
  EXPECT_LE(cache.tileBytes(), HomeScreenTileCache::kBudgetBytes);
  // The hit moved tile 0 to the back, leaving tile 1 at the front to be evicted. Tile 2 is then
  // the oldest, and tile 0 sits just before the newly added tile 12.
  EXPECT_EQ(after.front(), before[2]);
  EXPECT_EQ(after[after.size() - 2], before[0]);
  for (const auto& k : after) EXPECT_NE(k, before[1]);

  paintInto(cache, box, set, set->grid[1]);  // gone, so painted afresh
  EXPECT_EQ(cache.tilesRasterised(), 14u);
}

// Width 20 uses bucket 64, an 88 x 88 px image of 30,976 bytes against a budget of 1000. Eviction
// stops at one tile, so the second paint briefly holds two and then drops the older.
TEST(HomeScreenTileCache, NewestTileStaysEvenAboveTheBudget) {
  HomeScreenTileCache cache(1000);
  const auto set = plainSet(2);
  paintInto(cache, toolkit::Rect::fromLTWH(0, 0, 20, 20), set, set->grid[0]);
  EXPECT_EQ(cache.tileCount(), 1u) << "a single tile larger than the budget stays";
  EXPECT_GT(cache.tileBytes(), 1000u);
  const auto first = cache.tileKeysOldestFirst();
  paintInto(cache, toolkit::Rect::fromLTWH(0, 0, 20, 20), set, set->grid[1]);
  const auto second = cache.tileKeysOldestFirst();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]) << "the next tile replaces it";
}

TEST(HomeScreenTileCache, SetMadeAtAReleasedSetsAddressGetsItsOwnTiles) {
  // A fixed buffer makes address reuse certain, where the heap might hand out another address. The
  // deleter runs just the destructor, since the buffer is static storage and must not be freed.
  alignas(HomeScreenAppSet) static unsigned char storage[sizeof(HomeScreenAppSet)];
  const auto inStorage = [](std::uint32_t colour) {
    auto* raw = new (storage) HomeScreenAppSet();
    raw->grid.push_back(plainApp(colour));
    return std::shared_ptr<const HomeScreenAppSet>(raw, [](const HomeScreenAppSet* s) { s->~HomeScreenAppSet(); });
  };
  HomeScreenTileCache cache;
  const toolkit::Rect box = toolkit::Rect::fromLTWH(8, 8, 40, 40);

  QImage red = homeScreenTileCacheBlank(64, 64);
  auto first = inStorage(0xFFFF0000);
  const void* address = first.get();
  {
    toolkit::Canvas canvas(red);
    cache.paint(canvas, box, first, first->grid[0], {}, kShapeA, kSquircle);
    cache.paint(canvas, box, first, first->grid[0], {}, kShapeA, kSquircle);
  }
  EXPECT_EQ(cache.tilesRasterised(), 1u);
  // The cache holds the set by weak_ptr, so this reset destroys it and its serial entry expires.
  // Its tile stays cached, which is the trap: with the address as identity, the blue set would be
  // shown the red tile.
  first.reset();

  auto second = inStorage(0xFF0000FF);
  ASSERT_EQ(static_cast<const void*>(second.get()), address) << "the new set lives where the old one did";
  QImage blue = homeScreenTileCacheBlank(64, 64);
  {
    toolkit::Canvas canvas(blue);
    cache.paint(canvas, box, second, second->grid[0], {}, kShapeA, kSquircle);
  }
  EXPECT_EQ(cache.tilesRasterised(), 2u);
  // The centre of the box, 8 + 20 = 28 both ways, so the pixel belongs to the plate and not to the
  // margin.
  const HomeScreenTileCachePx c = at(blue, 28, 28);
  EXPECT_EQ(c.b, 255);
  EXPECT_EQ(c.r, 0);
  EXPECT_EQ(at(red, 28, 28).r, 255);
  second.reset();
}

// Membership goes by address, so a stray app is not found in the set, and a null set holds
// nothing. Both give an empty key and go round the tile store.
TEST(HomeScreenTileCache, AppOutsideItsSetIsPaintedDirectly) {
  HomeScreenTileCache cache;
  const auto set = plainSet(1);
  const HomeScreenApp stray = plainApp(0xFF00FF00);
  paintInto(cache, toolkit::Rect::fromLTWH(0, 0, 30, 30), set, stray);
  paintInto(cache, toolkit::Rect::fromLTWH(0, 0, 30, 30), nullptr, set->grid[0]);
  EXPECT_EQ(cache.tilesRasterised(), 0u);
  EXPECT_EQ(cache.tileCount(), 0u);
}

TEST(HomeScreenTileCache, EmptyBoxesPaintNothing) {
  HomeScreenTileCache cache;
  const auto set = plainSet(1);
  // Zero width, zero height, and a right edge left of the left one.
  for (const toolkit::Rect box : {toolkit::Rect::fromLTRB(5, 5, 5, 30), toolkit::Rect::fromLTRB(5, 5, 30, 5), toolkit::Rect::fromLTRB(30, 5, 5, 30)}) {
    toolkit::PictureRecorder recorder;
    {
      toolkit::Canvas canvas(recorder);
      cache.paint(canvas, box, set, set->grid[0], {}, kShapeA, kSquircle);
      cache.paintShadow(canvas, box, kShapeA, kSquircle);
    }
    EXPECT_TRUE(recorder.endRecording().isEmpty());
  }
  EXPECT_EQ(cache.tilesRasterised(), 0u);
  EXPECT_EQ(cache.shadowsRasterised(), 0u);
}

TEST(HomeScreenTileCache, ShadowFallsBelowTheTile) {
  HomeScreenTileCache cache;
  QImage img = homeScreenTileCacheBlank(200, 200);
  {
    toolkit::Canvas canvas(img);
    // The shadow outline spans rows 53 to 153 instead of 50 to 150. Row 158 is 5 px outside it and
    // row 42 is 11 px outside, hence the difference tested below.
    cache.paintShadow(canvas, toolkit::Rect::fromLTWH(50, 50, 100, 100), kShapeA, kSquircle);
  }
  EXPECT_EQ(cache.shadowCount(), 1u);
  EXPECT_GT(at(img, 100, 100).a, 0x30);  // under the tile the shadow is at its 0x38 alpha
  EXPECT_LE(at(img, 100, 100).a, 0x38);
  // Moved down by 0.03 of the height: darker just below the tile than just above it.
  EXPECT_GT(at(img, 100, 158).a, at(img, 100, 42).a + 4);
  EXPECT_EQ(at(img, 100, 5).a, 0);
}

// A cached tile drawn at half its bucket is the directly painted tile, within resampling.
TEST(HomeScreenTileCache, CachedTileMatchesTheDirectPainting) {
  HomeScreenTileCache cache;
  const auto& apps = homeScreenIosApps();
  const toolkit::Rect box = toolkit::Rect::fromLTWH(20, 20, 64, 64);
  for (int i : {0, 2, 6}) {
    SCOPED_TRACE(apps->grid[i].name);
    QImage cached = homeScreenTileCacheBlank(104, 104), direct = homeScreenTileCacheBlank(104, 104);
    {
      toolkit::Canvas canvas(cached);
      cache.paint(canvas, box, apps, apps->grid[i], apps->finish, kShapeA, kSquircle);
    }
    {
      // Same order as rasterise, shadow first and app above it, so the stacking cannot account for
      // a difference.
      toolkit::Canvas canvas(direct);
      cache.paintShadow(canvas, box, kShapeA, kSquircle);
      paintHomeScreenApp(canvas, box, kSquircle(box), apps->grid[i], apps->finish);
    }
    double sum = 0;
    for (int y = 0; y < 104; ++y)
      for (int x = 0; x < 104; ++x) {
        const HomeScreenTileCachePx a = at(cached, x, y), b = at(direct, x, y);
        sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) + std::abs(a.a - b.a);
      }
    // The mean difference per channel over 104 x 104 pixels of four channels must stay under 3 of
    // 255, which lets edges differ a little but not the whole tile.
    EXPECT_LT(sum / (104.0 * 104 * 4), 3.0);
  }
}

}  // namespace
}  // namespace kestrune
