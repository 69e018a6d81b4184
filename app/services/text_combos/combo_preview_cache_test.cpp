/*
 * Checks that clearing the shared cache drops its images and render marks and notifies listeners
 * until they close.
 */
#include "app/services/text_combos/combo_preview_cache.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(ComboPreviewCache, ClearReleasesEveryImageForgetsRendersAndTellsListeners) {
  ComboPreviewCache& cache = ComboPreviewCache::instance();
  EXPECT_EQ(&cache, &ComboPreviewCache::instance());
  const toolkit::Image a = toolkit::Image::fromPremultiplied(1, 1, {1, 1, 1, 255});
  const toolkit::Image b = toolkit::Image::fromPremultiplied(1, 1, {2, 2, 2, 255});
  cache.put("combo-a", a);
  cache.put("combo-b", b);
  cache.markRendering("combo-c");
  // Replacing an image releases the one before.
  const toolkit::Image a2 = toolkit::Image::fromPremultiplied(1, 1, {3, 3, 3, 255});
  cache.put("combo-a", a2);
  // One share is left, the test's own handle, so the cache has let go of the replaced image.
  EXPECT_EQ(a.shareCount(), 1);
  int told = 0;
  auto listening = cache.addListener([&] { ++told; });
  cache.clear();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.isRendering("combo-c"));
  EXPECT_EQ(a2.shareCount(), 1);
  EXPECT_EQ(b.shareCount(), 1);
  // A later clear finds nothing to release.
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  listening.close();
  cache.clear();
  // The clear of an already empty cache told the listener too, making 2; the clear after close did
  // not.
  EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace kestrune
