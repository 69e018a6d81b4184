/*
 * Drives the process-wide raster cache through paints, bakes, failures and removals, with a baker
 * that holds each bake until the test completes it. imageFor answers at once with whatever raster
 * the layer shows and notes what is wanted; the bake starts when the event loop turns, so the
 * tests call settle() between asking and checking. finish() and fail() then decide how and in
 * which order bakes end. An image's width serves as its mark, telling which bake is on show, and
 * heard counts the notifications sent to listeners.
 */
#include "app/layers/generator/generator_raster_cache.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "app/layers/generator/generator_test_recipe_test.h"
#include "toolkit/async/completer.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using testing::TestRecipe;

// Bakes held until the test finishes them; each remembers what it was asked to bake.
struct HeldBake {
  std::string token;
  int width;
  int height;
  toolkit::Completer<std::optional<toolkit::Image>> done{"held generator bake"};
};

// Four bytes per pixel, so imageOf(7, 1) is made from 28 bytes. Colour equal to alpha (200 each)
// is valid premultiplied data.
toolkit::Image imageOf(int width, int height) {
  return toolkit::Image::fromPremultiplied(width, height, std::vector<std::uint8_t>(width * height * 4, 200));
}

// The cache outlives each test, so SetUp and TearDown both clear it; a raster left under "L" would
// otherwise be shown to the next test.
struct GeneratorRasterCacheTest : ::testing::Test {
  GeneratorRasterCache& cache = GeneratorRasterCache::instance();
  std::deque<std::shared_ptr<HeldBake>> bakes;  // every bake started, in order
  int heard = 0;
  std::size_t listener = 0;

  void SetUp() override {
    cache.clear();
    // The baker takes over from the family dispatcher and returns a future that stays open. Tests
    // address bakes by their start order through bakes[index].
    cache.setBakerForTesting([this](GeneratorRecipePtr recipe, int w, int h) {
      auto bake = std::make_shared<HeldBake>();
      // The cast holds because the tests that keep this baker ask for TestRecipe objects alone.
      bake->token = static_cast<const TestRecipe&>(*recipe).token;
      bake->width = w;
      bake->height = h;
      bakes.push_back(bake);
      return bake->done.future();
    });
    listener = cache.addListener([this] { ++heard; });
  }
  void TearDown() override {
    // Let every loop still waiting finish before the next test.
    for (auto& bake : bakes) bake->done.complete(std::nullopt);
    // The baker and the listener both capture this fixture, so running bakes must end before the
    // two are taken away and the fixture is destroyed.
    toolkit::testing::pumpUntil([&] { return cache.activeBakes() == 0; });
    cache.removeListener(listener);
    cache.setBakerForTesting({});
    cache.clear();
  }

  // The width need not match the size asked for: it marks the result, so that shownWidth can tell
  // one bake from another.
  void finish(std::size_t index, int width = 8) {
    bakes[index]->done.complete(imageOf(width, 1));
    settle();
  }
  void fail(std::size_t index, const char* error) {
    bakes[index]->done.completeError(std::make_exception_ptr(std::runtime_error(error)));
    settle();
  }
  void settle() { testing::settle(); }
  // Reading the width is a paint like any other: it goes through imageFor and can itself request a
  // bake or swap rasters. Use displayedKeyFor to look without asking.
  std::optional<int> shownWidth(const std::string& id, const GeneratorRecipePtr& r, int w = 10, int h = 10) {
    const auto image = cache.imageFor(id, r, w, h);
    if (!image) return std::nullopt;
    return image->width();
  }
};

TEST_F(GeneratorRasterCacheTest, TheFirstPaintDrawsNothingThenTheBakeLandsAndIsNotified) {
  const auto a = testing::recipe("a");
  EXPECT_FALSE(cache.imageFor("L", a, 10, 10));
  EXPECT_TRUE(bakes.empty());  // after the paint
  EXPECT_TRUE(cache.hasAnyRaster());  // a request
  settle();
  ASSERT_EQ(bakes.size(), 1u);
  // The bake is asked for 10 pixels but completed below with 7, so a shown width of 7 can come
  // from this result alone.
  EXPECT_EQ(bakes[0]->width, 10);
  EXPECT_FALSE(cache.imageFor("L", a, 10, 10));  // still baking: no second bake
  settle();
  EXPECT_EQ(bakes.size(), 1u);
  finish(0, 7);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(shownWidth("L", a), 7);
  // The key is the recipe's signature followed by the size in pixels.
  EXPECT_EQ(cache.displayedKeyFor("L"), "test|a|seed=0|10x10");
  settle();
  EXPECT_EQ(bakes.size(), 1u);
}

