/*
 * Checks the tile maths against worked pixels, and the cache against a source that counts its
 * loads. The source can hold loads at gates or fail chosen keys, so a test can stop a build
 * halfway or make it fail and then look at the cache's state. Builds end asynchronously, which is
 * why the tests wait with await or pumpUntil before they check the result.
 */
#include "app/services/patterns/seamless_tile.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "toolkit/async/completer.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// A w x h image whose pixel (x, y) is (x, y, x + 10 y, 200 + x), straight.
std::vector<std::uint8_t> ramp(int w, int h) {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The four channels differ so that a swapped channel or axis shows up. Values must fit a
      // byte: the largest image here, 16 x 8, reaches 15 + 70 = 85 in blue and 215 in alpha.
      px.insert(px.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x + 10 * y), std::uint8_t(200 + x)});
    }
  }
  return px;
}

// Points at the first channel of a pixel: in an image 4 wide, (1, 2) starts at byte (2 * 4 + 1) *
// 4 = 36.
const std::uint8_t* at(const std::vector<std::uint8_t>& px, int w, int x, int y) { return &px[(y * w + x) * 4]; }

// With a side of 4 the band is one pixel wide, so k is 0 on the whole border and 1 on the four
// inner pixels, and no mixed values arise.
TEST(MakeSeamlessRgba, FourByFourTakesThePartnerAtTheCornerAndKeepsTheInside) {
  const std::vector<std::uint8_t> src = ramp(4, 4);
  const std::vector<std::uint8_t> out = makeSeamlessRgba(src, 4, 4);
  ASSERT_EQ(out.size(), src.size());
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(at(out, 4, 0, 0)[c], at(src, 4, 2, 2)[c]) << c;  // k = 0: the partner half a tile away
    EXPECT_EQ(at(out, 4, 1, 1)[c], at(src, 4, 1, 1)[c]) << c;  // k = 1: itself
    // The partner wraps round: (3 + 2) % 4 = 1 and (0 + 2) % 4 = 2.
    EXPECT_EQ(at(out, 4, 3, 0)[c], at(src, 4, 1, 2)[c]) << c;
  }
}

TEST(MakeSeamlessRgba, BandsWeightsAndRoundingOnALargerImage) {
  // 16 x 8: bands bx = 4, by = 2. Pixel (1, 3): tx = 1/4, ty = min(3, 4) / 2 -> 1.
  const int w = 16, h = 8;
  const std::vector<std::uint8_t> src = ramp(w, h);
  const std::vector<std::uint8_t> out = makeSeamlessRgba(src, w, h);
  // Works the formula out a second time from x and y. Adding 0.5 and taking the floor agrees with
  // std::round because the values are never negative.
  auto expected = [&](int x, int y, int c) {
    auto s = [](double t) { return t * t * (3 - 2 * t); };
    const double tx = std::clamp(std::min(x, w - 1 - x) / 4.0, 0.0, 1.0);
    const double ty = std::clamp(std::min(y, h - 1 - y) / 2.0, 0.0, 1.0);
    const double k = s(tx) * s(ty);
    const double v = at(src, w, x, y)[c] * k + at(src, w, (x + 8) % w, (y + 4) % h)[c] * (1 - k);
    return static_cast<int>(std::floor(v + 0.5));
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) ASSERT_EQ(at(out, w, x, y)[c], expected(x, y, c)) << x << "," << y << "," << c;
    }
  }
  // The centre keeps itself; the left edge column now continues the right one.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(at(out, w, 8, 4)[c], at(src, w, 8, 4)[c]);
  // (1, 3): k = s(1/4) = 0.15625 of red 1 and 0.84375 of red 9 -> 7.75 -> 8.
  EXPECT_EQ(at(out, w, 1, 3)[0], 8);
}

// One side of 1 is enough for the early return, whatever the other side is; the first two sizes
// try each direction.
TEST(MakeSeamlessRgba, ImagesBelowTwoPixelsComeBackUnchanged) {
  for (const auto& [w, h] : {std::pair{1, 5}, std::pair{6, 1}, std::pair{1, 1}}) {
    const std::vector<std::uint8_t> src = ramp(w, h);
    EXPECT_EQ(makeSeamlessRgba(src, w, h), src) << w << "x" << h;
  }
}

