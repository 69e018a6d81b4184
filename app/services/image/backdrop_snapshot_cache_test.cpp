/*
 * Checks the string keys, raster scale, eviction order and notices of a cache that holds flattened
 * images by key. Keys come from a size, a scale, a purpose and the serials of shared objects,
 * while the cache itself takes plain strings, so the eviction tests use short made-up names. The
 * cache is one instance for the whole process, so the fixture empties it around each test. Tests
 * that also fill the effect pass cache or the generator cache empty those themselves.
 */
#include "app/services/image/backdrop_snapshot_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app/layers/generator/generator_raster_cache.h"
#include "app/layers/generator/generator_test_recipe_test.h"
#include "app/layers/render_context.h"
#include "app/services/effects/layer_effect_cache.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

// Every byte gets the same value, alpha included, so no colour exceeds its alpha and the
// premultiplied form holds for any value.
toolkit::Image imageOf(int width, int height, std::uint8_t value = 200) {
  return toolkit::Image::fromPremultiplied(width, height,
                                           std::vector<std::uint8_t>(std::size_t(width) * height * 4, value));
}

struct BackdropSnapshotCacheTest : ::testing::Test {
  BackdropSnapshotCache& cache = BackdropSnapshotCache::instance();
  void SetUp() override { cache.clear(); }
  void TearDown() override { cache.clear(); }
};

TEST(BackdropSnapshotKey, SizeScalePurposeAndTheSerialsOfTheObjectsBelow) {
  const auto a = std::make_shared<const int>(1);
  const auto b = std::make_shared<const int>(2);
  const std::string ab = BackdropSnapshotCache::keyFor({100.2, 50}, {a, b}, "glass", 1);
  // The width 100.2 is rounded up to 101, and a scale of 1 adds no "@" part.
  EXPECT_EQ(ab.substr(0, ab.find('|')), "101x50");
  EXPECT_EQ(ab.substr(ab.find('|'), 7), "|glass|");
  EXPECT_EQ(ab, BackdropSnapshotCache::keyFor({100.2, 50}, {a, b}, "glass", 1));  // stable
  EXPECT_NE(ab, BackdropSnapshotCache::keyFor({100.2, 50}, {b, a}, "glass", 1));  // order counts
  EXPECT_NE(ab, BackdropSnapshotCache::keyFor({100.2, 50}, {a, b}, "blend", 1));

  const std::string scaled = BackdropSnapshotCache::keyFor({100, 50}, {a}, "adjust", 1.5);
  // A scale other than 1 is written with three decimals after the size.
  EXPECT_EQ(scaled.substr(0, scaled.find('|')), "100x50@1.500");
  const std::string bare = BackdropSnapshotCache::keyFor({100, 50}, {a}, "", 1);
  EXPECT_EQ(bare.substr(0, 7), "100x50|");
  EXPECT_EQ(bare.find('|', 7), std::string::npos);  // no purpose part

  // An equal but distinct object is another key: identity, not content.
  const auto aCopy = std::make_shared<const int>(1);
  // Both objects are alive here, so they cannot share an address.
  EXPECT_NE(BackdropSnapshotCache::keyFor({100, 50}, {a}, "glass", 1),
            BackdropSnapshotCache::keyFor({100, 50}, {aCopy}, "glass", 1));
}

TEST(BackdropSnapshotKey, AnObjectKeepsItsSerialForLifeAndANewOneAtItsAddressGetsAnother) {
  auto first = std::make_shared<const int>(7);
  const std::uint64_t serial = objectSerialOf(first);
  EXPECT_NE(serial, 0u);
  EXPECT_EQ(objectSerialOf(first), serial);
  // 0 is kept for null, which is why a real object's serial must differ from it.
  EXPECT_EQ(objectSerialOf(nullptr), 0u);
  std::set<std::uint64_t> seen{serial};
  // Objects made after the first is gone may reuse its address; none may reuse its number.
  first.reset();
  for (int i = 0; i < 200; ++i) {
    const auto next = std::make_shared<const int>(i);
    // Each object dies at the end of its round, which leaves its address free for the next one.
    // insert reports false for a number already seen.
    EXPECT_TRUE(seen.insert(objectSerialOf(next)).second);
  }
}