TEST_F(GeneratorRasterCacheTest, RequestsSupersededDuringABakeAreNeverBaked) {
  const auto a = testing::recipe("a"), b = testing::recipe("b"), c = testing::recipe("c");
  cache.imageFor("L", a, 10, 10);
  settle();
  cache.imageFor("L", b, 10, 10);
  // One wanted raster is kept per layer, so c replaces b before b's turn comes.
  cache.imageFor("L", c, 10, 10);
  finish(0, 1);  // a's result is thrown away; c bakes next
  EXPECT_EQ(heard, 0);
  EXPECT_FALSE(cache.displayedKeyFor("L"));
  ASSERT_EQ(bakes.size(), 2u);
  EXPECT_EQ(bakes[1]->token, "c");
  finish(1, 3);
  EXPECT_EQ(shownWidth("L", c), 3);
  EXPECT_EQ(bakes.size(), 2u);  // b never

  // A to B and back to A while A bakes: A is shown and B never baked.
  const auto d = testing::recipe("d");
  cache.imageFor("M", d, 10, 10);
  settle();
  cache.imageFor("M", b, 10, 10);
  // The layer wants d again by the time d's bake lands, so that result is kept. It is bakes[2],
  // since layer L used 0 and 1.
  cache.imageFor("M", d, 10, 10);
  finish(2, 4);
  EXPECT_EQ(shownWidth("M", d), 4);
  settle();
  EXPECT_EQ(bakes.size(), 3u);
}

TEST_F(GeneratorRasterCacheTest, ThePreviousRasterIsRecalledWithoutABake) {
  const auto a = testing::recipe("a"), b = testing::recipe("b");
  cache.imageFor("L", a, 10, 10);
  settle();
  finish(0, 1);
  cache.imageFor("L", b, 10, 10);
  settle();
  finish(1, 2);
  EXPECT_EQ(shownWidth("L", b), 2);
  // Two bakes have landed by now, so heard stands at 2 and must stay there through the recall.
  const int before = heard;
  EXPECT_EQ(shownWidth("L", a), 1);  // at once, from the previous raster
  EXPECT_EQ(heard, before);           // the painter that asked draws it; nobody is told
  EXPECT_EQ(shownWidth("L", b), 2);   // and back
  // A new size is another raster.
  EXPECT_EQ(shownWidth("L", b, 20, 10), 2);  // the older raster stays shown while it bakes
  // The size is part of the key: b at 20x10 matches neither b nor a at 10x10, the two rasters
  // held, so a third bake is needed.
  settle();
  ASSERT_EQ(bakes.size(), 3u);
  EXPECT_EQ(bakes[2]->width, 20);
}

TEST_F(GeneratorRasterCacheTest, TwoBakesRunAtOnceAndTheThirdWaitsItsTurn) {
  const auto a = testing::recipe("a");
  // The three layers want the same key, yet each gets a bake of its own: results are held per
  // layer and not shared by key.
  cache.imageFor("L1", a, 10, 10);
  cache.imageFor("L2", a, 10, 10);
  cache.imageFor("L3", a, 10, 10);
  settle();
  EXPECT_EQ(bakes.size(), 2u);
  EXPECT_EQ(cache.activeBakes(), 2);
  EXPECT_EQ(cache.waitingBakes(), 1u);
  // The second bake ends before the first, showing that whichever slot comes free is handed to the
  // waiter.
  finish(1);
  ASSERT_EQ(bakes.size(), 3u);
  EXPECT_EQ(cache.activeBakes(), 2);  // the slot went to the waiter
  EXPECT_EQ(cache.waitingBakes(), 0u);
  finish(0);
  finish(2);
  EXPECT_EQ(cache.activeBakes(), 0);
  for (const char* id : {"L1", "L2", "L3"}) EXPECT_TRUE(cache.displayedKeyFor(id)) << id;
}

