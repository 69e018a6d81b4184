#include "toolkit/shaders/filter_kernels.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "toolkit/shaders/fragment_program.h"
#include "toolkit/shaders/premultiplied.h"

namespace toolkit {

namespace {

using premultiplied::kInv255;
using premultiplied::luminance;
using premultiplied::straight;

using glsl::vec2;
using glsl::vec3;
using glsl::vec4;

// The two same-size combines, the high pass and the unsharp mask, on one lane type: `float` for a
// single fragment, `Lanes` for eight pixels of a straight row. Both run the same operations in
// the same order, so they give the same bits.
using Lanes = float __attribute__((vector_size(32)));
using LaneBits = std::int32_t __attribute__((vector_size(32)));
using LanePixels = std::uint32_t __attribute__((vector_size(32)));

template <typename F>
struct Rgba {
  F r, g, b, a;
};

// std::max, std::min and std::abs, lane by lane (the same choices for equal and signed zeros).
[[gnu::always_inline]] inline float maxOf(float a, float b) { return std::max(a, b); }
[[gnu::always_inline]] inline Lanes maxOf(Lanes a, Lanes b) { return a < b ? b : a; }
[[gnu::always_inline]] inline float minOf(float a, float b) { return std::min(a, b); }
[[gnu::always_inline]] inline Lanes minOf(Lanes a, Lanes b) { return b < a ? b : a; }
[[gnu::always_inline]] inline float absOf(float a) { return std::abs(a); }
[[gnu::always_inline]] inline Lanes absOf(Lanes a) {
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(a) & static_cast<std::int32_t>(0x7fffffff));
}
[[gnu::always_inline]] inline float clampOf(float v) { return minOf(maxOf(v, 0.0f), 1.0f); }
[[gnu::always_inline]] inline Lanes clampOf(Lanes v) { return minOf(maxOf(v, Lanes{} + 0.0f), Lanes{} + 1.0f); }
// a > 0 ? v : 0, lane by lane.
[[gnu::always_inline]] inline float whereAlpha(float a, float v) { return a > 0 ? v : 0.0f; }
[[gnu::always_inline]] inline Lanes whereAlpha(Lanes a, Lanes v) { return a > 0.0f ? v : Lanes{} + 0.0f; }
[[gnu::always_inline]] inline float whereAbove(float v, float edge) { return v > edge ? 1.0f : 0.0f; }
[[gnu::always_inline]] inline Lanes whereAbove(Lanes v, float edge) { return v > edge ? Lanes{} + 1.0f : Lanes{} + 0.0f; }

// The straight colour of a premultiplied texel (black where transparent), as `straight`.
template <typename F>
[[gnu::always_inline]] inline Rgba<F> straightOf(const Rgba<F>& c) {
  return {whereAlpha(c.a, c.r / c.a), whereAlpha(c.a, c.g / c.a), whereAlpha(c.a, c.b / c.a), c.a};
}

// The detail of the source above its blurred copy, around mid grey, at the source's alpha;
// transparent where the source is.
template <typename F>
[[gnu::always_inline]] inline Rgba<F> highPassOf(const Rgba<F>& source, const Rgba<F>& blurred) {
  const Rgba<F> s = straightOf(source), b = straightOf(blurred);
  const F r = clampOf(s.r - b.r + 0.5f), g = clampOf(s.g - b.g + 0.5f), bl = clampOf(s.b - b.b + 0.5f);
  return {whereAlpha(source.a, r * source.a), whereAlpha(source.a, g * source.a), whereAlpha(source.a, bl * source.a),
          whereAlpha(source.a, source.a)};
}

// The source sharpened by `amount` times its difference from the blurred copy, where that
// difference exceeds the threshold (eased in over the knee when one is given).
template <typename F>
[[gnu::always_inline]] inline Rgba<F> unsharpOf(const Rgba<F>& source, const Rgba<F>& blurred, float amount, float threshold, float knee) {
  const Rgba<F> s = straightOf(source), b = straightOf(blurred);
  const F dr = s.r - b.r, dg = s.g - b.g, db = s.b - b.b;
  const F size = maxOf(maxOf(absOf(dr), absOf(dg)), absOf(db));
  F weight;
  if (knee > 0) {
    const F t = clampOf((size - threshold) / ((threshold + knee) - threshold));
    weight = t * t * (3.0f - 2.0f * t);
  } else {
    weight = whereAbove(size, threshold);
  }
  const F k = amount * weight;
  return {whereAlpha(source.a, clampOf(s.r + dr * k) * source.a), whereAlpha(source.a, clampOf(s.g + dg * k) * source.a),
          whereAlpha(source.a, clampOf(s.b + db * k) * source.a), whereAlpha(source.a, source.a)};
}

Rgba<float> rgbaOf(vec4 c) { return {c.x, c.y, c.z, c.w}; }
vec4 vec4Of(const Rgba<float>& c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace

vec4 highPassFragment(const FragmentInputs& in, vec2 fragCoord) {
  const vec2 uv = fragCoord / in.vec2At(0);
  return vec4Of(highPassOf(rgbaOf(in.sampler(0).texture(uv)), rgbaOf(in.sampler(1).texture(uv))));
}

vec4 unsharpMaskFragment(const FragmentInputs& in, vec2 fragCoord) {
  const vec2 uv = fragCoord / in.vec2At(0);
  return vec4Of(unsharpOf(rgbaOf(in.sampler(0).texture(uv)), rgbaOf(in.sampler(1).texture(uv)), in.uniform(2),
                          in.uniform(3), in.uniform(4)));
}

namespace {

// Eight pixels as lanes of their channels, each byte times 1/255 as a texel reads it, and back
// as storeFragment stores a colour.
[[gnu::always_inline]] inline Rgba<Lanes> lanesOf(const std::uint8_t* px) {
  LanePixels p;
  std::memcpy(&p, px, sizeof p);
  auto channel = [&](int shift) {
    return __builtin_convertvector(reinterpret_cast<LaneBits>((p >> shift) & 0xffu), Lanes) * kInv255;
  };
  return {channel(0), channel(8), channel(16), channel(24)};
}
[[gnu::always_inline]] inline LanePixels bytesOf(Lanes v) {
  const Lanes scaled = v * 255.0f + 0.5f;
  const LaneBits whole = __builtin_convertvector(scaled, LaneBits);
  const LaneBits bytes = v >= 1.0f ? LaneBits{} + 255 : whole;
  return reinterpret_cast<LanePixels>(v > 0.0f ? bytes : LaneBits{});
}
[[gnu::always_inline]] inline void storeLanes(const Rgba<Lanes>& c, std::uint8_t* out) {
  const LanePixels a = bytesOf(c.a);
  auto colour = [&](Lanes v) { const LanePixels b = bytesOf(v); return b < a ? b : a; };
  const LanePixels p = colour(c.r) | colour(c.g) << 8 | colour(c.b) << 16 | a << 24;
  std::memcpy(out, &p, sizeof p);
}

// A row of fragments at the texel centres of a straight row of both images, the size the draw
// was built for: the samples are the texels themselves, read straight from the two buffers.
// Anything else goes fragment by fragment.
template <typename Combine, typename Fragment>
void combineRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out, Combine combine,
                Fragment fragment) {
  const Image& source = in.sampler(0).image();
  const Image& blurred = in.sampler(1).image();
  const int w = source.width(), h = source.height();
  const double x0 = row.startX - 0.5, y = row.startY - 0.5;
  const bool straight = row.stepX == 1 && row.stepY == 0 && x0 == std::floor(x0) && y == std::floor(y) &&
                        x0 >= 0 && x0 + row.count <= w && y >= 0 && y < h;
  if (!straight || source.isNull() || blurred.width() != w || blurred.height() != h ||
      in.uniform(0) != static_cast<float>(w) || in.uniform(1) != static_cast<float>(h) ||
      in.sampler(0).filter() != SamplerFilter::nearest || in.sampler(1).filter() != SamplerFilter::nearest) {
    for (int i = 0; i < row.count; ++i) {
      const vec2 fragCoord(QPointF(row.startX + i * row.stepX, row.startY + i * row.stepY));
      storeFragment(fragment(in, fragCoord), out + static_cast<std::ptrdiff_t>(i) * 4);
    }
    return;
  }
  const std::size_t at = (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x0)) * 4;
  combine(source.premultipliedData() + at, blurred.premultipliedData() + at, out, row.count, in.floats);
}

#define KESTRUNE_COMBINE_ROWS __attribute__((target_clones("avx2", "default")))

KESTRUNE_COMBINE_ROWS void highPassPixels(const std::uint8_t* source, const std::uint8_t* blurred, std::uint8_t* out,
                                          int count, const float*) {
  int i = 0;
  for (; i + 8 <= count; i += 8) storeLanes(highPassOf(lanesOf(source + i * 4), lanesOf(blurred + i * 4)), out + i * 4);
  for (; i < count; ++i) {
    auto texel = [](const std::uint8_t* p) { return Rgba<float>{p[0] * kInv255, p[1] * kInv255, p[2] * kInv255, p[3] * kInv255}; };
    storeFragment(vec4Of(highPassOf(texel(source + i * 4), texel(blurred + i * 4))), out + i * 4);
  }
}

KESTRUNE_COMBINE_ROWS void unsharpPixels(const std::uint8_t* source, const std::uint8_t* blurred, std::uint8_t* out,
                                         int count, const float* floats) {
  const float amount = floats[2], threshold = floats[3], knee = floats[4];
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    storeLanes(unsharpOf(lanesOf(source + i * 4), lanesOf(blurred + i * 4), amount, threshold, knee), out + i * 4);
  }
  for (; i < count; ++i) {
    auto texel = [](const std::uint8_t* p) { return Rgba<float>{p[0] * kInv255, p[1] * kInv255, p[2] * kInv255, p[3] * kInv255}; };
    storeFragment(vec4Of(unsharpOf(texel(source + i * 4), texel(blurred + i * 4), amount, threshold, knee)), out + i * 4);
  }
}

}  // namespace

void highPassRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out) {
  combineRow(in, row, out, &highPassPixels, &highPassFragment);
}
void unsharpMaskRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out) {
  combineRow(in, row, out, &unsharpPixels, &unsharpMaskFragment);
}

namespace {

// Find edges: white where flat, darker along edges (Sobel magnitude of the luminance);
// emboss: mid grey lit from the top-left by the luminance slope. Scaled by the strength.
vec4 stylize(const FragmentInputs& in, vec2 fragCoord) {
  const Sampler& source = in.sampler(0);
  const int x = static_cast<int>(std::floor(fragCoord.x));
  const int y = static_cast<int>(std::floor(fragCoord.y));
  const vec4 centre = source.texelFetch(x, y);
  if (!(centre.w > 0)) return vec4(0.0f);
  auto lum = [&](int dx, int dy) { return luminance(straight(source.texelFetch(x + dx, y + dy))); };
  const float strength = in.uniform(3);
  float value;
  if (in.uniform(2) < 0.5f) {
    const float gx = lum(1, -1) + 2 * lum(1, 0) + lum(1, 1) - lum(-1, -1) - 2 * lum(-1, 0) - lum(-1, 1);
    const float gy = lum(-1, 1) + 2 * lum(0, 1) + lum(1, 1) - lum(-1, -1) - 2 * lum(0, -1) - lum(1, -1);
    value = 1.0f - glsl::clamp(std::sqrt(gx * gx + gy * gy) * strength, 0.0f, 1.0f);
  } else {
    value = glsl::clamp(0.5f + (lum(-1, -1) - lum(1, 1)) * strength, 0.0f, 1.0f);
  }
  return vec4(vec3(value) * centre.w, centre.w);
}

// An amount (the red of an opaque grey image) reshaped into a mask: measured from the edge
// (1 - amount) or as it is, stretched by the range (0.5 keeps it), looked up in a 256 x 1
// strip, inverted; white with the result as alpha.
vec4 contourMap(const FragmentInputs& in, vec2 fragCoord) {
  const vec2 uv = fragCoord / in.vec2At(0);
  float t = in.sampler(0).texture(uv).x;
  if (in.uniform(2) < 0.5f) t = 1.0f - t;
  const float range = std::max(in.uniform(3), 0.01f);
  t = glsl::clamp(t / (2.0f * range), 0.0f, 1.0f);
  if (in.uniform(4) > 0.5f) t = in.sampler(1).texture({(t * 255.0f + 0.5f) / 256.0f, 0.5f}).x;
  if (in.uniform(5) > 0.5f) t = 1.0f - t;
  return vec4(t);
}

}  // namespace

void registerFilterKernels() {
  static const bool registered = [] {
    registerFragmentKernel({"shaders/high_pass.frag", 2, 2, &highPassFragment, &highPassRow});
    registerFragmentKernel({"shaders/contour_map.frag", 6, 2, &contourMap});
    registerFragmentKernel({"shaders/unsharp_mask.frag", 5, 2, &unsharpMaskFragment, &unsharpMaskRow});
    registerFragmentKernel({"shaders/stylize.frag", 4, 1, &stylize});
    return true;
  }();
  (void)registered;
}

}  // namespace toolkit