TEST(BackdropSnapshotScale, FollowsTheExportScaleWithinThePixelCap) {
  struct Case {
    double exportScale;
    toolkit::Size size;
    double scale;
  };
  // The cap is sqrt(32,000,000 / area) held within 1 to 4, and the export scale is held between
  // 0.5 and that cap. For 8000 x 8000 the root is about 0.71, raised to 1; for 1000 x 1000 it is
  // about 5.66, lowered to 4, so 3 passes unchanged.
  const Case cases[] = {
      {1, {4000, 4000}, 1},
      {3, {4000, 4000}, std::sqrt(2.0)},  // sqrt(32,000,000 / 16,000,000)
      {0.25, {4000, 4000}, 0.5},
      {3, {1000, 1000}, 3},
      {8, {100, 100}, 4},           // the cap is at most 4
      {3, {8000, 8000}, 1},         // the cap is at least 1
      {3, {0, 100}, 1},             // an empty world
  };
  for (const Case& c : cases) {
    // The export scale holds for one round only; the scope ends before the next case sets its own.
    const CanvasRenderContext::ExportScaleScope scope(c.exportScale);
    EXPECT_NEAR(BackdropSnapshotCache::resolveRasterScale(c.size), c.scale, 1e-9)
        << c.exportScale << " on " << c.size.width << " x " << c.size.height;
  }
}

TEST_F(BackdropSnapshotCacheTest, TheLeastRecentGoesOverTheBudgetAndTheTwoMostRecentAlwaysStay) {
  const int fits = 4096;  // 4096^2 * 4 = 64 MiB: three fill the 192 MiB budget exactly
  cache.put("a", imageOf(fits, fits, 1));
  cache.put("b", imageOf(fits, fits, 2));
  cache.put("c", imageOf(fits, fits, 3));
  EXPECT_EQ(cache.totalBytes(), 3LL * fits * fits * 4);  // exactly the budget: all stay
  ASSERT_TRUE(cache.get("a"));                          // a becomes the most recent
  // A fourth 64 MiB image makes 256 MiB, so one entry has to go to get back to 192 MiB.
  cache.put("d", imageOf(fits, fits, 4));
  // keys() lists the least recent first; the get above moved a behind c.
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"c", "a", "d"}));  // b was the least recent
  EXPECT_FALSE(cache.get("b"));

  // One entry larger than the whole budget stays while it is one of the two most recent.
  cache.clear();
  cache.put("huge", imageOf(7200, 7200));  // about 198 MiB
  EXPECT_EQ(cache.entryCount(), 1u);
  cache.put("small", imageOf(100, 100));
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"huge", "small"}));
  // With a third entry, huge is no longer among the two most recent, and the total is still over
  // the budget, so it goes.
  cache.put("third", imageOf(10, 10));
  EXPECT_EQ(cache.keys(), (std::vector<std::string>{"small", "third"}));
  EXPECT_EQ(cache.totalBytes(), 40000 + 400);
}

TEST_F(BackdropSnapshotCacheTest, ReplacingAKeyCountsOnlyTheNewImage) {
  cache.put("k", imageOf(10, 10));
  cache.put("k", imageOf(20, 20));
  EXPECT_EQ(cache.entryCount(), 1u);
  // 20 x 20 x 4 bytes; had the first image's 400 stayed in the count, this would be 2000.
  EXPECT_EQ(cache.totalBytes(), 1600);
  EXPECT_EQ(cache.get("k")->width(), 20);
}

