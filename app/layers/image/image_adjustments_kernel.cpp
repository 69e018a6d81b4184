// The adjustment kernel, "shaders/image_adjustments.frag": draws the source image (sampler 0)
// stretched over the painted rectangle, graded by the uniforms of adjustment_uniforms.h.
//
// Order of the blocks. First the ones that read the source around the pixel, in this order:
//   lens blur (a band of focus across the picture at the tilt angle, blurring with distance
//   from it over a disc of 16 texels), colour fringing (red and blue sampled apart along the
//   angle, radially blended), sharpness (1-texel unsharp mask), texture (3-texel detail),
//   clarity (12-texel local contrast of the luminance, strongest in the midtones), dehaze (haze
//   estimated from the darkest channel around the pixel and taken out, or added for negative
//   amounts). Apart from the fringing these read whole source texels.
// Then, on the straight (unpremultiplied) colour, each pixel by itself:
//    1 colour matrix (brightness, contrast, temperature, tint)
//    2 exposure (stops, in linear light)
//    3 highlights, shadows, whites, blacks (luminance-weighted lifts)
//    4 tone curves (sampler 3: texel i holds the curves' output for level i)
//    5 hue shift (degrees), saturation, vibrance (stronger on less saturated colours)
//    6 colour mixer: hue (30 degrees a unit), saturation and lightness per hue band
//    7 selective colour: cyan, magenta, yellow, black per colour range
//    8 channel mixer and calibration matrix, then the calibration's shadow tint (+ magenta)
//    9 split tone: shadow, midtone and highlight colours, their luminance, the global colour
//   10 colour overlay (photo filter): start to end colour along the angle, blended
//   11 gradient map: luminance through the sorted stops
//   12 black and white: grey from the luminance plus a weight per hue band
//   13 LUT (sampler 2, below)
//   14 invert, posterize, threshold
//   15 vignette (positive darkens the edge, negative lightens it)
//   16 grain (sampler 1, tiled, the same on every run)
// Hue bands of the mixer and the black-and-white weights, by index: red 0, orange 30,
// yellow 60, green 120, aqua 180, blue 240, purple 270, magenta 300 degrees, each blending
// linearly into its neighbours. Selective colour ranges, by index: reds, yellows, greens,
// cyans, blues, magentas, whites, neutrals, blacks.
//
// LUT layout: a cube of N levels (N = the LUT size uniform, 64) stored as tiles of N x N in
// rows of ceil(sqrt(N)) tiles (512 x 512 for 64); blue selects the tile in row-major order, red
// runs along x and green along y. Two tiles are read bilinearly and blended by blue. An image
// of another size is not a LUT and leaves the colour as it is.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/layers/image/adjustment_uniforms.h"
#include "app/layers/image/image_adjustments_shader.h"
#include "toolkit/shaders/fragment_program.h"

namespace kestrune {

namespace {

using toolkit::Sampler;
using toolkit::glsl::vec2;
using toolkit::glsl::vec3;
using toolkit::glsl::vec4;
namespace u = adjustment_uniform;
namespace g = toolkit::glsl;

constexpr vec3 kLumaWeights{0.2126f, 0.7152f, 0.0722f};

inline float luma(vec3 c) { return g::dot(c, kLumaWeights); }
inline float sat(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }  // NaN stays NaN, as in GLSL
inline vec3 clamp01(vec3 c) { return {sat(c.x), sat(c.y), sat(c.z)}; }

// The source at `uv`; one texel when the sample falls within 1/64 of a texel centre (the usual
// case when an image is graded at its own size, whatever the rounding of uv), bilinear
// otherwise.
// Nearest whole number of a coordinate on an image (> -1024), without a library call.
inline int nearestInt(float v) { return static_cast<int>(v + 1024.5f) - 1024; }
inline int floorInt(float v) { return static_cast<int>(v + 1024.0f) - 1024; }

// A sampler's pixels read in place: the values Sampler::texelFetch and (for a linear sampler)
// Sampler::texture answer, computed the same way, without a call per texel.
struct GradeTexels {
  const Sampler* sampler = nullptr;
  const std::uint8_t* px = nullptr;
  int w = 0, h = 0;
  vec2 size;
  bool linear = false;

  explicit GradeTexels(const Sampler& s) : sampler(&s), size(s.size()), linear(s.filter() == toolkit::SamplerFilter::linear) {
    if (!s.image().isNull()) {
      px = s.image().premultipliedData();
      w = s.image().width();
      h = s.image().height();
    }
  }
  // Texel (x, y) clamped to the image; the image must not be empty.
  const std::uint8_t* at(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return px + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
  }
#if defined(__SSE2__)
  // The four channels of a texel as floats, each byte x (1 / 255) as value() computes it.
  static __m128 lanes(const std::uint8_t* p) {
    std::int32_t bytes;
    std::memcpy(&bytes, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
    return _mm_mul_ps(_mm_cvtepi32_ps(words), _mm_set1_ps(1.0f / 255.0f));
  }
  static vec4 fromLanes(__m128 v) {
    float f[4];
    _mm_storeu_ps(f, v);
    return {f[0], f[1], f[2], f[3]};
  }
  static vec4 value(const std::uint8_t* p) { return fromLanes(lanes(p)); }
#else
  static vec4 value(const std::uint8_t* p) {
    constexpr float k = 1.0f / 255.0f;
    return {p[0] * k, p[1] * k, p[2] * k, p[3] * k};
  }
#endif
  vec4 fetch(int x, int y) const { return px ? value(at(x, y)) : vec4(); }
  // Channel `ch` of Sampler::texture(uv).
  float bilinearChannel(vec2 uv, int ch) const {
    float v[1];
    const int channels[1] = {ch};
    bilinearChannels<1>(uv, channels, v);
    return v[0];
  }
#if defined(__SSE2__)
  // Channels `ch` of Sampler::texture at four places, a place a lane, given as fx = u x width
  // - 0.5 and fy = v x height - 0.5 (as bilinearChannels computes them): where all four lie
  // inside the image with their four texels, bilinearChannels' arithmetic lane by lane into
  // `out`; false, leaving `out`, otherwise.
  template <int N>
  bool bilinearQuad(__m128 fx, __m128 fy, const int (&ch)[N], __m128 (&out)[N]) const {
    if (!px || !linear) return false;
    const __m128 zero = _mm_setzero_ps();
    const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(fx, zero), _mm_cmplt_ps(fx, _mm_set1_ps(static_cast<float>(w - 1)))),
                                     _mm_and_ps(_mm_cmpge_ps(fy, zero), _mm_cmplt_ps(fy, _mm_set1_ps(static_cast<float>(h - 1)))));
    if (_mm_movemask_ps(inside) != 15) return false;
    const __m128i xi = _mm_cvttps_epi32(fx), yi = _mm_cvttps_epi32(fy);
    const __m128 tx = _mm_sub_ps(fx, _mm_cvtepi32_ps(xi)), ty = _mm_sub_ps(fy, _mm_cvtepi32_ps(yi));
    alignas(16) std::int32_t xs[4], ys[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(xs), xi);
    _mm_store_si128(reinterpret_cast<__m128i*>(ys), yi);
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    // Each place's two texels of a row in one read: the texels as 32-bit lanes, left and right
    // of places 0 and 1, then of places 2 and 3.
    __m128i upper[2], lower[2];
    for (int half = 0; half < 2; ++half) {
      const std::uint8_t* p0 = px + static_cast<std::size_t>(ys[2 * half]) * row + static_cast<std::size_t>(xs[2 * half]) * 4;
      const std::uint8_t* p1 = px + static_cast<std::size_t>(ys[2 * half + 1]) * row + static_cast<std::size_t>(xs[2 * half + 1]) * 4;
      upper[half] = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1)));
      lower[half] = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + row)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + row)));
    }
    const __m128i low = _mm_set1_epi32(255);
    const __m128 k = _mm_set1_ps(1.0f / 255.0f);
    auto level = [&](__m128i texels, int c) {
      return _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(texels, _mm_cvtsi32_si128(8 * c)), low)), k);
    };
    for (int i = 0; i < N; ++i) {
      const __m128 u0 = level(upper[0], ch[i]), u1 = level(upper[1], ch[i]);
      const __m128 l0 = level(lower[0], ch[i]), l1 = level(lower[1], ch[i]);
      const __m128 a = _mm_shuffle_ps(u0, u1, _MM_SHUFFLE(2, 0, 2, 0)), b = _mm_shuffle_ps(u0, u1, _MM_SHUFFLE(3, 1, 3, 1));
      const __m128 c = _mm_shuffle_ps(l0, l1, _MM_SHUFFLE(2, 0, 2, 0)), d = _mm_shuffle_ps(l0, l1, _MM_SHUFFLE(3, 1, 3, 1));
      const __m128 top = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), tx));
      const __m128 bottom = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(d, c), tx));
      out[i] = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), ty));
    }
    return true;
  }
#endif
  // Channels `ch` of Sampler::texture(uv) into `out`, the texels found once for all of them.
  template <int N>
  void bilinearChannels(vec2 uv, const int (&ch)[N], float (&out)[N]) const {
    if (!px || !linear) {
      const vec4 v = sampler->texture(uv);
      for (int i = 0; i < N; ++i) out[i] = ch[i] == 0 ? v.x : ch[i] == 1 ? v.y : ch[i] == 2 ? v.z : v.w;
      return;
    }
    const float pxf = uv.x * static_cast<float>(w), pyf = uv.y * static_cast<float>(h);
    if (!std::isfinite(pxf) || !std::isfinite(pyf)) {
      for (int i = 0; i < N; ++i) out[i] = 0.0f;
      return;
    }
    const float fx = pxf - 0.5f, fy = pyf - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float tx = fx - x0f, ty = fy - y0f;
    const int x0 = static_cast<int>(std::clamp(x0f, -1.0f, static_cast<float>(w)));
    const int y0 = static_cast<int>(std::clamp(y0f, -1.0f, static_cast<float>(h)));
    constexpr float k = 1.0f / 255.0f;
    const std::uint8_t *pa, *pb, *pc, *pd;
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
      pa = px + (static_cast<std::size_t>(y0) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x0)) * 4;
      pb = pa + 4;
      pc = pa + static_cast<std::size_t>(w) * 4;
      pd = pc + 4;
    } else {
      pa = at(x0, y0), pb = at(x0 + 1, y0), pc = at(x0, y0 + 1), pd = at(x0 + 1, y0 + 1);
    }
    for (int i = 0; i < N; ++i) {
      const int c = ch[i];
      out[i] = g::mix(g::mix(pa[c] * k, pb[c] * k, tx), g::mix(pc[c] * k, pd[c] * k, tx), ty);
    }
  }
};

vec4 readSource(const GradeTexels& s, vec2 uv) {
  if (!s.px) return {};
  const float px = uv.x * s.size.x - 0.5f, py = uv.y * s.size.y - 0.5f;
  const int rx = nearestInt(px), ry = nearestInt(py);
  if (std::abs(px - static_cast<float>(rx)) < 1.0f / 64 && std::abs(py - static_cast<float>(ry)) < 1.0f / 64)
    return s.fetch(rx, ry);
  return s.sampler->texture(uv);
}

inline vec3 unpremultiply(vec4 p) {
  if (p.w == 1.0f) return clamp01(p.rgb());
  if (!(p.w > 0)) return vec3(0.0f);
  const float inv = 1.0f / p.w;
  return clamp01(vec3(p.x * inv, p.y * inv, p.z * inv));
}

// Whole-texel offsets on rings around a pixel: 4 at radius 1, 8 at radii 3, 6 and 12.
struct Ring {
  int count;
  int dx[8], dy[8];
};
constexpr Ring kRing1{4, {1, 0, -1, 0}, {0, 1, 0, -1}};
constexpr Ring kRing3{8, {3, 2, 0, -2, -3, -2, 0, 2}, {0, 2, 3, 2, 0, -2, -3, -2}};
constexpr Ring kRing6{8, {6, 4, 0, -4, -6, -4, 0, 4}, {0, 4, 6, 4, 0, -4, -6, -4}};
constexpr Ring kRing12{8, {12, 8, 0, -8, -12, -8, 0, 8}, {0, 8, 12, 8, 0, -8, -12, -8}};

// The source texel under uv (clamped to the image).
struct TexelPos {
  int x, y;
};
inline TexelPos texelUnder(const GradeTexels& s, vec2 uv) {
  return {floorInt(uv.x * s.size.x), floorInt(uv.y * s.size.y)};
}

// The average of the ring's texels around `at`.
// The ring's first offset is its radius along x: away from the edges no texel needs clamping.
vec4 ringAverage(const GradeTexels& s, TexelPos at, const Ring& ring) {
  vec4 sum;
  const int reach = ring.dx[0];
  if (s.px && at.x >= reach && at.y >= reach && at.x + reach < s.w && at.y + reach < s.h) {
    const std::uint8_t* centre = s.at(at.x, at.y);
#if defined(__SSE2__)
    __m128 lanes = _mm_setzero_ps();
    for (int i = 0; i < ring.count; ++i)
      lanes = _mm_add_ps(lanes, GradeTexels::lanes(centre + (static_cast<std::ptrdiff_t>(ring.dy[i]) * s.w + ring.dx[i]) * 4));
    return GradeTexels::fromLanes(_mm_div_ps(lanes, _mm_set1_ps(static_cast<float>(ring.count))));
#else
    for (int i = 0; i < ring.count; ++i)
      sum += GradeTexels::value(centre + (static_cast<std::ptrdiff_t>(ring.dy[i]) * s.w + ring.dx[i]) * 4);
#endif
  } else {
    for (int i = 0; i < ring.count; ++i) sum += s.fetch(at.x + ring.dx[i], at.y + ring.dy[i]);
  }
  return sum / static_cast<float>(ring.count);
}

