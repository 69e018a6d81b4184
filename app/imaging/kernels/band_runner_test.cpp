/*
 * Drives the band planner, the slice helpers and both band runners with small images whose results
 * can be worked out by hand. The runner tests pin the processor count first, because the number of
 * bands and the waves they fall into follow from it. Their band functions then record what they
 * were given under a mutex or in atomics, since bands of one wave run at the same time on
 * background workers. After the awaited run ends, the test thread compares the output, the
 * recorded slices and the moments at which the probe was asked.
 */
#include "app/imaging/kernels/band_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// Byte i of row y is (y * 7 + i) mod 256: every row is recognisable.
Bytes rows(int width, int height) {
  // The cast comes first so that the whole product is computed in size_t rather than int.
  Bytes b(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < width * 4; ++i) b[static_cast<std::size_t>(y) * width * 4 + i] = static_cast<std::uint8_t>(y * 7 + i);
  }
  return b;
}

// The processor override is shared by the whole process, so clearing it after each test, even one
// that stopped at a failed ASSERT, keeps it from changing the band plan of later tests.
struct BandRunnerTest : ::testing::Test {
  void TearDown() override { setBandRunnerProcessorsForTesting(0); }
};

// With 8 processors there are 7 workers and at most 14 bands, so 1000 rows give ceil(1000 / 14) =
// 72 rows a band and a shorter last band from row 936. The minimum limits the number of bands, not
// their size: 100 rows with a minimum of 40 make ceil(100 / 40) = 3 bands of 34 rows, fewer than
// the minimum. A minimum of 0 works like 1, and a height of 0 gives no starts at all.
TEST(BandPlanTest, BandArithmetic) {
  struct Case {
    int height, minBandRows, processors;
    int workers, rowsPerBand;
    std::vector<int> starts;
  };
  const Case cases[] = {
      {1000, 32, 8, 7, 72, {0, 72, 144, 216, 288, 360, 432, 504, 576, 648, 720, 792, 864, 936}},
      {9, 1, 4, 3, 2, {0, 2, 4, 6, 8}},
      {100, 1, 1, 1, 50, {0, 50}},
      {10, 32, 8, 7, 10, {0}},
      {10, 0, 8, 7, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {100, 40, 8, 7, 34, {0, 34, 68}},
      {0, 32, 8, 7, 0, {}},
  };
  for (const Case& c : cases) {
    const BandPlan plan = planBands(c.height, c.minBandRows, c.processors);
    EXPECT_EQ(plan.workers, c.workers) << c.height;
    EXPECT_EQ(plan.rowsPerBand, c.rowsPerBand) << c.height;
    EXPECT_EQ(plan.starts, c.starts) << c.height;
  }
  EXPECT_EQ(planBands(50, 32, 0).workers, 1);  // never no worker
}

TEST(BandSliceTest, RowStartClampsToTheImageAndUnpremultiplyRounds) {
  BandSlice first{Bytes(5 * 4 * 6), 0, 5, 40, 0, 4};  // rows 0..5 of a 40-row image, halo 2
  EXPECT_EQ(first.rowStart(-3), 0);
  EXPECT_EQ(first.rowStart(2), 10);
  // The last band of the image: the halo below it is cut off at row 40, so the slice holds rows 34
  // to 39. Row 42 clamps to 39, five rows into the slice, which is pixel index 25.
  BandSlice last{Bytes(5 * 4 * 6), 34, 5, 40, 36, 40};
  EXPECT_EQ(last.rowStart(42), (39 - 34) * 5);
  EXPECT_EQ(last.rowStart(36), 10);
  EXPECT_EQ(sliceRows(last).sliceTop, 34);
  EXPECT_EQ(sliceRows(last).sliceEnd, 40);
  struct Case {
    int c, a, out;
  };
  // For 100 over alpha 128 the sum is (25500 + 64) / 128 = 199 after integer division. 200 over
  // 100 would give 510 and is capped at 255, and 1 over 2 shows the rounding term: (255 + 1) / 2 =
  // 128.
  for (const Case& c : {Case{100, 128, 199}, Case{200, 100, 255}, Case{7, 0, 0}, Case{77, 255, 77}, Case{1, 2, 128},
                        Case{0, 9, 0}}) {
    EXPECT_EQ(unpremultiply(c.c, c.a), c.out) << c.c << "/" << c.a;
  }
  // One row of two pixels. The second has alpha 0 but colour 9, which must come out as 0 and not
  // be carried over.
  BandSlice px{Bytes{100, 50, 0, 128, 9, 9, 9, 0}, 3, 2, 10, 3, 4};
  const StraightRows straight = straightRows(px);
  EXPECT_EQ(straight.sliceTop, 3);
  EXPECT_EQ(straight.sliceEnd, 4);
  EXPECT_EQ(straight.straightBytes, (Bytes{199, 100, 0, 128, 0, 0, 0, 0}));
}

// Nine rows with a minimum of 1 and at most 6 bands give 2 rows a band, so there are five bands:
// three in the first wave and two in the second.
TEST_F(BandRunnerTest, BandsSeeTheirRowsAndHaloInWavesAfterAProbe) {
  setBandRunnerProcessorsForTesting(4);  // W = 3
  const int width = 3, height = 9, halo = 2;
  const Bytes input = rows(width, height);
  std::mutex m;
  std::vector<BandSlice> seen;
  std::atomic<int> running{0}, mostAtOnce{0}, finished{0};
  std::vector<int> finishedAtProbe;
  auto band = [&](const BandSlice& slice) {
    const int now = ++running;
    int expected = mostAtOnce.load();
    // Raises the recorded peak without a lock. A failed exchange reloads `expected`, so the loop
    // ends once this band has stored its count or another band has stored one at least as high.
    while (now > expected && !mostAtOnce.compare_exchange_weak(expected, now)) {
    }
    // Holds the band open long enough for others to overlap it; without the pause, too many bands
    // at once could go unnoticed in the peak.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
      std::lock_guard lock(m);
      seen.push_back(slice);
    }
    // Each output byte: the input byte plus one, from the band's own rows of the slice.
    Bytes out;
    for (std::int64_t y = slice.start; y < slice.end; ++y) {
      // rowStart counts pixels from the top of the slice, so it is multiplied by 4 for bytes. It
      // also skips the halo rows above the band, which must not reach the output.
      const std::int64_t at = slice.rowStart(y) * 4;
      for (int i = 0; i < width * 4; ++i) out.push_back(static_cast<std::uint8_t>(slice.bytes[at + i] + 1));
    }
    --running;
    // Counted as the band's last step, so a probe asked before the wave had settled would most
    // likely see fewer than 3.
    ++finished;
    return out;
  };
  auto probe = [&] {
    finishedAtProbe.push_back(finished.load());
    return false;
  };
  const auto out = await(runInBands(input, width, height, halo, band, probe, 1));
  ASSERT_TRUE(out);
  Bytes expected = input;
  // Unsigned bytes wrap from 255 to 0 here just as the cast in the band does.
  for (auto& b : expected) ++b;
  EXPECT_EQ(*out, expected);
  EXPECT_EQ(finishedAtProbe, (std::vector<int>{0, 3}));  // before each of the two waves, not after
  // An upper bound only, because the scheduler may overlap fewer bands than there are workers.
  EXPECT_LE(mostAtOnce.load(), 3);
  ASSERT_EQ(seen.size(), 5u);
  // Bands of a wave finish in no fixed order, so they are sorted before being compared by
  // position.
  std::sort(seen.begin(), seen.end(), [](const BandSlice& a, const BandSlice& b) { return a.start < b.start; });
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const BandSlice& s = seen[i];
    EXPECT_EQ(s.start, 2 * static_cast<int>(i));
    EXPECT_EQ(s.end, std::min<std::int64_t>(9, s.start + 2));
    EXPECT_EQ(s.sliceTop, std::max<std::int64_t>(0, s.start - halo));
    // A slice does not store its end, so it is worked out again here. The band of rows 4 and 5
    // must hold rows 2 to 7, while the last band, row 8 alone, holds rows 6 to 8.
    const std::int64_t sliceEnd = std::min<std::int64_t>(9, s.end + halo);
    EXPECT_EQ(s.bytes, Bytes(input.begin() + s.sliceTop * width * 4, input.begin() + sliceEnd * width * 4));
    EXPECT_EQ(s.width, width);
    EXPECT_EQ(s.height, height);
  }
}