TEST_F(GeneratorRasterCacheTest, AFailedBakeIsLoggedKeepsTheOldRasterAndIsNotRetriedByPaints) {
  const auto a = testing::recipe("a"), b = testing::recipe("b");
  cache.imageFor("L", a, 10, 10);
  settle();
  finish(0, 5);
  toolkit::testing::CapturedLog log;
  // This paint requests b, which becomes bakes[1], while a's raster of width 5 stays on show.
  EXPECT_EQ(shownWidth("L", b), 5);
  settle();
  fail(1, "generator exploded");
  EXPECT_TRUE(log.contains("GeneratorRasterCache bake failed for L: generator exploded"));
  for (int paint = 0; paint < 5; ++paint) EXPECT_EQ(shownWidth("L", b), 5);
  settle();
  EXPECT_EQ(bakes.size(), 2u);  // not once per paint
  EXPECT_EQ(log.count("bake failed"), 1);
  // Another raster asked for, then the failed one again: tried anew.
  EXPECT_EQ(shownWidth("L", a), 5);
  // Asking for a, which is already shown, started no bake but lifted the block on b. This paint
  // therefore requests b again, as bakes[2].
  EXPECT_EQ(shownWidth("L", b), 5);
  settle();
  ASSERT_EQ(bakes.size(), 3u);
  EXPECT_EQ(bakes[2]->token, "b");
  finish(2, 6);
  EXPECT_EQ(shownWidth("L", b), 6);
}

TEST_F(GeneratorRasterCacheTest, ARecipeNoFamilyBakesIsLoggedOnceAndShowsNothing) {
  cache.setBakerForTesting({});  // the real dispatcher: no "testgen" family is registered here
  toolkit::testing::CapturedLog log;
  const auto a = testing::recipe("a");
  for (int paint = 0; paint < 3; ++paint) {
    EXPECT_FALSE(cache.imageFor("U", a, 10, 10));
    settle();
  }
  EXPECT_EQ(log.count("GeneratorRasterCache bake failed for U: no generator family bakes testgen recipes"), 1);
  // An absent family yields no raster rather than an exception, so bakeNow finishes normally here.
  // An error thrown by a baker does reach its caller, as the next test shows.
  toolkit::testing::await(cache.bakeNow("U", a, 10, 10));
  EXPECT_FALSE(cache.displayedKeyFor("U"));
}

TEST_F(GeneratorRasterCacheTest, BakeNowTriesAFailedRasterAgainAndPassesItsError) {
  const auto a = testing::recipe("a");
  cache.imageFor("L", a, 10, 10);
  settle();
  fail(0, "first failure");
  struct Outcome {
    bool done = false;
    std::string error;
  } outcome;
  // The task runs beside the test body instead of being awaited: the bake ends only when this body
  // calls fail() or finish(), so waiting here would block forever. The outcome is recorded for
  // later checks.
  auto run = [&]() -> QCoro::Task<void> {
    try {
      co_await cache.bakeNow("L", a, 10, 10);
    } catch (const std::exception& e) {
      outcome.error = e.what();
    }
    outcome.done = true;
  };
  QCoro::Task<void> first = run();
  settle();
  // A paint would have left the failed raster alone; bakeNow starts a second bake of the same key.
  ASSERT_EQ(bakes.size(), 2u);
  fail(1, "second failure");
  ASSERT_TRUE(outcome.done);
  EXPECT_EQ(outcome.error, "second failure");
  EXPECT_FALSE(cache.displayedKeyFor("L"));
  outcome = {};
  QCoro::Task<void> second = run();
  settle();
  ASSERT_EQ(bakes.size(), 3u);
  finish(2, 9);
  ASSERT_TRUE(outcome.done);
  EXPECT_TRUE(outcome.error.empty());
  // Neither failure was announced; the one notification belongs to the bake that landed.
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(shownWidth("L", a), 9);
}