// -- Four pixels side by side ---------------------------------------------------------------

#if defined(__SSE2__)
// Four values side by side. Every operation is the scalar one in each lane, so a block written
// over these gives each pixel the very bytes it gives alone.
struct GradeLanes {
  __m128 v;
  GradeLanes() = default;
  GradeLanes(__m128 x) : v(x) {}
  GradeLanes(float f) : v(_mm_set1_ps(f)) {}
};
// The lanes where a comparison holds (all bits set) and where it does not (none).
struct GradeMask {
  __m128 m;
};
inline GradeMask operator<(GradeLanes a, GradeLanes b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline GradeMask operator<=(GradeLanes a, GradeLanes b) { return {_mm_cmple_ps(a.v, b.v)}; }
inline GradeMask operator>(GradeLanes a, GradeLanes b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline GradeMask operator>=(GradeLanes a, GradeLanes b) { return {_mm_cmpge_ps(a.v, b.v)}; }
inline GradeMask operator==(GradeLanes a, GradeLanes b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline GradeMask operator&(GradeMask a, GradeMask b) { return {_mm_and_ps(a.m, b.m)}; }
inline GradeMask operator|(GradeMask a, GradeMask b) { return {_mm_or_ps(a.m, b.m)}; }
inline GradeMask operator!(GradeMask a) { return {_mm_xor_ps(a.m, _mm_castsi128_ps(_mm_set1_epi32(-1)))}; }
inline GradeLanes laneSelect(GradeMask m, GradeLanes a, GradeLanes b) {
  return _mm_or_ps(_mm_and_ps(m.m, a.v), _mm_andnot_ps(m.m, b.v));
}
inline bool laneAll(GradeMask m) { return _mm_movemask_ps(m.m) == 15; }
inline GradeLanes laneAbs(GradeLanes a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v); }
// static_cast<float>(nearestInt(v)) in each lane.
inline GradeLanes laneNearest(GradeLanes v) {
  return _mm_cvtepi32_ps(_mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(v.v, _mm_set1_ps(1024.5f))), _mm_set1_epi32(1024)));
}
// std::floor in each lane: the truncation, one lower where that lies above; a value of 2^23 or
// more is whole already, not-a-number stays, and -0 keeps its sign.
inline GradeLanes laneFloor(GradeLanes x) {
  const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x.v));
  const __m128 f = _mm_or_ps(_mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x.v), _mm_set1_ps(1.0f))),
                             _mm_and_ps(x.v, _mm_set1_ps(-0.0f)));
  const __m128 small = _mm_cmplt_ps(laneAbs(x).v, _mm_set1_ps(8388608.0f));
  return _mm_or_ps(_mm_and_ps(small, f), _mm_andnot_ps(small, x.v));
}
// Indices into small tables, a lane each, and the table's values at them.
struct GradeIndex {
  alignas(16) std::int32_t i[4];
};
inline GradeIndex laneIndex(GradeLanes v) {
  GradeIndex x;
  _mm_store_si128(reinterpret_cast<__m128i*>(x.i), _mm_cvttps_epi32(v.v));
  return x;
}
// The whole part towards zero of a value within the range of an int.
inline GradeLanes laneTrunc(GradeLanes v) { return _mm_cvtepi32_ps(_mm_cvttps_epi32(v.v)); }
inline GradeLanes laneGather(const float* table, const GradeIndex& x) {
  return _mm_setr_ps(table[x.i[0]], table[x.i[1]], table[x.i[2]], table[x.i[3]]);
}
// table[i] and table[i + 1] of each lane, each pair in one read.
inline void laneGatherPairs(const float* table, const GradeIndex& x, GradeLanes& low, GradeLanes& high) {
  auto pair = [&](int l) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + x.i[l]))); };
  const __m128 first = _mm_movelh_ps(pair(0), pair(1)), second = _mm_movelh_ps(pair(2), pair(3));
  low = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
  high = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
}
inline GradeLanes operator+(GradeLanes a, GradeLanes b) { return _mm_add_ps(a.v, b.v); }
inline GradeLanes operator-(GradeLanes a, GradeLanes b) { return _mm_sub_ps(a.v, b.v); }
inline GradeLanes operator*(GradeLanes a, GradeLanes b) { return _mm_mul_ps(a.v, b.v); }
inline GradeLanes operator/(GradeLanes a, GradeLanes b) { return _mm_div_ps(a.v, b.v); }
// sat(): not-a-number stays.
inline GradeLanes laneSat(GradeLanes x) {
  const __m128 low = _mm_cmplt_ps(x.v, _mm_setzero_ps()), high = _mm_cmpgt_ps(x.v, _mm_set1_ps(1.0f));
  const __m128 v = _mm_andnot_ps(low, x.v);
  return _mm_or_ps(_mm_andnot_ps(high, v), _mm_and_ps(high, _mm_set1_ps(1.0f)));
}
// std::min(a, b) is (b < a ? b : a), std::max(a, b) is (a < b ? b : a): minps and maxps answer
// their second operand when the first does not win.
inline GradeLanes laneMin(GradeLanes a, GradeLanes b) { return _mm_min_ps(b.v, a.v); }
inline GradeLanes laneMax(GradeLanes a, GradeLanes b) { return _mm_max_ps(b.v, a.v); }
inline GradeLanes laneSqrt(GradeLanes a) { return _mm_sqrt_ps(a.v); }
#endif
inline float laneSat(float v) { return sat(v); }
inline float laneMin(float a, float b) { return std::min(a, b); }
inline float laneMax(float a, float b) { return std::max(a, b); }
inline float laneSqrt(float a) { return std::sqrt(a); }
inline float laneSelect(bool m, float a, float b) { return m ? a : b; }
inline bool laneAll(bool m) { return m; }
inline float laneNearest(float v) { return static_cast<float>(nearestInt(v)); }
inline float laneAbs(float a) { return std::abs(a); }
inline float laneFloor(float a) { return std::floor(a); }
inline int laneIndex(float v) { return static_cast<int>(v); }
inline float laneTrunc(float v) { return static_cast<float>(static_cast<int>(v)); }
inline float laneGather(const float* table, int i) { return table[i]; }
// table[i] and table[i + 1].
inline void laneGatherPairs(const float* table, int i, float& low, float& high) { low = table[i], high = table[i + 1]; }

// g::smoothstep over lanes or a float.
template <typename T>
T laneSmoothstep(float e0, float e1, T v) {
  const T t = laneMin(laneMax((v - e0) / (e1 - e0), 0.0f), 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
template <typename T>
T laneLuma(T r, T g, T b) {
  return r * kLumaWeights.x + g * kLumaWeights.y + b * kLumaWeights.z;
}

// -- Hue, saturation and lightness, over lanes or a float ------------------------------------
// Both sides of each choice are computed and one is kept, so every lane gets the value the
// branching form gives it.

template <typename T>
using LaneMask = decltype(std::declval<T>() < std::declval<T>());

// g::mod(h, 360) and g::fract(t), a value already in range kept as it stands (there the library
// forms give back the very same float).
template <typename T>
T laneHueIn360(T h) {
  const auto in = (h > 0.0f) & (h < 360.0f);
  return laneAll(in) ? h : laneSelect(in, h, h - 360.0f * laneFloor(h / 360.0f));
}
template <typename T>
T laneFraction(T t) {
  const auto in = (t > 0.0f) & (t < 1.0f);
  return laneAll(in) ? t : laneSelect(in, t, t - laneFloor(t));
}

// Hue in degrees (0..360), saturation and lightness, and the chroma (largest channel less the
// smallest); `grey` where the chroma is at most 1e-6, which has no hue and no saturation (hue
// and saturation are then left unset).
template <typename T>
struct LaneHsl {
  T h, s, l, chroma;
  LaneMask<T> grey;
};
template <typename T>
LaneHsl<T> laneRgbToHsl(T r, T g, T b) {
  const T mx = laneMax(laneMax(r, g), b), mn = laneMin(laneMin(r, g), b);
  const T l = (mx + mn) * 0.5f;
  const T d = mx - mn;
  const T s = laneSelect(l > 0.5f, d / (2.0f - mx - mn), d / (mx + mn));
  const T fromRed = (g - b) / d + laneSelect(g < b, T(6.0f), T(0.0f));
  const T h = laneSelect(mx == r, fromRed, laneSelect(mx == g, (b - r) / d + 2.0f, (r - g) / d + 4.0f));
  return {h * 60.0f, s, l, d, d <= 1e-6f};
}

template <typename T>
T laneHueToChannel(T p, T q, T t) {
  t = laneFraction(t);
  const T rising = p + (q - p) * 6.0f * t, falling = p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
  return laneSelect(t < 1.0f / 6.0f, rising, laneSelect(t < 0.5f, q, laneSelect(t < 2.0f / 3.0f, falling, p)));
}

template <typename T>
void laneHslToRgb(T h, T s, T l, T& r, T& g, T& b) {
  h = h / 360.0f;
  const T q = laneSelect(l < 0.5f, l * (1.0f + s), l + s - l * s);
  const T p = 2.0f * l - q;
  const auto flat = s <= 0.0f;
  r = laneSelect(flat, l, laneHueToChannel(p, q, h + 1.0f / 3.0f));
  g = laneSelect(flat, l, laneHueToChannel(p, q, h));
  b = laneSelect(flat, l, laneHueToChannel(p, q, h - 1.0f / 3.0f));
}

// The two hue bands a hue lies between (red 0, orange 30, yellow 60, green 120, aqua 180, blue
// 240, purple 270, magenta 300 degrees) and the weight of the second; a value per band read
// from `values` (8 of them) is blended by it.
constexpr float kBandCentres[8] = {0, 30, 60, 120, 180, 240, 270, 300};
constexpr float kBandSpans[8] = {30, 30, 60, 60, 60, 30, 30, 60};
template <typename T>
struct LaneBands {
  T t;
  decltype(laneIndex(std::declval<T>())) first, second;
  T of(const float* values) const {
    const T a = laneGather(values, first);
    return a + (laneGather(values, second) - a) * t;
  }
};
template <typename T>
LaneBands<T> laneHueBands(T hue) {
  hue = laneHueIn360(hue);
  // The band is the number of centres past the first that the hue reaches (none for
  // not-a-number).
  T k = 0.0f;
  for (int i = 1; i < 8; ++i) k = k + laneSelect(hue >= kBandCentres[i], T(1.0f), T(0.0f));
  const auto first = laneIndex(k);
  return {(hue - laneGather(kBandCentres, first)) / laneGather(kBandSpans, first), first,
          laneIndex(laneSelect(k == 7.0f, T(0.0f), k + 1.0f))};
}

#if defined(__SSE2__)
// The texels of four pixels, a pixel a lane, as four channels side by side: each byte
// x (1 / 255), as GradeTexels::lanes computes it.
struct TexelQuad {
  GradeLanes r, g, b, a;
};
// Where four pixels' texels lie; `alongRow` when they are neighbours along a row, from the first.
struct QuadPlaces {
  const std::uint8_t* centre[4];
  bool alongRow;
};
inline TexelQuad texelQuad(const QuadPlaces& at, std::ptrdiff_t offset) {
  __m128i v;
  if (at.alongRow) {
    v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at.centre[0] + offset));
  } else {
    std::int32_t t[4];
    for (int l = 0; l < 4; ++l) std::memcpy(&t[l], at.centre[l] + offset, 4);
    v = _mm_setr_epi32(t[0], t[1], t[2], t[3]);
  }
  const __m128i low = _mm_set1_epi32(255);
  const __m128 k = _mm_set1_ps(1.0f / 255.0f);
  return {_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(v, low)), k),
          _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), low)), k),
          _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), low)), k),
          _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(v, 24)), k)};
}
// unpremultiply() of each lane: x (1 / alpha) clamped, 0 where alpha is not above 0 (a texel's
// alpha of 1 takes the same values through the multiplication by 1).
inline void unpremultiplyQuad(const TexelQuad& q, GradeLanes& r, GradeLanes& g, GradeLanes& b) {
  if (_mm_movemask_ps(_mm_cmpeq_ps(q.a.v, _mm_set1_ps(1.0f))) == 15) {  // opaque: x (1 / 1) is x
    r = laneSat(q.r), g = laneSat(q.g), b = laneSat(q.b);
    return;
  }
  const __m128 some = _mm_cmpgt_ps(q.a.v, _mm_setzero_ps());
  const GradeLanes inv = GradeLanes(1.0f) / q.a;
  r = _mm_and_ps(some, laneSat(q.r * inv).v);
  g = _mm_and_ps(some, laneSat(q.g * inv).v);
  b = _mm_and_ps(some, laneSat(q.b * inv).v);
}
#endif

// The sRGB transfer both ways, as tables of 4096 steps read with linear interpolation (within
// 1e-4 of the exact curves): exposure reads them six times a pixel.
struct TransferTable {
  static constexpr int kSteps = 4096;
  float values[kSteps + 1];
  explicit TransferTable(bool toLinear) {
    for (int i = 0; i <= kSteps; ++i) {
      const double v = double(i) / kSteps;
      values[i] = static_cast<float>(toLinear ? (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4))
                                              : (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055));
    }
  }
  // Over lanes or a float. Not-a-number reads the first step and stays not-a-number.
  template <typename T>
  T operator()(T v) const {
    const T x = laneSat(v) * static_cast<float>(kSteps);
    const T step = laneTrunc(laneMin(laneSelect(x >= 0.0f, x, T(0.0f)), static_cast<float>(kSteps - 1)));
    T low, high;
    laneGatherPairs(values, laneIndex(step), low, high);
    return low + (high - low) * (x - step);
  }
};
const TransferTable& srgbToLinear() {
  static const TransferTable table(true);
  return table;
}
const TransferTable& linearToSrgb() {
  static const TransferTable table(false);
  return table;
}

