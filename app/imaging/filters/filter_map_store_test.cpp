/*
 * Exercises the filter map store through its process-wide instance: keys, held bytes, the order of
 * the decoded cache and decodes that overlap or fail. The plain tests decode small real PNGs,
 * while the overlap tests install a decoder whose results wait until the test releases them.
 * Images are told apart by width, and share counts show who still holds one. Bytes put by one test
 * stay for the later ones, so the PNGs use different tags or sizes to get keys of their own.
 */
#include "app/imaging/filters/filter_map_store.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "app/core/sha1.h"
#include "toolkit/async/completer.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A PNG whose size tells the maps apart; `tag` makes the bytes (and so the key) unique.
Bytes png(int width, int height, std::uint8_t tag) {
  toolkit::RgbaImage image(width, height);
  image.data()[0] = tag;
  image.data()[3] = 255;
  return toolkit::encodePng(image);
}

// Computes the digest without the store, so that put's answer is checked against a separate
// calculation.
std::string keyOf(const Bytes& b) { return Sha1::hexOf(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())); }

// The store outlives each test, so the cache is emptied on both sides. The decoder must be reset
// as well: the one from HeldDecodes points to a local of the test body and would dangle in the
// next test.
struct FilterMapStoreTest : ::testing::Test {
  FilterMapStore& store = FilterMapStore::instance();
  void SetUp() override { store.clearDecoded(); }
  void TearDown() override {
    store.setDecoderForTesting({});
    store.clearDecoded();
  }
  std::optional<toolkit::Image> image(const std::string& key) { return toolkit::testing::await(store.imageOf(key)); }
};

TEST(FilterMapKey, IsFortyLowerCaseHexDigits) {
  const std::string ok(40, 'a');
  EXPECT_TRUE(FilterMapStore::shaPattern(ok));
  EXPECT_TRUE(FilterMapStore::shaPattern("0123456789abcdef0123456789abcdef01234567"));
  // The text ending in a newline is 40 characters long, so it passes the length check and only the
  // character check turns it down.
  for (const std::string& bad : {std::string(39, 'a'), std::string(41, 'a'), std::string(40, 'A'),
                                std::string(39, 'a') + "g", std::string(39, 'a') + "\n", std::string()}) {
    EXPECT_FALSE(FilterMapStore::shaPattern(bad)) << bad;
    EXPECT_FALSE(FilterMapStore::assetPathFor(bad)) << bad;
  }
  EXPECT_EQ(FilterMapStore::assetPathFor(ok), "assets/filtermap_" + ok + ".png");
  EXPECT_FALSE(FilterMapStore::assetPathFor("../../etc/passwd"));
}

TEST_F(FilterMapStoreTest, PutKeysByTheDigestAndKeepsTheFirstCopy) {
  Bytes bytes = png(3, 2, 1);
  const std::string key = store.put(bytes);
  EXPECT_EQ(key, keyOf(bytes));
  const AssetBytes held = store.bytesOf(key);
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, bytes);
  bytes[0] ^= 0xff;  // the store holds its own copy
  EXPECT_NE(*store.bytesOf(key), bytes);
  bytes[0] ^= 0xff;
  EXPECT_EQ(store.put(bytes), key);
  // This compares pointers, not contents: the second put must leave the same buffer in place.
  EXPECT_EQ(store.bytesOf(key), held);  // the first copy stays
  EXPECT_FALSE(store.contains(std::string(40, '0')));
  EXPECT_FALSE(store.bytesOf(std::string(40, '0')));
}

TEST_F(FilterMapStoreTest, DecodesAndKeepsTheFourMostRecentlyUsed) {
  std::vector<std::string> keys;
  // Widths run from 1 to 5, so each PNG has its own key and the width shows which map was decoded.
  for (int i = 0; i < 5; ++i) keys.push_back(store.put(png(i + 1, 1, 10)));
  toolkit::Image first;
  for (int i = 0; i < 5; ++i) {
    const auto decoded = image(keys[i]);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), i + 1);
    // `decoded` goes away at the end of each pass, so `first` is the only reference held by the
    // test. Decoding the fifth map makes five entries, the front one is erased, and the share
    // count falls to 1.
    if (i == 0) first = *decoded;
  }
  // The first key's image left the cache: only the caller still holds it.
  EXPECT_EQ(store.decodedKeys(), (std::vector<std::string>{keys[1], keys[2], keys[3], keys[4]}));
  EXPECT_EQ(first.shareCount(), 1);
  // A hit moves the key to the most recent end and hands out the cached image.
  const auto again = image(keys[1]);
  ASSERT_TRUE(again);
  EXPECT_EQ(store.decodedKeys(), (std::vector<std::string>{keys[2], keys[3], keys[4], keys[1]}));
  // One reference is the cache's and one is the caller's. Clearing the cache below leaves 1.
  EXPECT_EQ(again->shareCount(), 2);
  store.clearDecoded();
  EXPECT_TRUE(store.decodedKeys().empty());
  EXPECT_EQ(again->shareCount(), 1);
  EXPECT_TRUE(store.contains(keys[1]));  // the bytes stay
}

