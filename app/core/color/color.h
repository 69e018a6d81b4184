#pragma once
// The colour value shared by ramps and colour maths: straight alpha, red, green
// and blue as doubles in 0..1, sRGB encoded.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kestrune {

struct Color {
  double a = 1.0;
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;

  // Each byte divided by 255: alpha bits 24..31, red 16..23, green 8..15, blue 0..7.
  static Color fromArgb(std::uint32_t argb) {
    return Color{((argb >> 24) & 0xFF) / 255.0, ((argb >> 16) & 0xFF) / 255.0,
                 ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0};
  }

  // Each channel times 255, rounded half away from zero and clamped to 0..255.
  std::uint32_t toArgb() const {
    return (channelByte(a) << 24) | (channelByte(r) << 16) | (channelByte(g) << 8) | channelByte(b);
  }

  Color withAlpha(double alpha) const { return Color{alpha, r, g, b}; }

  bool operator==(const Color&) const = default;

  static std::uint32_t channelByte(double v) {
    // NaN compares false everywhere and would survive std::clamp; map it to 0.
    if (!(v == v)) return 0;
    double scaled = std::round(v * 255.0);
    if (scaled < 0.0) scaled = 0.0;
    if (scaled > 255.0) scaled = 255.0;
    return static_cast<std::uint32_t>(scaled);
  }
};

namespace hash_util {

// Combines a hash into a running seed (the usual golden-ratio mix).
inline void hashCombine(std::size_t& seed, std::size_t h) {
  seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
inline void hashValue(std::size_t& seed, const T& v) {
  hashCombine(seed, std::hash<T>{}(v));
}

}  // namespace hash_util

struct ColorHash {
  std::size_t operator()(const Color& c) const {
    using hash_util::hashValue;
    std::size_t s = 0;
    hashValue(s, c.a);
    hashValue(s, c.r);
    hashValue(s, c.g);
    hashValue(s, c.b);
    return s;
  }
};

}  // namespace kestrune