// -- Blocks that read around the pixel -------------------------------------------------------

// The lens blur's taps: a disc of golden-angle offsets at whole texels.
constexpr int kLensTaps = 16;
const std::array<vec2, kLensTaps>& lensUnitDisc() {
  static const auto disc = [] {
    std::array<vec2, kLensTaps> d{};
    for (int i = 1; i < kLensTaps; ++i) {
      const float r = std::sqrt(static_cast<float>(i) / kLensTaps);
      const float a = static_cast<float>(i) * 2.3999632f;
      d[i] = vec2(std::cos(a) * r, std::sin(a) * r);
    }
    return d;
  }();
  return disc;
}

// What the lens blur reads from its uniforms, once a draw: `normal` is across the focus band.
struct LensSetup {
  float amount = 0, half = 0, reach = 0;
  vec2 focus, normal;
  const std::array<vec2, kLensTaps>* disc = nullptr;
};

LensSetup lensSetup(const toolkit::FragmentInputs& in, const GradeTexels& src) {
  LensSetup l;
  l.amount = in.uniform(u::kBokehRadius);
  const float tilt = in.uniform(u::kBokehTilt);
  l.focus = vec2(in.uniform(u::kBokehFocusArea + 1), in.uniform(u::kBokehFocusArea + 2));
  l.normal = vec2(-std::sin(tilt), std::cos(tilt));
  l.half = in.uniform(u::kBokehFocusArea) * 0.5f;
  l.reach = std::min(src.size.x, src.size.y);
  l.disc = &lensUnitDisc();
  return l;
}

// The lens blur's taps at one radius as whole-texel offsets, and how far the farthest reaches;
// kept from one pixel to the next, which mostly share their radius (all those well outside the
// focus band, and whole rows when the band lies across them).
struct LensTaps {
  float radius = -1;
  int reach = 0;
  int dx[kLensTaps] = {}, dy[kLensTaps] = {};
  std::ptrdiff_t offset[kLensTaps] = {};  // bytes from the centre texel, for rows `stride` texels long
  int stride = 0;

  void place(const std::array<vec2, kLensTaps>& disc, float r, int rowTexels) {
    radius = r;
    stride = rowTexels;
    reach = 0;
    for (int i = 1; i < kLensTaps; ++i) {
      dx[i] = nearestInt(disc[i].x * r);
      dy[i] = nearestInt(disc[i].y * r);
      reach = std::max({reach, std::abs(dx[i]), std::abs(dy[i])});
      offset[i] = (static_cast<std::ptrdiff_t>(dy[i]) * rowTexels + dx[i]) * 4;
    }
  }
};

// How far the lens blur reaches at uv, in texels: with the distance from the focus band.
inline float lensRadius(const LensSetup& l, vec2 uv) {
  const float away = std::abs(g::dot(uv - l.focus, l.normal));
  const float blur = g::smoothstep(l.half, l.half + 0.25f, away);
  return blur * l.amount * 0.04f * l.reach;
}

vec4 lensBlur(const LensSetup& l, const GradeTexels& src, float radius, TexelPos at, vec4 p, LensTaps& taps) {
  if (radius < 0.5f) return p;
  if (radius != taps.radius || taps.stride != src.w) taps.place(*l.disc, radius, src.w);
#if defined(__SSE2__)
  if (src.px) {
    __m128 sum = _mm_setr_ps(p.x, p.y, p.z, p.w);
    if (at.x >= taps.reach && at.y >= taps.reach && at.x + taps.reach < src.w && at.y + taps.reach < src.h) {
      const std::uint8_t* centre = src.at(at.x, at.y);
      for (int i = 1; i < kLensTaps; ++i) sum = _mm_add_ps(sum, GradeTexels::lanes(centre + taps.offset[i]));
    } else {
      for (int i = 1; i < kLensTaps; ++i) sum = _mm_add_ps(sum, GradeTexels::lanes(src.at(at.x + taps.dx[i], at.y + taps.dy[i])));
    }
    return GradeTexels::fromLanes(_mm_div_ps(sum, _mm_set1_ps(static_cast<float>(kLensTaps))));
  }
#endif
  vec4 sum = p;
  for (int i = 1; i < kLensTaps; ++i) sum += src.fetch(at.x + taps.dx[i], at.y + taps.dy[i]);
  return sum / static_cast<float>(kLensTaps);
}

// What the colour fringing reads from its uniforms, once a draw.
struct FringeSetup {
  static constexpr int kMostSamples = 24;
  float amount = 0, radial = 0;
  int samples = 3;
  vec2 linear;
  float step[kMostSamples] = {};  // sample i lies at i / (samples - 1) of the offset
};

FringeSetup fringeSetup(const toolkit::FragmentInputs& in) {
  const float angle = in.uniform(u::kCaAngle);
  FringeSetup f{in.uniform(u::kChromaticAberration), in.uniform(u::kCaRadial),
                std::clamp(static_cast<int>(in.uniform(u::kCaSamples)), 3, FringeSetup::kMostSamples),
                vec2(std::cos(angle), std::sin(angle))};
  for (int i = 1; i < f.samples; ++i) f.step[i] = static_cast<float>(i) / static_cast<float>(f.samples - 1);
  return f;
}

#if !defined(__SSE2__)
vec4 fringe(const FringeSetup& f, const GradeTexels& src, vec2 uv, vec4 p) {
  const int samples = f.samples;
  const vec2 outward = (uv - vec2(0.5f)) * 2.0f;
  const vec2 offset = g::mix(f.linear, outward, f.radial) * (f.amount * 0.01f);
  // The first red and blue samples lie both at uv itself (the offset times 0): their texels are
  // found once.
  float first[2];
  src.bilinearChannels<2>(uv, {0, 2}, first);
  float red = 0 + first[0], blue = 0 + first[1];
  for (int i = 1; i < samples; ++i) {
    const float t = f.step[i];
    red += src.bilinearChannel(uv + offset * t, 0);
    blue += src.bilinearChannel(uv - offset * t, 2);
  }
  red /= static_cast<float>(samples);
  blue /= static_cast<float>(samples);
  return {std::min(red, p.w), p.y, std::min(blue, p.w), p.w};
}
#else
// fringe() of four pixels, a pixel a lane, at `uv` with the samples `p` (both replaced where they
// are read); each sample place's four reads side by side where they lie inside the picture,
// each lane alone otherwise.
void fringeQuad(const FringeSetup& f, const GradeTexels& src, const vec2 (&uv)[4], vec4 (&p)[4]) {
  const GradeLanes ux = _mm_setr_ps(uv[0].x, uv[1].x, uv[2].x, uv[3].x), uy = _mm_setr_ps(uv[0].y, uv[1].y, uv[2].y, uv[3].y);
  const float scale = f.amount * 0.01f;
  const GradeLanes ox = (f.linear.x + ((ux - 0.5f) * 2.0f - f.linear.x) * f.radial) * scale;
  const GradeLanes oy = (f.linear.y + ((uy - 0.5f) * 2.0f - f.linear.y) * f.radial) * scale;
  const float w = static_cast<float>(src.w), h = static_cast<float>(src.h);
  auto laneOf = [](GradeLanes v, int l) {
    alignas(16) float f4[4];
    _mm_store_ps(f4, v.v);
    return f4[l];
  };
  // The red and blue of the first sample (uv itself), then the other samples' red (towards the
  // offset) and blue (away from it) in turn.
  GradeLanes red = 0.0f, blue = 0.0f;
  {
    __m128 both[2];
    if (src.bilinearQuad<2>((ux * w - 0.5f).v, (uy * h - 0.5f).v, {0, 2}, both)) {
      red = red + both[0], blue = blue + both[1];
    } else {
      alignas(16) float r4[4], b4[4];
      for (int l = 0; l < 4; ++l) {
        float first[2];
        src.bilinearChannels<2>(uv[l], {0, 2}, first);
        r4[l] = first[0], b4[l] = first[1];
      }
      red = red + GradeLanes(_mm_load_ps(r4)), blue = blue + GradeLanes(_mm_load_ps(b4));
    }
  }
  auto sampleAt = [&](GradeLanes x, GradeLanes y, int channel) -> GradeLanes {
    __m128 one[1];
    if (src.bilinearQuad<1>((x * w - 0.5f).v, (y * h - 0.5f).v, {channel}, one)) return one[0];
    alignas(16) float v4[4];
    for (int l = 0; l < 4; ++l) v4[l] = src.bilinearChannel(vec2(laneOf(x, l), laneOf(y, l)), channel);
    return _mm_load_ps(v4);
  };
  for (int i = 1; i < f.samples; ++i) {
    const float t = f.step[i];
    red = red + sampleAt(ux + ox * t, uy + oy * t, 0);
    blue = blue + sampleAt(ux - ox * t, uy - oy * t, 2);
  }
  const GradeLanes n = static_cast<float>(f.samples);
  red = red / n, blue = blue / n;
  for (int l = 0; l < 4; ++l) p[l] = {std::min(laneOf(red, l), p[l].w), p[l].y, std::min(laneOf(blue, l), p[l].w), p[l].w};
}
#endif

// -- The LUT ---------------------------------------------------------------------------------

// The cube's layout, read once a draw: whether the LUT image is a cube of n levels at all.
struct LutSetup {
  bool cube = false;
  int n = 0, tilesPerRow = 1;
  int rowShift = -1;  // log2 of tilesPerRow when that is a power of two, else -1
};

LutSetup lutSetup(const GradeTexels& lut, float sizeUniform) {
  LutSetup l;
  l.n = static_cast<int>(sizeUniform + 0.5f);
  if (l.n < 2 || !lut.px) return l;
  l.tilesPerRow = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(l.n))));
  const int rows = (l.n + l.tilesPerRow - 1) / l.tilesPerRow;
  l.cube = static_cast<int>(lut.size.x) == l.tilesPerRow * l.n && static_cast<int>(lut.size.y) == rows * l.n;
  if ((l.tilesPerRow & (l.tilesPerRow - 1)) == 0)
    for (l.rowShift = 0; (1 << l.rowShift) < l.tilesPerRow; ++l.rowShift) {
    }
  return l;
}

inline vec3 lutTexel(const GradeTexels& lut, int ox, int oy, int x, int y) {
  constexpr float k = 1.0f / 255.0f;
  const std::uint8_t* p = lut.at(ox + x, oy + y);
  return {p[0] * k, p[1] * k, p[2] * k};
}

// Where a tile's cell lies: the whole and fractional cell coordinates, shared by both tiles, and
// whether the cell and both tiles lie within the cube (then no texel needs clamping).
struct LutCell {
  int x0, y0, x1, y1;
  float tx, ty;
  bool inside;
};

vec3 lutTile(const GradeTexels& lut, const LutSetup& l, int tile, const LutCell& at) {
  const int n = l.n;
  // A tile within the cube on rows of a power of two tiles: the remainder and quotient as bits.
  const bool bits = l.rowShift >= 0 && at.inside;
  const int ox = (bits ? tile & (l.tilesPerRow - 1) : tile % l.tilesPerRow) * n;
  const int oy = (bits ? tile >> l.rowShift : tile / l.tilesPerRow) * n;
#if defined(__SSE2__)
  // The three channels side by side, each lane the scalar arithmetic of its channel.
  const std::uint8_t *pa, *pb, *pc, *pd;
  if (at.inside) {
    const std::size_t row = static_cast<std::size_t>(lut.w) * 4;
    pa = lut.px + static_cast<std::size_t>(oy + at.y0) * row + static_cast<std::size_t>(ox + at.x0) * 4;
    pb = pa + (at.x1 - at.x0) * 4;
    pc = pa + static_cast<std::size_t>(at.y1 - at.y0) * row;
    pd = pc + (at.x1 - at.x0) * 4;
  } else {
    pa = lut.at(ox + at.x0, oy + at.y0), pb = lut.at(ox + at.x1, oy + at.y0);
    pc = lut.at(ox + at.x0, oy + at.y1), pd = lut.at(ox + at.x1, oy + at.y1);
  }
  const __m128 a = GradeTexels::lanes(pa), b = GradeTexels::lanes(pb);
  const __m128 c = GradeTexels::lanes(pc), d = GradeTexels::lanes(pd);
  const __m128 tx = _mm_set1_ps(at.tx), ty = _mm_set1_ps(at.ty);
  const __m128 top = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), tx));
  const __m128 bottom = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(d, c), tx));
  return GradeTexels::fromLanes(_mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), ty))).rgb();
#else
  const vec3 a = lutTexel(lut, ox, oy, at.x0, at.y0), b = lutTexel(lut, ox, oy, at.x1, at.y0);
  const vec3 c = lutTexel(lut, ox, oy, at.x0, at.y1), d = lutTexel(lut, ox, oy, at.x1, at.y1);
  return g::mix(g::mix(a, b, at.tx), g::mix(c, d, at.tx), at.ty);
#endif
}

vec3 applyLut(const GradeTexels& lut, const LutSetup& l, vec3 c, float strength) {
  if (!l.cube) return c;
  const int n = l.n;
  const float top = static_cast<float>(n - 1);
  const float b = c.z * top;
  const int b0 = static_cast<int>(b);
  const int b1 = std::min(b0 + 1, n - 1);
  const float fx = c.x * top, fy = c.y * top;
  LutCell at;
  at.x0 = static_cast<int>(fx), at.y0 = static_cast<int>(fy);
  at.x1 = std::min(at.x0 + 1, n - 1), at.y1 = std::min(at.y0 + 1, n - 1);
  at.tx = fx - static_cast<float>(at.x0), at.ty = fy - static_cast<float>(at.y0);
  at.inside = b0 >= 0 && b0 < n && at.x0 >= 0 && at.x0 < n && at.y0 >= 0 && at.y0 < n;
  const vec3 mapped = g::mix(lutTile(lut, l, b0, at), lutTile(lut, l, b1, at), b - static_cast<float>(b0));
  return g::mix(c, mapped, strength);
}

