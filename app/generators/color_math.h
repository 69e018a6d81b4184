#pragma once
// The pixel generators' colour arithmetic: channels of an ARGB colour integer and the writers
// of premultiplied RGBA pixels. Rounding is half away from zero; "trunc" drops the fraction.
//
// A colour integer is a 32-bit ARGB value held in a signed 64-bit integer (alpha in bits
// 24..31, then red, green, blue); the accessors read its low 32 bits. A pixel offset names the
// red byte of a pixel; the four bytes are red, green, blue, alpha, premultiplied.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kestrune {

inline int argbA(std::int64_t c) { return static_cast<int>((static_cast<std::uint64_t>(c) >> 24) & 0xFF); }
inline int argbR(std::int64_t c) { return static_cast<int>((static_cast<std::uint64_t>(c) >> 16) & 0xFF); }
inline int argbG(std::int64_t c) { return static_cast<int>((static_cast<std::uint64_t>(c) >> 8) & 0xFF); }
inline int argbB(std::int64_t c) { return static_cast<int>(static_cast<std::uint64_t>(c) & 0xFF); }

// Defined here so the generators' per-pixel loops inline them.
namespace color_math_detail {
// round(v) (half away from zero) clamped to 0..255; 0 for a value that is not a number. For
// 0.5 <= v < 254.5 the sum v + 0.5 never rounds up across a whole number, so truncating it is
// exact, and it is cheaper than a call to round in the generators' per-pixel loops.
inline std::uint8_t roundedByte(double v) {
  if (!(v >= 0.5)) return 0;
  if (v >= 254.5) return 255;
  return static_cast<std::uint8_t>(static_cast<int>(v + 0.5));
}

inline void writePremultiplied(std::uint8_t* p, int alpha, int red, int green, int blue) {
  if (alpha == 255) {
    p[0] = static_cast<std::uint8_t>(red);
    p[1] = static_cast<std::uint8_t>(green);
    p[2] = static_cast<std::uint8_t>(blue);
  } else {
    p[0] = static_cast<std::uint8_t>(alpha * red / 255);
    p[1] = static_cast<std::uint8_t>(alpha * green / 255);
    p[2] = static_cast<std::uint8_t>(alpha * blue / 255);
  }
  p[3] = static_cast<std::uint8_t>(alpha);
}
}  // namespace color_math_detail

// Writes the blend of the straight colours a and b at t (clamped to 0..1), premultiplied.
inline void writeLerpArgb(std::uint8_t* buffer, std::size_t offset, std::int64_t a, std::int64_t b, double t) {
  // A t that is not a number blends nothing of b.
  t = t == t ? std::clamp(t, 0.0, 1.0) : 0.0;
  auto mix = [t](int ca, int cb) { return static_cast<int>(color_math_detail::roundedByte(ca + (cb - ca) * t)); };
  const int alpha = mix(argbA(a), argbA(b));
  const int red = mix(argbR(a), argbR(b));
  const int green = mix(argbG(a), argbG(b));
  const int blue = mix(argbB(a), argbB(b));
  color_math_detail::writePremultiplied(buffer + offset, alpha, red, green, blue);
}

// Writes one colour, premultiplied.
inline void writePremultipliedArgb(std::uint8_t* buffer, std::size_t offset, std::int64_t c) {
  color_math_detail::writePremultiplied(buffer + offset, argbA(c), argbR(c), argbG(c), argbB(c));
}

// Source-over of the straight colour (r, g, b) at coverage k onto the premultiplied pixel:
// nothing for k <= 0 (or not a number), k taken as 1 above 1.
inline void compositeOver(std::uint8_t* buffer, std::size_t offset, double r, double g, double b, double k) {
  if (!(k > 0)) return;
  if (k > 1) k = 1;
  std::uint8_t* p = buffer + offset;
  const double keep = 1 - k;
  p[0] = color_math_detail::roundedByte(r * k + p[0] * keep);
  p[1] = color_math_detail::roundedByte(g * k + p[1] * keep);
  p[2] = color_math_detail::roundedByte(b * k + p[2] * keep);
  p[3] = color_math_detail::roundedByte(255 * k + p[3] * keep);
}

}  // namespace kestrune
