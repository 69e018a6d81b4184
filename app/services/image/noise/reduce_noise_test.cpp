#include "app/services/image/noise/reduce_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "toolkit/testing/pixel_oracle.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

Bytes reduceNoiseFlatImage(int w, int h, int r, int g, int b, int a) {
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = static_cast<std::uint8_t>(r);
    px[i + 1] = static_cast<std::uint8_t>(g);
    px[i + 2] = static_cast<std::uint8_t>(b);
    px[i + 3] = static_cast<std::uint8_t>(a);
  }
  return px;
}

// Random premultiplied pixels with a transparent block, an opaque block and noise.
Bytes randomImage(int w, int h, unsigned seed) { return toolkit::testing::randomPremultipliedImage(w, h, seed); }

// 8 x 8 blocks of flat colour a few levels apart (as a JPEG leaves them), a little noise, opaque
// but for a few partly transparent pixels.
Bytes blockyImage(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> level(60, 180), step(-14, 14), noise(-2, 2), chance(0, 99);
  std::vector<int> blocks(static_cast<std::size_t>((w / 8 + 2) * (h / 8 + 2)) * 3);
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = i < 3 ? level(rng) : blocks[i - 3] + step(rng) / 2;
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(y * w + x) * 4];
      const std::size_t b = static_cast<std::size_t>((y / 8 + 1) * (w / 8 + 2) + x / 8 + 1) * 3;
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::clamp(blocks[b + k] + noise(rng), 0, 255));
      p[3] = 255;
      if (chance(rng) < 2) {
        p[3] = 200;
        for (int k = 0; k < 3; ++k) p[k] = std::min(p[k], p[3]);
      }
    }
  }
  return px;
}

struct ReduceNoiseTest : ::testing::Test {
  void SetUp() override { setBandRunnerProcessorsForTesting(8); }  // W = 7
  void TearDown() override { setBandRunnerProcessorsForTesting(0); }
};

TEST(ReduceNoise, ThresholdAndRadius) {
  struct Case {
    double strength, preserve;
    int threshold;
  };
  for (const Case& c : {Case{6, 0.6, 46}, Case{10, 0, 120}, Case{10, 1, 48}, Case{0.04, 0, 0}, Case{0.05, 0, 1},
                        Case{0, 0, 0}, Case{30, 0, 255}, Case{2.5, 0.5, 21}}) {
    EXPECT_EQ(reduceNoiseThreshold(c.strength, c.preserve), c.threshold) << c.strength << " " << c.preserve;
  }
  EXPECT_EQ(reduceNoiseRadius(0), 1);
  EXPECT_EQ(reduceNoiseRadius(1.5), 2);  // 1.5 rounds away from zero
  EXPECT_EQ(reduceNoiseRadius(6), 3);
  EXPECT_EQ(reduceNoiseRadius(10), 4);
}

