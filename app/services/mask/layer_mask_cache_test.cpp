/*
 * Checks the mask encoding steps directly, then the cache itself with faked work and a clock that
 * tests move by hand. The fixture hands the cache executors that park each refinement and decode
 * in a list, so a test decides when and in what order results land. Finishing an entry completes
 * its future and flushes posted events, after which the cache's state can be read. Decodes are
 * numbered in the order the cache asks for them, across all layers, and the tests rely on those
 * numbers to tell which computation started.
 */
#include "app/services/mask/layer_mask_cache.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/services/effects/layer_effect_cache.h"
#include "app/services/mask/mask_refinement.h"
#include "toolkit/async/completer.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

// Flushes the event queue without entering an event loop, so continuations posted by a completion
// have run before the next expectation reads the cache.
void deliverPosted() {
  for (int i = 0; i < 12; ++i) QCoreApplication::sendPostedEvents();
}

// The plane's length is not compared with width x height here, which lets the refusal tests build
// mismatched masks. Each call makes a new shared plane, so equal pointers in a test mean that no
// copy was made.
LayerMask maskOf(int width, int height, Bytes plane, double density = 1, bool inverted = false, double feather = 0,
                 int contractExpand = 0, double smooth = 0) {
  LayerMask m;
  m.pixels = std::make_shared<const Bytes>(std::move(plane));
  m.width = width;
  m.height = height;
  m.density = density;
  m.isInverted = inverted;
  m.feather = feather;
  m.contractExpand = contractExpand;
  m.smooth = smooth;
  return m;
}

// A 4 x 2 plane with a ramp of values.
LayerMask small(double density = 1, bool inverted = false, double feather = 0) {
  // Eight distinct values show a misplaced byte. As an image it takes 4 * 2 * 4 = 32 bytes, the
  // unit of the small budgets below. Two calls give equal bytes in different planes, yet tests
  // expect equal keys from them: a key does not depend on the plane's address.
  return maskOf(4, 2, {0, 40, 80, 120, 160, 200, 240, 255}, density, inverted, feather);
}

// Refinements and image making wait until the test lets them finish.
struct FakeWork {
  // The spec is kept so that finishRefine can compute the real result from it later.
  struct Refine {
    EffectiveMaskSpec spec;
    toolkit::Completer<EncodedMask> done;
  };
  struct Decode {
    Bytes rgba;
    int width, height;
    toolkit::Completer<toolkit::Image> done;
  };
  std::vector<Refine> refines;
  std::vector<Decode> decodes;

  // The lambdas hold a pointer to this object, so it must stay in place and outlive every cache
  // built with them.
  LayerMaskCache::Executors executors() {
    LayerMaskCache::Executors e;
    e.refine = [this](EffectiveMaskSpec spec) {
      refines.push_back({std::move(spec), toolkit::Completer<EncodedMask>("fake refine")});
      return refines.back().done.future();
    };
    e.decode = [this](Bytes rgba, int width, int height) {
      decodes.push_back({std::move(rgba), width, height, toolkit::Completer<toolkit::Image>("fake decode")});
      return decodes.back().done.future();
    };
    return e;
  }
  // Takes the index in starting order; at() throws when that decode was never asked for, so a
  // wrong assumption fails the test instead of reading past the list.
  void finishDecode(std::size_t i) {
    decodes.at(i).done.complete(toolkit::Image::fromStraight(decodes[i].width, decodes[i].height, decodes[i].rgba));
    deliverPosted();
  }
  // The error reaches the cache as an exception out of its co_await, the way a real decoder's
  // failure would.
  void failDecode(std::size_t i) {
    decodes.at(i).done.completeError(std::make_exception_ptr(std::runtime_error("bad bytes")));
    deliverPosted();
  }
  // Runs the real encoder on the parked spec, so what lands is what a worker would have produced.
  void finishRefine(std::size_t i) {
    refines.at(i).done.complete(encodeMaskForCache(refines[i].spec));
    deliverPosted();
  }
};

// The alpha bytes of a mask image.
Bytes alphaOf(const toolkit::Image& image) {
  // Premultiplying changes the colour bytes but not alpha, so every fourth byte from index 3 is
  // still the mask value.
  const Bytes rgba = image.premultipliedBytes();
  Bytes alpha;
  for (std::size_t i = 3; i < rgba.size(); i += 4) alpha.push_back(rgba[i]);
  return alpha;
}

