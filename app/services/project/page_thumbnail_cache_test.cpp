/*
 * Checks the cache's notifications, byte total and hold on shared pictures, using small images
 * whose costs can be worked out by hand. A counter registered as a listener records how often the
 * cache notified.
 */
#include "app/services/project/page_thumbnail_cache.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

toolkit::Image picture(int w, int h) {
  // Four bytes a pixel, so 2 by 2 costs 16; the cast comes first so that the product is computed
  // in size_t.
  return toolkit::Image::fromPremultiplied(w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 9));
}

// The listener captures this, and the destructor uses the cache, so declare it after the cache to
// have it destroyed first.
struct Counting {
  explicit Counting(PageThumbnailCache& c) : cache(c) { id = cache.addListener([this] { ++calls; }); }
  ~Counting() { cache.removeListener(id); }
  PageThumbnailCache& cache;
  std::uint64_t id = 0;
  int calls = 0;
};

TEST(PageThumbnailCacheTest, BudgetIs32MiB) { EXPECT_EQ(PageThumbnailCache::instance().budgetBytes(), 33554432); }

TEST(PageThumbnailCacheTest, ClearNotifiesEvenWhenEmptyAndLetsGoOfThePictures) {
  PageThumbnailCache cache;
  Counting heard(cache);
  cache.clear();
  EXPECT_EQ(heard.calls, 1);

  const toolkit::Image shared = picture(4, 4);
  cache.put("p1", shared);
  EXPECT_EQ(shared.shareCount(), 2);
  // The put above also notified, so the count restarts before the clear.
  heard.calls = 0;
  cache.clear();
  EXPECT_EQ(heard.calls, 1);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.totalBytes(), 0);
  EXPECT_EQ(shared.shareCount(), 1);  // only the outside holder is left
}

TEST(PageThumbnailCacheTest, ReleasePagesNotifiesOnceAndOnlyWhenSomethingWent) {
  PageThumbnailCache cache;
  const toolkit::Image a = picture(2, 2);  // 16 bytes
  cache.put("a", a);
  cache.put("b", picture(3, 1));  // 12 bytes
  cache.put("c", picture(5, 5));  // 100 bytes
  ASSERT_EQ(cache.totalBytes(), 128);
  Counting heard(cache);

  cache.releasePages({"x", "y"});
  EXPECT_EQ(heard.calls, 0);
  EXPECT_EQ(cache.totalBytes(), 128);

  // The unknown id and the repeated one change nothing: 128 - 16 - 100 leaves 12.
  cache.releasePages({"a", "x", "c", "a"});
  EXPECT_EQ(heard.calls, 1);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.contains("b"));
  EXPECT_EQ(cache.totalBytes(), 12);  // the cost of what is left
  EXPECT_EQ(a.shareCount(), 1);

  cache.releasePages({});
  EXPECT_EQ(heard.calls, 1);
}

TEST(PageThumbnailCacheTest, ReplacingAThumbnailKeepsTheTotalRight) {
  PageThumbnailCache cache;
  cache.put("a", picture(2, 2));
  // The old cost comes off before the new one is added: 16 - 16 + 4 = 4.
  cache.put("a", picture(1, 1));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.totalBytes(), 4);
}

}  // namespace
}  // namespace kestrune