// A material texture source that counts its loads; a key in `failing` fails its load, and
// with `holdLoads` the loads wait until released.
class CountingSource : public SeamlessPatternSource {
 public:
  // Finds only images a test has put there; ensureImage does not add its result.
  std::optional<toolkit::Image> cachedImage(const std::string& key) override {
    const auto it = images.find(key);
    return it == images.end() ? std::nullopt : std::optional(it->second);
  }
  QCoro::Task<toolkit::Image> ensureImage(std::string key) override {
    // Counted before the gate and the failure, so held and failed loads count as well.
    ++loads[key];
    if (holdLoads) {
      toolkit::Completer<void> gate;
      gates.push_back(gate);
      auto waiting = gate.future();
      co_await std::move(waiting);
    }
    if (failing.count(key)) throw std::runtime_error("user pattern not registered");
    co_return toolkit::Image::fromStraight(4, 4, ramp(4, 4));
  }
  void release() {
    // The gates are taken out first, so a load that starts while one is being completed can add
    // its gate without disturbing the loop.
    auto g = std::move(gates);
    for (auto& gate : g) gate.complete();
  }

  std::map<std::string, toolkit::Image> images;
  std::map<std::string, int> loads;
  std::set<std::string> failing;
  bool holdLoads = false;
  std::vector<toolkit::Completer<void>> gates;
};

TEST(SeamlessPatternCache, BuildsOnceServesTheTileAndTellsListeners) {
  auto source = std::make_shared<CountingSource>();
  SeamlessPatternCache cache(source);
  int told = 0;
  auto listening = cache.addListener([&] { ++told; });
  // The first lookup has nothing to give but starts the build that the next line waits for.
  EXPECT_FALSE(cache.lookup("assets/a.png"));
  ASSERT_TRUE(pumpUntil([&] { return cache.isReady("assets/a.png"); }));
  EXPECT_EQ(told, 1);
  const std::optional<toolkit::Image> tile = cache.lookup("assets/a.png");
  ASSERT_TRUE(tile);
  const toolkit::Image source4 = toolkit::Image::fromStraight(4, 4, ramp(4, 4));
  // The expected tile passes through Image before and after the maths, as the cached one does, so
  // any rounding in those conversions is the same on both sides.
  EXPECT_EQ(tile->straightBytes(),
            toolkit::Image::fromStraight(4, 4, makeSeamlessRgba(source4.straightBytes(), 4, 4)).straightBytes());
  EXPECT_EQ(source->loads["assets/a.png"], 1);
  // ensure of a ready tile answers at once with it.
  const std::optional<toolkit::Image> again = await(cache.ensure("assets/a.png"));
  ASSERT_TRUE(again);
  // Shared pixels show that the stored tile itself came back, not an equal one built again.
  EXPECT_TRUE(again->sharesPixelsWith(*tile));
  EXPECT_EQ(source->loads["assets/a.png"], 1);
}

TEST(SeamlessPatternCache, TwoEnsuresDuringABuildShareIt) {
  auto source = std::make_shared<CountingSource>();
  source->holdLoads = true;
  SeamlessPatternCache cache(source);
  QCoro::Task<std::optional<toolkit::Image>> first = cache.ensure("cloud:e1");
  QCoro::Task<std::optional<toolkit::Image>> second = cache.ensure("cloud:e1");
  // A lookup during the build joins the same pending future as a third caller, and the load count
  // below still has to be 1.
  EXPECT_FALSE(cache.lookup("cloud:e1"));
  EXPECT_TRUE(cache.isBuilding("cloud:e1"));
  source->release();
  const auto a = await(std::move(first));
  const auto b = await(std::move(second));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->sharesPixelsWith(*b));
  EXPECT_EQ(source->loads["cloud:e1"], 1);
  EXPECT_FALSE(cache.isBuilding("cloud:e1"));
}