// A QCoro task runs at once up to its first real suspension, so a cache hit fills out before this
// returns. It writes through both pointers when it resumes, so the caller's locals must still be
// alive then.
QCoro::Task<void> collect(QCoro::Task<toolkit::Image> task, std::optional<toolkit::Image>* out, std::string* error) {
  try {
    *out = co_await std::move(task);
  } catch (const std::exception& e) {
    *error = e.what();
  }
}

// Member order matters: the cache's executors and clock reach into work and now, so those are
// built before it and destroyed after it. Time stands still unless a test adds to now, so calls
// without such a step share one instant.
class LayerMaskCacheTest : public ::testing::Test {
 protected:
  FakeWork work;
  std::chrono::microseconds now{10'000'000};
  std::unique_ptr<LayerMaskCache> cache = make(LayerMaskCache::kMaxBytes);
  int notified = 0;

  // The byte budget is the only thing that varies. A test that assigns the result to cache
  // replaces the default one, while work and notified carry on.
  std::unique_ptr<LayerMaskCache> make(std::int64_t maxBytes) {
    auto c = std::make_unique<LayerMaskCache>(work.executors(), [this] { return now; }, maxBytes);
    c->addListener([this] { ++notified; });
    return c;
  }
  // Asks and lets the computation it starts land.
  toolkit::Image landed(const std::string& layer, const LayerMask& mask) {
    // Expects no computation running for the layer: a queued want would add no decode, and the
    // second ask could then return a fallback. That second ask is an exact hit, so the image
    // counts as used at the current time.
    const std::size_t before = work.decodes.size();
    cache->getEffectiveAlpha(layer, mask);
    if (work.decodes.size() > before) work.finishDecode(work.decodes.size() - 1);
    const auto image = cache->getEffectiveAlpha(layer, mask);
    EXPECT_TRUE(image);
    return image.value_or(toolkit::Image());
  }
};

// ---- the encode steps ----------------------------------------------------------------------------

TEST(EffectiveMaskSpec, HoldsTheSettingsToTheirRanges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int contractExpand;
    double feather, smooth, density;
    int wantCe;
    double wantFeather, wantSmooth, wantDensity;
    bool refines;
  };
  // Values beyond a range go to its nearest end, such as 900 to 500; NaN becomes 0 for feather and
  // smooth but 1 for density. The refines column follows the held values: smooth -1 becomes 0 and
  // asks for nothing.
  const Case cases[] = {
      {0, 0, 0, 1, 0, 0, 0, 1, false},          {900, 0, 0, 1, 500, 0, 0, 1, true},
      {-900, 0, 0, 1, -500, 0, 0, 1, true},     {0, 2000, 0, 1, 0, 1000, 0, 1, true},
      {0, -3, 300, 2, 0, 0, 100, 1, true},      {0, 0, -1, -0.5, 0, 0, 0, 0, false},
      {0, nan, nan, nan, 0, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    // Inversion is on in every row, including those that expect no refinement, so inverting alone
    // must not ask for one.
    const auto spec = EffectiveMaskSpec::of(maskOf(2, 1, {1, 2}, c.density, true, c.feather, c.contractExpand, c.smooth));
    EXPECT_EQ(spec.contractExpand, c.wantCe);
    EXPECT_EQ(spec.feather, c.wantFeather);
    EXPECT_EQ(spec.smooth, c.wantSmooth);
    EXPECT_EQ(spec.density, c.wantDensity);
    EXPECT_EQ(spec.needsRefinement(), c.refines);
    EXPECT_TRUE(spec.inverted);
    EXPECT_EQ(spec.width, 2);
  }
}

