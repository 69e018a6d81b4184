/*
 * Runs one sequence of put, remove and clear through each of the three process-wide caches, then
 * checks that an entry in one does not show in another.
 */
#include "app/services/color/layer_color_caches.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// The entry type comes from what get() returns, so one helper serves palettes and number lists,
// and callers can pass braced lists.
template <typename Cache>
void dropsByLayerAndWhole(Cache& cache, typename std::remove_pointer_t<decltype(cache.get(""))> entry) {
  // The instances outlive a single test, so entries left by earlier code are dropped first.
  cache.clear();
  cache.clear();  // on an empty cache: nothing happens
  EXPECT_EQ(cache.size(), 0u);
  cache.put("layer-a", entry);
  cache.put("layer-b", entry);
  cache.put("layer-c", entry);
  cache.remove("layer-x");  // no entry: nothing happens
  EXPECT_EQ(cache.size(), 3u);
  cache.remove("layer-b");
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_FALSE(cache.get("layer-b"));
  ASSERT_TRUE(cache.get("layer-a") && cache.get("layer-c"));
  EXPECT_EQ(*cache.get("layer-c"), entry);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.get("layer-a"));
}

TEST(LayerColorCaches, EachDropsOneLayersEntryOrAll) {
  dropsByLayerAndWhole(PaletteCache::instance(), {Color{1, 1, 0, 0}, Color{1, 0, 0, 1}});
  dropsByLayerAndWhole(HueBandProfileCache::instance(), {0.25, 0.5});
  dropsByLayerAndWhole(SelectiveColorProfileCache::instance(), {0.1});
  // One process-wide instance each.
  EXPECT_EQ(&PaletteCache::instance(), &PaletteCache::instance());
  PaletteCache::instance().put("layer", {});
  // This relies on the helper having left the hue-band cache empty.
  EXPECT_EQ(HueBandProfileCache::instance().size(), 0u);
  PaletteCache::instance().clear();
}

}  // namespace
}  // namespace kestrune