#if defined(__SSE2__)
// clamp01(applyLut()) of four colours: side by side where all four cells lie within the cube,
// each lane alone otherwise.
void applyLut(const GradeTexels& lut, const LutSetup& l, float strength, GradeLanes& r, GradeLanes& g, GradeLanes& b) {
  if (!l.cube) {
    r = laneSat(r), g = laneSat(g), b = laneSat(b);
    return;
  }
  const int n = l.n;
  const float top = static_cast<float>(n - 1);
  const GradeLanes fb = b * top, fx = r * top, fy = g * top;
  const __m128i b0 = _mm_cvttps_epi32(fb.v), x0 = _mm_cvttps_epi32(fx.v), y0 = _mm_cvttps_epi32(fy.v);
  const __m128i below = _mm_set1_epi32(-1), past = _mm_set1_epi32(n);
  auto within = [&](__m128i v) { return _mm_and_si128(_mm_cmpgt_epi32(v, below), _mm_cmplt_epi32(v, past)); };
  if (_mm_movemask_epi8(_mm_and_si128(within(b0), _mm_and_si128(within(x0), within(y0)))) != 0xFFFF) {
    alignas(16) float rs[4], gs[4], bs[4];
    _mm_store_ps(rs, r.v), _mm_store_ps(gs, g.v), _mm_store_ps(bs, b.v);
    for (int k = 0; k < 4; ++k) {
      const vec3 c = clamp01(applyLut(lut, l, vec3(rs[k], gs[k], bs[k]), strength));
      rs[k] = c.x, gs[k] = c.y, bs[k] = c.z;
    }
    r = _mm_load_ps(rs), g = _mm_load_ps(gs), b = _mm_load_ps(bs);
    return;
  }
  alignas(16) std::int32_t tiles[4], xs[4], ys[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(tiles), b0);
  _mm_store_si128(reinterpret_cast<__m128i*>(xs), x0);
  _mm_store_si128(reinterpret_cast<__m128i*>(ys), y0);
  // The cell's four texels in both tiles, a lane a colour: [tile][corner] (corners top left, top
  // right, bottom left, bottom right).
  alignas(16) std::int32_t texel[2][4][4];
  const std::size_t row = static_cast<std::size_t>(lut.w) * 4;
  for (int k = 0; k < 4; ++k) {
    const int dx = std::min(xs[k] + 1, n - 1) - xs[k];
    const std::size_t dy = static_cast<std::size_t>(std::min(ys[k] + 1, n - 1) - ys[k]) * row;
    for (int t = 0; t < 2; ++t) {
      const int tile = t == 0 ? tiles[k] : std::min(tiles[k] + 1, n - 1);
      const int ox = (l.rowShift >= 0 ? tile & (l.tilesPerRow - 1) : tile % l.tilesPerRow) * n;
      const int oy = (l.rowShift >= 0 ? tile >> l.rowShift : tile / l.tilesPerRow) * n;
      const std::uint8_t* at = lut.px + static_cast<std::size_t>(oy + ys[k]) * row + static_cast<std::size_t>(ox + xs[k]) * 4;
      std::memcpy(&texel[t][0][k], at, 4);
      std::memcpy(&texel[t][1][k], at + dx * 4, 4);
      std::memcpy(&texel[t][2][k], at + dy, 4);
      std::memcpy(&texel[t][3][k], at + dy + dx * 4, 4);
    }
  }
  const GradeLanes tx = fx - GradeLanes(_mm_cvtepi32_ps(x0)), ty = fy - GradeLanes(_mm_cvtepi32_ps(y0));
  const GradeLanes tb = fb - GradeLanes(_mm_cvtepi32_ps(b0));
  const __m128 k = _mm_set1_ps(1.0f / 255.0f);
  auto level = [&](int t, int corner, int channel) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(texel[t][corner]));
    return GradeLanes(_mm_mul_ps(
        _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(v, _mm_cvtsi32_si128(8 * channel)), _mm_set1_epi32(255))), k));
  };
  auto tileValue = [&](int t, int channel) {
    const GradeLanes a = level(t, 0, channel), bb = level(t, 1, channel), c = level(t, 2, channel), d = level(t, 3, channel);
    const GradeLanes upper = a + (bb - a) * tx, lower = c + (d - c) * tx;
    return upper + (lower - upper) * ty;
  };
  GradeLanes* channels[3] = {&r, &g, &b};
  GradeLanes mapped[3];
  for (int c = 0; c < 3; ++c) {
    const GradeLanes first = tileValue(0, c);
    mapped[c] = first + (tileValue(1, c) - first) * tb;
  }
  for (int c = 0; c < 3; ++c) *channels[c] = laneSat(*channels[c] + (mapped[c] - *channels[c]) * strength);
}
#endif

// -- Per-pixel blocks ------------------------------------------------------------------------

// The lifts of the highlights, shadows, whites and blacks by luminance.
struct ToneLifts {
  float highlights, shadows, whites, blacks;
};

template <typename T>
void toneRanges(const ToneLifts& t, T& r, T& g, T& b) {
  const T l = laneLuma(r, g, b);
  const T lift = t.highlights * 0.3f * laneSmoothstep(0.5f, 1.0f, l) +
                 t.shadows * 0.3f * (1.0f - laneSmoothstep(0.0f, 0.5f, l)) +
                 t.whites * 0.25f * laneSmoothstep(0.75f, 1.0f, l) +
                 t.blacks * 0.25f * (1.0f - laneSmoothstep(0.0f, 0.25f, l));
  r = laneSat(r + lift), g = laneSat(g + lift), b = laneSat(b + lift);
}

inline float curveChannel(const GradeTexels& strip, float v, int channel) {
  if (!strip.px) return 0.0f;
  constexpr float k = 1.0f / 255.0f;
  const float x = sat(v) * 255.0f;
  const int i0 = static_cast<int>(x);
  const int i1 = std::min(i0 + 1, 255);
  const float t = x - static_cast<float>(i0);
  // Within a strip of 256 texels both reads lie on it as they are (x is 0..255 unless NaN).
  if (x >= 0.0f && strip.w >= 256) {
    const std::uint8_t* p = strip.px + channel;
    return g::mix(p[i0 * 4] * k, p[i1 * 4] * k, t);
  }
  return g::mix(strip.at(i0, 0)[channel] * k, strip.at(i1, 0)[channel] * k, t);
}

#if defined(__SSE2__)
// curveChannel() of four values: side by side on a strip of 256 texels where none is
// not-a-number, each lane alone otherwise.
GradeLanes curveChannel(const GradeTexels& strip, GradeLanes v, int channel) {
  const GradeLanes x = laneSat(v) * 255.0f;
  if (strip.px && strip.w >= 256 && _mm_movemask_ps(_mm_cmpge_ps(x.v, _mm_setzero_ps())) == 15) {
    alignas(16) std::int32_t i0[4], a[4], b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i0), _mm_cvttps_epi32(x.v));
    const std::uint8_t* p = strip.px + channel;
    for (int l = 0; l < 4; ++l) a[l] = p[i0[l] * 4], b[l] = p[std::min(i0[l] + 1, 255) * 4];
    const __m128 k = _mm_set1_ps(1.0f / 255.0f);
    const GradeLanes va = _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(a))), k);
    const GradeLanes vb = _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(b))), k);
    return va + (vb - va) * (x - GradeLanes(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(i0)))));
  }
  alignas(16) float in[4];
  _mm_store_ps(in, v.v);
  for (int l = 0; l < 4; ++l) in[l] = curveChannel(strip, in[l], channel);
  return _mm_load_ps(in);
}
#endif

// The colour mixer: hue (30 degrees a unit), saturation and lightness shifted by band; greys
// have no band and keep their colour. `u` holds the 8 hue, 8 saturation and 8 lightness shifts.
template <typename T>
void colorMixer(const float* u, T& r, T& g, T& b) {
  const LaneHsl<T> hsl = laneRgbToHsl(r, g, b);
  const auto keep = hsl.grey | (hsl.s <= 1e-5f);
  const LaneBands<T> bands = laneHueBands(hsl.h);
  const T h = laneHueIn360(hsl.h + bands.of(u) * 30.0f);
  const T s = laneSat(hsl.s * (1.0f + bands.of(u + 8)));
  const T l = laneSat(hsl.l + bands.of(u + 16) * 0.5f * s);
  T nr, ng, nb;
  laneHslToRgb(h, s, l, nr, ng, nb);
  r = laneSelect(keep, r, nr), g = laneSelect(keep, g, ng), b = laneSelect(keep, b, nb);
}

// Selective colour: cyan, magenta and yellow changes, plus black on all three, by colour range
// (reds, yellows, greens, cyans, blues, magentas, whites, neutrals, blacks). `u` holds the 9
// cyan, 9 magenta, 9 yellow and 9 black values, then 1 for absolute changes.
template <typename T>
void selectiveColor(const float* u, T& r, T& g, T& b) {
  const T mx = laneMax(laneMax(r, g), b), mn = laneMin(laneMin(r, g), b);
  const T mid = r + g + b - mx - mn;
  const T none = 0.0f;
  const T w[9] = {laneSelect(r == mx, mx - mid, none), laneSelect(b == mn, mid - mn, none),
                  laneSelect(g == mx, mx - mid, none), laneSelect(r == mn, mid - mn, none),
                  laneSelect(b == mx, mx - mid, none), laneSelect(g == mn, mid - mn, none),
                  laneSat((mn - 0.5f) * 2.0f), laneSat(1.0f - (laneAbs(mx - 0.5f) + laneAbs(mn - 0.5f))),
                  laneSat((0.5f - mx) * 2.0f)};
  // A range the colour lies outside (weight 0) adds nothing; the sums never hold -0, so adding
  // +0 for it leaves them as they are.
  T ink[3] = {none, none, none};
  for (int range = 0; range < 9; ++range) {
    const auto in = !(w[range] <= 0.0f);
    const float k = u[27 + range];
    for (int ch = 0; ch < 3; ++ch) ink[ch] = ink[ch] + laneSelect(in, w[range] * (u[ch * 9 + range] + k), none);
  }
  // Relative changes scale with the ink already there (1 - channel); absolute ones do not.
  if (u[36] > 0.5f) {
    r = laneSat(r - ink[0] * 1.0f), g = laneSat(g - ink[1] * 1.0f), b = laneSat(b - ink[2] * 1.0f);
  } else {
    r = laneSat(r - ink[0] * (1.0f - r)), g = laneSat(g - ink[1] * (1.0f - g)), b = laneSat(b - ink[2] * (1.0f - b));
  }
}

// The split tone's colours and lifts, read once a draw.
struct SplitToneSetup {
  vec3 shadow, midtone, highlight, global;
  float strength, sLum, mLum, hLum, gLum, pivot, soft;
};

SplitToneSetup splitToneSetup(const toolkit::FragmentInputs& in) {
  SplitToneSetup t;
  t.shadow = in.vec3At(u::kSplitTone) - vec3(0.5f);
  t.midtone = in.vec3At(u::kSplitTone + 3) - vec3(0.5f);
  t.highlight = in.vec3At(u::kSplitTone + 6) - vec3(0.5f);
  t.strength = in.uniform(u::kSplitTone + 9);
  const float balance = in.uniform(u::kSplitTone + 10);
  t.sLum = in.uniform(u::kSplitToneExtra), t.mLum = in.uniform(u::kSplitToneExtra + 1);
  t.hLum = in.uniform(u::kSplitToneExtra + 2);
  t.global = in.vec3At(u::kSplitToneExtra + 3);
  t.gLum = in.uniform(u::kSplitToneExtra + 6);
  const float blending = sat(in.uniform(u::kSplitToneExtra + 7));
  t.pivot = g::clamp(0.5f + balance * 0.25f, 0.05f, 0.95f);
  t.soft = 0.1f + blending * 0.4f;
  return t;
}

template <typename T>
void splitTone(const SplitToneSetup& t, T& r, T& g, T& b) {
  const T l = laneLuma(r, g, b);
  const T ws = 1.0f - laneSmoothstep(t.pivot - t.soft, t.pivot, l);
  const T wh = laneSmoothstep(t.pivot, t.pivot + t.soft, l);
  const T wm = laneMax(0.0f, 1.0f - ws - wh);
  const T tintR = (t.shadow.x * ws + t.midtone.x * wm + t.highlight.x * wh) * t.strength;
  const T tintG = (t.shadow.y * ws + t.midtone.y * wm + t.highlight.y * wh) * t.strength;
  const T tintB = (t.shadow.z * ws + t.midtone.z * wm + t.highlight.z * wh) * t.strength;
  const T lift = (t.sLum * ws + t.mLum * wm + t.hLum * wh + t.gLum) * 0.5f;
  r = laneSat(r + tintR + t.global.x + lift);
  g = laneSat(g + tintG + t.global.y + lift);
  b = laneSat(b + tintB + t.global.z + lift);
}

// A blend of `over` onto `base` (mode 0 overlay, 1 screen, 2 soft light, 3 multiply).
template <typename T>
T blendChannel(T base, T over, int mode) {
  switch (mode) {
    case 1:  // screen
      return 1.0f - (1.0f - base) * (1.0f - over);
    case 2: {  // soft light
      const T darker = base - (1.0f - 2.0f * over) * base * (1.0f - base);
      const T d = laneSelect(base <= 0.25f, ((16.0f * base - 12.0f) * base + 4.0f) * base, laneSqrt(base));
      return laneSelect(over <= 0.5f, darker, base + (2.0f * over - 1.0f) * (d - base));
    }
    case 3:  // multiply
      return base * over;
    default:  // overlay
      return laneSelect(base < 0.5f, 2.0f * base * over, 1.0f - 2.0f * (1.0f - base) * (1.0f - over));
  }
}

