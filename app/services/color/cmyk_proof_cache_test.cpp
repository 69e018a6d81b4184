/*
 * Drives the proof cache together with the real profile store, using small test profiles in place
 * of the shipped asset except in the last test. Two counts carry most checks: bakesStarted shows
 * whether a call began work or reused some, and notified shows what the listeners heard. Tests
 * make the store change with markMissing, which is enough to reach the cache's listener. A task
 * from ensure starts running when it is called, so two calls made before the first await overlap.
 */
#include "app/services/color/cmyk_proof_cache.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/color/cmyk_profile_store.h"
#include "app/services/color/cmyk_table_bake.h"
#include "app/services/color/icc/icc_test_profiles_test.h"
#include "app/services/color/icc/icc_profile.h"
#include "app/core/storage_test_support.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
namespace fs = std::filesystem;

// User profiles are looked up in a private data folder.
struct CmykProofCacheTest : testing::StorageTest {
  CmykProfileStore& store = CmykProfileStore::instance();
  CmykProofCache& cache = CmykProofCache::instance();
  int notified = 0;
  std::size_t listener = 0;

  // The listener is added after both resets, so notified starts from 0. The loader is set after
  // the store's reset so that the reset cannot take it away.
  void SetUp() override {
    StorageTest::SetUp();
    store.resetForTesting();
    cache.resetForTesting();
    store.setBuiltinLoaderForTesting([] { return testing::makeCmykProfile(); });
    listener = cache.addListener([this] { ++notified; });
  }
  void TearDown() override {
    cache.removeListener(listener);
    // The cache goes first: its reset detaches it from the store, so nothing the store does in its
    // own reset can reach it.
    cache.resetForTesting();
    store.setBuiltinLoaderForTesting(nullptr);
    store.resetForTesting();
    StorageTest::TearDown();
  }
  // A different tint gives different bytes, hence a different hash and a separate key in the
  // cache.
  std::string userProfile(int tint) {
    const auto bytes = testing::makeCmykProfile(tint);
    const std::string id = "user:" + iccContentHash(bytes);
    EXPECT_TRUE(store.registerEmbedded(id, bytes));
    return id;
  }
};

TEST_F(CmykProofCacheTest, ConcurrentEnsuresShareOneBakeAndNotifyOnce) {
  EXPECT_FALSE(cache.get(CmykProfileStore::kBuiltinId, CmykIntent::relativeColorimetric));
  auto first = cache.ensure(CmykProfileStore::kBuiltinId, CmykIntent::relativeColorimetric);
  // The first bake is still pending here, so this call joins it.
  auto second = cache.ensure(CmykProfileStore::kBuiltinId, CmykIntent::relativeColorimetric);
  const CmykProofEntryPtr a = await(std::move(first));
  const CmykProofEntryPtr b = await(std::move(second));
  ASSERT_TRUE(a && a->transform);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a->fallback);
  EXPECT_EQ(cache.bakesStarted(), 1u);
  EXPECT_EQ(notified, 1);
  // The same pointer, not an equal copy: the cache and both callers share one entry.
  EXPECT_EQ(cache.get(CmykProfileStore::kBuiltinId, CmykIntent::relativeColorimetric), a);
  // The intent is part of the key.
  EXPECT_FALSE(cache.get(CmykProfileStore::kBuiltinId, CmykIntent::perceptual));
  // Present: no second bake.
  cache.request(CmykProfileStore::kBuiltinId, CmykIntent::relativeColorimetric);
  EXPECT_EQ(cache.bakesStarted(), 1u);
}

TEST_F(CmykProofCacheTest, HoldsTwoEntriesAndDropsTheLeastRecentlyUsed) {
  const std::string a = userProfile(1), b = userProfile(2), c = userProfile(3);
  const auto rc = CmykIntent::relativeColorimetric;
  // get does not count as a use: a stays the oldest.
  const CmykProofEntryPtr first = await(cache.ensure(a, rc));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->proof.width(), 512);
  // The order is now a, b. Reading a with get leaves it so, and the bake of c then drops a.
  await(cache.ensure(b, rc));
  EXPECT_TRUE(cache.get(a, rc));
  await(cache.ensure(c, rc));
  EXPECT_FALSE(cache.get(a, rc));
  // The evicted entry let go of its four images.
  for (const toolkit::Image* image : {&first->proof, &first->gamut, &first->inkCmy, &first->inkK}) {
    EXPECT_TRUE(image->isNull());
  }
  EXPECT_FALSE(cache.get(b, rc)->proof.isNull());
  EXPECT_TRUE(cache.get(b, rc));
  EXPECT_TRUE(cache.get(c, rc));
  // ensure does: b becomes the newest, so c goes next.
  await(cache.ensure(b, rc));
  // b was still present, so the count stays at 3 for a, b and c. The order is now c, b.
  EXPECT_EQ(cache.bakesStarted(), 3u);
  // a was dropped and must be baked again, the fourth bake, which pushes out c.
  await(cache.ensure(a, rc));
  EXPECT_EQ(cache.bakesStarted(), 4u);
  EXPECT_TRUE(cache.get(a, rc));
  EXPECT_TRUE(cache.get(b, rc));
  EXPECT_FALSE(cache.get(c, rc));
  EXPECT_EQ(cache.bakesStarted(), 4u);
}

