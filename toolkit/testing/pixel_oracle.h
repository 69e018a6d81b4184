#pragma once
// What the brute-force oracles of the image kernel tests share: random premultiplied pictures
// with the areas a kernel must get right (transparent, opaque, scattered holes), and the count
// of a clamped window's positions that land on a pixel.
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace toolkit::testing {

// How many positions of the window of radius `r` around index `p` land on index `q` of an axis
// of `n` indices when positions are clamped to 0..n - 1: each edge index takes every position
// past it.
inline std::int64_t clampedWindowCount(std::int64_t p, std::int64_t q, std::int64_t n, std::int64_t r) {
  if (n == 1) return 2 * r + 1;
  if (q == 0) return r - p + 1 > 0 ? r - p + 1 : 0;
  if (q == n - 1) return r - (n - 1 - p) + 1 > 0 ? r - (n - 1 - p) + 1 : 0;
  return (q > p ? q - p : p - q) <= r ? 1 : 0;
}

// w x h premultiplied RGBA from `seed`: a random alpha per pixel, 0 in the left quarter of the
// top third, 255 below and right of the centre and 0 at scattered holes (40 in 256); the
// straight colour is `straight(x, y, byte)`, three values 0..255 where `byte()` draws from the
// same generator, premultiplied as (s a + 127) / 255.
template <typename Straight>
std::vector<std::uint8_t> randomPremultipliedImage(int w, int h, unsigned seed, Straight straight) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byteOf(0, 255);
  const auto byte = [&] { return byteOf(rng); };
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      int a = byte();
      if (x < w / 4 && y < h / 3) a = 0;
      if (x > w / 2 && y > h / 2) a = 255;
      if (byte() < 40) a = 0;
      const auto colour = straight(x, y, byte);
      for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((colour[k] * a + 127) / 255);
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return px;
}

// The same with every straight channel random.
inline std::vector<std::uint8_t> randomPremultipliedImage(int w, int h, unsigned seed) {
  return randomPremultipliedImage(w, h, seed, [](int, int, const auto& byte) {
    const int r = byte();
    const int g = byte();
    const int b = byte();
    return std::array<int, 3>{r, g, b};
  });
}

}  // namespace toolkit::testing
