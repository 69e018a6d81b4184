/*
 * Checks the directional blur program on the CPU: the order of its uniform slots, the agreement of
 * its row kernel with its per-fragment kernel, and a few results worked out by hand. The tests
 * fill a DirectionalBlurUniforms, turn it into a Draw holding float slots and two samplers, and
 * pass the inputs made from that to the kernels. Comparisons are exact, because both kernels are
 * meant to give the same bytes. Random images come from fixed seeds, so a failure repeats.
 */
#include "toolkit/shaders/blur_directional_kernel.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace toolkit {
namespace {

using U = DirectionalBlurUniforms;

Image randomImage(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const int a = static_cast<int>(rng() % 256);
    // Premultiplied colour may not exceed alpha, so each channel is drawn from 0..a; with a = 0
    // the remainder by 1 gives 0.
    for (int k = 0; k < 3; ++k) px[i + k] = static_cast<std::uint8_t>(rng() % (a + 1));
    px[i + 3] = static_cast<std::uint8_t>(a);
  }
  return Image::fromPremultiplied(w, h, std::move(px));
}

// Owns what FragmentInputs refers to. The result of inputs() points into this object, so the Draw
// has to outlive it.
struct Draw {
  std::array<float, U::kFloatCount> floats{};
  Sampler samplers[2];
  FragmentInputs inputs() const { return {floats.data(), U::kFloatCount, samplers, 2}; }
};

Draw drawOf(const U& u, const Image& source, const Image& noise) {
  Draw d;
  const auto values = u.slotValues();
  for (int i = 0; i < U::kFloatCount; ++i) d.floats[static_cast<std::size_t>(i)] = static_cast<float>(values[i]);
  // The positions match kSourceSampler (0) and kNoiseSampler (1).
  d.samplers[0] = Sampler(source, SamplerFilter::linear);
  d.samplers[1] = Sampler(noise, SamplerFilter::nearest);
  return d;
}

TEST(DirectionalBlurKernel, SlotsAreInTheProgramsOrder) {
  U u;
  // Each slot gets its own number, so two swapped fields show up. Small whole numbers pass through
  // float unchanged, which lets the round trip be compared with ==.
  u.sourceWidth = 1, u.sourceHeight = 2, u.mode = 3, u.centerX = 4, u.centerY = 5;
  u.directionX = 6, u.directionY = 7, u.tapA = 8, u.tapB = 9, u.jitter = 10;
  const auto values = u.slotValues();
  for (int i = 0; i < U::kFloatCount; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i)], i + 1) << i;
  std::array<float, U::kFloatCount> floats{};
  for (int i = 0; i < U::kFloatCount; ++i) floats[static_cast<std::size_t>(i)] = static_cast<float>(values[i]);
  EXPECT_EQ(U::fromSlots(floats.data()), u);
}

