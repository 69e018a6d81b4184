#include "app/services/image/watermark_logo_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

std::vector<std::uint8_t> watermarkLogoCachePng(int width, int height) {
  toolkit::RgbaImage image(width, height);
  return toolkit::encodePng(image);
}

struct WatermarkLogoCacheTest : ::testing::Test {
  WatermarkLogoCache& cache = WatermarkLogoCache::instance();
  int heard = 0;
  std::size_t listener = 0;
  void SetUp() override {
    cache.clear();
    listener = cache.addListener([this] { ++heard; });
  }
  void TearDown() override {
    cache.removeListener(listener);
    cache.clear();
  }
};

TEST_F(WatermarkLogoCacheTest, TheLaterBytesWinOverAnEarlierDecode) {
  cache.putBytes("logo", watermarkLogoCachePng(4, 2));
  cache.putBytes("logo", watermarkLogoCachePng(6, 3));
  EXPECT_EQ(cache.bytesFor("logo")->size(), watermarkLogoCachePng(6, 3).size());
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return cache.imageFor("logo").has_value(); }));
  // Let any earlier decode finish too; the image stays the one of the second bytes.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(cache.imageFor("logo")->width(), 6);
  EXPECT_GE(heard, 3);  // two puts and the decode
}

TEST_F(WatermarkLogoCacheTest, EnsureDecodesStoredBytesAndAnswersNoneOtherwise) {
  EXPECT_FALSE(toolkit::testing::await(cache.ensure("none")));
  cache.putBytes("logo", watermarkLogoCachePng(5, 5));
  const auto image = toolkit::testing::await(cache.ensure("logo"));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->height(), 5);
  // Once decoded, the cached picture answers every later call and stays in the cache.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return cache.imageFor("logo").has_value(); }));
  for (int i = 0; i < 2; ++i) {
    const auto again = toolkit::testing::await(cache.ensure("logo"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->height(), 5);
    EXPECT_NE(again->premultipliedData(), nullptr);
  }
  EXPECT_NE(cache.imageFor("logo")->premultipliedData(), nullptr);
  cache.putBytes("junk", {1, 2, 3});
  EXPECT_FALSE(toolkit::testing::await(cache.ensure("junk")));
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_FALSE(cache.imageFor("junk"));
}

TEST_F(WatermarkLogoCacheTest, ClearDropsEverythingAndARunningDecodeLandsNowhere) {
  cache.putBytes("logo", watermarkLogoCachePng(4, 4));
  const std::weak_ptr<const std::vector<std::uint8_t>> decoded = cache.bytesFor("logo");
  const int before = heard;
  cache.clear();
  EXPECT_FALSE(decoded.expired());  // the decode still waits for its turn, holding its bytes
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_FALSE(cache.bytesFor("logo"));
  EXPECT_FALSE(cache.imageFor("logo"));
  EXPECT_EQ(heard, before);  // clear tells nobody
  EXPECT_TRUE(decoded.expired());  // the decode ended and its frame went with its bytes
}

}  // namespace
}  // namespace kestrune