TEST_F(BandRunnerTest, CancelledBeforeAWaveAnswersNothing) {
  setBandRunnerProcessorsForTesting(2);  // W = 1: one band a wave
  const Bytes input = rows(4, 100);
  std::atomic<int> bands{0};
  auto band = [&](const BandSlice& s) {
    ++bands;
    return Bytes(static_cast<std::size_t>((s.end - s.start) * s.width * 4));
  };
  // The probe is asked before the first wave too, so a run cancelled from the start calls no band.
  EXPECT_FALSE(await(runInBands(input, 4, 100, 0, band, [] { return true; }, 1)));
  EXPECT_EQ(bands.load(), 0);
  int probes = 0;
  // At most 2 bands for one worker gives two bands of 50 rows. The first probe lets one through
  // and the second stops the run, and the finished half is not handed out.
  EXPECT_FALSE(await(runInBands(input, 4, 100, 0, band, [&] { return ++probes == 2; }, 1)));
  EXPECT_EQ(bands.load(), 1);
  // A zero-sized image: an empty buffer, no probe, no band.
  probes = 0;
  // This probe would cancel as soon as it was asked, so getting a buffer back also shows that it
  // was not asked.
  const auto empty = await(runInBands({}, 0, 5, 0, band, [&] { return ++probes > 0; }));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(probes, 0);
  EXPECT_TRUE(await(runInBands(input, 4, 0, 0, band, [&] { return ++probes > 0; }))->empty());
  EXPECT_EQ(bands.load(), 1);
}