TEST(ReduceNoise, WhichStagesRunAtEachSettingAndScale) {
  const ReduceNoiseSettings defaults{6, 0.6, 0.45, 0.25, false, std::nullopt};
  {
    const ReduceNoisePlan p = planReduceNoise(defaults, 1);
    EXPECT_FALSE(p.deblock);
    EXPECT_TRUE(p.channelPasses.empty());
    EXPECT_EQ(p.luma, (ReduceNoisePass{1, 3, 46}));
    EXPECT_TRUE(p.finalPass);
    EXPECT_EQ(p.colorRadius, 3);  // round(2.7)
    EXPECT_EQ(p.sharpenRadius, 1);
    EXPECT_DOUBLE_EQ(p.sharpenAmount, 0.1);
    EXPECT_EQ(p.finalHalo, 10);
  }
  {
    const ReduceNoisePlan p = planReduceNoise(defaults, 0.5);
    EXPECT_EQ(p.luma, (ReduceNoisePass{1, 2, 46}));  // round(3 x 0.5)
    EXPECT_EQ(p.colorRadius, 1);                      // round(1.35)
    EXPECT_EQ(p.sharpenRadius, 1);
    EXPECT_DOUBLE_EQ(p.sharpenAmount, 0.05);
    EXPECT_EQ(p.finalHalo, 4);
  }
  {
    const ReduceNoisePlan p = planReduceNoise(defaults, 2);
    EXPECT_EQ(p.luma, (ReduceNoisePass{1, 6, 46}));
    EXPECT_EQ(p.colorRadius, 5);  // round(5.4)
    EXPECT_EQ(p.sharpenRadius, 2);
    EXPECT_DOUBLE_EQ(p.sharpenAmount, 0.1);  // the amount is not raised above scale 1
    EXPECT_EQ(p.finalHalo, 16);
  }
  // Nothing on: no stage at all.
  {
    const ReduceNoisePlan p = planReduceNoise(ReduceNoiseSettings{}, 1);
    EXPECT_FALSE(p.deblock || p.luma || p.finalPass || !p.channelPasses.empty());
  }
  // A strength whose threshold rounds to 0 skips the luma stage.
  EXPECT_FALSE(planReduceNoise(ReduceNoiseSettings{0.04, 0, 0, 0, false, std::nullopt}, 1).luma);
  // Sharpening alone: the final pass with no colour blur, its halo from the sharpen radius.
  {
    const ReduceNoisePlan p = planReduceNoise(ReduceNoiseSettings{0, 0, 0, 0.5, false, std::nullopt}, 1);
    EXPECT_TRUE(p.finalPass);
    EXPECT_EQ(p.colorRadius, 0);
    EXPECT_DOUBLE_EQ(p.sharpenAmount, 0.2);
    EXPECT_EQ(p.finalHalo, 4);
  }
  // Colour noise alone: no sharpening, the halo from the colour radius.
  {
    const ReduceNoisePlan p = planReduceNoise(ReduceNoiseSettings{0, 0, 0.2, 0, false, std::nullopt}, 1);
    EXPECT_EQ(p.colorRadius, 1);
    EXPECT_EQ(p.sharpenAmount, 0);
    EXPECT_EQ(p.finalHalo, 4);
  }
  // JPEG deblocking only at full resolution.
  ReduceNoiseSettings jpeg;
  jpeg.removeJpegArtifacts = true;
  EXPECT_TRUE(planReduceNoise(jpeg, 0.999).deblock);
  EXPECT_TRUE(planReduceNoise(jpeg, 3).deblock);
  EXPECT_FALSE(planReduceNoise(jpeg, 0.998).deblock);
  // Per channel: red, green, blue in order, skipping a strength of 0 or a threshold of 0; a
  // fourth entry is not read.
  {
    ReduceNoiseSettings s;
    s.perChannel = std::vector<ReduceNoiseChannel>{{5, 0}, {0, 0.5}, {0.04, 0}};
    const ReduceNoisePlan p = planReduceNoise(s, 1);
    ASSERT_EQ(p.channelPasses.size(), 1u);
    EXPECT_EQ(p.channelPasses[0], (ReduceNoisePass{1, 3, 60}));
    s.perChannel = std::vector<ReduceNoiseChannel>{{2, 1}, {3, 0}, {9, 0.5}, {9, 0}};
    const ReduceNoisePlan q = planReduceNoise(s, 0.5);
    ASSERT_EQ(q.channelPasses.size(), 3u);
    EXPECT_EQ(q.channelPasses[0], (ReduceNoisePass{1, 1, 10}));  // radius round(2 x 0.5), threshold round(9.6)
    EXPECT_EQ(q.channelPasses[1], (ReduceNoisePass{2, 1, 36}));  // round(round(2) x 0.5) = 1
    EXPECT_EQ(q.channelPasses[2], (ReduceNoisePass{4, 2, 76}));  // round(4 x 0.5), round(75.6)
  }
}