TEST(EffectiveMaskSpec, RefusesAPlaneThatIsNotWidthTimesHeight) {
  // The length must match exactly: 8 bytes are too few for 3 x 3, and 5 are too many for 2 x 2.
  EXPECT_THROW(EffectiveMaskSpec::of(maskOf(3, 3, Bytes(8))), std::invalid_argument);
  EXPECT_THROW(EffectiveMaskSpec::of(maskOf(2, 2, Bytes(5))), std::invalid_argument);
  LayerMask none;
  none.width = 2;
  none.height = 2;
  EXPECT_THROW(EffectiveMaskSpec::of(none), std::invalid_argument);
  // With no width the mask needs 0 x 2 = 0 bytes, so a mask given no plane passes.
  none.width = 0;
  EXPECT_NO_THROW(EffectiveMaskSpec::of(none));
}

TEST(MaskEncoding, InversionAndDensityMapBytesThroughOneTable) {
  const MaskPlane plane = std::make_shared<const Bytes>(Bytes{0, 100, 255});
  EXPECT_EQ(invertAndDensity(plane, false, 1), plane);  // the very plane, no copy
  EXPECT_EQ(*invertAndDensity(plane, true, 1), (Bytes{255, 155, 0}));
  EXPECT_EQ(*invertAndDensity(plane, false, 0), (Bytes{255, 255, 255}));  // hides nothing
  EXPECT_EQ(*invertAndDensity(plane, true, 0), (Bytes{255, 255, 255}));
  // Density 0.5: k = 128; 255 - ((255 - s) * 128 + 127) / 255.
  EXPECT_EQ(*invertAndDensity(plane, false, 0.5), (Bytes{127, 177, 255}));
  // Inversion comes before density: 100 becomes 155, then 255 - (100 * 128 + 127) / 255 = 255 - 50
  // = 205. The other order would give a different byte.
  EXPECT_EQ(*invertAndDensity(plane, true, 0.5), (Bytes{255, 205, 127}));
  EXPECT_EQ(packMaskRgba({7, 200}), (Bytes{255, 255, 255, 7, 255, 255, 255, 200}));
}

TEST(MaskEncoding, OnlyAMaskThatAsksForItIsRefined) {
  const LayerMask plain = small();
  const auto spec = EffectiveMaskSpec::of(plain);
  // Planes are compared as pointers here, so equality means the same buffer and not merely equal
  // bytes.
  EXPECT_EQ(refineMaskPlane(spec), plain.pixels);  // packed straight from its own plane
  const EncodedMask encoded = encodeMaskForCache(spec);
  EXPECT_EQ(encoded.refined, plain.pixels);
  EXPECT_EQ(encoded.rgba, packMaskRgba(*plain.pixels));

  const LayerMask feathered = maskOf(8, 8, Bytes(64, 0), 0.5, true, 1, 2, 0);
  Bytes square(64, 0);
  // A 4 x 4 opaque square with a two-pixel margin on each side gives the refinement edges to move
  // and soften; a uniform plane would have none.
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) square[y * 8 + x] = 255;
  LayerMask m = feathered;
  m.pixels = std::make_shared<const Bytes>(square);
  const EncodedMask refined = encodeMaskForCache(EffectiveMaskSpec::of(m));
  // The expectation leaves out inversion and density, because the refined plane is kept from
  // before both. That is what lets the cache reuse it when only those two change.
  const Bytes expected = MaskRefineService::apply(square, 8, 8, 1, MaskRefineOptions{.contractExpand = 2});
  EXPECT_EQ(*refined.refined, expected);
  EXPECT_EQ(refined.rgba, packMaskRgba(*invertAndDensity(refined.refined, true, 0.5)));
}

// ---- the cache ------------------------------------------------------------------------------------

TEST_F(LayerMaskCacheTest, AMissStartsTheWorkAndTheLandedImageIsAHit) {
  const LayerMask mask = small();
  const std::string key = cache->keyFor("L", mask);
  EXPECT_EQ(key.rfind("L|", 0), 0u);
  EXPECT_FALSE(cache->getEffectiveAlpha("L", mask));  // never waits
  ASSERT_EQ(work.decodes.size(), 1u);
  EXPECT_TRUE(cache->isComputing(key));
  EXPECT_FALSE(cache->getEffectiveAlpha("L", mask));  // the same work is not started twice
  EXPECT_EQ(work.decodes.size(), 1u);
  EXPECT_EQ(work.decodes[0].rgba, packMaskRgba(*mask.pixels));

  // The effect cache is process-wide and other tests may have raised its tag, so the test compares
  // before with after rather than with a fixed value.
  const std::string before = LayerEffectCache::instance().generationTag("L");
  work.finishDecode(0);
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(cache->isComputing(key));
  EXPECT_NE(LayerEffectCache::instance().generationTag("L"), before);  // the layer's effect passes went
  const auto image = cache->getEffectiveAlpha("L", mask);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 4);
  EXPECT_EQ(alphaOf(*image), *mask.pixels);
  EXPECT_EQ(cache->totalBytes(), 4 * 2 * 4);
  EXPECT_EQ(work.decodes.size(), 1u);
}