TEST(DirectionalBlurKernel, RowsGiveTheBytesOfSingleFragments) {
  const Image source = randomImage(37, 23, 7);
  const Image noise = randomImage(256, 256, 9);
  struct Case {
    double mode, cx, cy, dx, dy, a, b, jitter;
  };
  // The first six are plain translations: along x, along y, by quarter texels, slanted, with both
  // taps on one point, and with taps 40 texels out, beyond the 37-pixel width, so that no pixel
  // takes the interior path. The rest cover jitter, spin and zoom, which are shaded fragment by
  // fragment.
  const Case cases[] = {
      {0, 0, 0, 1, 0, -0.5, 0.5, 0},        {0, 0, 0, 0, 1, -0.5, 0.5, 0},       {0, 0, 0, 1, 0, -3.25, 3.25, 0},
      {0, 0, 0, 0.6, -0.8, -7.3, 7.3, 0},   {0, 0, 0, 0.6, -0.8, 2.1, 2.1, 0},   {0, 0, 0, 1, 0, -40, 40, 0},
      {0, 0, 0, 0.6, -0.8, -5, 5, 1},       {1, 10, 30, 0, 0, -0.3, 0.3, 0},     {1, -5, 4, 0, 0, 0.2, -0.2, 1},
      {2, 18, 11, 0, 0, -0.17, 0.17, 0},    {2, 50, -9, 0, 0, -0.35, -0.35, 0},
  };
  for (const Case& c : cases) {
    U u;
    u.sourceWidth = source.width(), u.sourceHeight = source.height();
    u.mode = c.mode, u.centerX = c.cx, u.centerY = c.cy, u.directionX = c.dx, u.directionY = c.dy;
    u.tapA = c.a, u.tapB = c.b, u.jitter = c.jitter;
    const Draw d = drawOf(u, source, noise);
    const FragmentInputs in = d.inputs();
    // The first four rows start on pixel centres with step 1, so unjittered translations use the
    // fast path: an inner row, the top, the bottom, and one running from 5 pixels left of the
    // image to 4 past its right edge. The last two, off centre or slanted, must fall back to
    // single fragments.
    for (const FragmentRow row : {FragmentRow{0.5, 3.5, 1, 0, 37}, FragmentRow{0.5, 0.5, 1, 0, 37},
                                  FragmentRow{0.5, 22.5, 1, 0, 37}, FragmentRow{-4.5, 9.5, 1, 0, 46},
                                  FragmentRow{0.25, 9.75, 1, 0, 20}, FragmentRow{2.5, 0.5, 0.5, 0.25, 30}}) {
      std::vector<std::uint8_t> fast(static_cast<std::size_t>(row.count) * 4);
      directionalBlurRow(in, row, fast.data());
      for (int i = 0; i < row.count; ++i) {
        std::uint8_t one[4];
        storeFragment(directionalBlurFragment(in, glsl::vec2(QPointF(row.startX + i * row.stepX,
                                                                     row.startY + i * row.stepY))),
                      one);
        for (int ch = 0; ch < 4; ++ch) {
          ASSERT_EQ(fast[static_cast<std::size_t>(i) * 4 + ch], one[ch])
              << "mode " << c.mode << " taps " << c.a << " " << c.b << " row " << row.startY << " px " << i;
        }
      }
    }
  }
}

TEST(DirectionalBlurKernel, HalfTexelTapsAreTheBinomialKernelAndFlatColourStays) {
  // One row 0 0 255 0 0 with taps at -0.5 and +0.5 along x: 1/4, 1/2, 1/4 about the bright pixel.
  std::vector<std::uint8_t> px(5 * 4, 0);
  for (int x = 0; x < 5; ++x) px[static_cast<std::size_t>(x) * 4 + 3] = 255;
  px[2 * 4] = 255;
  const Image line = Image::fromPremultiplied(5, 1, px);
  U u;
  u.sourceWidth = 5, u.sourceHeight = 1, u.directionX = 1, u.tapA = -0.5, u.tapB = 0.5;
  Draw d = drawOf(u, line, Image());
  std::uint8_t out[20];
  directionalBlurRow(d.inputs(), {0.5, 0.5, 1, 0, 5}, out);
  // Beside the bright pixel one tap reads 0 and the other 128 * 255 = 32640, and (32640 + 256) >>
  // 9 = 64. On it both taps read 32640, and (65280 + 256) >> 9 = 128.
  const int expected[] = {0, 64, 128, 64, 0};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(out[x * 4], expected[x]) << x;
    EXPECT_EQ(out[x * 4 + 3], 255);
  }
  // A flat colour stays bit for bit in every mode, jittered or not.
  const Image flat = Image::fromPremultiplied(9, 9, [] {
    std::vector<std::uint8_t> p;
    for (int i = 0; i < 81; ++i) p.insert(p.end(), {61, 120, 7, 200});
    return p;
  }());
  // The bilinear weights of a tap add up to 65536 and reads past the edge repeat it, so 61 sums to
  // 61 * 65536 wherever the tap lands, and the rounding shift returns 61.
  for (double mode : {0.0, 1.0, 2.0}) {
    for (double jitter : {0.0, 1.0}) {
      U f;
      f.sourceWidth = f.sourceHeight = 9, f.mode = mode, f.centerX = 2, f.centerY = 7;
      f.directionX = 0.8, f.directionY = 0.6, f.tapA = -0.7, f.tapB = 0.4, f.jitter = jitter;
      Draw fd = drawOf(f, flat, randomImage(256, 256, 3));
      std::uint8_t row[36];
      directionalBlurRow(fd.inputs(), {0.5, 4.5, 1, 0, 9}, row);
      for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(row[x * 4], 61);
        EXPECT_EQ(row[x * 4 + 1], 120);
        EXPECT_EQ(row[x * 4 + 2], 7);
        EXPECT_EQ(row[x * 4 + 3], 200);
      }
    }
  }
}

}  // namespace
}  // namespace toolkit