// Block edges by their definition, read from the image before any column edge moved: every
// column edge of the content's 8-pixel grid, then every row edge over the result.
Bytes deblockOracle(const Bytes& in, int w, int h, int ox, int oy) {
  auto spot = [](const Bytes& src, Bytes& dst, std::size_t p1, std::size_t p0, std::size_t q0, std::size_t q1) {
    for (std::size_t at : {p1, p0, q0, q1})
      if (src[at + 3] != 255) return;
    for (std::size_t ch = 0; ch < 3; ++ch) {
      const int a = src[p1 + ch], c = src[p0 + ch], d = src[q0 + ch], b = src[q1 + ch];
      if (c == d || std::abs(d - c) >= 24 || std::abs(a - c) >= 6 || std::abs(b - d) >= 6) continue;
      const double diff = d - c;
      const int e = static_cast<int>(std::round(3 * diff / 8)), g = static_cast<int>(std::round(diff / 8));
      dst[p0 + ch] = static_cast<std::uint8_t>(std::clamp(c + e, 0, 255));
      dst[q0 + ch] = static_cast<std::uint8_t>(std::clamp(d - e, 0, 255));
      if (p1 != p0) dst[p1 + ch] = static_cast<std::uint8_t>(std::clamp(a + g, 0, 255));
      if (q1 != q0) dst[q1 + ch] = static_cast<std::uint8_t>(std::clamp(b - g, 0, 255));
    }
  };
  auto at = [w](int x, int y) { return static_cast<std::size_t>(y * w + x) * 4; };
  Bytes columns = in;
  for (int i = 1; i < w; ++i) {
    if (((ox + i) % 8 + 8) % 8) continue;
    for (int y = 0; y < h; ++y) {
      spot(in, columns, at(std::max(i - 2, 0), y), at(i - 1, y), at(i, y), at(std::min(i + 1, w - 1), y));
    }
  }
  Bytes rows = columns;
  for (int i = 1; i < h; ++i) {
    if (((oy + i) % 8 + 8) % 8) continue;
    for (int x = 0; x < w; ++x) {
      spot(columns, rows, at(x, std::max(i - 2, 0)), at(x, i - 1), at(x, i), at(x, std::min(i + 1, h - 1)));
    }
  }
  return rows;
}

TEST(ReduceNoise, DeblockingFollowsTheContentsGrid) {
  const int w = 40, h = 33;
  struct Offset {
    int ox, oy;
  };
  unsigned seed = 5;
  for (const Offset& o : {Offset{0, 0}, Offset{-3, -5}, Offset{-1, -1}, Offset{-8, 2}, Offset{-7, -39}}) {
    const Bytes in = blockyImage(w, h, seed++);
    Bytes out = in;
    deblockJpegInPlace(out, w, h, o.ox, o.oy);
    EXPECT_EQ(out, deblockOracle(in, w, h, o.ox, o.oy)) << o.ox << " " << o.oy;
    EXPECT_NE(out, in);
  }
}

TEST(ReduceNoise, DeblockingEdgeCases) {
  // One row of four opaque greys, the block edge between columns 1 and 2 (first column -2).
  auto row = [](int a, int b, int c, int d, int alpha = 255) {
    return Bytes{std::uint8_t(a), 0, 0, 255, std::uint8_t(b), 0, 0, 255, std::uint8_t(c), 0, 0,
                 std::uint8_t(alpha), std::uint8_t(d), 0, 0, 255};
  };
  auto run = [](Bytes px, int ox) {
    deblockJpegInPlace(px, static_cast<int>(px.size() / 4), 1, ox, 0);
    return px;
  };
  // A step of 10: p0 and q0 move by round(30 / 8) = 4, p1 and q1 by round(10 / 8) = 1.
  EXPECT_EQ(run(row(100, 100, 110, 110), -2), row(101, 104, 106, 109));
  EXPECT_EQ(run(row(110, 110, 100, 100), -2), row(109, 106, 104, 101));  // down steps the other way
  // A jump of 24 or more is an edge of the picture, left alone; so is a step of 6 beside it.
  EXPECT_EQ(run(row(100, 100, 124, 124), -2), row(100, 100, 124, 124));
  EXPECT_EQ(run(row(94, 100, 110, 110), -2), row(94, 100, 110, 110));
  EXPECT_EQ(run(row(100, 100, 110, 116), -2), row(100, 100, 110, 116));
  // A partly transparent pixel among the four disables the filter there.
  EXPECT_EQ(run(row(100, 100, 110, 110, 254), -2), row(100, 100, 110, 110, 254));
  // At the left edge (column 1 on the grid) p1 is p0: only p0, q0 and q1 move.
  EXPECT_EQ(run(row(100, 110, 110, 110), -1), row(104, 106, 109, 110));
  // At the right edge (the edge at the last column) q1 is q0.
  EXPECT_EQ(run(row(100, 100, 100, 110), -3), row(100, 101, 104, 106));
}