TEST(SeamlessPatternCache, AFailedBuildIsNotStoredAndIsTriedAgain) {
  auto source = std::make_shared<CountingSource>();
  const std::string key = "user:" + std::string(64, 'c');
  source->failing.insert(key);
  SeamlessPatternCache cache(source);
  // The first of three loads: this one fails to its caller, the lookup below starts the second and
  // drops its error, and the last ensure makes the third, which succeeds.
  EXPECT_THROW(await(cache.ensure(key)), std::runtime_error);
  EXPECT_FALSE(cache.isReady(key));
  EXPECT_FALSE(cache.isBuilding(key));
  EXPECT_FALSE(cache.lookup(key));  // swallowed, and a second load started
  // Waits for the build to end, not for the tile, as a failed load never makes the key ready.
  ASSERT_TRUE(pumpUntil([&] { return !cache.isBuilding(key); }));
  EXPECT_EQ(source->loads[key], 2);
  source->failing.clear();
  EXPECT_TRUE(await(cache.ensure(key)));
  EXPECT_EQ(source->loads[key], 3);
  EXPECT_TRUE(cache.isReady(key));
}

TEST(SeamlessPatternCache, KeepsTwelveTilesInRecencyOrder) {
  auto source = std::make_shared<CountingSource>();
  SeamlessPatternCache cache(source);
  auto name = [](int i) { return "assets/p" + std::to_string(i) + ".png"; };
  for (int i = 0; i < 2; ++i) await(cache.ensure(name(i)));
  // p0 used again after p1 was built: p1 is now the oldest.
  const std::optional<toolkit::Image> p0 = cache.lookup(name(0));
  ASSERT_TRUE(p0);
  // The order is now p1, p0. Eleven more tiles make thirteen, one over the limit, so p1 is evicted
  // and p0 becomes the oldest.
  for (int i = 2; i < 13; ++i) await(cache.ensure(name(i)));
  const std::vector<std::string> keys = cache.readyKeys();
  ASSERT_EQ(keys.size(), 12u);
  EXPECT_EQ(keys.front(), name(0));
  EXPECT_FALSE(cache.isReady(name(1)));
  EXPECT_EQ(keys.back(), name(12));
  // The evicted tile's image went with it; a held copy is the only one left.
  await(cache.ensure(name(13)));
  EXPECT_FALSE(cache.isReady(name(0)));
  // A count of 1 means that the cache no longer holds the pixels.
  EXPECT_EQ(p0->shareCount(), 1);
}

TEST(SeamlessPatternCache, LibraryTexturesPassThroughUnchanged) {
  auto source = std::make_shared<CountingSource>();
  SeamlessPatternCache cache(source);
  const std::string key = "library:/home/u/tex.png";
  EXPECT_FALSE(cache.isReady(key));
  EXPECT_FALSE(cache.lookup(key));  // asks the source to load it
  EXPECT_EQ(source->loads[key], 1);
  const toolkit::Image plain = toolkit::Image::fromStraight(4, 4, ramp(4, 4));
  // Stands in for the finished load, since this source does not cache what it loads.
  source->images[key] = plain;
  EXPECT_TRUE(cache.isReady(key));
  const std::optional<toolkit::Image> got = cache.lookup(key);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->sharesPixelsWith(plain));
  const std::optional<toolkit::Image> ensured = await(cache.ensure(key));
  ASSERT_TRUE(ensured);
  // Bytes are compared because ensure goes through ensureImage, which makes a new image here.
  EXPECT_EQ(ensured->straightBytes(), plain.straightBytes());  // not made seamless
  // Library textures take none of the twelve places.
  EXPECT_TRUE(cache.readyKeys().empty());
}

// The missing source reaches ensure's caller as an error, while lookup gives none for both kinds
// of key.
TEST(SeamlessPatternCache, WithoutASourceNothingBuilds) {
  SeamlessPatternCache cache;
  EXPECT_THROW(await(cache.ensure("assets/a.png")), std::runtime_error);
  EXPECT_FALSE(cache.lookup("assets/a.png"));
  EXPECT_FALSE(cache.lookup("library:x"));
}

}  // namespace
}  // namespace kestrune
