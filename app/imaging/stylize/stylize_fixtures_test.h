#pragma once
// What the stylize tests share: seeded test pictures and the pixel rules the oracles are
// written in.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune::stylize_test {

// Random premultiplied pixels with a transparent block, an opaque block, scattered holes and
// smooth areas (so that thresholds and gradients meet every case).
inline Bytes randomImage(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      int a = byte(rng);
      if (x < w / 4 && y < h / 3) a = 0;
      if (x > w / 2 && y > h / 2) a = 255;
      if (byte(rng) < 40) a = 0;
      const bool smooth = y > h / 2 && x < w / 2;
      for (int k = 0; k < 3; ++k) {
        const int v = smooth ? (x * 7 + y * 3 + k * 50) % 256 : byte(rng);
        p[k] = static_cast<std::uint8_t>((v * a + 127) / 255);
      }
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return px;
}

// The same pixels with every row y where y mod 4 < 2 made wholly opaque, so that opaque rows and
// translucent ones take turns down the image.
inline Bytes withOpaqueRows(Bytes px, int w, int h) {
  for (int y = 0; y < h; ++y)
    if (y % 4 < 2)
      for (int x = 0; x < w; ++x) px[(static_cast<std::size_t>(y) * w + x) * 4 + 3] = 255;
  return px;
}

inline int straight(int c, int a) { return unpremultiply(c, a); }
inline int premul(int v, int a) { return a == 255 ? v : a == 0 ? 0 : (a * v + 127) / 255; }

// The pixels with `pad` transparent pixels on every side.
inline Bytes padded(const Bytes& px, int w, int h, int pad) {
  const int pw = w + 2 * pad;
  Bytes out(static_cast<std::size_t>(pw) * (h + 2 * pad) * 4, 0);
  for (int y = 0; y < h; ++y) {
    std::copy_n(&px[static_cast<std::size_t>(y) * w * 4], w * 4,
                &out[(static_cast<std::size_t>(y + pad) * pw + pad) * 4]);
  }
  return out;
}

// The w x h rectangle at (left, top) of a buffer `stride` pixels wide.
inline Bytes crop(const Bytes& px, int stride, int left, int top, int w, int h) {
  Bytes out(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    std::copy_n(&px[(static_cast<std::size_t>(y + top) * stride + left) * 4], w * 4,
                &out[static_cast<std::size_t>(y) * w * 4]);
  }
  return out;
}

}  // namespace kestrune::stylize_test