TEST_F(ReduceNoiseTest, FinalPassIsTheSameInAnyBanding) {
  const int w = 40, h = 33;
  struct Case {
    int e, d;
    double amount;
  };
  for (const Case& c : {Case{3, 1, 0.1}, Case{1, 2, 0.4}, Case{0, 1, 0.2}, Case{5, 1, 0}}) {
    const Bytes in = randomImage(w, h, static_cast<unsigned>(c.e * 10 + c.d));
    const int halo = std::max(c.e, c.amount > 0 ? c.d : 0) * 3 + 1;
    const BandFunction finish = reduceNoiseFinishWork(c.e, c.d, c.amount);
    const auto one = await(runInBands(in, w, h, halo, finish, [] { return false; }, 33));
    ASSERT_TRUE(one);
    for (int minBandRows : {17, 11, 9, 7, 6, 5, 4}) {
      const auto banded = await(runInBands(in, w, h, halo, finish, [] { return false; }, minBandRows));
      ASSERT_TRUE(banded);
      EXPECT_EQ(*banded, *one) << c.e << " " << c.d << " bands of " << minBandRows;
    }
    // Transparent pixels stay transparent and colour stays within alpha.
    for (std::size_t i = 0; i < in.size(); i += 4) {
      ASSERT_EQ((*one)[i + 3], in[i + 3]);
      for (int k = 0; k < 3; ++k) ASSERT_LE((*one)[i + k], in[i + 3]);
    }
  }
}

QCoro::Task<toolkit::Image> reduce(const Bytes& in, int w, int h, ReduceNoiseSettings s, double scale = 1,
                                   FilterRunContext context = {}, int ox = 0, int oy = 0) {
  return reduceNoise(toolkit::Image::fromPremultiplied(w, h, in), std::move(s), ox, oy, std::move(context), scale);
}

TEST_F(ReduceNoiseTest, NothingOnOrAFlatImageComesBackUnchanged) {
  const int w = 40, h = 33;
  const Bytes noisy = randomImage(w, h, 3);
  EXPECT_EQ(await(reduce(noisy, w, h, ReduceNoiseSettings{})).premultipliedBytes(), noisy);
  const ReduceNoiseSettings all{8, 0.3, 0.6, 0.5, true, std::vector<ReduceNoiseChannel>{{4, 0}, {6, 0.2}, {3, 1}}};
  const Bytes flat = reduceNoiseFlatImage(w, h, 120, 81, 203, 255);
  EXPECT_EQ(await(reduce(flat, w, h, all)).premultipliedBytes(), flat);
  EXPECT_EQ(await(reduce(flat, w, h, all, 2.5)).premultipliedBytes(), flat);
}

TEST_F(ReduceNoiseTest, EveryStageKeepsAlphaAndTransparency) {
  const int w = 40, h = 33;
  const Bytes in = randomImage(w, h, 8);
  const ReduceNoiseSettings all{8, 0.3, 0.6, 0.5, true, std::vector<ReduceNoiseChannel>{{4, 0}, {6, 0.2}, {3, 1}}};
  const Bytes out = await(reduce(in, w, h, all)).premultipliedBytes();
  EXPECT_NE(out, in);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    ASSERT_EQ(out[i + 3], in[i + 3]);
    for (int k = 0; k < 3; ++k) ASSERT_LE(out[i + k], out[i + 3]);
  }
}

TEST_F(ReduceNoiseTest, LumaSmoothingKeepsGreyAndColourBlurKeepsLuma) {
  const int w = 48, h = 40;
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> noise(-12, 12);
  // Grey with luma noise: the luma stage alone (no colour blur, no sharpening) smooths it and
  // moves every channel alike, so grey stays grey.
  Bytes grey(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < grey.size(); i += 4) {
    grey[i] = grey[i + 1] = grey[i + 2] = static_cast<std::uint8_t>(128 + noise(rng));
    grey[i + 3] = 255;
  }
  auto spread = [](const Bytes& px, int channel) {
    double sum = 0, sq = 0;
    const double n = static_cast<double>(px.size() / 4);
    for (std::size_t i = 0; i < px.size(); i += 4) sum += px[i + channel];
    for (std::size_t i = 0; i < px.size(); i += 4) sq += std::pow(px[i + channel] - sum / n, 2);
    return std::sqrt(sq / n);
  };
  const Bytes smoothed =
      await(reduce(grey, w, h, ReduceNoiseSettings{10, 0, 0, 0, false, std::nullopt})).premultipliedBytes();
  for (std::size_t i = 0; i < smoothed.size(); i += 4) {
    ASSERT_NEAR(smoothed[i], smoothed[i + 1], 1);
    ASSERT_NEAR(smoothed[i], smoothed[i + 2], 1);
  }
  EXPECT_LT(spread(smoothed, 1), spread(grey, 1) / 2);
  // Colour noise around grey 128: the colour blur alone lowers the colour spread and leaves the
  // mean grey where it was.
  Bytes tinted(grey.size());
  for (std::size_t i = 0; i < tinted.size(); i += 4) {
    tinted[i] = static_cast<std::uint8_t>(128 + noise(rng));
    tinted[i + 1] = 128;
    tinted[i + 2] = static_cast<std::uint8_t>(128 + noise(rng));
    tinted[i + 3] = 255;
  }
  const Bytes calmer =
      await(reduce(tinted, w, h, ReduceNoiseSettings{0, 0, 0.5, 0, false, std::nullopt})).premultipliedBytes();
  EXPECT_LT(spread(calmer, 0), spread(tinted, 0) / 2);
  EXPECT_LT(spread(calmer, 2), spread(tinted, 2) / 2);
}