TEST_F(CmykProofCacheTest, UnknownProfileUsesTheBuiltInUntilTheStoreChanges) {
  // The id has a valid form, so the store really looks it up and finds neither embedded bytes nor
  // a file.
  const std::string unknown = "user:0123456789abcdef";
  const CmykProofEntryPtr entry = await(cache.ensure(unknown, CmykIntent::perceptual));
  ASSERT_TRUE(entry && entry->transform);
  EXPECT_TRUE(entry->fallback);
  EXPECT_EQ(notified, 1);
  // Any store change drops fallback entries, as the real profile may have arrived. That is the
  // second notice, after the one for the bake.
  store.markMissing(unknown);
  EXPECT_FALSE(cache.get(unknown, CmykIntent::perceptual));
  EXPECT_EQ(notified, 2);
  cache.request(unknown, CmykIntent::perceptual);
  EXPECT_EQ(cache.bakesStarted(), 2u);
  // Takes up the bake that request began, so the count stays at 2.
  EXPECT_TRUE(await(cache.ensure(unknown, CmykIntent::perceptual)));
  EXPECT_EQ(cache.bakesStarted(), 2u);
}

TEST_F(CmykProofCacheTest, AnEntryHoldsTheTablesOfItsProfileAsImages) {
  const std::vector<std::uint8_t> bytes = testing::makeCmykProfile(7);
  const std::string id = "user:" + iccContentHash(bytes);
  ASSERT_TRUE(store.registerEmbedded(id, bytes));
  const CmykProofEntryPtr entry = await(cache.ensure(id, CmykIntent::perceptual));
  ASSERT_TRUE(entry && entry->transform);
  // The same bake run directly on the same bytes gives the expected tables. The comparison is byte
  // for byte, so it also shows that making the images alters nothing.
  const auto baked = bakeCmykTables(CmykBakeRequest{bytes, CmykIntent::perceptual});
  ASSERT_TRUE(baked);
  EXPECT_EQ(entry->proof.premultipliedBytes(), baked->proof);
  EXPECT_EQ(entry->gamut.premultipliedBytes(), baked->gamut);
  EXPECT_EQ(entry->inkCmy.premultipliedBytes(), baked->inkCmy);
  EXPECT_EQ(entry->inkK.premultipliedBytes(), baked->inkK);
  EXPECT_EQ(entry->inkColors, inkColorsOf(*entry->transform));
  EXPECT_EQ(entry->transform->description(), baked->description);
}

TEST_F(CmykProofCacheTest, AUserProfileFileIsBakedAsItself) {
  const std::vector<std::uint8_t> bytes = testing::makeCmykProfile(8);
  const std::string id = "user:" + iccContentHash(bytes);
  // Written to disk and never registered, so the bytes can only come from the file.
  put(data() / "color_profiles" / (id.substr(5) + ".icc"), std::string(bytes.begin(), bytes.end()));
  const CmykProofEntryPtr entry = await(cache.ensure(id, CmykIntent::relativeColorimetric));
  ASSERT_TRUE(entry && entry->transform);
  EXPECT_FALSE(entry->fallback);
  const auto baked = bakeCmykTables(CmykBakeRequest{bytes, CmykIntent::relativeColorimetric});
  ASSERT_TRUE(baked);
  EXPECT_EQ(entry->proof.premultipliedBytes(), baked->proof);
  // The same id without its file: the built-in profile stands in.
  fs::remove(data() / "color_profiles" / (id.substr(5) + ".icc"));
  // Another intent means another key; with the first one the stored entry would answer and the
  // missing file would go unnoticed.
  const CmykProofEntryPtr stand = await(cache.ensure(id, CmykIntent::perceptual));
  ASSERT_TRUE(stand);
  EXPECT_TRUE(stand->fallback);
}

