/*
 * Writes premultiplied RGBA pixels: a blend of two colours, a single colour, or a colour laid over
 * what the buffer already holds. Nothing checks bounds, so four bytes must be available at the
 * offset.
 */
#include "app/generators/color_math.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

// round(v) clamped to 0..255; 0 for a value that is not a number.
std::uint8_t roundedByte(double v) {
  // A NaN would slip past both range tests below and reach the cast, whose result would be
  // undefined.
  if (!(v == v)) return 0;
  const double r = std::round(v);
  if (r <= 0) return 0;
  if (r >= 255) return 255;
  return static_cast<std::uint8_t>(r);
}

void writePremultiplied(std::uint8_t* p, int alpha, int red, int green, int blue) {
  if (alpha == 255) {
    p[0] = static_cast<std::uint8_t>(red);
    p[1] = static_cast<std::uint8_t>(green);
    p[2] = static_cast<std::uint8_t>(blue);
  } else {
    // Integer division drops the fraction: alpha 128 with red 200 gives 25600 / 255, stored as
    // 100.
    p[0] = static_cast<std::uint8_t>(alpha * red / 255);
    p[1] = static_cast<std::uint8_t>(alpha * green / 255);
    p[2] = static_cast<std::uint8_t>(alpha * blue / 255);
  }
  p[3] = static_cast<std::uint8_t>(alpha);
}

}  // namespace

void writeLerpArgb(std::uint8_t* buffer, std::size_t offset, std::int64_t a, std::int64_t b, double t) {
  // A t that is not a number blends nothing of b.
  t = t == t ? std::clamp(t, 0.0, 1.0) : 0.0;
  // Channels are mixed unpremultiplied and multiplied by alpha afterwards; 0 to 255 at 0.5 is
  // 127.5, rounded to 128.
  auto mix = [t](int ca, int cb) { return static_cast<int>(roundedByte(ca + (cb - ca) * t)); };
  const int alpha = mix(argbA(a), argbA(b));
  const int red = mix(argbR(a), argbR(b));
  const int green = mix(argbG(a), argbG(b));
  const int blue = mix(argbB(a), argbB(b));
  writePremultiplied(buffer + offset, alpha, red, green, blue);
}

void writePremultipliedArgb(std::uint8_t* buffer, std::size_t offset, std::int64_t c) {
  writePremultiplied(buffer + offset, argbA(c), argbR(c), argbG(c), argbB(c));
}

// Coverage k acts as the source's alpha: red 255 at 0.25 over an empty pixel stores 64 in both red
// and alpha.
void _over(std::uint8_t* buffer, std::size_t offset, double r, double g, double b, double k) {
  if (!(k > 0)) return;
  if (k > 1) k = 1;
  std::uint8_t* p = buffer + offset;
  const double keep = 1 - k;
  p[0] = roundedByte(r * k + p[0] * keep);
  p[1] = roundedByte(g * k + p[1] * keep);
  p[2] = roundedByte(b * k + p[2] * keep);
  p[3] = roundedByte(255 * k + p[3] * keep);
}

}  // namespace kestrune