TEST_F(BandRunnerTest, AThrowingBandFailsTheRunOnceItsWaveSettles) {
  setBandRunnerProcessorsForTesting(4);  // W = 3: six bands of 17 rows, two waves
  const Bytes input = rows(2, 100);
  std::atomic<int> bands{0};
  auto band = [&](const BandSlice& s) {
    if (s.start == 0) throw std::runtime_error("band at the top failed");
    // The pause lets the top band throw while its two neighbours are still at work. A run that
    // reported the error without waiting for them would leave the count below 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ++bands;
    return Bytes(static_cast<std::size_t>((s.end - s.start) * s.width * 4));
  };
  try {
    await(runInBands(input, 2, 100, 1, band, [] { return false; }, 10));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "band at the top failed");
  }
  EXPECT_EQ(bands.load(), 2);  // the rest of the first wave finished; no later wave started
  // Three bytes can never be a whole number of RGBA rows, so the runner's size check has to reject
  // the answer.
  auto short_ = [](const BandSlice&) { return Bytes(3); };
  EXPECT_THROW(await(runInBands(input, 2, 100, 0, short_, [] { return false; })), std::length_error);
  // A buffer too short for the size it claims is refused before any band copies from it.
  EXPECT_THROW(await(runInBands(Bytes(10), 2, 100, 0, short_, [] { return false; })), std::invalid_argument);
}

// Halo 20 asks for at least 40 rows, so 100 rows make ceil(100 / 40) = 3 bands. Halo 0 falls back
// to the minimum of 32, which makes ceil(100 / 32) = 4.
TEST_F(BandRunnerTest, PixelateBandsAskForTwiceTheHaloRows) {
  setBandRunnerProcessorsForTesting(8);
  const Bytes bytes = rows(2, 100);
  const auto image = toolkit::Image::fromPremultiplied(2, 100, bytes);
  for (auto [halo, expectedBands] : {std::pair{20, 3}, std::pair{0, 4}}) {
    std::atomic<int> bands{0};
    auto copyBand = [&](const BandSlice& s) {
      ++bands;
      const std::int64_t at = s.rowStart(s.start) * 4;
      return Bytes(s.bytes.begin() + at, s.bytes.begin() + at + (s.end - s.start) * s.width * 4);
    };
    const auto out = await(runPixelateBands(image, halo, FilterRunContext{}, copyBand));
    EXPECT_EQ(bands.load(), expectedBands) << halo;
    // The band copies its rows unchanged, so the bytes are equal; the result must still have a
    // pixel store of its own.
    EXPECT_FALSE(out.sharesPixelsWith(image));
    EXPECT_EQ(out.premultipliedBytes(), bytes);
  }
  try {
    // A default image has no pixels to read, which must end in a refusal and not in an empty
    // result.
    await(runPixelateBands(toolkit::Image(), 0, FilterRunContext{}, [](const BandSlice&) { return Bytes(); }));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
  }
  EXPECT_THROW(await(runPixelateBands(image, 0, FilterRunContext{[] { return true; }},
                                      [](const BandSlice&) { return Bytes(); })),
               FilterCancelledSignal);
}