TEST_F(ReduceNoiseTest, SharpeningStressesASoftStep) {
  const int w = 40, h = 16;
  Bytes step(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &step[(y * w + x) * 4];
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x < 19 ? 80 : x == 19 ? 120 : x == 20 ? 140 : 180);
      p[3] = 255;
    }
  }
  const Bytes out =
      await(reduce(step, w, h, ReduceNoiseSettings{0, 0, 0, 1, false, std::nullopt})).premultipliedBytes();
  const std::size_t row = static_cast<std::size_t>(8 * w) * 4;
  EXPECT_LT(out[row + 18 * 4], 80);   // the dark side darker beside the step
  EXPECT_GT(out[row + 21 * 4], 180);  // the light side lighter
  EXPECT_EQ(out[row + 2 * 4], 80);    // far from it nothing moves
  EXPECT_EQ(out[row + 37 * 4], 180);
}

TEST_F(ReduceNoiseTest, DeblocksOnlyAtFullResolution) {
  const int w = 40, h = 33;
  const Bytes in = blockyImage(w, h, 9);
  ReduceNoiseSettings jpeg;
  jpeg.removeJpegArtifacts = true;
  Bytes expected = in;
  deblockJpegInPlace(expected, w, h, -3, -6);
  EXPECT_EQ(await(reduce(in, w, h, jpeg, 1, {}, -3, -6)).premultipliedBytes(), expected);
  EXPECT_EQ(await(reduce(in, w, h, jpeg, 0.5, {}, -3, -6)).premultipliedBytes(), in);
}

TEST_F(ReduceNoiseTest, AsksTheProbeAfterEveryStageAndStopsOnAYes) {
  setBandRunnerProcessorsForTesting(2);  // one worker: the band runs of 33 rows take two waves
  const int w = 40, h = 33;
  const Bytes in = randomImage(w, h, 12);
  const ReduceNoiseSettings all{8, 0.3, 0.6, 0.5, true, std::vector<ReduceNoiseChannel>{{4, 0}, {6, 0.2}, {3, 1}}};
  int calls = 0;
  const Bytes done =
      await(reduce(in, w, h, all, 1, FilterRunContext{[&calls] { return ++calls, false; }})).premultipliedBytes();
  // After reading, after deblocking, three channel passes (two waves and one after each), the
  // luma plane (two waves), its smoothing (two waves, one after), after the luma's return, the
  // final pass (two waves) and once more at the end.
  EXPECT_EQ(calls, 1 + 1 + 3 * 3 + 2 + 3 + 1 + 2 + 1);
  const int total = calls;
  for (int stopAt = 1; stopAt <= total; ++stopAt) {
    int n = 0;
    EXPECT_THROW(await(reduce(in, w, h, all, 1, FilterRunContext{[&n, stopAt] { return ++n >= stopAt; }})),
                 FilterCancelledSignal)
        << stopAt;
  }
  try {
    await(reduceNoise(toolkit::Image(), all, 0, 0, FilterRunContext{}, 1));
    ADD_FAILURE() << "no refusal";
  } catch (const FilterRefusal& r) {
    EXPECT_EQ(r.message(), "This filter could not read the layer - try again");
  }
  EXPECT_NE(done, in);
}

}  // namespace
}  // namespace kestrune