TEST_F(CmykProofCacheTest, AFallbackBakeOvertakenByAStoreChangeBakesAgain) {
  const std::string unknown = "user:0123456789abcdef";
  // The store changes while the bake runs (it waits on its workers until awaited).
  auto first = cache.ensure(unknown, CmykIntent::relativeColorimetric);
  // The bake noted its generation before it began to wait. This call raises the generation and
  // clears the pending record, so the fallback is out of date when it finishes.
  store.markMissing(unknown);
  // The overtaken caller gets none, though a new bake is on its way.
  EXPECT_FALSE(await(std::move(first)));
  EXPECT_EQ(notified, 0);  // the stale result was never stored
  EXPECT_FALSE(cache.get(unknown, CmykIntent::relativeColorimetric));
  // It asked again at once, and that bake counts.
  EXPECT_EQ(cache.bakesStarted(), 2u);
  const CmykProofEntryPtr entry = await(cache.ensure(unknown, CmykIntent::relativeColorimetric));
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->fallback);
  EXPECT_EQ(cache.bakesStarted(), 2u);
  // Only the second bake was heard. The store change itself was silent because there was no entry
  // to drop and no failure to forget.
  EXPECT_EQ(notified, 1);
}

TEST_F(CmykProofCacheTest, EntriesOfTheRealProfileSurviveStoreChanges) {
  const std::string id = userProfile(4);
  ASSERT_TRUE(await(cache.ensure(id, CmykIntent::relativeColorimetric)));
  // A change about some other id. The entry is no fallback, so it stays, and the single notice is
  // the one from its own bake.
  store.markMissing("user:fedcba9876543210");
  EXPECT_TRUE(cache.get(id, CmykIntent::relativeColorimetric));
  EXPECT_EQ(notified, 1);
}

TEST_F(CmykProofCacheTest, AFailedBakeIsNotRetriedUntilTheStoreChanges) {
  // The exception passes through the store's lookup into the bake, which logs it and gives none.
  store.setBuiltinLoaderForTesting([]() -> std::vector<std::uint8_t> { throw std::runtime_error("asset missing"); });
  EXPECT_FALSE(await(cache.ensure(CmykProfileStore::kBuiltinId, CmykIntent::relativeColorimetric)));
  EXPECT_TRUE(logged("CMYK proof bake failed - asset missing"));
  EXPECT_EQ(notified, 0);
  cache.request(CmykProfileStore::kBuiltinId, CmykIntent::relativeColorimetric);
  // The key is in the failed set by now, so both calls end early and the count stays at 1.
  EXPECT_FALSE(await(cache.ensure(CmykProfileStore::kBuiltinId, CmykIntent::relativeColorimetric)));
  EXPECT_EQ(cache.bakesStarted(), 1u);
  // Bytes that are no CMYK profile fail the same way, without a message.
  store.setBuiltinLoaderForTesting([] { return testing::makeRgbProfile(); });
  store.markMissing("user:fedcba9876543210");  // forgets the failure and says so
  EXPECT_EQ(notified, 1);
  // The bytes arrive but no tables can be made from an RGB profile. That path returns none without
  // throwing, hence no log line.
  EXPECT_FALSE(await(cache.ensure(CmykProfileStore::kBuiltinId, CmykIntent::relativeColorimetric)));
  EXPECT_EQ(cache.bakesStarted(), 2u);
  // The asset is back: once the store changes, the next request bakes.
  store.setBuiltinLoaderForTesting([] { return testing::makeCmykProfile(); });
  // A new id is needed, because marking one that is already missing is not reported.
  store.markMissing("user:0000000000000001");
  EXPECT_TRUE(await(cache.ensure(CmykProfileStore::kBuiltinId, CmykIntent::relativeColorimetric)));
  EXPECT_EQ(cache.bakesStarted(), 3u);
}

TEST_F(CmykProofCacheTest, BuiltInProfileComesFromTheShippedAsset) {
  // Taking the test loader away makes the store read the real asset.
  store.setBuiltinLoaderForTesting(nullptr);
  const CmykProofEntryPtr entry = await(cache.ensure(CmykProfileStore::kBuiltinId, CmykIntent::relativeColorimetric));
  ASSERT_TRUE(entry && entry->transform);
  double inks[4];
  entry->transform->rgbToCmyk(inks, 1, 1, 1);
  // White should need next to no ink; the small tolerance allows for rounding in the profile's
  // tables.
  for (double ink : inks) EXPECT_NEAR(ink, 0, 0.01);
  entry->transform->rgbToCmyk(inks, 0, 0, 0);
  // Index 3 is the black ink, which must carry more than half of a pure black.
  EXPECT_GT(inks[3], 0.5);
}

}  // namespace
}  // namespace kestrune