TEST_F(BandRunnerTest, WritingBandsReadTheInputInPlaceAndFillOnlyTheirRows) {
  setBandRunnerProcessorsForTesting(4);  // W = 3
  const int width = 3, halo = 2;
  for (const int height : {9, 1}) {  // five bands in two waves; a single band
    const Bytes input = rows(width, height);
    std::mutex m;
    std::vector<BandView> seen;
    std::vector<int> finishedAtProbe;
    std::atomic<int> finished{0};
    auto band = [&](const BandView& view, std::uint8_t* out) {
      {
        std::lock_guard lock(m);
        seen.push_back(view);
      }
      // The view starts at its top halo row, so the band's own rows lie further in. For the band
      // starting at row 4 with sliceTop 2 that is 2 x 3 x 4 = 24 bytes.
      const std::uint8_t* first = view.rows + (view.start - view.sliceTop) * width * 4;
      for (std::int64_t i = 0; i < (view.end - view.start) * width * 4; ++i) {
        // `out` already points at the band's first output row, so it is indexed from 0 and not
        // from the image row.
        out[i] = static_cast<std::uint8_t>(first[i] + 1);
      }
      ++finished;
    };
    auto probe = [&] {
      finishedAtProbe.push_back(finished.load());
      return false;
    };
    const auto out = await(writeInBands(input, width, height, halo, band, probe, 1));
    ASSERT_TRUE(out);
    Bytes expected = input;
    for (auto& b : expected) ++b;
    EXPECT_EQ(*out, expected) << height;
    std::sort(seen.begin(), seen.end(), [](const BandView& a, const BandView& b) { return a.start < b.start; });
    ASSERT_EQ(seen.size(), height == 9 ? 5u : 1u);
    EXPECT_EQ(finishedAtProbe, height == 9 ? (std::vector<int>{0, 3}) : (std::vector<int>{0}));
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const BandView& v = seen[i];
      EXPECT_EQ(v.start, 2 * static_cast<int>(i));
      EXPECT_EQ(v.end, std::min<std::int64_t>(height, v.start + 2));
      EXPECT_EQ(v.sliceTop, std::max<std::int64_t>(0, v.start - halo));
      EXPECT_EQ(v.sliceEnd, std::min<std::int64_t>(height, v.end + halo));
      // Comparing the pointers, not the bytes, is what tells a view of the input from an equal
      // copy.
      EXPECT_EQ(v.rows, input.data() + v.sliceTop * width * 4);  // the input itself, not a copy
      EXPECT_EQ(v.width, width);
      EXPECT_EQ(v.height, height);
    }
  }
}

TEST_F(BandRunnerTest, WritingBandsStopAndFailAsCopyingOnesDo) {
  setBandRunnerProcessorsForTesting(4);  // W = 3: six bands of 17 rows, two waves
  const Bytes input = rows(2, 100);
  std::atomic<int> bands{0};
  auto fill = [&](const BandView& v, std::uint8_t* out) {
    ++bands;
    // With 7 in all four channels the colour does not exceed alpha, so the pixels are also valid
    // as premultiplied ones when the band is used on an image below.
    std::fill(out, out + (v.end - v.start) * v.width * 4, std::uint8_t{7});
  };
  EXPECT_FALSE(await(writeInBands(input, 2, 100, 0, fill, [] { return true; }, 10)));
  EXPECT_EQ(bands.load(), 0);
  auto failing = [&](const BandView& v, std::uint8_t* out) {
    // Throws before `fill` counts the band, so only the two other bands of the first wave add to
    // the total.
    if (v.start == 0) throw std::runtime_error("band at the top failed");
    fill(v, out);
  };
  try {
    await(writeInBands(input, 2, 100, 1, failing, [] { return false; }, 10));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "band at the top failed");
  }
  EXPECT_EQ(bands.load(), 2);  // the rest of the first wave; no later wave started
  // The probe always says stop, yet a zero-sized image answers its empty buffer because the probe
  // is not asked.
  EXPECT_TRUE(await(writeInBands({}, 0, 5, 0, fill, [] { return true; }))->empty());
  EXPECT_THROW(await(writeInBands(Bytes(10), 2, 100, 0, fill, [] { return false; })), std::invalid_argument);

  // As an image: a new store holding what the bands wrote, the same refusal and cancellation.
  const auto image = toolkit::Image::fromPremultiplied(2, 100, input);
  const auto out = await(writePixelateBands(image, 3, FilterRunContext{}, fill));
  EXPECT_FALSE(out.sharesPixelsWith(image));
  EXPECT_EQ(out.premultipliedBytes(), Bytes(input.size(), 7));
  try {
    await(writePixelateBands(toolkit::Image(), 0, FilterRunContext{}, fill));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
  }
  EXPECT_THROW(await(writePixelateBands(image, 0, FilterRunContext{[] { return true; }}, fill)),
               FilterCancelledSignal);
}

}  // namespace
}  // namespace kestrune
