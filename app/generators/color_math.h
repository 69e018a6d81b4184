#pragma once
// The pixel generators' colour arithmetic: channels of an ARGB colour integer and the writers
// of premultiplied RGBA pixels. Rounding is half away from zero; "trunc" drops the fraction.
//
// A colour integer is a 32-bit ARGB value held in a signed 64-bit integer (alpha in bits
// 24..31, then red, green, blue); the accessors read its low 32 bits. A pixel offset names the
// red byte of a pixel; the four bytes are red, green, blue, alpha, premultiplied.
#include <cstddef>
#include <cstdint>

namespace kestrune {

inline int argbA(std::int64_t c) { return static_cast<int>((static_cast<std::uint64_t>(c) >> 24) & 0xFF); }
inline int argbR(std::int64_t c) { return static_cast<int>((static_cast<std::uint64_t>(c) >> 16) & 0xFF); }
inline int argbG(std::int64_t c) { return static_cast<int>((static_cast<std::uint64_t>(c) >> 8) & 0xFF); }
inline int argbB(std::int64_t c) { return static_cast<int>(static_cast<std::uint64_t>(c) & 0xFF); }

// Writes the blend of the straight colours a and b at t (clamped to 0..1), premultiplied.
void writeLerpArgb(std::uint8_t* buffer, std::size_t offset, std::int64_t a, std::int64_t b, double t);

// Writes one colour, premultiplied.
void writePremultipliedArgb(std::uint8_t* buffer, std::size_t offset, std::int64_t c);

// Source-over of the straight colour (r, g, b) at coverage k onto the premultiplied pixel:
// nothing for k <= 0 (or not a number), k taken as 1 above 1.
void _over(std::uint8_t* buffer, std::size_t offset, double r, double g, double b, double k);

}  // namespace kestrune
