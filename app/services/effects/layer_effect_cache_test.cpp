/*
 * Checks the effect pass cache through its public calls: key layout, byte counting, recency order,
 * eviction, invalidation and clearing. The fixture gives each test a cache with a small budget, a
 * listener that counts notifications and a probe that counts disposals per pixel store. The tests
 * hold their own handles to the images, so a store's address stays valid and unique while its
 * disposals are looked up.
 */
#include "app/services/effects/layer_effect_cache.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using Strings = std::vector<std::string>;

// Each call fills a new store with the same bytes, so images of one size differ by address and not
// by content.
toolkit::Image cacheImageOf(int width, int height) {
  return toolkit::Image::fromPremultiplied(width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 7));
}

// Counts, per pixel store, how often an image was let go.
struct Disposals {
  std::map<const std::uint8_t*, int> counts;
  Disposals() {
    setEffectImageDisposalProbe([this](const toolkit::Image& image) { ++counts[image.premultipliedData()]; });
  }
  // The installed probe captures this object, so it has to be removed before the object goes.
  ~Disposals() { setEffectImageDisposalProbe({}); }
  int of(const toolkit::Image& image) const {
    const auto it = counts.find(image.premultipliedData());
    return it == counts.end() ? 0 : it->second;
  }
};

class LayerEffectCacheTest : public ::testing::Test {
 protected:
  LayerEffectCache cache{10'000};
  int notified = 0;
  std::size_t listener = cache.addListener([this] { ++notified; });
  Disposals disposals;

  std::string key(const std::string& layer, int pass) { return LayerEffectCache::keyComposite(layer, "fx", pass); }
};

TEST_F(LayerEffectCacheTest, KeysNameTheLayerTheEffectKeyAndThePass) {
  EXPECT_EQ(LayerEffectCache::keyComposite("layer-1", "abc|f=0.5", 2), "layer-1|c|abc|f=0.5|p2");
  // The bar inside the layer id is escaped, so it can't be read as the end of the id's segment.
  EXPECT_EQ(LayerEffectCache::keyComposite("a|b", "k", 0), "a\\|b|c|k|p0");
  EXPECT_EQ(LayerEffectCache::instance().maxBytes(), 209'715'200);
}

TEST_F(LayerEffectCacheTest, CountsBytesAndKeepsRecencyOrder) {
  const toolkit::Image a = cacheImageOf(10, 10), b = cacheImageOf(5, 4), c = cacheImageOf(1, 1);
  cache.put(key("L", 0), a, {1, 2});
  cache.put(key("L", 1), b, {});
  cache.put(key("M", 0), c, {});
  // 10 x 10 x 4 = 400, 5 x 4 x 4 = 80 and 1 x 1 x 4 = 4.
  EXPECT_EQ(cache.totalBytes(), 400 + 80 + 4);
  EXPECT_EQ(notified, 3);

  const auto hit = cache.touch(key("L", 0));
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->image.sharesPixelsWith(a));
  EXPECT_EQ(hit->bytes, 400);
  EXPECT_EQ(hit->offset, toolkit::Offset(1, 2));
  EXPECT_EQ(cache.keys(), (Strings{key("L", 1), key("M", 0), key("L", 0)}));
  EXPECT_FALSE(cache.touch(key("L", 9)));
  EXPECT_EQ(cache.keys(), (Strings{key("L", 1), key("M", 0), key("L", 0)}));  // a miss moves nothing
  EXPECT_EQ(notified, 3);                                                     // touches tell nobody

  // Replacing under a key: the old image goes once, the same image stays; either way the key
  // moves to the most recent end.
  const toolkit::Image b2 = cacheImageOf(2, 2);
  cache.put(key("L", 1), b2, {});
  EXPECT_EQ(disposals.of(b), 1);
  EXPECT_EQ(cache.totalBytes(), 400 + 16 + 4);
  // The same pixels under the same key: 4 bytes are taken off and added back, nothing is disposed
  // of, and the new offset replaces the old one.
  cache.put(key("M", 0), c, {3, 3});
  EXPECT_EQ(disposals.of(c), 0);
  EXPECT_EQ(cache.touch(key("M", 0))->offset, toolkit::Offset(3, 3));
  EXPECT_EQ(cache.totalBytes(), 400 + 16 + 4);
  EXPECT_EQ(cache.keys(), (Strings{key("L", 0), key("L", 1), key("M", 0)}));
}