TEST_F(FilterMapStoreTest, UnknownKeysAndUndecodableBytesGiveNothing) {
  // No bytes are held under this key, so imageOf returns before any decode.
  EXPECT_FALSE(image(std::string(40, 'e')));
  toolkit::testing::CapturedLog log;
  const std::string junk = store.put(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  EXPECT_FALSE(image(junk));
  EXPECT_TRUE(log.contains("FilterMapStore: map " + junk + " did not decode - "));
  EXPECT_TRUE(store.decodedKeys().empty());
}

// Decodes held until the test releases them, in the order they were asked for.
struct HeldDecodes {
  std::deque<toolkit::Completer<toolkit::Image>> pending;
  FilterMapStore::Decoder decoder() {
    return [this](std::vector<std::uint8_t>) -> QCoro::Task<toolkit::Image> {
      // Each call queues one completer before it suspends and does not touch `pending` after that,
      // so release can pop the front entry without disturbing a waiting decode.
      pending.emplace_back("held decode");
      QCoro::Task<toolkit::Image> future = pending.back().future();
      co_return co_await std::move(future);
    };
  }
  void release(int width) {
    // The released image has a width chosen by the test, not that of the PNG, which tells which
    // held decode a caller received. One row of `width` pixels needs width * 4 bytes.
    pending.front().complete(toolkit::Image::fromPremultiplied(width, 1, std::vector<std::uint8_t>(width * 4, 255)));
    pending.pop_front();
  }
};

// Starts imageOf and keeps its result when it ends.
struct Request {
  // The outer optional stays empty until imageOf has ended. The inner one is imageOf's own answer,
  // empty when there is no image.
  std::optional<std::optional<toolkit::Image>> result;
  // The coroutine writes to this object and keeps `store` by reference, so the Request must
  // outlive the task. The tests declare it first, so it is destroyed last.
  QCoro::Task<void> run(FilterMapStore& store, std::string key) { result = co_await store.imageOf(std::move(key)); }
};

TEST_F(FilterMapStoreTest, ADecodeThatAClearOvertookIsNotCached) {
  HeldDecodes held;
  store.setDecoderForTesting(held.decoder());
  const std::string key = store.put(png(2, 2, 20));
  Request request;
  QCoro::Task<void> running = request.run(store, key);
  // Waiting for the held decode ensures that imageOf has already noted its generation. A clear
  // made before that point would not overtake anything.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return held.pending.size() == 1; }));
  const std::int64_t before = store.generation();
  store.clearDecoded();
  EXPECT_EQ(store.generation(), before + 1);
  held.release(7);
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return request.result.has_value(); }));
  ASSERT_TRUE(*request.result);
  // The width is 7, not the PNG's 2, so the caller did get the overtaken decode's image even
  // though it was not cached.
  EXPECT_EQ((*request.result)->width(), 7);
  EXPECT_TRUE(store.decodedKeys().empty());
}

TEST_F(FilterMapStoreTest, OverlappingRequestsCacheOneImage) {
  HeldDecodes held;
  store.setDecoderForTesting(held.decoder());
  const std::string key = store.put(png(2, 2, 21));
  Request a, b;
  QCoro::Task<void> runA = a.run(store, key);
  QCoro::Task<void> runB = b.run(store, key);
  // Nothing is cached yet, so both requests miss and two decodes wait at once.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return held.pending.size() == 2; }));
  // Released one at a time, so that the first request has cached its image of width 5 before the
  // second decode ends with width 6.
  held.release(5);
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return a.result.has_value(); }));
  held.release(6);
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return b.result.has_value(); }));
  ASSERT_TRUE(*a.result && *b.result);
  EXPECT_EQ(store.decodedKeys(), std::vector<std::string>{key});
  // The first to finish is cached; the second caller keeps its own image.
  const auto cached = image(key);
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->sharesPixelsWith(**a.result));
  EXPECT_FALSE((*b.result)->sharesPixelsWith(*cached));
}

TEST_F(FilterMapStoreTest, AFailingDecoderIsLoggedAndCachesNothing) {
  // The throw happens inside a coroutine, so imageOf meets it while awaiting the decode, and its
  // text ends up in the log line.
  store.setDecoderForTesting([](std::vector<std::uint8_t>) -> QCoro::Task<toolkit::Image> {
    throw std::runtime_error("truncated stream");
    co_return toolkit::Image();
  });
  toolkit::testing::CapturedLog log;
  const std::string key = store.put(png(2, 2, 22));
  EXPECT_FALSE(image(key));
  EXPECT_TRUE(log.contains("FilterMapStore: map " + key + " did not decode - truncated stream"));
  EXPECT_TRUE(store.decodedKeys().empty());
}

}  // namespace
}  // namespace kestrune