TEST_F(GeneratorRasterCacheTest, BakeNowFinishesAtOnceForTheShownKeyAndSwapsInThePrevious) {
  const auto a = testing::recipe("a"), b = testing::recipe("b");
  toolkit::testing::await([&]() -> QCoro::Task<void> {
    // The task is dropped when this lambda returns, yet the bake still starts and lands below. The
    // work does not depend on the caller keeping the task.
    QCoro::Task<void> first = cache.bakeNow("L", a, 10, 10);
    co_return;
  }());
  settle();
  ASSERT_EQ(bakes.size(), 1u);
  finish(0, 1);
  EXPECT_EQ(heard, 1);
  toolkit::testing::await(cache.bakeNow("L", a, 10, 10));  // shown: nothing baked, nobody told
  EXPECT_EQ(heard, 1);
  cache.imageFor("L", b, 10, 10);
  settle();
  finish(1, 2);
  EXPECT_EQ(heard, 2);
  // Unlike a recall through imageFor, this swap is announced: no painter is asking, so listeners
  // have to be told to draw again.
  toolkit::testing::await(cache.bakeNow("L", a, 10, 10));  // the previous raster: a swap
  EXPECT_EQ(heard, 3);
  EXPECT_EQ(bakes.size(), 2u);
  EXPECT_EQ(cache.displayedKeyFor("L"), GeneratorRasterCache::keyFor(*a, 10, 10));
}

TEST_F(GeneratorRasterCacheTest, RemoveAndClearDuringABakeLeaveNothingShown) {
  const auto a = testing::recipe("a");
  cache.imageFor("L", a, 10, 10);
  cache.imageFor("M", a, 10, 10);
  settle();
  // A minute is far longer than the test runs, so the mark can only be gone because remove()
  // dropped it.
  cache.markScrubbing("L", std::chrono::seconds(60));
  cache.remove("L");
  EXPECT_FALSE(cache.isScrubbing("L"));
  // This handle is kept to count owners after the bake: a share count of 1 means that it alone
  // still holds the image.
  toolkit::Image late = imageOf(3, 1);
  bakes[0]->done.complete(late);
  settle();
  EXPECT_FALSE(cache.displayedKeyFor("L"));
  EXPECT_EQ(late.shareCount(), 1);  // the cache let go of the late result
  EXPECT_EQ(heard, 0);
  // M's bake is still running here. Clearing forgets the layer at once, while the slot is given
  // back only when the bake ends.
  cache.clear();
  EXPECT_FALSE(cache.hasAnyRaster());
  finish(1);
  EXPECT_FALSE(cache.displayedKeyFor("M"));
  EXPECT_EQ(cache.activeBakes(), 0);
}

TEST_F(GeneratorRasterCacheTest, TheKeyCarriesTheFontTermOfRecipesWithText) {
  const auto chart = std::make_shared<const TestRecipe>("chart", 0, GeneratorSizeRule{GeneratorSizeRule::Kind::chart},
                                                        std::string("Lora"));
  EXPECT_EQ(GeneratorRasterCache::keyFor(*chart, 30, 20), "test|chart|seed=0|30x20");  // no font hook yet
  bool loaded = false;
  // The hook reads loaded by reference at the moment a key is built, so changing the flag changes
  // the key without installing another hook.
  setGeneratorFontReadyHook([&](const std::string& family) { return family == "Lora" && loaded; });
  EXPECT_EQ(GeneratorRasterCache::keyFor(*chart, 30, 20), "test|chart|seed=0|font=0|30x20");
  // A recipe without a label font gets no font term, even with a hook installed.
  EXPECT_EQ(GeneratorRasterCache::keyFor(*testing::recipe("a"), 1, 2), "test|a|seed=0|1x2");
  cache.imageFor("C", chart, 30, 20);
  settle();
  finish(0);
  loaded = true;  // the installed font reached the text engine: the chart bakes again
  cache.imageFor("C", chart, 30, 20);
  settle();
  ASSERT_EQ(bakes.size(), 2u);
  setGeneratorFontReadyHook([](const std::string&) -> bool { throw std::runtime_error("registry not ready"); });
  // A hook that throws counts as a font that is not ready, so building the key does not fail.
  EXPECT_EQ(GeneratorRasterCache::keyFor(*chart, 30, 20), "test|chart|seed=0|font=0|30x20");
  setGeneratorFontReadyHook({});
}

}  // namespace
}  // namespace kestrune