TEST_F(LayerEffectCacheTest, EvictsTheLeastRecentlyUsedDownToTheBudget) {
  const toolkit::Image a = cacheImageOf(25, 25), b = cacheImageOf(25, 25), c = cacheImageOf(25, 25);  // 2500 bytes each
  cache.put(key("A", 0), a, {});
  cache.put(key("B", 0), b, {});
  cache.put(key("C", 0), c, {});
  // The touch moves A behind C, which leaves B as the oldest entry. Dropping its 2500 bytes from
  // 11500 gives 9000, within the budget of 10000, so C stays.
  cache.touch(key("A", 0));
  const toolkit::Image d = cacheImageOf(40, 25);  // 4000 bytes: 11500 in all, B goes
  cache.put(key("D", 0), d, {});
  EXPECT_EQ(cache.keys(), (Strings{key("C", 0), key("A", 0), key("D", 0)}));
  EXPECT_EQ(cache.totalBytes(), 9000);
  EXPECT_EQ(disposals.of(b), 1);

  // An image larger than the whole budget is dropped at once, after every older entry.
  const toolkit::Image huge = cacheImageOf(60, 50);  // 12000 bytes
  // The total rises to 9000 + 12000 = 21000, then falls to 18500, 16000 and 12000 as C, A and D
  // go. That is still above 10000, so the new entry goes too.
  cache.put(key("E", 0), huge, {});
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.totalBytes(), 0);
  for (const auto& image : {a, b, c, d, huge}) EXPECT_EQ(disposals.of(image), 1);
}

TEST_F(LayerEffectCacheTest, InvalidatingALayerDropsItsPassesAndRaisesItsGeneration) {
  const toolkit::Image a0 = cacheImageOf(2, 2), a1 = cacheImageOf(2, 2), other = cacheImageOf(2, 2), barred = cacheImageOf(2, 2);
  cache.put(key("a", 0), a0, {});
  cache.put(key("a", 1), a1, {});
  cache.put(key("ab", 0), other, {});     // an id that begins with the other id
  cache.put(key("a|c|x", 0), barred, {});  // an id whose keys would begin with "a|c|"
  // The four stores above each told the listener; the count restarts so that the invalidation is
  // counted alone.
  notified = 0;
  EXPECT_EQ(cache.generationTag("a"), "0.0");

  cache.invalidateLayer("a");
  EXPECT_EQ(cache.keys(), (Strings{key("ab", 0), key("a|c|x", 0)}));
  // Two 2 x 2 images of 16 bytes remain.
  EXPECT_EQ(cache.totalBytes(), 32);
  EXPECT_EQ(disposals.of(a0), 1);
  EXPECT_EQ(disposals.of(a1), 1);
  EXPECT_EQ(disposals.of(other), 0);
  EXPECT_EQ(disposals.of(barred), 0);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(cache.generationTag("a"), "0.1");
  EXPECT_EQ(cache.generationTag("ab"), "0.0");

  // Without entries: the generation still rises, and nobody is told.
  cache.invalidateLayer("nothing");
  cache.invalidateLayer("a");
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(cache.generationTag("nothing"), "0.1");
  EXPECT_EQ(cache.generationTag("a"), "0.2");
}

TEST_F(LayerEffectCacheTest, ClearDropsEverythingRaisesTheEpochAndForgetsGenerations) {
  const toolkit::Image a = cacheImageOf(3, 3), b = cacheImageOf(4, 4);
  cache.put(key("a", 0), a, {});
  cache.put(key("b", 0), b, {});
  // Gives "c" the generation 1 without storing a pass, so that the tag "1.0" below shows both the
  // raised epoch and the forgotten generation.
  cache.invalidateLayer("c");
  notified = 0;
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.totalBytes(), 0);
  EXPECT_EQ(disposals.of(a), 1);
  EXPECT_EQ(disposals.of(b), 1);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(cache.generationTag("c"), "1.0");
  cache.clear();
  EXPECT_EQ(notified, 2);  // told every time
  EXPECT_EQ(cache.generationTag("a"), "2.0");
}

}  // namespace
}  // namespace kestrune
