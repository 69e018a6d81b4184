#pragma once
// What the pixelate kernels' tests share: random premultiplied pictures with transparent and
// opaque areas, transparent padding, cropping, and runs of a band function in a chosen number
// of bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "app/imaging/kernels/band_runner.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::pixelate_test {

// The size of the test images: odd in both directions, so that cells are cut at the edges.
inline constexpr int W = 61, H = 47;

// Premultiplied pixels: ramps and noise, a fully transparent block, an opaque block, scattered
// transparent pixels and a transparent frame `frame` pixels wide.
inline Bytes randomImage(int w, int h, unsigned seed, int frame = 0) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      int a = byte(rng);
      if (x > w / 2 && y > h / 2) a = 255;
      if (x < w / 4 && y < h / 3) a = 0;
      if (byte(rng) < 25) a = 0;
      if (x < frame || y < frame || x >= w - frame || y >= h - frame) a = 0;
      const int straight[3] = {std::clamp(x * 4 + byte(rng) % 32, 0, 255), std::clamp(y * 5 + byte(rng) % 16, 0, 255),
                               byte(rng)};
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((straight[k] * a + 127) / 255);
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return px;
}

// The picture inside a transparent border: `left` and `top` columns and rows before it,
// `right` and `bottom` after.
inline Bytes padded(const Bytes& in, int w, int h, int left, int top, int right, int bottom) {
  const int pw = w + left + right, ph = h + top + bottom;
  Bytes out(static_cast<std::size_t>(pw) * ph * 4, 0);
  for (int y = 0; y < h; ++y) {
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(y) * w * 4, w * 4,
                out.begin() + (static_cast<std::ptrdiff_t>(y + top) * pw + left) * 4);
  }
  return out;
}

// The w x h rectangle at (left, top) of a picture pw pixels wide.
inline Bytes cropped(const Bytes& in, int pw, int left, int top, int w, int h) {
  Bytes out(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    std::copy_n(in.begin() + (static_cast<std::ptrdiff_t>(y + top) * pw + left) * 4, w * 4,
                out.begin() + static_cast<std::ptrdiff_t>(y) * w * 4);
  }
  return out;
}

// The minBandRows that gives `bands` bands (1 to 8) of a 47-row picture with W = 7.
inline int minRowsFor47(int bands) {
  static const int rows[] = {47, 24, 16, 12, 10, 8, 7, 6};
  return rows[std::clamp(bands, 1, 8) - 1];
}

// A band function run over the whole picture through the band runner.
inline Bytes runBands(const Bytes& in, int w, int h, int halo, BandFunction band, int minBandRows = 32) {
  auto out = toolkit::testing::await(runInBands(in, w, h, halo, std::move(band), [] { return false; }, minBandRows));
  EXPECT_TRUE(out.has_value());
  return out ? *out : Bytes();
}

// Colour never above alpha.
inline bool premultipliedOk(const Bytes& px) {
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    if (px[i] > px[i + 3] || px[i + 1] > px[i + 3] || px[i + 2] > px[i + 3]) return false;
  }
  return true;
}

// Eight processors for the band runner (W = 7) during a test.
struct BandsTest : ::testing::Test {
  void SetUp() override { setBandRunnerProcessorsForTesting(8); }
  void TearDown() override { setBandRunnerProcessorsForTesting(0); }
};

}  // namespace kestrune::pixelate_test