// The colour overlay (photo filter) at (x, y) in the rectangle: the start to the end colour
// along `dir`, blended onto the colour and mixed in by its opacity. `u` holds the start and end
// colours, the angle, the opacity and the blend mode.
template <typename T>
void colorOverlay(const float* u, T x, T y, vec2 dir, T& r, T& g, T& b) {
  const float opacity = sat(u[7]);
  const int mode = std::clamp(static_cast<int>(u[8] + 0.5f), 0, 3);
  const float reach = std::abs(dir.x) + std::abs(dir.y);
  const T t = laneSat(0.5f + ((x - 0.5f) * dir.x + (y - 0.5f) * dir.y) / reach);
  const T overR = u[0] + (u[3] - u[0]) * t, overG = u[1] + (u[4] - u[1]) * t, overB = u[2] + (u[5] - u[2]) * t;
  r = r + (blendChannel(r, overR, mode) - r) * opacity;
  g = g + (blendChannel(g, overG, mode) - g) * opacity;
  b = b + (blendChannel(b, overB, mode) - b) * opacity;
}

vec3 gradientMap(const toolkit::FragmentInputs& in, vec3 c, int count) {
  const float l = luma(c);
  auto stopColor = [&](int i) {
    return vec3(in.uniform(u::kGradientMap + 5 + i), in.uniform(u::kGradientMap + 10 + i),
                in.uniform(u::kGradientMap + 15 + i));
  };
  auto position = [&](int i) { return in.uniform(u::kGradientMap + i); };
  vec3 mapped = stopColor(count - 1);
  if (l <= position(0)) {
    mapped = stopColor(0);
  } else {
    for (int i = 0; i + 1 < count; ++i) {
      if (l <= position(i + 1)) {
        const float span = position(i + 1) - position(i);
        const float t = span > 1e-6f ? (l - position(i)) / span : 1.0f;
        mapped = g::mix(stopColor(i), stopColor(i + 1), t);
        break;
      }
    }
  }
  return g::mix(c, mapped, in.uniform(u::kGradientMapAmount));
}

// Black and white: grey from the luminance plus the weight of the colour's hue band (`weights`,
// 8 of them) times its chroma, mixed in by `amount`.
template <typename T>
void blackAndWhite(const float* weights, float amount, T& r, T& g, T& b) {
  const LaneHsl<T> hsl = laneRgbToHsl(r, g, b);
  const T weight = laneSelect(hsl.chroma > 1e-5f, laneHueBands(hsl.h).of(weights), T(0.0f));
  const T grey = laneSat(laneLuma(r, g, b) + weight * hsl.chroma * 0.5f);
  r = r + (grey - r) * amount, g = g + (grey - g) * amount, b = b + (grey - b) * amount;
}

// The vignette's shape, from its uniforms once a draw: the scale of the rounded form (and its
// length) or the exponent of the squared-off one.
struct VignetteShape {
  bool rounded = true;
  vec2 scale;
  float scaleLength = 1, exponent = 2, inverseExponent = 0.5f, norm = 1;
  float inner = 0, outer = 1;
};

VignetteShape vignetteShape(const toolkit::FragmentInputs& in, float width, float height) {
  VignetteShape v;
  const float roundness = in.uniform(u::kVignetteRoundness);
  v.inner = in.uniform(u::kVignetteEdges);
  v.outer = in.uniform(u::kVignetteEdges + 1);
  v.rounded = roundness >= 0;
  if (v.rounded) {
    // 0: an ellipse fitted to the rectangle; 1: a circle in pixels.
    const float longer = std::max(width, height);
    const vec2 circle{width / longer, height / longer};
    v.scale = g::mix(vec2(1.0f), circle, roundness);
    v.scaleLength = g::length(v.scale);
  } else {
    // Towards -1 the shape squares off (a superellipse of rising exponent).
    v.exponent = 2.0f - roundness * 6.0f;
    v.inverseExponent = 1.0f / v.exponent;
    v.norm = std::pow(2.0f, v.inverseExponent);
  }
  return v;
}

float vignetteDistance(const VignetteShape& v, vec2 uv) {
  const vec2 p = (uv - vec2(0.5f)) * 2.0f;  // -1..1, the corners at (+-1, +-1)
  if (v.rounded) return g::length(p * v.scale) / v.scaleLength;
  const float e = v.exponent;
  return std::pow(std::pow(std::abs(p.x), e) + std::pow(std::abs(p.y), e), v.inverseExponent) / v.norm;
}

// The tiled noise at `at`, bilinear (`smooth`) and its texel at floor(at) (`rough`, the
// bilinear read at a whole coordinate).
struct GrainSample {
  float smooth, rough;
};

GrainSample grainNoise(const GradeTexels& noise, vec2 at) {
  if (!noise.px) return {0.0f, 0.0f};
  constexpr float k = 1.0f / 255.0f;
  const int w = std::max(static_cast<int>(noise.size.x), 1), h = std::max(static_cast<int>(noise.size.y), 1);
  const float fx = std::floor(at.x), fy = std::floor(at.y);
  const float tx = at.x - fx, ty = at.y - fy;
  // On a tile of a power of two each way, below 2^24 (where every float is a whole number that
  // the division by the side keeps exact), g::mod of a whole number is its remainder as bits.
  if ((w & (w - 1)) == 0 && (h & (h - 1)) == 0 && std::abs(fx) < 16777216.0f && std::abs(fy) < 16777216.0f) {
    const int x0 = static_cast<int>(fx) & (w - 1), y0 = static_cast<int>(fy) & (h - 1);
    const int x1 = (x0 + 1) & (w - 1), y1 = (y0 + 1) & (h - 1);
    const std::uint8_t* row0 = noise.px + static_cast<std::size_t>(y0) * static_cast<std::size_t>(noise.w) * 4;
    const std::uint8_t* row1 = noise.px + static_cast<std::size_t>(y1) * static_cast<std::size_t>(noise.w) * 4;
    const float a = row0[x0 * 4] * k, b = row0[x1 * 4] * k, c = row1[x0 * 4] * k, d = row1[x1 * 4] * k;
    return {g::mix(g::mix(a, b, tx), g::mix(c, d, tx), ty), a};
  }
  const int x0 = static_cast<int>(g::mod(fx, static_cast<float>(w)));
  const int y0 = static_cast<int>(g::mod(fy, static_cast<float>(h)));
  const int x1 = (x0 + 1) % w, y1 = (y0 + 1) % h;
  const float a = noise.at(x0, y0)[0] * k, b = noise.at(x1, y0)[0] * k;
  const float c = noise.at(x0, y1)[0] * k, d = noise.at(x1, y1)[0] * k;
  return {g::mix(g::mix(a, b, tx), g::mix(c, d, tx), ty), a};
}

// grainNoise() at (x, y): over a float, or over four lanes, side by side on a tile of a power
// of two each way where all four lie within 2^24, each lane alone otherwise.
inline GrainSample grainNoise(const GradeTexels& noise, float x, float y) { return grainNoise(noise, vec2(x, y)); }
#if defined(__SSE2__)
struct GrainLanes {
  GradeLanes smooth, rough;
};
GrainLanes grainNoise(const GradeTexels& noise, GradeLanes x, GradeLanes y) {
  const int w = std::max(static_cast<int>(noise.size.x), 1), h = std::max(static_cast<int>(noise.size.y), 1);
  const GradeLanes fx = laneFloor(x), fy = laneFloor(y);
  const __m128 within = _mm_and_ps(_mm_cmplt_ps(laneAbs(fx).v, _mm_set1_ps(16777216.0f)),
                                   _mm_cmplt_ps(laneAbs(fy).v, _mm_set1_ps(16777216.0f)));
  if (noise.px && (w & (w - 1)) == 0 && (h & (h - 1)) == 0 && _mm_movemask_ps(within) == 15) {
    alignas(16) std::int32_t xs[4], ys[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(xs), _mm_and_si128(_mm_cvttps_epi32(fx.v), _mm_set1_epi32(w - 1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(ys), _mm_and_si128(_mm_cvttps_epi32(fy.v), _mm_set1_epi32(h - 1)));
    alignas(16) std::int32_t a[4], b[4], c[4], d[4];
    const std::size_t row = static_cast<std::size_t>(noise.w) * 4;
    for (int l = 0; l < 4; ++l) {
      const int x0 = xs[l], x1 = (x0 + 1) & (w - 1);
      const std::uint8_t* row0 = noise.px + static_cast<std::size_t>(ys[l]) * row;
      const std::uint8_t* row1 = noise.px + static_cast<std::size_t>((ys[l] + 1) & (h - 1)) * row;
      a[l] = row0[x0 * 4], b[l] = row0[x1 * 4], c[l] = row1[x0 * 4], d[l] = row1[x1 * 4];
    }
    const __m128 k = _mm_set1_ps(1.0f / 255.0f);
    auto level = [&](const std::int32_t* v) {
      return GradeLanes(_mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(v))), k));
    };
    const GradeLanes va = level(a), vb = level(b), vc = level(c), vd = level(d);
    const GradeLanes tx = x - fx, ty = y - fy;
    const GradeLanes top = va + (vb - va) * tx, bottom = vc + (vd - vc) * tx;
    return {top + (bottom - top) * ty, va};
  }
  alignas(16) float xs[4], ys[4], smooth[4], rough[4];
  _mm_store_ps(xs, x.v), _mm_store_ps(ys, y.v);
  for (int l = 0; l < 4; ++l) {
    const GrainSample s = grainNoise(noise, vec2(xs[l], ys[l]));
    smooth[l] = s.smooth, rough[l] = s.rough;
  }
  return {_mm_load_ps(smooth), _mm_load_ps(rough)};
}
#endif

// Haze estimated from the darkest channel around the pixel (the pixel and 4 texels at 6) and
// taken out; a negative amount veils the picture instead.
void dehazeBlock(const GradeTexels& src, TexelPos at, float dehaze, vec3& c) {
  if (dehaze < 0) {
    c = g::mix(c, vec3(0.85f), -dehaze * 0.5f);
    return;
  }
  float dark = std::min({c.x, c.y, c.z});
  for (int i = 0; i < 8; i += 2) {
    const vec3 s = unpremultiply(src.fetch(at.x + kRing6.dx[i], at.y + kRing6.dy[i]));
    dark = std::min(dark, std::min({s.x, s.y, s.z}));
  }
  const float haze = dehaze * 0.9f * dark;
  c = clamp01((c - vec3(haze)) / std::max(1.0f - haze, 0.1f));
}

// What a draw asks for, read from the uniforms once (per row on the row path).
struct Params {
  const toolkit::FragmentInputs& in;
  const Sampler& src;
  GradeTexels srcTexels, noiseTexels, lutTexels, curveTexels;
  float width, height, invWidth = 0, invHeight = 0;
  bool valid;
  bool lensBlur, fringe, around;
  float sharpness, texture, clarity, dehaze;
  const float* matrix;
  float exposureGain;
  bool exposure, toneRanges, curves;
  float hueShift, saturation, vibrance;
  bool mixer, selective, matrix3;
  float shadowTint;
  bool split, overlay;
  int gradientStops;
  float blackWhite, lutStrength, invert, posterizeSteps, threshold, vignette, grain;
  float grainSize, grainRoughness;
  // Set up only for the blocks that are on.
  LensSetup lens;
  mutable LensTaps lensTaps;
  FringeSetup fringing;
  LutSetup cube;
  float hueCos = 1, hueSin = 0;
  vec2 overlayDirection;
  VignetteShape vignetteForm;
  ToneLifts lifts{};
  SplitToneSetup splitSetup{};
  const TransferTable* toLinear = nullptr;
  const TransferTable* toSrgb = nullptr;
  // The blocks that read around the pixel: how far their reads reach, and the texels of the
  // rings at radii 1, 3, 6 and 12 as bytes from the centre texel.
  int aroundReach = 0;
  std::ptrdiff_t ringOffset[4][8] = {};

