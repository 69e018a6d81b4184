/*
 * Checks that fillRowBands covers each row exactly once for several thread counts, that a failing
 * band does not stop the others, and that the number helpers saturate or throw. The counters
 * touched inside bands are atomic because bands may run at the same time.
 */
#include "app/generators/pixel/pixel_bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "app/generators/pixel/generator_test_support.h"

namespace kestrune {
namespace {

TEST(PixelBands, EveryRowIsFilledOnceOnAnyNumberOfThreads) {
  for (const int threads : {1, 2, 8}) {
    gentest::BandThreads scope(threads);
    // These sizes give 1 band, 19 bands of up to 2 rows, and 8 bands of up to 128 rows, so both
    // fewer and more bands than threads occur.
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{4096, 37}, std::pair{64, 1000}}) {
      std::vector<std::atomic<int>> visits(static_cast<std::size_t>(h));
      fillRowBands(h, w, [&](int top, int bottom) {
        ASSERT_LT(top, bottom);
        for (int y = top; y < bottom; ++y) visits[static_cast<std::size_t>(y)].fetch_add(1);
      });
      for (int y = 0; y < h; ++y) ASSERT_EQ(visits[static_cast<std::size_t>(y)].load(), 1) << threads << " " << y;
    }
  }
  // With no rows the callback must not be called, not even with an empty band.
  fillRowBands(0, 10, [](int, int) { FAIL() << "no rows"; });
}

TEST(PixelBands, AFailingBandIsThrownOnTheCallerOnceAllBandsEnded) {
  gentest::BandThreads scope(8);
  std::atomic<int> rows{0};
  EXPECT_THROW(fillRowBands(200, 4096,
                            [&](int top, int bottom) {
                              // Counted before the throw, so the failing band is part of the 200.
                              // At width 4096 bands have 2 rows, which makes 100 the top of one of
                              // them.
                              rows += bottom - top;
                              if (top == 100) throw std::runtime_error("band");
                            }),
               std::runtime_error);
  EXPECT_EQ(rows.load(), 200) << "the other bands still ran";
}

TEST(PixelBands, IndicesAreSaturatedAndNumbersThatAreNotFiniteFail) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(floorIndex(-0.5, "x"), -1);
  EXPECT_EQ(ceilIndex(-0.5, "x"), 0);
  // Halves round away from zero, so -2.5 gives -3 and not -2.
  EXPECT_EQ(roundIndex(-2.5, "x"), -3);
  EXPECT_EQ(floorIndex(1e300, "x"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(floorIndex(-1e300, "x"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(channelByte(254.5, "x"), 255);
  EXPECT_EQ(channelByte(-3, "x"), 0);
  EXPECT_EQ(channelByte(1e30, "x"), 255);
  for (const double bad : {std::nan(""), inf, -inf}) {
    EXPECT_THROW(floorIndex(bad, "x"), std::domain_error);
    EXPECT_THROW(ceilIndex(bad, "x"), std::domain_error);
    EXPECT_THROW(roundIndex(bad, "x"), std::domain_error);
    EXPECT_THROW(channelByte(bad, "x"), std::domain_error);
    EXPECT_THROW(finiteOrFail(bad, "x"), std::domain_error);
  }
}

}  // namespace
}  // namespace kestrune
