/*
 * Checks which entries a layer's invalidation and a full clear take out of a cache, with the
 * images' share counts showing that the cache let go of them.
 */
#include "app/services/preset/preset_thumbnail_cache.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

toolkit::Image image() { return toolkit::Image::fromPremultiplied(2, 2, std::vector<std::uint8_t>(16, 0x40)); }

TEST(PresetThumbnailCache, InvalidateLayerTakesTheLayersKeysOnly) {
  PresetThumbnailCache cache;
  const toolkit::Image mine = image(), longer = image(), bare = image();
  cache.put("L7|shadow", mine);
  cache.put("L7|glow", image());
  // This id starts with L7 as well, so a prefix without the separator would take it too.
  cache.put("L70|shadow", longer);
  cache.put("L7", bare);  // no "|": not a key of layer L7
  cache.invalidateLayer("L7");
  EXPECT_FALSE(cache.imageFor("L7|shadow"));
  EXPECT_FALSE(cache.imageFor("L7|glow"));
  EXPECT_TRUE(cache.imageFor("L70|shadow"));
  EXPECT_TRUE(cache.imageFor("L7"));
  EXPECT_EQ(mine.shareCount(), 1);  // released: only this copy is left
  // One share is this local, the other the entry still in the cache.
  EXPECT_EQ(longer.shareCount(), 2);
}

TEST(PresetThumbnailCache, ClearReleasesEverything) {
  PresetThumbnailCache cache;
  const toolkit::Image a = image();
  cache.put("L1|a", a);
  cache.put("L2|b", image());
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(a.shareCount(), 1);
  // Clearing an empty cache must be harmless.
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace kestrune