TEST_F(LayerMaskCacheTest, WhileANewKeyComputesThePreviousImageIsShownThenEvicted) {
  const toolkit::Image first = landed("L", small(1));
  const std::string firstKey = cache->keyFor("L", small(1));
  // Without this step the first image would still count as recently used and would survive its
  // successor.
  now += 600ms;  // the exact hit is older than half a second
  const auto shown = cache->getEffectiveAlpha("L", small(0.5));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->sharesPixelsWith(first));  // the fallback
  // Decode 0 was the first image's, finished inside landed; number 1 is the density 0.5 image.
  work.finishDecode(1);
  EXPECT_EQ(cache->keys(), (Strings{cache->keyFor("L", small(0.5))}));
  EXPECT_NE(cache->keys()[0], firstKey);
}

TEST_F(LayerMaskCacheTest, AnImageHandedOutWithinHalfASecondSurvivesItsSuccessor) {
  landed("L", small(1));  // an exact hit just now
  now += 400ms;
  cache->getEffectiveAlpha("L", small(0.5));
  work.finishDecode(1);
  EXPECT_EQ(cache->keys().size(), 2u);
  // A fallback is not a use: after a fallback only, the old image goes.
  now += 600ms;
  cache->getEffectiveAlpha("L", small(0.25));  // the fallback is the 0.5 image now
  // The clock started at 10 s and now reads 11 s. The first image was last used at 10 s and the
  // 0.5 image landed at 10.4 s, so both are past the half second and both go.
  work.finishDecode(2);
  EXPECT_EQ(cache->keys(), (Strings{cache->keyFor("L", small(0.25))}));
}

TEST_F(LayerMaskCacheTest, OnlyTheNewestWantWaitsBehindTheRunningComputation) {
  cache->getEffectiveAlpha("L", small(0.9));  // A starts
  cache->getEffectiveAlpha("L", small(0.6));  // B waits
  cache->getEffectiveAlpha("L", small(0.3));  // C replaces B
  cache->getEffectiveAlpha("M", small(0.3));  // another layer has its own pump
  ASSERT_EQ(work.decodes.size(), 2u);
  // Decode 0 is A and decode 1 is layer M's, so the decode that appears next can only come from
  // L's queue.
  work.finishDecode(0);
  ASSERT_EQ(work.decodes.size(), 3u);  // C started when A ended
  EXPECT_EQ(work.decodes[2].rgba, packMaskRgba(*invertAndDensity(small().pixels, false, 0.3)));
  work.finishDecode(2);
  EXPECT_EQ(work.decodes.size(), 3u);  // B is never computed
  EXPECT_TRUE(cache->getEffectiveAlpha("L", small(0.3)));
}

TEST_F(LayerMaskCacheTest, AFailedComputationLeavesNothingAndTheNextWantGoesOn) {
  cache->getEffectiveAlpha("L", small(0.9));
  cache->getEffectiveAlpha("L", small(0.3));
  work.failDecode(0);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(cache->keys().size(), 0u);
  ASSERT_EQ(work.decodes.size(), 2u);  // the waiting want started
  // The 0.3 computation is running, so this want queues behind it and starts as decode 2 once
  // decode 1 lands.
  cache->getEffectiveAlpha("L", small(0.9));  // asked again: computed again
  work.finishDecode(1);
  ASSERT_EQ(work.decodes.size(), 3u);
  work.finishDecode(2);
  EXPECT_TRUE(cache->getEffectiveAlpha("L", small(0.9)));

  // A plane of the wrong length is refused where its spec is built, every time, without an entry.
  LayerMask broken = small();
  // 5 x 2 asks for 10 bytes and the plane holds 8. The paint gets no image rather than an
  // exception, and no decode starts.
  broken.width = 5;
  EXPECT_FALSE(cache->getEffectiveAlpha("B", broken));
  EXPECT_FALSE(cache->getEffectiveAlpha("B", broken));
  EXPECT_EQ(work.decodes.size(), 3u);
}

