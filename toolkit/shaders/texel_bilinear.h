#pragma once
// Bilinear reads of premultiplied RGBA8 texels as a GPU's texture unit does them: 8-bit
// sub-texel weights (0..256 a direction, rounded half away from zero), edges clamped, integer
// sums. Shared by the blur kernels so that their row and fragment paths give the same bytes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "toolkit/canvas/image.h"

namespace toolkit::texel {

// Where a texel-space coordinate falls: the lower texel index and the weight (0..255) of the
// one after it. `base` is an integer part and `rem` a small remainder, so that the weight does
// not depend on how far from the origin the pixel is.
struct Axis {
  int i0 = 0;
  int w = 0;
};

inline Axis locate(int base, float rem) {
  const float f = std::floor(rem);
  int k = static_cast<int>(f);
  int w = static_cast<int>(std::lround((rem - f) * 256.0f));
  if (w >= 256) {
    ++k;
    w = 0;
  }
  return {base + k, w};
}

// An absolute texel-space coordinate (the centre of texel i is i).
inline Axis locateAbsolute(float coordinate) {
  if (!std::isfinite(coordinate)) return {0, 0};
  const float clamped = std::clamp(coordinate, -1.0e7f, 1.0e7f);
  const float base = std::floor(clamped);
  return locate(static_cast<int>(base), clamped - base);
}

struct Source {
  const std::uint8_t* px = nullptr;
  int w = 0, h = 0;

  static Source of(const Image& image) { return {image.premultipliedData(), image.width(), image.height()}; }
  const std::uint8_t* texel(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return px + (static_cast<std::size_t>(y) * w + x) * 4;
  }
};

// Adds one bilinear sample to `sum`, every channel times 65536.
inline void accumulate(const Source& s, Axis ax, Axis ay, std::uint32_t* sum) {
  const std::uint8_t* a = s.texel(ax.i0, ay.i0);
  const std::uint8_t* b = s.texel(ax.i0 + 1, ay.i0);
  const std::uint8_t* c = s.texel(ax.i0, ay.i0 + 1);
  const std::uint8_t* d = s.texel(ax.i0 + 1, ay.i0 + 1);
  const std::uint32_t wx1 = static_cast<std::uint32_t>(ax.w), wx0 = 256 - wx1;
  const std::uint32_t wy1 = static_cast<std::uint32_t>(ay.w), wy0 = 256 - wy1;
  for (int ch = 0; ch < 4; ++ch) {
    const std::uint32_t top = wx0 * a[ch] + wx1 * b[ch];
    const std::uint32_t bottom = wx0 * c[ch] + wx1 * d[ch];
    sum[ch] += wy0 * top + wy1 * bottom;
  }
}

}  // namespace toolkit::texel
