// The ripple program against a direct evaluation of its formula, pixel by pixel: still water as a
// plain mirror, a rippled untilted reflection, and a stretched, skewed and widening one.
#include "toolkit/shaders/water_reflection_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/shaders/fragment_program.h"

namespace toolkit {
namespace {

constexpr int kBodyW = 32;
constexpr int kBodyH = 24;

// Red grows by 8 a column and green by 10 a row, so that every texel tells where it came from.
Image gradientBody() {
  std::vector<std::uint8_t> px(kBodyW * kBodyH * 4);
  for (int y = 0; y < kBodyH; ++y) {
    for (int x = 0; x < kBodyW; ++x) {
      std::uint8_t* p = &px[(y * kBodyW + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 8);
      p[1] = static_cast<std::uint8_t>(y * 10);
      p[2] = 40;
      p[3] = 255;
    }
  }
  return Image::fromPremultiplied(kBodyW, kBodyH, std::move(px));
}

using Floats = std::array<double, 18>;

Image rendered(const Floats& f, const Image& body) {
  registerWaterReflectionKernel();
  auto shader = FragmentProgram::fromAsset("shaders/water_reflection.frag").fragmentShader();
  for (int i = 0; i < 18; ++i) shader->setFloat(i, f[i]);
  shader->setImageSampler(0, body, SamplerFilter::nearest);
  const int w = static_cast<int>(std::ceil(f[0]));
  const int h = static_cast<int>(std::ceil(f[1]));
  return drawToImageSync(w, h, [&](Canvas& canvas) {
    Paint paint;
    paint.shader = Shader::custom(shader);
    paint.color = Color(0xFFFFFFFF);
    canvas.drawRect(Rect::fromLTWH(0, 0, f[0], f[1]), paint);
  });
}

// The formula the program's header states, in double precision: the body texel shown at
// output pixel centre (x, y), or none.
std::optional<std::array<int, 2>> expectedTexel(const Floats& f, double x, double y) {
  const double twoPi = 2 * M_PI;
  const double width = f[0], height = f[1], srcLeft = f[2], srcTop = f[3], srcW = f[4], srcH = f[5];
  const double ripple = f[6], lambda = f[7];
  const double t = std::clamp(y / height, 0.0, 1.0);
  double dx = 0, dy = 0;
  if (ripple != 0 && lambda > 0) {
    const double L = lambda * (1 + 2 * t);
    const double k = twoPi / lambda;
    const double px = twoPi * (f[11] * 0.6180339887 - std::floor(f[11] * 0.6180339887));
    const double sum = 0.55 * std::sin(twoPi * y / L + f[8] + 0.35 * k * x + px) +
                       0.3 * std::sin(twoPi * y / (0.53 * L) + f[9] - 0.6 * k * x) +
                       0.15 * std::sin(twoPi * y / (0.29 * L) + f[10] + 1.1 * k * x + px);
    dx = ripple * std::pow(t, 0.8) * sum;
    dy = ripple * 0.15 * t * std::sin(twoPi * y / (0.7 * lambda) + f[8] + 0.5 * k * x);
  }
  const double s = 1 + t * f[14] * 0.5;
  const double sourceX = f[17] + (x - f[17] - y * f[16] - dx) / s;
  const double bx = srcLeft + sourceX * srcW / width;
  const double by = std::clamp(srcTop + srcH - y / f[15] + dy, srcTop, srcTop + srcH - 0.5);
  const double ix = std::floor(bx), iy = std::floor(by);
  if (ix < 0 || ix >= f[12] || iy < 0 || iy >= f[13]) return std::nullopt;
  return std::array<int, 2>{static_cast<int>(ix), static_cast<int>(iy)};
}

// How many output pixels differ from the formula's texel (or transparency).
int mismatches(const Floats& f) {
  const Image body = gradientBody();
  const Image out = rendered(f, body);
  int wrong = 0;
  for (int y = 0; y < out.height(); ++y) {
    for (int x = 0; x < out.width(); ++x) {
      const std::uint8_t* p = out.premultipliedData() + (std::size_t(y) * out.width() + x) * 4;
      const auto texel = expectedTexel(f, x + 0.5, y + 0.5);
      const bool ok = texel ? (p[0] == (*texel)[0] * 8 && p[1] == (*texel)[1] * 10 && p[2] == 40 && p[3] == 255)
                            : (p[3] == 0);
      if (!ok) ++wrong;
    }
  }
  return wrong;
}

TEST(WaterReflectionKernel, StillWaterIsAPlainMirrorOfTheSourceRows) {
  // Source: columns 4..28, the 16 rows above a waterline at body row 16; output 24 x 16.
  const Floats still = {24, 16, 4, 0, 24, 16, 0, 40, 1, 2, 3, 0, kBodyW, kBodyH, 0, 1, 0, 0};
  const Image out = rendered(still, gradientBody());
  ASSERT_EQ(out.width(), 24);
  ASSERT_EQ(out.height(), 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      const std::uint8_t* p = out.premultipliedData() + (std::size_t(y) * 24 + x) * 4;
      ASSERT_EQ(p[0], (x + 4) * 8) << x << "," << y;
      ASSERT_EQ(p[1], (15 - y) * 10) << x << "," << y;  // the row next to the waterline first
      ASSERT_EQ(p[3], 255);
    }
  }
  EXPECT_EQ(mismatches(still), 0);
}

TEST(WaterReflectionKernel, ARippledReflectionFollowsItsFormula) {
  // A source wider than the body on both sides: its edges show transparent.
  const Floats rippled = {40, 20, -4, 0, 40, 20, 6, 14, 5.791152, 4.650090, 0.464353, 0, kBodyW, kBodyH, 0, 1, 0, 0};
  const int wrong = mismatches(rippled);
  EXPECT_LE(wrong, 4) << wrong;  // a float and a double may round a texel edge apart
  // The ripple moves the rows: far from the waterline the output is no longer a plain mirror.
  const Image out = rendered(rippled, gradientBody());
  int moved = 0;
  for (int x = 4; x < 36; ++x) {
    const std::uint8_t* p = out.premultipliedData() + (std::size_t(18) * 40 + x) * 4;
    if (p[3] != 0 && p[0] != (x - 4) * 8) ++moved;
  }
  EXPECT_GT(moved, 0);
}

TEST(WaterReflectionKernel, AStretchedSkewedWideningReflectionFollowsItsFormula) {
  // Stretch 1.5, skew tan 0.3, perspective 0.6 about a centre 20 px in, seed 3.
  const Floats tilted = {48, 30, -6, 0, 48, 20, 4, 20, 0.359512, 2.288539, 3.384556, 3, kBodyW, kBodyH, 0.6, 1.5,
                         0.3, 20};
  const int wrong = mismatches(tilted);
  EXPECT_LE(wrong, 4) << wrong;
  // Without a ripple the rows are exact: skewed by y x 0.3 and widened about the centre.
  Floats flat = tilted;
  flat[6] = 0;
  EXPECT_LE(mismatches(flat), 4);
}

TEST(WaterReflectionKernel, NothingIsDrawnWithoutHeightOrStretch) {
  Floats none = {8, 8, 0, 0, 8, 8, 0, 40, 0, 0, 0, 0, kBodyW, kBodyH, 0, 0, 0, 0};
  const Image out = rendered(none, gradientBody());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out.premultipliedData()[i * 4 + 3], 0);
}

}  // namespace
}  // namespace toolkit