TEST_F(LayerMaskCacheTest, InversionAndDensityChangesReuseTheRefinedPlane) {
  landed("L", small(1, false, 2));
  EXPECT_EQ(cache->refinementCount(), 1);
  landed("L", small(0.4, false, 2));
  landed("L", small(0.4, true, 2));
  EXPECT_EQ(cache->refinementCount(), 1);
  const auto spec = EffectiveMaskSpec::of(small(0.4, true, 2));
  // The bytes built from the remembered plane must equal those of a full encoding from scratch.
  EXPECT_EQ(work.decodes.back().rgba, encodeMaskForCache(spec).rgba);
  landed("L", small(0.4, true, 3));  // another feather is another refinement
  EXPECT_EQ(cache->refinementCount(), 2);

  // Two memos at most: a third layer drops the layer refined longest ago.
  landed("M", small(1, false, 2));
  EXPECT_EQ(cache->refinedMemoLayers(), (Strings{"L", "M"}));
  landed("N", small(1, false, 2));
  EXPECT_EQ(cache->refinedMemoLayers(), (Strings{"M", "N"}));
  // A density not used with this feather before makes the image itself a miss, so the refined
  // plane is needed. The five runs are L with feather 2, L with feather 3, M, N, and L once more.
  landed("L", small(0.2, false, 3));
  EXPECT_EQ(cache->refinementCount(), 5);  // L's memo was gone
}

TEST_F(LayerMaskCacheTest, LargeMasksAreRefinedOnAWorker) {
  // Feather 1 is there to make refinement necessary; without it neither mask would reach the size
  // test.
  const LayerMask inline1 = maskOf(1000, 1000, Bytes(1'000'000, 255), 1, false, 1);
  cache->getEffectiveAlpha("A", inline1);
  EXPECT_TRUE(work.refines.empty());  // exactly 1,000,000 pixels: in the caller's turn
  EXPECT_EQ(cache->refinementCount(), 1);
  EXPECT_EQ(work.decodes.size(), 1u);

  const LayerMask large = maskOf(1000, 1001, Bytes(1'001'000, 255), 1, false, 1);
  cache->getEffectiveAlpha("B", large);
  ASSERT_EQ(work.refines.size(), 1u);
  EXPECT_EQ(work.decodes.size(), 1u);  // the image waits for the refinement
  // The same pointer: handing the spec to the worker shares the plane and copies no pixels.
  EXPECT_EQ(work.refines[0].spec.alpha, large.pixels);
  work.finishRefine(0);
  ASSERT_EQ(work.decodes.size(), 2u);
  // A plane refined on the worker is remembered just like one refined inline.
  EXPECT_EQ(cache->refinedMemoLayers(), (Strings{"A", "B"}));
}

TEST_F(LayerMaskCacheTest, RecentlyTouchedImagesMayKeepTheCacheAboveBudget) {
  cache = make(3 * 32);  // three 4 x 2 images
  // The clock does not move between these, so each of the four is still recent when the next one
  // lands, and the 96-byte budget gives way.
  for (const char* id : {"a", "b", "c", "d"}) landed(id, small());
  EXPECT_EQ(cache->keys().size(), 4u);  // all touched within half a second
  EXPECT_EQ(cache->totalBytes(), 4 * 32);
  now += 600ms;
  landed("e", small());
  // The fifth image makes 160 bytes; dropping a and b brings that down to 96, and eviction stops
  // there.
  EXPECT_EQ(cache->keys().size(), 3u);  // the next put evicts the oldest down to the budget
  EXPECT_EQ(cache->keys()[0], cache->keyFor("c", small()));
}