TEST_F(BackdropSnapshotCacheTest, AnImageHandedOutStaysWholeWhenItsEntryIsEvicted) {
  cache.put("outer", imageOf(4096, 4096, 77));
  const toolkit::Image outer = *cache.get("outer");
  // Nested snapshots taken while the outer one is drawn push it out of the cache.
  cache.put("inner1", imageOf(5000, 5000, 1));
  // Each inner image takes 100,000,000 bytes, about 95 MiB. The first fits beside the 64 MiB outer
  // one, the second brings the total to about 255 MiB and evicts the oldest.
  cache.put("inner2", imageOf(5000, 5000, 2));
  EXPECT_FALSE(cache.get("outer"));
  // An assertion that stops the test, because the last index read below relies on this width.
  ASSERT_EQ(outer.width(), 4096);
  EXPECT_EQ(outer.premultipliedData()[0], 77);
  EXPECT_EQ(outer.premultipliedData()[std::size_t(4096) * 4096 * 4 - 1], 77);
}

TEST_F(BackdropSnapshotCacheTest, AFlattensKeptSnapshotsAndPassesAreNotedOnItsThreadAndForgottenTogether) {
  LayerEffectCache& passes = LayerEffectCache::instance();
  passes.clear();
  FlattenKeptEntries outer;
  FlattenKeptEntries inner;
  EXPECT_EQ(FlattenSnapshotKeeping::current(), nullptr);
  {
    FlattenSnapshotKeeping keeping(outer);
    EXPECT_EQ(FlattenSnapshotKeeping::current(), &keeping);
    {
      // A flatten inside another (a smart object's page) keeps its own list.
      FlattenSnapshotKeeping nested(inner);
      EXPECT_EQ(FlattenSnapshotKeeping::current(), &nested);
      nested.noteStored("inner-snapshot");
    }
    // The end of the nested scope brings back the keeping that was current before it.
    EXPECT_EQ(FlattenSnapshotKeeping::current(), &keeping);
    cache.put("snapshot", imageOf(4, 4));
    keeping.noteStored("snapshot");
    passes.put("pass", imageOf(4, 4), {});
    keeping.noteStoredEffectPass("pass");
  }
  EXPECT_EQ(FlattenSnapshotKeeping::current(), nullptr);
  EXPECT_EQ(inner.snapshots, std::vector<std::string>{"inner-snapshot"});
  // Stored after the keeping has ended and noted in no list, so these two must survive the
  // forgetting.
  cache.put("other", imageOf(4, 4));
  passes.put("other-pass", imageOf(4, 4), {});

  // Drops the listed entries from both caches, then empties the lists themselves.
  forgetKeptSnapshots(outer);
  EXPECT_TRUE(outer.snapshots.empty());
  EXPECT_TRUE(outer.effectPasses.empty());
  EXPECT_EQ(cache.keys(), std::vector<std::string>{"other"});
  EXPECT_EQ(passes.keys(), std::vector<std::string>{"other-pass"});
  EXPECT_EQ(passes.totalBytes(), 64);
  forgetKeptSnapshots(outer);  // nothing left to forget
  // The fixture clears only the snapshot cache.
  passes.clear();
}

TEST_F(BackdropSnapshotCacheTest, ClearEmptiesAndTellsAndAGeneratorRasterChangeClears) {
  int told = 0;
  const auto id = cache.addListener([&] { ++told; });
  cache.put("k", imageOf(10, 10));
  cache.clear();
  EXPECT_EQ(cache.entryCount(), 0u);
  EXPECT_EQ(cache.totalBytes(), 0);
  // Only the clear tells the listener; the put before it does not.
  EXPECT_EQ(told, 1);

  cache.put("k", imageOf(10, 10));
  GeneratorRasterCache& generators = GeneratorRasterCache::instance();
  generators.clear();
  generators.setBakerForTesting([](GeneratorRecipePtr, int w, int h) -> QCoro::Task<std::optional<toolkit::Image>> {
    co_return imageOf(w, h);
  });
  const auto recipe = std::make_shared<const testing::TestRecipe>("snap");
  toolkit::testing::await(generators.bakeNow("gen", recipe, 8, 8));
  EXPECT_EQ(cache.entryCount(), 0u);
  // Clearing the generators and baking add just one notice between them.
  EXPECT_EQ(told, 2);
  generators.setBakerForTesting({});
  generators.clear();
  // The listener holds a reference to the local told, and TearDown clears the cache after that
  // variable is gone.
  cache.removeListener(id);
}

}  // namespace
}  // namespace kestrune
