/*
 * Checks the diffuse kernel against a second, plainer statement of its rule. diffuseOracle works
 * on the whole image at once, without slices, halo or a stored luma table, and the tests compare
 * its bytes with those from bands of several heights and from the full image task. Small hand-made
 * pictures then pin down what each mode may pick, and the last test covers cancellation and an
 * empty image.
 */
#include "app/imaging/stylize/diffuse.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/imaging/kernels/cell_grid.h"
#include "app/imaging/stylize/stylize_fixtures_test.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace stylize_test;
using toolkit::testing::await;

// The neighbour rule over the whole image at once.
Bytes diffuseOracle(const Bytes& px, int w, int h, DiffuseMode mode, std::int64_t seed, std::int64_t ox,
                    std::int64_t oy) {
  // The order must match the kernel's table, because the hash chooses by index: the same eight
  // offsets in another order would give other pixels.
  const int off[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
  auto index = [&](int x, int y) { return std::size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1); };
  auto luma = [&](std::size_t i) {
    const int a = px[i * 4 + 3];
    // The weights add up to 256, so the shift by 8 keeps white at 255.
    return (77 * straight(px[i * 4], a) + 150 * straight(px[i * 4 + 1], a) + 29 * straight(px[i * 4 + 2], a)) >> 8;
  };
  const std::uint32_t g = mix32(std::uint32_t(seed));
  Bytes out(px.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t hash = mix32(mix32(g ^ std::uint32_t(y - oy)) ^ std::uint32_t(x - ox));
      const std::size_t self = index(x, y);
      const std::size_t pick = index(x + off[hash & 7][0], y + off[hash & 7][1]);
      std::size_t chosen = self;
      if (mode == DiffuseMode::normal) chosen = pick;
      if (mode == DiffuseMode::darkenOnly && luma(pick) < luma(self)) chosen = pick;
      if (mode == DiffuseMode::lightenOnly && luma(pick) > luma(self)) chosen = pick;
      if (mode == DiffuseMode::anisotropic) {
        int dmin = 1000;
        for (auto [dx, dy] : off) dmin = std::min(dmin, std::abs(luma(index(x + dx, y + dy)) - luma(self)));
        std::vector<std::size_t> candidates;
        for (auto [dx, dy] : off) {
          if (std::abs(luma(index(x + dx, y + dy)) - luma(self)) <= dmin + 8) candidates.push_back(index(x + dx, y + dy));
        }
        // Candidates are gathered in table order, as in the kernel, or the same remainder would
        // name another pixel.
        chosen = candidates[(hash >> 3) % candidates.size()];
      }
      std::memcpy(&out[(std::size_t(y) * w + x) * 4], &px[chosen * 4], 4);
    }
  }
  return out;
}

// The processor count is set to eight before each test, and TearDown passes 0 so that eight does
// not stay set for later tests.
struct DiffuseTest : ::testing::Test {
  void SetUp() override { setBandRunnerProcessorsForTesting(8); }
  void TearDown() override { setBandRunnerProcessorsForTesting(0); }
};

TEST_F(DiffuseTest, BandsMatchTheWholeImageRule) {
  const int w = 47, h = 35;
  const Bytes px = randomImage(w, h, 12);
  for (DiffuseMode mode : {DiffuseMode::normal, DiffuseMode::darkenOnly, DiffuseMode::lightenOnly,
                           DiffuseMode::anisotropic}) {
    // The second origin gives x + 5 and y - 13, so the first 13 rows hash a negative difference
    // and the wrap to 32 bits is tested too.
    for (auto [seed, ox, oy] : {std::tuple<std::int64_t, std::int64_t, std::int64_t>{1, 0, 0}, {99, -5, 13}}) {
      const Bytes want = diffuseOracle(px, w, h, mode, seed, ox, oy);
      // The 35 rows divide evenly by neither 9 nor 2, which also exercises an uneven last band.
      for (int rows : {h, 9, 2}) {
        const auto got = await(runInBands(px, w, h, 1, diffuseWork(mode, seed, ox, oy), [] { return false; }, rows));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, want) << toString(mode) << " seed " << seed << " rows " << rows;
      }
    }
  }
}