TEST_F(LayerMaskCacheTest, PinnedImagesAreNeverEvictedAndTheLastScopeEvicts) {
  cache = make(2 * 32);
  {
    LayerMaskCache::PinScope outer = cache->beginPinScope();
    LayerMaskCache::PinScope inner = cache->beginPinScope();
    landed("a", small());
    landed("b", small());
    // Takes a and b out of the recent-use window, so from here only their pins hold them.
    now += 1s;
    landed("c", small());
    landed("d", small());
    EXPECT_EQ(cache->keys().size(), 4u);  // pinned: none goes
    inner.end();
    inner.end();  // a second end does nothing
    EXPECT_EQ(cache->keys().size(), 4u);
    // Ages c and d too, so that the budget alone decides at the end of the scope: four images are
    // 128 bytes, and the two oldest go to reach 64.
    now += 1s;
  }  // the outer scope ends as it goes
  EXPECT_EQ(cache->keys().size(), 2u);
  EXPECT_EQ(cache->keys(), (Strings{cache->keyFor("c", small()), cache->keyFor("d", small())}));
}

TEST_F(LayerMaskCacheTest, AnImageHandedOutWhilePinnedSurvivesAnEvictingInsert) {
  cache = make(2 * 32);
  // Landed before the scope opens, so putting it did not pin it; only the hit inside the scope
  // can.
  landed("old", small());
  now += 1s;
  {
    LayerMaskCache::PinScope scope = cache->beginPinScope();
    std::optional<toolkit::Image> got;
    std::string error;
    auto fetching = collect(cache->decodeFor("old", small()), &got, &error);
    ASSERT_TRUE(got);  // a hit: now pinned
    // Takes away the protection of recent use, leaving the pin as the reason why the old image
    // stays.
    now += 1s;
    landed("a", small());
    landed("b", small());  // over budget: only recent or pinned images stand
    EXPECT_EQ(cache->keys(), (Strings{cache->keyFor("old", small()), cache->keyFor("a", small()),
                                      cache->keyFor("b", small())}));
    now += 1s;
  }
  EXPECT_EQ(cache->keys(), (Strings{cache->keyFor("a", small()), cache->keyFor("b", small())}));
}

TEST_F(LayerMaskCacheTest, AScopeOpenedByABodyThatThrowsEndsAsTheErrorLeaves) {
  cache = make(2 * 32);
  const auto render = [&] {
    LayerMaskCache::PinScope scope = cache->beginPinScope();
    landed("a", small());
    landed("b", small());
    // Makes a and b old while c will be recent, so the eviction at the end of the scope removes
    // exactly a.
    now += 1s;
    landed("c", small());
    EXPECT_EQ(cache->keys().size(), 3u);
    throw std::runtime_error("a layer failed to paint");
  };
  EXPECT_THROW(render(), std::runtime_error);
  // The pins went with the scope: the eviction ran, and what lands later is not pinned.
  EXPECT_EQ(cache->keys(), (Strings{cache->keyFor("b", small()), cache->keyFor("c", small())}));
  now += 1s;
  // Had b kept its pin it would survive here; it is the oldest of three images in a budget for
  // two, so it goes.
  landed("d", small());
  EXPECT_EQ(cache->keys(), (Strings{cache->keyFor("c", small()), cache->keyFor("d", small())}));
}

TEST_F(LayerMaskCacheTest, ResultsThatLandAfterAnInvalidationAreCachedButNotAdopted) {
  landed("L", small(1));
  cache->getEffectiveAlpha("L", small(0.5));  // decode 1, under the stamp of the old pixels
  // Read before the invalidation, because afterwards the layer gets a new stamp and the same
  // settings give another key.
  const std::string lateKey = cache->keyFor("L", small(0.5));
  notified = 0;
  cache->invalidateLayer("L");
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(cache->keys().empty());

  // The new pixels' image lands first (asked for beside the busy pump)...
  std::optional<toolkit::Image> fresh;
  std::string error;
  auto waiting = collect(cache->decodeFor("L", small(0.7)), &fresh, &error);
  ASSERT_EQ(work.decodes.size(), 3u);
  work.finishDecode(2);
  ASSERT_TRUE(fresh);
  // ...then the late one: kept under its key, evicting nothing and shown as nobody's fallback.
  work.finishDecode(1);
  EXPECT_EQ(cache->keys(), (Strings{cache->keyFor("L", small(0.7)), lateKey}));
  // Density 0.1 is not held, so this returns the layer's fallback: the fresh image, although the
  // late one landed after it.
  const auto shown = cache->getEffectiveAlpha("L", small(0.1));
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->sharesPixelsWith(*fresh));

  // Invalidating a layer without images tells nobody.
  notified = 0;
  cache->invalidateLayer("nothing");
  EXPECT_EQ(notified, 0);
}

