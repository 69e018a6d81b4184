#include "toolkit/shaders/blur_gallery_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "toolkit/shaders/fragment_program.h"
#include "toolkit/shaders/premultiplied.h"

namespace toolkit {

namespace {

using premultiplied::kInv255;

using glsl::vec2;
using glsl::vec4;

// 0 below e0 and 1 from it when e0 >= e1; else the smooth Hermite ramp.
inline float ramp(float e0, float e1, float x) {
  if (!(e0 < e1)) return x < e0 ? 0.0f : 1.0f;
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Bilinear read of an RGBA8 image at pixel position (x, y), texel centres at half-integers,
// edges clamped; adds the colour (0..255 scale) to acc.
inline void addBilinear(const std::uint8_t* data, int w, int h, float x, float y, float* acc) {
  x = std::clamp(x - 0.5f, -1.0f, static_cast<float>(w));
  y = std::clamp(y - 0.5f, -1.0f, static_cast<float>(h));
  const float fx = std::floor(x), fy = std::floor(y);
  const float tx = x - fx, ty = y - fy;
  const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  const int xa = std::clamp(x0, 0, w - 1), xb = std::clamp(x0 + 1, 0, w - 1);
  const int ya = std::clamp(y0, 0, h - 1), yb = std::clamp(y0 + 1, 0, h - 1);
  const std::uint8_t* r0 = data + static_cast<std::size_t>(ya) * w * 4;
  const std::uint8_t* r1 = data + static_cast<std::size_t>(yb) * w * 4;
  const float w00 = (1 - tx) * (1 - ty), w10 = tx * (1 - ty), w01 = (1 - tx) * ty, w11 = tx * ty;
  for (int c = 0; c < 4; ++c) {
    acc[c] += r0[xa * 4 + c] * w00 + r0[xb * 4 + c] * w10 + r1[xa * 4 + c] * w01 + r1[xb * 4 + c] * w11;
  }
}

inline vec4 texel(const Sampler& s, float x, float y) {
  return s.texelFetch(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

inline vec4 average(const float* acc, float count) {
  const float k = kInv255 / count;
  return {acc[0] * k, acc[1] * k, acc[2] * k, acc[3] * k};
}

// ---- spin -------------------------------------------------------------------------------------
//
// Inside the pin's ellipse (rho < 1) each pixel is averaged along its circle about the centre:
// the arc spans the spin angle times the pin's strength there (full where rho <= 1 - feather,
// fading to none at the ellipse), centred on the pixel. The taps sit about one pixel apart along
// the arc (at least 2, at most 96); each pixel shifts them by its own fraction of a step (an
// interleaved-gradient hash of its image position), so long arcs show fine grain rather than
// ghost copies. Pixels outside the ellipse, or whose arc is shorter than half a pixel, keep
// their source texel exactly.

constexpr int kMaxSpinTaps = 96;

struct Spin {
  float top, cx, cy, ax, ay, rx, ry, feather, angle;
  const Sampler* source;

  static Spin of(const FragmentInputs& in) {
    return {in.uniform(2), in.uniform(3), in.uniform(4), in.uniform(5), in.uniform(6), in.uniform(7),
            in.uniform(8), in.uniform(9), in.uniform(10), &in.sampler(0)};
  }

  vec4 shade(float px, float py) const {
    const Sampler& s = *source;
    const float dx = px - cx, dy = py - cy;
    const float a = (dx * ax + dy * ay) / rx, b = (-dx * ay + dy * ax) / ry;
    const float rho = std::sqrt(a * a + b * b);
    if (!(rho < 1.0f) || s.image().isNull()) return texel(s, px, py);
    const float theta = angle * (1.0f - ramp(1.0f - feather, 1.0f, rho));
    const float arc = theta * std::sqrt(dx * dx + dy * dy);
    if (!(arc >= 0.5f)) return texel(s, px, py);
    const int taps = static_cast<int>(std::clamp(std::ceil(arc) + 1.0f, 2.0f, static_cast<float>(kMaxSpinTaps)));
    const float shift = glsl::fract(52.9829189f * glsl::fract(0.06711056f * std::floor(px) + 0.00583715f * std::floor(py)));
    const float step = theta / static_cast<float>(taps);
    const float start = theta * (shift / static_cast<float>(taps) - 0.5f);
    // The arc walked by repeated rotation through one step.
    float cs = std::cos(start), sn = std::sin(start);
    const float cStep = std::cos(step), sStep = std::sin(step);
    const std::uint8_t* data = s.image().premultipliedData();
    const int w = s.image().width(), h = s.image().height();
    float acc[4] = {0, 0, 0, 0};
    for (int k = 0; k < taps; ++k) {
      addBilinear(data, w, h, cx + dx * cs - dy * sn, cy + dx * sn + dy * cs, acc);
      const float c2 = cs * cStep - sn * sStep;
      sn = sn * cStep + cs * sStep;
      cs = c2;
    }
    return average(acc, static_cast<float>(taps));
  }
};

vec4 spinKernel(const FragmentInputs& in, vec2 fragCoord) {
  const Spin spin = Spin::of(in);
  return spin.shade(fragCoord.x, fragCoord.y + spin.top);
}

void spinRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out) {
  const Spin spin = Spin::of(in);
  for (int i = 0; i < row.count; ++i) {
    const vec2 local(glsl::vec2(static_cast<float>(row.startX + i * row.stepX),
                                static_cast<float>(row.startY + i * row.stepY)));
    storeFragment(spin.shade(local.x, local.y + spin.top), out + i * 4);
  }
}

// ---- lens -------------------------------------------------------------------------------------
//
// Each pixel is blurred over a disc of the radius the pin gives it there (tilt-shift: the ramp
// away from the focus band; iris: the superellipse norm against the feather), with a fixed
// number of taps (slot 17: 32, or 64 in high quality) laid out on a golden-angle spiral that
// covers the disc evenly. Each pixel turns the spiral by an angle read from the noise texture at
// its content-relative position, so the pattern is fixed to the content. The taps are read from
// the pyramid level whose own blur matches half the spacing of the taps (radius x
// sqrt(pi / taps) / 2): between two levels a pixel reads the upper one with the share of the way
// there (dithered by the noise texture's second channel), so the blur grows smoothly with the
// radius and a large radius costs no more than a small one. For a tilt-shift pin the
// disc is stretched along the band by 1 + |distortion| on the side the distortion's sign points
// to (across the axis), or on both sides when symmetric. A radius below half a pixel keeps the
// source texel exactly.

constexpr int kLevels = 7;

template <int N>
struct Spiral {
  std::array<float, N> x{}, y{};
  Spiral() {
    const double golden = std::numbers::pi * (3 - std::sqrt(5.0));
    for (int k = 0; k < N; ++k) {
      const double r = std::sqrt((k + 0.5) / N), t = k * golden;
      x[k] = static_cast<float>(r * std::cos(t));
      y[k] = static_cast<float>(r * std::sin(t));
    }
  }
};

const Spiral<32>& spiral32() {
  static const Spiral<32> s;
  return s;
}
const Spiral<64>& spiral64() {
  static const Spiral<64> s;
  return s;
}

struct Lens {
  float top, ox, oy;
  bool tilt;
  float cx, cy, ax, ay, rx, ry, exponent, inner, maxBlur, distortion;
  bool symmetric;
  int taps;
  const FragmentInputs* in;

  static Lens of(const FragmentInputs& in) {
    return {in.uniform(2),  in.uniform(3),  in.uniform(4),  in.uniform(5) > 0.5f, in.uniform(6),
            in.uniform(7),  in.uniform(8),  in.uniform(9),  in.uniform(10),       in.uniform(11),
            in.uniform(12), in.uniform(13), in.uniform(14), in.uniform(15),       in.uniform(16) > 0.5f,
            in.uniform(17) > 48 ? 64 : 32, &in};
  }

  // The taps of one level around p, its spiral turned by (c, s) and stretched along the axis.
  template <int N>
  void addTaps(const Spiral<N>& spiral, int level, float px, float py, float radius, float c, float s,
               float stretch, float* acc) const {
    const Image& image = in->sampler(level).image();
    const int w = image.width(), h = image.height();
    const std::uint8_t* data = image.premultipliedData();
    // Level pixels per image pixel.
    const float k = level == 0 ? 1.0f : 1.0f / static_cast<float>(1 << (level - 1));
    for (int i = 0; i < N; ++i) {
      const float u = (spiral.x[i] * c - spiral.y[i] * s) * radius * stretch;
      const float v = (spiral.x[i] * s + spiral.y[i] * c) * radius;
      addBilinear(data, w, h, (px + u * ax - v * ay) * k, (py + u * ay + v * ax) * k, acc);
    }
  }

  vec4 shade(float px, float py) const {
    const Sampler& source = in->sampler(0);
    const float dx = px - cx, dy = py - cy;
    const float along = dx * ax + dy * ay, across = -dx * ay + dy * ax;
    float radius;
    if (tilt) {
      radius = maxBlur * ramp(rx, rx + ry, std::fabs(across));
    } else {
      const float a = std::fabs(along) / rx, b = std::fabs(across) / ry;
      const float n = exponent == 2.0f ? std::sqrt(a * a + b * b)
                                       : std::pow(std::pow(a, exponent) + std::pow(b, exponent), 1.0f / exponent);
      radius = maxBlur * ramp(inner, 1.0f, n);
    }
    if (!(radius >= 0.5f) || source.image().isNull()) return texel(source, px, py);
    for (int l = 1; l < kLevels; ++l) {
      if (in->sampler(l).image().isNull()) return texel(source, px, py);
    }
    const float stretch =
        tilt && distortion != 0 && (symmetric || across * distortion > 0) ? 1.0f + std::fabs(distortion) : 1.0f;
    const float sigma = 0.5f * radius * std::sqrt(stretch * std::numbers::pi_v<float> / static_cast<float>(taps));
    float level = sigma < 2.0f ? sigma / 2.0f : std::log2(sigma);
    level = std::min(level, static_cast<float>(kLevels - 1));
    const int lo = static_cast<int>(level);
    const float t = lo >= kLevels - 1 ? 0.0f : level - static_cast<float>(lo);
    // The spiral's turn from the noise at the content-relative pixel.
    const vec4 noise = texel(in->sampler(7), glsl::mod(std::floor(px + ox), 256.0f), glsl::mod(std::floor(py + oy), 256.0f));
    const float turn = noise.x * 2.0f * std::numbers::pi_v<float>;
    const float c = std::cos(turn), s = std::sin(turn);
    // Between two levels each pixel reads one of them, the upper one with the share t, decided
    // by the noise's second channel: half the reads of mixing both, dithered.
    const int chosen = t > noise.y ? lo + 1 : lo;
    float acc[4] = {0, 0, 0, 0};
    if (taps == 64) {
      addTaps(spiral64(), chosen, px, py, radius, c, s, stretch, acc);
    } else {
      addTaps(spiral32(), chosen, px, py, radius, c, s, stretch, acc);
    }
    return average(acc, static_cast<float>(taps));
  }
};

vec4 lensKernel(const FragmentInputs& in, vec2 fragCoord) {
  const Lens lens = Lens::of(in);
  return lens.shade(fragCoord.x, fragCoord.y + lens.top);
}

void lensRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out) {
  const Lens lens = Lens::of(in);
  for (int i = 0; i < row.count; ++i) {
    const vec2 local(static_cast<float>(row.startX + i * row.stepX), static_cast<float>(row.startY + i * row.stepY));
    storeFragment(lens.shade(local.x, local.y + lens.top), out + i * 4);
  }
}

}  // namespace

void registerGallerySpinKernel() {
  using P = GallerySpinProgram;
  static const bool registered = registerFragmentKernel({P::kAsset, P::kFloatCount, P::kSamplerCount, &spinKernel, &spinRow});
  (void)registered;
}

void registerGalleryLensKernel() {
  using P = GalleryLensProgram;
  static const bool registered = registerFragmentKernel({P::kAsset, P::kFloatCount, P::kSamplerCount, &lensKernel, &lensRow});
  (void)registered;
}

}  // namespace toolkit