TEST_F(DiffuseTest, ModesKeepToTheirNeighbours) {
  // Transparent pixels (luma 0) around a half-transparent white one: darken-only keeps every
  // transparent pixel and darkens the white one, lighten-only keeps the white one; a flat image
  // stays flat in every mode.
  const int w = 9, h = 9;
  Bytes px(w * h * 4, 0);
  // Pixel (4, 4) has index 4 * 9 + 4 = 40. Four bytes of 128 are premultiplied white at alpha 128.
  std::fill_n(&px[(4 * w + 4) * 4], 4, 128);
  Bytes darker = diffuseBand(BandSlice{px, 0, w, h, 0, h}, DiffuseMode::darkenOnly, 5, 0, 0);
  // All eight neighbours are darker, so the white pixel is replaced whichever one the hash picks,
  // and the check does not hang on the seed.
  EXPECT_EQ(Bytes(darker.begin() + (4 * w + 4) * 4, darker.begin() + (4 * w + 5) * 4), Bytes(4, 0));
  // Putting the white pixel back lets one comparison prove that no other pixel changed.
  std::fill_n(&darker[(4 * w + 4) * 4], 4, 128);
  EXPECT_EQ(darker, px);
  const Bytes lighter = diffuseBand(BandSlice{px, 0, w, h, 0, h}, DiffuseMode::lightenOnly, 5, 0, 0);
  // Only the centre is compared here, since the transparent pixels around it may rightly take the
  // white one.
  EXPECT_EQ(Bytes(lighter.begin() + (4 * w + 4) * 4, lighter.begin() + (4 * w + 5) * 4), Bytes(4, 128));
  Bytes flat(w * h * 4);
  for (std::size_t i = 0; i < flat.size(); i += 4) flat[i] = 20, flat[i + 1] = 40, flat[i + 2] = 60, flat[i + 3] = 255;
  for (DiffuseMode mode : {DiffuseMode::normal, DiffuseMode::anisotropic, DiffuseMode::darkenOnly}) {
    EXPECT_EQ(diffuseBand(BandSlice{flat, 0, w, h, 0, h}, mode, 17, 0, 0), flat) << toString(mode);
  }
  // Away from the border the anisotropic pick is never the pixel itself: one distinct pixel
  // among equal ones moves out.
  Bytes dot = flat;
  dot[(4 * w + 4) * 4] = 200;
  const Bytes moved = diffuseBand(BandSlice{dot, 0, w, h, 0, h}, DiffuseMode::anisotropic, 3, 0, 0);
  // The dot has luma 90 and its neighbours 36, so all eight differ by 54 and all are candidates;
  // each of them has red 20.
  EXPECT_EQ(moved[(4 * w + 4) * 4], 20);
  EXPECT_EQ(lumaAt(&dot[(4 * w + 4) * 4]), (77 * 200 + 150 * 40 + 29 * 60) >> 8);
}

TEST_F(DiffuseTest, RunsOverImagesWithTheRunnersFailures) {
  const int w = 40, h = 70;
  const Bytes px = randomImage(w, h, 4);
  const auto image = toolkit::Image::fromPremultiplied(w, h, px);
  EXPECT_EQ(await(diffuse(image, DiffuseMode::anisotropic, 3, 4, FilterRunContext{}, 8)).premultipliedBytes(),
            diffuseOracle(px, w, h, DiffuseMode::anisotropic, 8, 3, 4));
  EXPECT_THROW(await(diffuse(image, DiffuseMode::normal, 0, 0, FilterRunContext{[] { return true; }}, 1)),
               FilterCancelledSignal);
  // A default-made image has no pixels to read, and the runner's refusal must come through the
  // task.
  EXPECT_THROW(await(diffuse(toolkit::Image(), DiffuseMode::normal, 0, 0, FilterRunContext{}, 1)), FilterRefusal);
}

}  // namespace
}  // namespace kestrune