TEST_F(LayerMaskCacheTest, KeepingTheStaleFallbackOnlyForgetsTheStamp) {
  const toolkit::Image old = landed("L", small());
  const std::string oldKey = cache->keyFor("L", small());
  cache->invalidateLayer("L", true);
  // The settings and bytes are the same as before, so the new stamp alone makes the key differ.
  EXPECT_NE(cache->keyFor("L", small()), oldKey);  // the pixels changed: new keys
  const auto shown = cache->getEffectiveAlpha("L", small());
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->sharesPixelsWith(old));
}

TEST_F(LayerMaskCacheTest, ClearDropsEverythingAndRunningWorkIsNeverAdopted) {
  landed("L", small(1));
  cache->getEffectiveAlpha("L", small(0.5));  // running
  // Queued behind the running one, so that clear has a want to drop.
  cache->getEffectiveAlpha("L", small(0.2));  // waiting
  notified = 0;
  cache->clear();
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(cache->keys().empty());
  EXPECT_EQ(cache->totalBytes(), 0);
  EXPECT_TRUE(cache->refinedMemoLayers().empty());
  work.finishDecode(1);
  EXPECT_EQ(work.decodes.size(), 2u);  // the forgotten pump starts nothing more
  EXPECT_EQ(cache->keys().size(), 1u);  // stored under its old key
  // The image that landed late sits under a key with the old stamp, so this is a miss. It starts
  // decode 2.
  EXPECT_FALSE(cache->getEffectiveAlpha("L", small(0.5)));  // no fallback until new work lands
  work.finishDecode(2);
  EXPECT_TRUE(cache->getEffectiveAlpha("L", small(0.5)));
}

TEST_F(LayerMaskCacheTest, InvalidatingOneLayerLeavesLayersWhoseIdsBeginLikeIt) {
  for (const char* id : {"a", "ab", "a|b"}) landed(id, small());
  // Keys start with the layer id and a bar, so those of layer "a|b" also start with "a|". Matching
  // that prefix alone would evict the wrong layer's images.
  cache->invalidateLayer("a");
  EXPECT_EQ(cache->keys(), (Strings{cache->keyFor("ab", small()), cache->keyFor("a|b", small())}));
  cache->invalidateLayer("a|b");
  EXPECT_EQ(cache->keys(), (Strings{cache->keyFor("ab", small())}));
}

TEST_F(LayerMaskCacheTest, DecodeForWaitsForTheImageBesideTheLayersQueue) {
  cache->getEffectiveAlpha("L", small(0.9));  // the pump is busy
  std::optional<toolkit::Image> got;
  std::string error;
  auto waiting = collect(cache->decodeFor("L", small(0.4)), &got, &error);
  ASSERT_EQ(work.decodes.size(), 2u);  // started at once, not behind the pump
  // Decode 0 is still running, so the awaited image does not depend on it.
  work.finishDecode(1);
  ASSERT_TRUE(got);
  EXPECT_EQ(alphaOf(*got), *invertAndDensity(small().pixels, false, 0.4));

  std::optional<toolkit::Image> hit;
  // No events are delivered between this call and the check, so a hit must complete without
  // suspending.
  auto again = collect(cache->decodeFor("L", small(0.4)), &hit, &error);
  ASSERT_TRUE(hit);  // a hit completes at once
  EXPECT_TRUE(hit->sharesPixelsWith(*got));
  EXPECT_EQ(work.decodes.size(), 2u);

  LayerMask broken = small();
  // 4 x 9 asks for 36 bytes and the plane holds 8. The failure comes out when the task is awaited,
  // where collect stores its message.
  broken.height = 9;
  std::optional<toolkit::Image> none;
  auto failing = collect(cache->decodeFor("L", broken), &none, &error);
  EXPECT_FALSE(none);
  EXPECT_NE(error.find("mask plane holds 8 bytes"), std::string::npos);
}

}  // namespace
}  // namespace kestrune