  explicit Params(const toolkit::FragmentInputs& i)
      : in(i),
        src(i.sampler(u::kSourceSampler)),
        srcTexels(src),
        noiseTexels(i.sampler(u::kNoiseSampler)),
        lutTexels(i.sampler(u::kLutSampler)),
        curveTexels(i.sampler(u::kCurveSampler)),
        width(i.uniform(u::kSize)),
        height(i.uniform(u::kSize + 1)),
        valid(width > 0 && height > 0),
        lensBlur(i.uniform(u::kBokehRadius) > 0),
        fringe(std::abs(i.uniform(u::kChromaticAberration)) >= 1e-6f),
        sharpness(i.uniform(u::kSharpness)),
        texture(i.uniform(u::kTexture)),
        clarity(i.uniform(u::kClarity)),
        dehaze(i.uniform(u::kDehaze)),
        matrix(i.floats + u::kMatrix),
        exposureGain(std::exp2(i.uniform(u::kExposure))),
        exposure(i.uniform(u::kExposure) != 0),
        toneRanges(i.uniform(u::kExposure + 1) != 0 || i.uniform(u::kExposure + 2) != 0 ||
                   i.uniform(u::kExposure + 3) != 0 || i.uniform(u::kExposure + 4) != 0),
        curves(i.uniform(u::kCurveFlag) > 0.5f),
        hueShift(i.uniform(u::kHueShift)),
        saturation(i.uniform(u::kSaturation)),
        vibrance(i.uniform(u::kVibrance)),
        mixer(i.uniform(u::kMixerFlag) > 0.5f),
        selective(i.uniform(u::kSelectiveColorFlag) > 0.5f),
        matrix3(i.uniform(u::kColorMatrix3Flag) > 0.5f),
        shadowTint(i.uniform(u::kShadowTint)),
        split(i.uniform(u::kSplitToneFlag) > 0.5f),
        overlay(i.uniform(u::kColorOverlay + 7) > 1e-6f),
        gradientStops(std::min(static_cast<int>(i.uniform(u::kGradientMapCount) + 0.5f), 5)),
        blackWhite(i.uniform(u::kBlackWhite)),
        lutStrength(i.uniform(u::kLutStrength)),
        invert(sat(i.uniform(u::kInvert))),
        posterizeSteps(i.uniform(u::kPosterize) >= 1e-6f ? std::max(std::round(i.uniform(u::kPosterize)), 2.0f) - 1.0f : 0),
        threshold(i.uniform(u::kThreshold)),
        vignette(g::clamp(i.uniform(u::kVignette), -1.0f, 1.0f)),
        grain(i.uniform(u::kGrainIntensity)),
        grainSize(std::max(i.uniform(u::kGrainSize), 0.25f)),
        grainRoughness(i.uniform(u::kGrainRoughness)) {
    around = sharpness != 0 || texture != 0 || clarity != 0 || dehaze != 0;
    if (around) {
      aroundReach = std::max({sharpness != 0 ? 1 : 0, texture != 0 ? 3 : 0, clarity != 0 ? 12 : 0, dehaze > 0 ? 6 : 0});
      const Ring* rings[4] = {&kRing1, &kRing3, &kRing6, &kRing12};
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < rings[r]->count; ++k)
          ringOffset[r][k] = (static_cast<std::ptrdiff_t>(rings[r]->dy[k]) * srcTexels.w + rings[r]->dx[k]) * 4;
    }
    if (lensBlur) lens = lensSetup(i, srcTexels);
    if (fringe) fringing = fringeSetup(i);
    if (lutStrength > 0) cube = lutSetup(lutTexels, i.uniform(u::kLutSize));
    if (hueShift != 0) {
      const float th = hueShift * 3.14159265f / 180.0f;
      hueCos = std::cos(th);
      hueSin = std::sin(th);
    }
    if (overlay) {
      const float angle = i.uniform(u::kColorOverlay + 6);
      overlayDirection = vec2(std::cos(angle), std::sin(angle));
    }
    if (exposure) {
      toLinear = &srgbToLinear();
      toSrgb = &linearToSrgb();
    }
    if (toneRanges)
      lifts = {i.uniform(u::kExposure + 1), i.uniform(u::kExposure + 2), i.uniform(u::kExposure + 3), i.uniform(u::kExposure + 4)};
    if (split) splitSetup = splitToneSetup(i);
    if (vignette != 0) vignetteForm = vignetteShape(i, width, height);
    if (valid) {
      invWidth = 1.0f / width;
      invHeight = 1.0f / height;
    }
  }
};

// The blocks that read the source around the pixel at texel `at`, on its straight colour.
void aroundPixel(const Params& p, vec3& c, TexelPos at) {
  const GradeTexels& src = p.srcTexels;
  if (p.sharpness != 0) c = clamp01(c + (c - unpremultiply(ringAverage(src, at, kRing1))) * p.sharpness);
  if (p.texture != 0) c = clamp01(c + (c - unpremultiply(ringAverage(src, at, kRing3))) * (p.texture * 0.8f));
  if (p.clarity != 0) {
    const float l = luma(c);
    const float around = luma(unpremultiply(ringAverage(src, at, kRing12)));
    const float midtones = 1.0f - (2.0f * l - 1.0f) * (2.0f * l - 1.0f);
    c = clamp01(c + vec3((l - around) * p.clarity * midtones));
  }
  if (p.dehaze != 0) dehazeBlock(src, at, p.dehaze, c);
}

#if defined(__SSE2__)
// ringAverage() and unpremultiply() of four pixels, a pixel a lane, whose ring lies inside the
// picture: `offset` holds the ring's texels as bytes from the centre.
void ringQuad(const QuadPlaces& centre, const std::ptrdiff_t* offset, int count, GradeLanes& r,
              GradeLanes& g, GradeLanes& b) {
  TexelQuad sum{0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < count; ++i) {
    const TexelQuad q = texelQuad(centre, offset[i]);
    sum.r = sum.r + q.r, sum.g = sum.g + q.g, sum.b = sum.b + q.b, sum.a = sum.a + q.a;
  }
  // The rings hold 4 or 8 texels: a division by a power of two is the multiplication by its
  // inverse, to the bit.
  const GradeLanes inverse = 1.0f / static_cast<float>(count);
  unpremultiplyQuad({sum.r * inverse, sum.g * inverse, sum.b * inverse, sum.a * inverse}, r, g, b);
}

// aroundPixel() over four pixels whose reads all lie inside the picture, lane by lane in its
// order.
void aroundQuad(const Params& p, const QuadPlaces& centre, GradeLanes& r, GradeLanes& g, GradeLanes& b) {
  GradeLanes ar = 0.0f, ag = 0.0f, ab = 0.0f;
  if (p.sharpness != 0) {
    ringQuad(centre, p.ringOffset[0], kRing1.count, ar, ag, ab);
    r = laneSat(r + (r - ar) * p.sharpness), g = laneSat(g + (g - ag) * p.sharpness), b = laneSat(b + (b - ab) * p.sharpness);
  }
  if (p.texture != 0) {
    const float amount = p.texture * 0.8f;
    ringQuad(centre, p.ringOffset[1], kRing3.count, ar, ag, ab);
    r = laneSat(r + (r - ar) * amount), g = laneSat(g + (g - ag) * amount), b = laneSat(b + (b - ab) * amount);
  }
  if (p.clarity != 0) {
    const GradeLanes l = laneLuma(r, g, b);
    ringQuad(centre, p.ringOffset[3], kRing12.count, ar, ag, ab);
    const GradeLanes around = laneLuma(ar, ag, ab);
    const GradeLanes midtones = 1.0f - (2.0f * l - 1.0f) * (2.0f * l - 1.0f);
    const GradeLanes lift = (l - around) * p.clarity * midtones;
    r = laneSat(r + lift), g = laneSat(g + lift), b = laneSat(b + lift);
  }
  if (p.dehaze < 0) {
    const float t = -p.dehaze * 0.5f;
    r = r + (0.85f - r) * t, g = g + (0.85f - g) * t, b = b + (0.85f - b) * t;
  } else if (p.dehaze != 0) {
    GradeLanes dark = laneMin(laneMin(r, g), b);
    for (int i = 0; i < 8; i += 2) {
      unpremultiplyQuad(texelQuad(centre, p.ringOffset[2][i]), ar, ag, ab);
      dark = laneMin(dark, laneMin(laneMin(ar, ag), ab));
    }
    const GradeLanes haze = p.dehaze * 0.9f * dark;
    const GradeLanes keep = laneMax(1.0f - haze, 0.1f);
    r = laneSat((r - haze) / keep), g = laneSat((g - haze) / keep), b = laneSat((b - haze) / keep);
  }
}
#endif

// Pixels graded together, block by block. The pixels of a run do not depend on each other, so
// the processor overlaps their arithmetic within a block; each pixel still goes through the
// very operations it would go through alone, in the same order.
constexpr int kRunLength = 8;
struct PixelRun {
  int count = 0;
  vec4 sample[kRunLength];  // the source under each pixel, premultiplied
  // The straight colour being graded and the alpha, a channel an array (0 past the count).
  alignas(16) float red[kRunLength] = {}, green[kRunLength] = {}, blue[kRunLength] = {};
  alignas(16) float alpha[kRunLength] = {};
  vec2 uv[kRunLength], fragCoord[kRunLength];
  int slot[kRunLength];  // where the caller wants the pixel back
  int emptyCount = 0;    // pixels left without alpha by the blocks that read around them
  int emptySlot[kRunLength];

  // The pixel at `fragCoord` (uv its place in the rectangle) with the source sample `s`.
  vec3 colour(int j) const { return {red[j], green[j], blue[j]}; }
  void setColour(int j, vec3 c) { red[j] = c.x, green[j] = c.y, blue[j] = c.z; }
  void add(vec2 at, vec2 atUv, vec4 s, int intoSlot) {
    sample[count] = s;
    uv[count] = atUv;
    fragCoord[count] = at;
    slot[count] = intoSlot;
    ++count;
  }
};

#if defined(__SSE2__)
// lensBlur() of the run's pixels j..j+3 when they are neighbours along a source row that share
// their radius (at least half a texel) and read their taps inside the picture; false, leaving
// them, otherwise.
bool lensQuad(const Params& p, PixelRun& run, int j) {
  static_assert(sizeof(vec4) == 4 * sizeof(float));
  const GradeTexels& src = p.srcTexels;
  const float radius = lensRadius(p.lens, run.uv[j]);
  if (!(radius >= 0.5f)) return false;
  const TexelPos first = texelUnder(src, run.uv[j]);
  for (int l = 1; l < 4; ++l) {
    const TexelPos at = texelUnder(src, run.uv[j + l]);
    if (at.x != first.x + l || at.y != first.y || lensRadius(p.lens, run.uv[j + l]) != radius) return false;
  }
  LensTaps& taps = p.lensTaps;
  if (radius != taps.radius || taps.stride != src.w) taps.place(*p.lens.disc, radius, src.w);
  if (first.x < taps.reach || first.y < taps.reach || first.x + 3 + taps.reach >= src.w || first.y + taps.reach >= src.h)
    return false;
  __m128 r = _mm_loadu_ps(&run.sample[j].x), g = _mm_loadu_ps(&run.sample[j + 1].x);
  __m128 b = _mm_loadu_ps(&run.sample[j + 2].x), a = _mm_loadu_ps(&run.sample[j + 3].x);
  _MM_TRANSPOSE4_PS(r, g, b, a);
  TexelQuad sum{r, g, b, a};
  QuadPlaces places{{src.at(first.x, first.y)}, true};
  for (int i = 1; i < kLensTaps; ++i) {
    const TexelQuad q = texelQuad(places, taps.offset[i]);
    sum.r = sum.r + q.r, sum.g = sum.g + q.g, sum.b = sum.b + q.b, sum.a = sum.a + q.a;
  }
  const GradeLanes n = static_cast<float>(kLensTaps);
  r = (sum.r / n).v, g = (sum.g / n).v, b = (sum.b / n).v, a = (sum.a / n).v;
  _MM_TRANSPOSE4_PS(r, g, b, a);
  _mm_storeu_ps(&run.sample[j].x, r), _mm_storeu_ps(&run.sample[j + 1].x, g);
  _mm_storeu_ps(&run.sample[j + 2].x, b), _mm_storeu_ps(&run.sample[j + 3].x, a);
  return true;
}
#endif

// The blocks that read around each pixel, then its straight colour; a pixel without alpha
// leaves the run and comes out as nothing.
inline __attribute__((always_inline)) void startRun(const Params& p, PixelRun& run) {
  const GradeTexels& src = p.srcTexels;
  if (p.lensBlur) {
    for (int j = 0; j < run.count;) {
#if defined(__SSE2__)
      // Four neighbours along a source row at one radius, their taps inside the picture: side by
      // side, each tap's four texels in one read.
      if (j + 4 <= run.count && src.px && lensQuad(p, run, j)) {
        j += 4;
        continue;
      }
#endif
      run.sample[j] = lensBlur(p.lens, src, lensRadius(p.lens, run.uv[j]), texelUnder(src, run.uv[j]), run.sample[j], p.lensTaps);
      ++j;
    }
  }
  if (p.fringe) {
#if defined(__SSE2__)
    // Four at a time; the lanes past the count repeat the first pixel and are dropped.
    for (int j = 0; j < run.count; j += 4) {
      const int used = std::min(4, run.count - j);
      vec2 uv[4];
      vec4 s[4];
      for (int l = 0; l < 4; ++l) uv[l] = run.uv[j + (l < used ? l : 0)], s[l] = run.sample[j + (l < used ? l : 0)];
      fringeQuad(p.fringing, src, uv, s);
      for (int l = 0; l < used; ++l) run.sample[j + l] = s[l];
    }
#else
    for (int j = 0; j < run.count; ++j) run.sample[j] = fringe(p.fringing, src, run.uv[j], run.sample[j]);
#endif
  }
#if defined(__SSE2__)
  // No pixel without alpha (the usual case): all stay where they are, their colours four at a
  // time.
  bool everyOneHasAlpha = true;
  for (int j = 0; j < run.count; ++j) everyOneHasAlpha = everyOneHasAlpha && run.sample[j].w > 0;
  if (everyOneHasAlpha) {
    for (int j = 0; j < run.count; j += 4) {
      __m128 r = _mm_loadu_ps(&run.sample[j].x), g = _mm_loadu_ps(&run.sample[j + 1].x);
      __m128 b = _mm_loadu_ps(&run.sample[j + 2].x), a = _mm_loadu_ps(&run.sample[j + 3].x);
      _MM_TRANSPOSE4_PS(r, g, b, a);
      GradeLanes red, green, blue;
      unpremultiplyQuad({r, g, b, a}, red, green, blue);
      _mm_store_ps(run.red + j, red.v), _mm_store_ps(run.green + j, green.v), _mm_store_ps(run.blue + j, blue.v);
      _mm_store_ps(run.alpha + j, a);
    }
  }
#else
  constexpr bool everyOneHasAlpha = false;
#endif
  int kept = everyOneHasAlpha ? run.count : 0;
  for (int j = kept; j < run.count; ++j) {
    const vec4 s = run.sample[j];
    if (!(s.w > 0)) {
      run.emptySlot[run.emptyCount++] = run.slot[j];
      continue;
    }
    run.setColour(kept, unpremultiply(s));
    run.alpha[kept] = s.w;
    run.uv[kept] = run.uv[j];
    run.fragCoord[kept] = run.fragCoord[j];
    run.slot[kept] = run.slot[j];
    ++kept;
  }
  run.count = kept;
  if (!p.around) return;
#if defined(__SSE2__)
  // Four pixels at a time where all four read their rings inside the picture; the others (and
  // the lanes past the count, which repeat the first pixel and are left unused) alone.
  if (src.px) {
    const int reach = p.aroundReach;
    for (int j = 0; j < run.count; j += 4) {
      const int used = std::min(4, run.count - j);
      TexelPos at[4];
      bool inside = true;
      for (int l = 0; l < 4; ++l) {
        at[l] = texelUnder(src, run.uv[j + (l < used ? l : 0)]);
        inside = inside && at[l].x >= reach && at[l].y >= reach && at[l].x + reach < src.w && at[l].y + reach < src.h;
      }
      if (!inside) {
        for (int l = 0; l < used; ++l) {
          vec3 c = run.colour(j + l);
          aroundPixel(p, c, at[l]);
          run.setColour(j + l, c);
        }
        continue;
      }
      QuadPlaces centre;
      centre.alongRow = used == 4;
      for (int l = 0; l < 4; ++l) {
        centre.centre[l] = src.at(at[l].x, at[l].y);
        centre.alongRow = centre.alongRow && at[l].y == at[0].y && at[l].x == at[0].x + l;
      }
      GradeLanes r = _mm_load_ps(run.red + j), g = _mm_load_ps(run.green + j), b = _mm_load_ps(run.blue + j);
      aroundQuad(p, centre, r, g, b);
      _mm_store_ps(run.red + j, r.v), _mm_store_ps(run.green + j, g.v), _mm_store_ps(run.blue + j, b.v);
    }
    return;
  }
#endif
  for (int j = 0; j < run.count; ++j) {
    vec3 c = run.colour(j);
    aroundPixel(p, c, texelUnder(src, run.uv[j]));
    run.setColour(j, c);
  }
}

// The x (axis 0) or y (axis 1) of the places from `at` on, as many as the lanes of T hold.
template <typename T>
T laneCoords(const vec2* at, int axis) {
#if defined(__SSE2__)
  if constexpr (!std::is_same_v<T, float>)
    return axis == 0 ? _mm_setr_ps(at[0].x, at[1].x, at[2].x, at[3].x) : _mm_setr_ps(at[0].y, at[1].y, at[2].y, at[3].y);
  else
#endif
    return axis == 0 ? at->x : at->y;
}

// Values of a run at `at`, as many as the lanes of `like` hold.
inline float loadWeight(const float* at, float) { return *at; }
#if defined(__SSE2__)
inline GradeLanes loadWeight(const float* at, GradeLanes) { return _mm_load_ps(at); }
#endif

// The blocks on the straight colour, each over the whole run before the next: those of plain
// arithmetic over four pixels at once where the processor has lanes for it, the others a pixel
// at a time.
inline __attribute__((always_inline)) void gradeRun(const Params& p, PixelRun& run) {
  const toolkit::FragmentInputs& in = p.in;
  const int count = run.count;
  const auto each = [&](auto&& block) {
    for (int j = 0; j < count; ++j) {
      vec3 c = run.colour(j);
      block(c, run.uv[j], run.fragCoord[j]);
      run.setColour(j, c);
    }
  };
#if defined(__SSE2__)
  const auto lanes = [&](auto&& block) {
    for (int j = 0; j < count; j += 4) {
      GradeLanes r = _mm_load_ps(run.red + j), g = _mm_load_ps(run.green + j), b = _mm_load_ps(run.blue + j);
      block(r, g, b, GradeLanes(_mm_load_ps(run.alpha + j)), j);
      _mm_store_ps(run.red + j, r.v), _mm_store_ps(run.green + j, g.v), _mm_store_ps(run.blue + j, b.v);
    }
  };
#else
  const auto lanes = [&](auto&& block) {
    for (int j = 0; j < count; ++j) block(run.red[j], run.green[j], run.blue[j], run.alpha[j], j);
  };
#endif
  // 1 colour matrix, offsets in 0..255 units.
  lanes([&](auto& r, auto& g, auto& b, auto a, int) {
    const float* m = p.matrix;
    const auto al = a * 255.0f;
    constexpr float k = 1.0f / 255.0f;
    const auto x = r, y = g, z = b;
    r = laneSat(m[0] * x + m[1] * y + m[2] * z + (m[3] * al + m[4]) * k);
    g = laneSat(m[5] * x + m[6] * y + m[7] * z + (m[8] * al + m[9]) * k);
    b = laneSat(m[10] * x + m[11] * y + m[12] * z + (m[13] * al + m[14]) * k);
  });
  // 2 exposure
  if (p.exposure) {
    const TransferTable &toLinear = *p.toLinear, &toSrgb = *p.toSrgb;
    lanes([&](auto& r, auto& g, auto& b, auto, int) {
      r = toSrgb(toLinear(r) * p.exposureGain), g = toSrgb(toLinear(g) * p.exposureGain), b = toSrgb(toLinear(b) * p.exposureGain);
    });
  }
  // 3 tone ranges
  if (p.toneRanges) lanes([&](auto& r, auto& g, auto& b, auto, int) { toneRanges(p.lifts, r, g, b); });
  // 4 tone curves
  if (p.curves) {
    const GradeTexels& strip = p.curveTexels;
    lanes([&](auto& r, auto& g, auto& b, auto, int) {
      r = curveChannel(strip, r, 0), g = curveChannel(strip, g, 1), b = curveChannel(strip, b, 2);
    });
  }
  // 5 hue, saturation, vibrance
  if (p.hueShift != 0) {
    // The usual hue-rotation matrix, which keeps the luminance.
    const float cs = p.hueCos, sn = p.hueSin;
    const float m[9] = {0.213f + 0.787f * cs - 0.213f * sn, 0.715f - 0.715f * cs - 0.715f * sn,
                        0.072f - 0.072f * cs + 0.928f * sn, 0.213f - 0.213f * cs + 0.143f * sn,
                        0.715f + 0.285f * cs + 0.140f * sn, 0.072f - 0.072f * cs - 0.283f * sn,
                        0.213f - 0.213f * cs - 0.787f * sn, 0.715f - 0.715f * cs + 0.715f * sn,
                        0.072f + 0.928f * cs + 0.072f * sn};
    lanes([&](auto& r, auto& g, auto& b, auto, int) {
      const auto x = r, y = g, z = b;
      r = laneSat(x * m[0] + y * m[1] + z * m[2]);
      g = laneSat(x * m[3] + y * m[4] + z * m[5]);
      b = laneSat(x * m[6] + y * m[7] + z * m[8]);
    });
  }
  if (p.saturation != 0) {
    const float gain = 1.0f + p.saturation;
    lanes([&](auto& r, auto& g, auto& b, auto, int) {
      const auto l = laneLuma(r, g, b);
      r = laneSat(l + (r - l) * gain), g = laneSat(l + (g - l) * gain), b = laneSat(l + (b - l) * gain);
    });
  }
  if (p.vibrance != 0) {
    lanes([&](auto& r, auto& g, auto& b, auto, int) {
      const auto l = laneLuma(r, g, b);
      const auto chroma = laneMax(laneMax(r, g), b) - laneMin(laneMin(r, g), b);
      const auto gain = 1.0f + p.vibrance * (1.0f - chroma);
      r = laneSat(l + (r - l) * gain), g = laneSat(l + (g - l) * gain), b = laneSat(l + (b - l) * gain);
    });
  }
  // 6 colour mixer
  if (p.mixer) lanes([&](auto& r, auto& g, auto& b, auto, int) { colorMixer(in.floats + u::kMixer, r, g, b); });
  // 7 selective colour
  if (p.selective) lanes([&](auto& r, auto& g, auto& b, auto, int) { selectiveColor(in.floats + u::kSelectiveColor, r, g, b); });
  // 8 channel mixer and calibration, shadow tint
  if (p.matrix3) {
    const float* m = in.floats + u::kColorMatrix3;
    lanes([&](auto& r, auto& g, auto& b, auto, int) {
      const auto x = r, y = g, z = b;
      r = laneSat(m[0] * x + m[1] * y + m[2] * z);
      g = laneSat(m[3] * x + m[4] * y + m[5] * z);
      b = laneSat(m[6] * x + m[7] * y + m[8] * z);
    });
  }
  if (p.shadowTint != 0) {
    lanes([&](auto& r, auto& g, auto& b, auto, int) {
      const auto shade = (1.0f - laneLuma(r, g, b)) * (1.0f - laneLuma(r, g, b));
      const auto amount = p.shadowTint * shade;
      r = laneSat(r + 0.04f * amount), g = laneSat(g + -0.08f * amount), b = laneSat(b + 0.04f * amount);
    });
  }
  // 9 split tone
  if (p.split) lanes([&](auto& r, auto& g, auto& b, auto, int) { splitTone(p.splitSetup, r, g, b); });
  // 10 colour overlay
  if (p.overlay) {
    lanes([&](auto& r, auto& g, auto& b, auto, int j) {
      using T = std::decay_t<decltype(r)>;
      colorOverlay(in.floats + u::kColorOverlay, laneCoords<T>(run.uv + j, 0), laneCoords<T>(run.uv + j, 1), p.overlayDirection, r, g, b);
    });
  }
  // 11 gradient map
  if (p.gradientStops >= 1) each([&](vec3& c, vec2, vec2) { c = gradientMap(in, c, p.gradientStops); });
  // 12 black and white
  if (p.blackWhite > 0)
    lanes([&](auto& r, auto& g, auto& b, auto, int) { blackAndWhite(in.floats + u::kBlackWhite + 1, p.blackWhite, r, g, b); });
  // 13 LUT
  if (p.lutStrength > 0) {
#if defined(__SSE2__)
    lanes([&](GradeLanes& r, GradeLanes& g, GradeLanes& b, GradeLanes, int) { applyLut(p.lutTexels, p.cube, p.lutStrength, r, g, b); });
#else
    each([&](vec3& c, vec2, vec2) { c = clamp01(applyLut(p.lutTexels, p.cube, c, p.lutStrength)); });
#endif
  }
  // 14 invert, posterize, threshold
  if (p.invert > 0) {
    lanes([&](auto& r, auto& g, auto& b, auto, int) {
      r = r + ((1.0f - r) - r) * p.invert, g = g + ((1.0f - g) - g) * p.invert, b = b + ((1.0f - b) - b) * p.invert;
    });
  }
  if (p.posterizeSteps > 0) {
    const float steps = p.posterizeSteps;
    lanes([&](auto& r, auto& g, auto& b, auto, int) {
      r = laneNearest(r * steps) / steps, g = laneNearest(g * steps) / steps, b = laneNearest(b * steps) / steps;
    });
  }
  if (p.threshold > 0) each([&](vec3& c, vec2, vec2) { c = vec3(luma(c) >= sat(p.threshold) ? 1.0f : 0.0f); });
  // 15 vignette: the weight of each pixel, then the colour towards black or white by it.
  if (p.vignette != 0) {
    const VignetteShape& v = p.vignetteForm;
    alignas(16) float weight[kRunLength] = {};
    if (v.rounded) {
#if defined(__SSE2__)
      for (int j = 0; j < count; j += 4) {
        const float* at = &run.uv[j].x;
        const GradeLanes x = _mm_setr_ps(at[0], at[2], at[4], at[6]), y = _mm_setr_ps(at[1], at[3], at[5], at[7]);
        const GradeLanes qx = (x - 0.5f) * 2.0f * v.scale.x, qy = (y - 0.5f) * 2.0f * v.scale.y;
        _mm_store_ps(weight + j, laneSmoothstep(v.inner, v.outer, laneSqrt(qx * qx + qy * qy) / v.scaleLength).v);
      }
#else
      for (int j = 0; j < count; ++j) weight[j] = g::smoothstep(v.inner, v.outer, vignetteDistance(v, run.uv[j]));
#endif
    } else {
      for (int j = 0; j < count; ++j) weight[j] = g::smoothstep(v.inner, v.outer, vignetteDistance(v, run.uv[j]));
    }
    if (p.vignette > 0) {
      lanes([&](auto& r, auto& g, auto& b, auto, int j) {
        const auto keep = 1.0f - p.vignette * loadWeight(weight + j, r);
        r = r * keep, g = g * keep, b = b * keep;
      });
    } else {
      lanes([&](auto& r, auto& g, auto& b, auto, int j) {
        const auto toWhite = -p.vignette * loadWeight(weight + j, r);
        r = r + (1.0f - r) * toWhite, g = g + (1.0f - g) * toWhite, b = b + (1.0f - b) * toWhite;
      });
    }
  }
  // 16 grain
  if (p.grain > 0) {
    lanes([&](auto& r, auto& g, auto& b, auto, int j) {
      using T = std::decay_t<decltype(r)>;
      const auto sample = grainNoise(p.noiseTexels, laneCoords<T>(run.fragCoord + j, 0) / p.grainSize,
                                     laneCoords<T>(run.fragCoord + j, 1) / p.grainSize);
      const T n = sample.smooth + (sample.rough - sample.smooth) * p.grainRoughness - 0.5f;
      const T l = laneLuma(r, g, b);
      const T weight = 1.0f - (2.0f * l - 1.0f) * (2.0f * l - 1.0f) * 0.5f;
      const T lift = n * p.grain * 0.5f * weight;
      r = laneSat(r + lift), g = laneSat(g + lift), b = laneSat(b + lift);
    });
  }
}

// The fragment at `fragCoord` alone, as a run of one.
vec4 gradePixel(const toolkit::FragmentInputs& in, vec2 fragCoord) {
  const Params p(in);
  if (!p.valid) return {};
  const vec2 uv{fragCoord.x * p.invWidth, fragCoord.y * p.invHeight};
  PixelRun run;
  run.add(fragCoord, uv, readSource(p.srcTexels, uv), 0);
  startRun(p, run);
  if (run.count == 0) return {};
  gradeRun(p, run);
  return {run.colour(0) * run.alpha[0], run.alpha[0]};
}

#if defined(__SSE2__)
// storeFragment's bytes of four pixels, a pixel a lane, from their straight colours and alpha:
// each level 0 unless above 0 (so also for not-a-number), 255 from 1 up, else v x 255 + 0.5
// truncated; the colour no more than the alpha. Each lane holds its pixel's four bytes.
inline __m128i storedPixels(__m128 red, __m128 green, __m128 blue, __m128 a) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  auto level = [&](__m128 v) {
    const __m128i rounded = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
    const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(v, zero)), full = _mm_castps_si128(_mm_cmpge_ps(v, one));
    return _mm_or_si128(_mm_andnot_si128(full, _mm_and_si128(above, rounded)), _mm_and_si128(full, _mm_set1_epi32(255)));
  };
  const __m128i alpha = level(a);
  // Levels of 0..255 in 32-bit lanes: the 16-bit minimum is theirs.
  const __m128i r = _mm_min_epi16(level(_mm_mul_ps(red, a)), alpha);
  const __m128i g = _mm_min_epi16(level(_mm_mul_ps(green, a)), alpha);
  const __m128i b = _mm_min_epi16(level(_mm_mul_ps(blue, a)), alpha);
  return _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)), _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(alpha, 24)));
}
#endif

// The run's pixels into their slots of `out`.
void storeRun(const PixelRun& run, std::uint8_t* out) {
  for (int j = 0; j < run.emptyCount; ++j) std::memset(out + static_cast<std::ptrdiff_t>(run.emptySlot[j]) * 4, 0, 4);
#if defined(__SSE2__)
  for (int j = 0; j < run.count; j += 4) {
    alignas(16) std::int32_t pixels[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(pixels), storedPixels(_mm_load_ps(run.red + j), _mm_load_ps(run.green + j),
                                                                    _mm_load_ps(run.blue + j), _mm_load_ps(run.alpha + j)));
    if (j + 4 <= run.count && run.slot[j + 3] == run.slot[j] + 3 && run.slot[j + 1] == run.slot[j] + 1 &&
        run.slot[j + 2] == run.slot[j] + 2) {
      std::memcpy(out + static_cast<std::ptrdiff_t>(run.slot[j]) * 4, pixels, 16);
      continue;
    }
    for (int l = 0; l < 4 && j + l < run.count; ++l) std::memcpy(out + static_cast<std::ptrdiff_t>(run.slot[j + l]) * 4, &pixels[l], 4);
  }
#else
  for (int j = 0; j < run.count; ++j)
    toolkit::storeFragment({run.colour(j) * run.alpha[j], run.alpha[j]}, out + static_cast<std::ptrdiff_t>(run.slot[j]) * 4);
#endif
}

// A row that runs along one source row, one texel a pixel, from a pixel centre: the texels
// are read in turn (readSource would pick the same ones).
bool walksSourceRow(const Params& p, const toolkit::FragmentRow& row) {
  if (row.stepX != 1 || row.stepY != 0) return false;
  const toolkit::Image& image = p.src.image();
  if (image.isNull() || image.width() != p.width || image.height() != p.height) return false;
  const double fx = row.startX - 0.5, fy = row.startY - 0.5;
  return fx == std::floor(fx) && fy == std::floor(fy) && fy >= 0 && fy < image.height() && fx >= 0 &&
         fx + row.count <= image.width();
}

// Only the colour matrix and the saturation step are on: the usual grade of brightness,
// contrast, saturation, temperature and tint.
bool onlyMatrixAndSaturation(const Params& p) {
  return !p.lensBlur && !p.fringe && !p.around && !p.exposure && !p.toneRanges && !p.curves && p.hueShift == 0 &&
         p.vibrance == 0 && !p.mixer && !p.selective && !p.matrix3 && p.shadowTint == 0 && !p.split && !p.overlay &&
         p.gradientStops < 1 && !(p.blackWhite > 0) && !(p.lutStrength > 0) && !(p.invert > 0) &&
         !(p.posterizeSteps > 0) && !(p.threshold > 0) && p.vignette == 0 && !(p.grain > 0);
}

// shadeSampled's arithmetic for that case along a source row, in the same order (so the same
// bytes), without a branch that differs from one pixel to the next: a transparent pixel runs
// through with its colour as 0 and comes out as 0, as the general path returns it.
void gradeMatrixRow(const Params& p, const std::uint8_t* texel, int count, std::uint8_t* out) {
  constexpr float k = 1.0f / 255.0f;
  // A stored level as a channel value, and the inverse of an alpha level (0 for 0): the very
  // values the general path computes.
  struct Levels {
    float unit[256];
    float inverse[256];
    Levels() {
      for (int v = 0; v < 256; ++v) {
        unit[v] = static_cast<float>(v) * k;
        inverse[v] = unit[v] > 0 ? 1.0f / unit[v] : 0.0f;
      }
    }
  };
  static const Levels levels;
  float m[15];
  std::copy_n(p.matrix, 15, m);
  const bool saturate = p.saturation != 0;
  const float gain = 1.0f + p.saturation;
#if defined(__SSE2__)
  // The three colour rows of the matrix side by side in lanes 0..2, each lane doing its row's
  // arithmetic in the scalar order; clamps keep not-a-number as sat() does.
  const __m128 m0 = _mm_setr_ps(m[0], m[5], m[10], 0), m1 = _mm_setr_ps(m[1], m[6], m[11], 0);
  const __m128 m2 = _mm_setr_ps(m[2], m[7], m[12], 0), m3 = _mm_setr_ps(m[3], m[8], m[13], 0);
  const __m128 m4 = _mm_setr_ps(m[4], m[9], m[14], 0);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), kk = _mm_set1_ps(k);
  const __m128 weights = _mm_setr_ps(kLumaWeights.x, kLumaWeights.y, kLumaWeights.z, 0);
  const __m128 gains = _mm_set1_ps(gain), scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  const __m128 colourLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  auto clampUnit = [&](__m128 v) {
    const __m128 low = _mm_cmplt_ps(v, zero), high = _mm_cmpgt_ps(v, one);
    v = _mm_andnot_ps(low, v);
    return _mm_or_ps(_mm_andnot_ps(high, v), _mm_and_ps(high, one));
  };
  // Four pixels at a time, a pixel a lane, each through the arithmetic of the loop below.
  for (; count >= 4; count -= 4, texel += 16, out += 16) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texel)), low = _mm_set1_epi32(255);
    auto unit = [&](__m128i bytes) { return GradeLanes(_mm_mul_ps(_mm_cvtepi32_ps(bytes), kk)); };
    const GradeLanes a = unit(_mm_srli_epi32(four, 24));
    const GradeLanes inv = _mm_and_ps(_mm_cmpgt_ps(a.v, zero), (GradeLanes(1.0f) / a).v);
    const GradeLanes x = laneSat(unit(_mm_and_si128(four, low)) * inv);
    const GradeLanes y = laneSat(unit(_mm_and_si128(_mm_srli_epi32(four, 8), low)) * inv);
    const GradeLanes z = laneSat(unit(_mm_and_si128(_mm_srli_epi32(four, 16), low)) * inv);
    const GradeLanes al = a * 255.0f;
    GradeLanes r = laneSat(m[0] * x + m[1] * y + m[2] * z + (m[3] * al + m[4]) * k);
    GradeLanes g = laneSat(m[5] * x + m[6] * y + m[7] * z + (m[8] * al + m[9]) * k);
    GradeLanes b = laneSat(m[10] * x + m[11] * y + m[12] * z + (m[13] * al + m[14]) * k);
    if (saturate) {
      const GradeLanes l = laneLuma(r, g, b);
      r = laneSat(l + (r - l) * gain), g = laneSat(l + (g - l) * gain), b = laneSat(l + (b - l) * gain);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), storedPixels(r.v, g.v, b.v, a.v));
  }
  for (int i = 0; i < count; ++i, texel += 4, out += 4) {
    const float a = levels.unit[texel[3]];
    const __m128 inv = _mm_set1_ps(levels.inverse[texel[3]]);
    const __m128 c0 = clampUnit(
        _mm_mul_ps(_mm_setr_ps(levels.unit[texel[0]], levels.unit[texel[1]], levels.unit[texel[2]], 0), inv));
    const __m128 x = _mm_shuffle_ps(c0, c0, _MM_SHUFFLE(0, 0, 0, 0)), y = _mm_shuffle_ps(c0, c0, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(c0, c0, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 rowOffset = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(m3, _mm_set1_ps(a * 255.0f)), m4), kk);
    __m128 c = clampUnit(_mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, x), _mm_mul_ps(m1, y)), _mm_mul_ps(m2, z)), rowOffset));
    if (saturate) {
      const __m128 w = _mm_mul_ps(c, weights);
      const __m128 sum = _mm_add_ss(_mm_add_ss(w, _mm_shuffle_ps(w, w, _MM_SHUFFLE(1, 1, 1, 1))),
                                    _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 2, 2)));
      const __m128 l = _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(0, 0, 0, 0));
      c = clampUnit(_mm_add_ps(l, _mm_mul_ps(_mm_sub_ps(c, l), gains)));
    }
    // storeFragment's bytes: lanes 0..2 the colour times alpha, lane 3 alpha; 0 unless above
    // 0 (so also for not-a-number), 255 from 1 up, else v x 255 + 0.5 truncated; the colour
    // no more than the alpha.
    const __m128 alpha = _mm_set1_ps(a);
    const __m128 v = _mm_or_ps(_mm_and_ps(colourLanes, _mm_mul_ps(c, alpha)), _mm_andnot_ps(colourLanes, alpha));
    const __m128i rounded = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
    const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(v, zero)), full = _mm_castps_si128(_mm_cmpge_ps(v, one));
    const __m128i bytes32 = _mm_or_si128(_mm_andnot_si128(full, _mm_and_si128(above, rounded)),
                                         _mm_and_si128(full, _mm_set1_epi32(255)));
    const __m128i words = _mm_packs_epi32(bytes32, bytes32);
    const __m128i capped = _mm_min_epi16(words, _mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 3, 3, 3)));
    const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(capped, capped));
    std::memcpy(out, &packed, 4);
  }
#else
  for (int i = 0; i < count; ++i, texel += 4, out += 4) {
    const float a = levels.unit[texel[3]];
    const float inv = levels.inverse[texel[3]];
    const vec3 c0 = clamp01(vec3(levels.unit[texel[0]] * inv, levels.unit[texel[1]] * inv, levels.unit[texel[2]] * inv));
    const float al = a * 255.0f;
    vec3 c = clamp01(vec3(m[0] * c0.x + m[1] * c0.y + m[2] * c0.z + (m[3] * al + m[4]) * k,
                          m[5] * c0.x + m[6] * c0.y + m[7] * c0.z + (m[8] * al + m[9]) * k,
                          m[10] * c0.x + m[11] * c0.y + m[12] * c0.z + (m[13] * al + m[14]) * k));
    if (saturate) {
      const float l = luma(c);
      c = clamp01(vec3(l) + (c - vec3(l)) * gain);
    }
    toolkit::storeFragment({c * a, a}, out);
  }
#endif
}

// The same fragments a row at a time: the uniforms are read once.
void gradeRow(const toolkit::FragmentInputs& in, const toolkit::FragmentRow& row, std::uint8_t* out) {
  const Params p(in);
  if (!p.valid) {
    std::fill_n(out, static_cast<std::size_t>(row.count) * 4, 0);
    return;
  }
  if (walksSourceRow(p, row)) {
    const toolkit::Image& image = p.src.image();
    const std::uint8_t* texel = image.premultipliedData() +
                                (static_cast<std::size_t>(row.startY - 0.5) * image.width() +
                                 static_cast<std::size_t>(row.startX - 0.5)) * 4;
    if (onlyMatrixAndSaturation(p)) {
      gradeMatrixRow(p, texel, row.count, out);
      return;
    }
    constexpr float k = 1.0f / 255.0f;
    for (int first = 0; first < row.count; first += kRunLength) {
      const int end = std::min(first + kRunLength, row.count);
      PixelRun run;
      for (int i = first; i < end; ++i, texel += 4) {
        const vec2 at{static_cast<float>(row.startX + i), static_cast<float>(row.startY)};
        const vec2 uv{at.x * p.invWidth, at.y * p.invHeight};
        const vec4 s{texel[0] * k, texel[1] * k, texel[2] * k, texel[3] * k};
        run.add(at, uv, s, i);
      }
      startRun(p, run);
      gradeRun(p, run);
      storeRun(run, out);
    }
    return;
  }
  for (int first = 0; first < row.count; first += kRunLength) {
    const int end = std::min(first + kRunLength, row.count);
    PixelRun run;
    for (int i = first; i < end; ++i) {
      const vec2 at{static_cast<float>(row.startX + i * row.stepX), static_cast<float>(row.startY + i * row.stepY)};
      const vec2 uv{at.x * p.invWidth, at.y * p.invHeight};
      run.add(at, uv, readSource(p.srcTexels, uv), i);
    }
    startRun(p, run);
    gradeRun(p, run);
    storeRun(run, out);
  }
}

}  // namespace

void registerImageAdjustmentsKernel() {
  static const bool registered = toolkit::registerFragmentKernel(
      {ImageAdjustmentsShader::kAssetName, u::kCount, u::kSamplerCount, &gradePixel, &gradeRow});
  (void)registered;
}

}  // namespace kestrune
