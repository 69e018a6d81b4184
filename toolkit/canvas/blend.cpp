#include "toolkit/canvas/blend.h"

#include <algorithm>
#include <cstring>
#include <cmath>

#include <emmintrin.h>

namespace toolkit {
namespace {

constexpr const char* kNames[kBlendModeCount] = {
    "clear",     "src",        "dst",        "srcOver",   "dstOver",    "srcIn",     "dstIn",
    "srcOut",    "dstOut",     "srcATop",    "dstATop",   "xor",        "plus",      "modulate",
    "screen",    "overlay",    "darken",     "lighten",   "colorDodge", "colorBurn", "hardLight",
    "softLight", "difference", "exclusion",  "multiply",  "hue",        "saturation", "color",
    "luminosity"};

struct Px {
  float r, g, b, a;
};

inline float hardLightB(float cs, float cb) {
  return cs <= 0.5f ? cb * 2 * cs : cb + (2 * cs - 1) - cb * (2 * cs - 1);
}

inline float softLightB(float cs, float cb) {
  if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
  const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
  return cb + (2 * cs - 1) * (d - cb);
}

inline float dodgeB(float cs, float cb) {
  if (cb <= 0) return 0;
  if (cs >= 1) return 1;
  return std::min(1.0f, cb / (1 - cs));
}

inline float burnB(float cs, float cb) {
  if (cb >= 1) return 1;
  if (cs <= 0) return 0;
  return 1 - std::min(1.0f, (1 - cb) / cs);
}

template <BlendMode M>
inline float separable(float cs, float cb) {
  if constexpr (M == BlendMode::multiply) return cs * cb;
  if constexpr (M == BlendMode::overlay) return hardLightB(cb, cs);
  if constexpr (M == BlendMode::darken) return std::min(cs, cb);
  if constexpr (M == BlendMode::lighten) return std::max(cs, cb);
  if constexpr (M == BlendMode::colorDodge) return dodgeB(cs, cb);
  if constexpr (M == BlendMode::colorBurn) return burnB(cs, cb);
  if constexpr (M == BlendMode::hardLight) return hardLightB(cs, cb);
  if constexpr (M == BlendMode::softLight) return softLightB(cs, cb);
  if constexpr (M == BlendMode::difference) return std::abs(cs - cb);
  if constexpr (M == BlendMode::exclusion) return cs + cb - 2 * cs * cb;
  return 0;
}

struct C3 {
  float r, g, b;
};
inline float lum(C3 c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }
inline C3 clipColor(C3 c) {
  const float l = lum(c);
  const float n = std::min({c.r, c.g, c.b}), x = std::max({c.r, c.g, c.b});
  if (n < 0) {
    const float k = l - n;
    c = {l + (c.r - l) * l / k, l + (c.g - l) * l / k, l + (c.b - l) * l / k};
  }
  if (x > 1) {
    const float k = x - l;
    c = {l + (c.r - l) * (1 - l) / k, l + (c.g - l) * (1 - l) / k, l + (c.b - l) * (1 - l) / k};
  }
  return c;
}
inline C3 setLum(C3 c, float l) {
  const float d = l - lum(c);
  return clipColor({c.r + d, c.g + d, c.b + d});
}
inline float sat(C3 c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
inline C3 setSat(C3 c, float s) {
  float* v[3] = {&c.r, &c.g, &c.b};
  std::sort(v, v + 3, [](float* a, float* b) { return *a < *b; });
  float &mn = *v[0], &md = *v[1], &mx = *v[2];
  if (mx > mn) {
    md = (md - mn) * s / (mx - mn);
    mx = s;
  } else {
    md = mx = 0;
  }
  mn = 0;
  return c;
}

template <BlendMode M>
inline Px blend(Px s, Px d) {
  using B = BlendMode;
  if constexpr (M == B::clear) return {0, 0, 0, 0};
  else if constexpr (M == B::src) return s;
  else if constexpr (M == B::dst) return d;
  else if constexpr (M == B::srcOver) {
    const float k = 1 - s.a;
    return {s.r + d.r * k, s.g + d.g * k, s.b + d.b * k, s.a + d.a * k};
  } else if constexpr (M == B::dstOver) {
    const float k = 1 - d.a;
    return {d.r + s.r * k, d.g + s.g * k, d.b + s.b * k, d.a + s.a * k};
  } else if constexpr (M == B::srcIn) return {s.r * d.a, s.g * d.a, s.b * d.a, s.a * d.a};
  else if constexpr (M == B::dstIn) return {d.r * s.a, d.g * s.a, d.b * s.a, d.a * s.a};
  else if constexpr (M == B::srcOut) {
    const float k = 1 - d.a;
    return {s.r * k, s.g * k, s.b * k, s.a * k};
  } else if constexpr (M == B::dstOut) {
    const float k = 1 - s.a;
    return {d.r * k, d.g * k, d.b * k, d.a * k};
  } else if constexpr (M == B::srcATop) {
    const float k = 1 - s.a;
    return {s.r * d.a + d.r * k, s.g * d.a + d.g * k, s.b * d.a + d.b * k, d.a};
  } else if constexpr (M == B::dstATop) {
    const float k = 1 - d.a;
    return {d.r * s.a + s.r * k, d.g * s.a + s.g * k, d.b * s.a + s.b * k, s.a};
  } else if constexpr (M == B::xor_) {
    const float ks = 1 - d.a, kd = 1 - s.a;
    return {s.r * ks + d.r * kd, s.g * ks + d.g * kd, s.b * ks + d.b * kd, s.a * ks + d.a * kd};
  } else if constexpr (M == B::plus) {
    return {std::min(1.f, s.r + d.r), std::min(1.f, s.g + d.g), std::min(1.f, s.b + d.b),
            std::min(1.f, s.a + d.a)};
  } else if constexpr (M == B::modulate) return {s.r * d.r, s.g * d.g, s.b * d.b, s.a * d.a};
  else if constexpr (M == B::screen) {
    return {s.r + d.r - s.r * d.r, s.g + d.g - s.g * d.g, s.b + d.b - s.b * d.b, s.a + d.a - s.a * d.a};
  } else {
    // General form: (1 - Da) Sc + (1 - Sa) Dc + Sa Da B(cs, cb) over straight colours.
    const float is = s.a > 0 ? 1 / s.a : 0, id = d.a > 0 ? 1 / d.a : 0;
    const C3 cs{std::min(1.f, s.r * is), std::min(1.f, s.g * is), std::min(1.f, s.b * is)};
    const C3 cb{std::min(1.f, d.r * id), std::min(1.f, d.g * id), std::min(1.f, d.b * id)};
    C3 bl;
    if constexpr (M == B::hue) bl = setLum(setSat(cs, sat(cb)), lum(cb));
    else if constexpr (M == B::saturation) bl = setLum(setSat(cb, sat(cs)), lum(cb));
    else if constexpr (M == B::color) bl = setLum(cs, lum(cb));
    else if constexpr (M == B::luminosity) bl = setLum(cb, lum(cs));
    else bl = {separable<M>(cs.r, cb.r), separable<M>(cs.g, cb.g), separable<M>(cs.b, cb.b)};
    const float ks = 1 - d.a, kd = 1 - s.a, sd = s.a * d.a;
    return {ks * s.r + kd * d.r + sd * bl.r, ks * s.g + kd * d.g + sd * bl.g,
            ks * s.b + kd * d.b + sd * bl.b, s.a + d.a - sd};
  }
}

constexpr float kInv255 = 1.0f / 255.0f;

inline std::uint8_t toByte(float v) {
  const float x = v * 255.0f + 0.5f;
  return std::uint8_t(x <= 0 ? 0 : x >= 255 ? 255 : int(x));
}

// One source pixel over one destination pixel at coverage c (1..255), in float.
template <BlendMode M>
inline void floatPixel(const std::uint8_t* src, int c, std::uint8_t* dst) {
  const Px s{src[0] * kInv255, src[1] * kInv255, src[2] * kInv255, src[3] * kInv255};
  const Px d{dst[0] * kInv255, dst[1] * kInv255, dst[2] * kInv255, dst[3] * kInv255};
  Px r = blend<M>(s, d);
  // Premultiplied results never exceed their alpha; float noise could.
  r.a = std::clamp(r.a, 0.f, 1.f);
  r.r = std::min(r.r, r.a), r.g = std::min(r.g, r.a), r.b = std::min(r.b, r.a);
  if (c != 255) {
    const float k = c * kInv255;
    r = {d.r + (r.r - d.r) * k, d.g + (r.g - d.g) * k, d.b + (r.b - d.b) * k, d.a + (r.a - d.a) * k};
  }
  dst[0] = toByte(r.r), dst[1] = toByte(r.g), dst[2] = toByte(r.b), dst[3] = toByte(r.a);
}

template <BlendMode M>
void row(const std::uint8_t* src, int srcStep, const std::uint8_t* cov, std::uint8_t* dst, int count) {
  for (int i = 0; i < count; ++i, src += srcStep, dst += 4) {
    const int c = cov ? cov[i] : 255;
    if (c == 0) continue;
    floatPixel<M>(src, c, dst);
  }
}

// Multiply and screen at full coverage in integers. Every byte of their float form is a sum
// N / 255 rounded (N an integer), and N / 255 never lies on a half (2N is even, 255 (2k + 1)
// odd), so the float form's error, far below the distance 0.5 / 255 to the nearest half, never
// turns a rounding: these give its bytes exactly. Multiply reads straight colours, so it holds
// for pixels whose colours do not exceed their alpha; other pixels (and partial coverage) take
// the float form.
// round(n / 255) for 0 <= n <= 65025 (no n / 255 lies on a half).
inline unsigned div255Round(unsigned n) { return ((n + 128) * 257) >> 16; }

inline bool premultiplied(unsigned r, unsigned g, unsigned b, unsigned a) { return r <= a && g <= a && b <= a; }

// Four pixels at full coverage at once in 16-bit lanes. Both modes are one formula for the
// four channels: multiply (255 - Da) S + (255 - Sa) D + S D (alpha included, as 255 (Sa + Da)
// - Sa Da), screen 255 S + (255 - S) D; neither sum exceeds 65025 (multiply for premultiplied
// pixels), so the lanes never wrap, and ((n + 128) 257) >> 16 rounds as div255Round does.
inline __m128i div255RoundLanes(__m128i n) {
  return _mm_mulhi_epu16(_mm_add_epi16(n, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Each pixel's alpha byte in all four of its bytes.
inline __m128i alphaBytes(__m128i px) {
  __m128i a = _mm_srli_epi32(px, 24);
  a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
  return _mm_or_si128(a, _mm_slli_epi32(a, 16));
}

inline bool fullCoverage4(const std::uint8_t* cov, int i) {
  if (!cov) return true;
  std::uint32_t c;
  std::memcpy(&c, cov + i, 4);
  return c == 0xFFFFFFFFu;
}

// Whether no colour byte of the four pixels exceeds its alpha.
inline bool premultiplied4(__m128i px, __m128i alpha) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(px, alpha), alpha)) == 0xFFFF;
}

inline __m128i multiplyHalf(__m128i s, __m128i d, __m128i sa, __m128i da) {
  const __m128i full = _mm_set1_epi16(255);
  const __m128i n = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(full, da), s),
                                                _mm_mullo_epi16(_mm_sub_epi16(full, sa), d)),
                                  _mm_mullo_epi16(s, d));
  return div255RoundLanes(n);
}

inline __m128i screenHalf(__m128i s, __m128i d) {
  const __m128i full = _mm_set1_epi16(255);
  return div255RoundLanes(_mm_add_epi16(_mm_mullo_epi16(full, s), _mm_mullo_epi16(_mm_sub_epi16(full, s), d)));
}

void multiplyPixel(const std::uint8_t* src, int c, std::uint8_t* dst) {
  const unsigned sr = src[0], sg = src[1], sb = src[2], sa = src[3];
  const unsigned dr = dst[0], dg = dst[1], db = dst[2], da = dst[3];
  if (c != 255 || !premultiplied(sr, sg, sb, sa) || !premultiplied(dr, dg, db, da)) {
    floatPixel<BlendMode::multiply>(src, c, dst);
    return;
  }
  if (sa == 0) return;  // a transparent source leaves the destination as it is
  const unsigned ks = 255 - da, kd = 255 - sa;
  dst[0] = std::uint8_t(div255Round(ks * sr + kd * dr + sr * dr));
  dst[1] = std::uint8_t(div255Round(ks * sg + kd * dg + sg * dg));
  dst[2] = std::uint8_t(div255Round(ks * sb + kd * db + sb * db));
  dst[3] = std::uint8_t(div255Round(255 * (sa + da) - sa * da));
}

void multiplyRow(const std::uint8_t* src, int srcStep, const std::uint8_t* cov, std::uint8_t* dst, int count) {
  int i = 0;
  if (srcStep == 4) {
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
      const __m128i sa = alphaBytes(s), da = alphaBytes(d);
      if (!fullCoverage4(cov, i) || !premultiplied4(s, sa) || !premultiplied4(d, da)) {
        for (int k = i; k < i + 4; ++k) {
          const int c = cov ? cov[k] : 255;
          if (c != 0) multiplyPixel(src + k * 4, c, dst + k * 4);
        }
        continue;
      }
      const __m128i lo = multiplyHalf(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero),
                                      _mm_unpacklo_epi8(sa, zero), _mm_unpacklo_epi8(da, zero));
      const __m128i hi = multiplyHalf(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero),
                                      _mm_unpackhi_epi8(sa, zero), _mm_unpackhi_epi8(da, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_packus_epi16(lo, hi));
    }
  }
  for (; i < count; ++i) {
    const int c = cov ? cov[i] : 255;
    if (c != 0) multiplyPixel(src + std::ptrdiff_t(i) * srcStep, c, dst + i * 4);
  }
}

void screenPixel(const std::uint8_t* src, int c, std::uint8_t* dst) {
  if (c != 255) {
    floatPixel<BlendMode::screen>(src, c, dst);
    return;
  }
  const unsigned sr = src[0], sg = src[1], sb = src[2], sa = src[3];
  const unsigned dr = dst[0], dg = dst[1], db = dst[2], da = dst[3];
  const unsigned a = div255Round(255 * (sa + da) - sa * da);
  dst[0] = std::uint8_t(std::min(div255Round(255 * (sr + dr) - sr * dr), a));
  dst[1] = std::uint8_t(std::min(div255Round(255 * (sg + dg) - sg * dg), a));
  dst[2] = std::uint8_t(std::min(div255Round(255 * (sb + db) - sb * db), a));
  dst[3] = std::uint8_t(a);
}

void screenRow(const std::uint8_t* src, int srcStep, const std::uint8_t* cov, std::uint8_t* dst, int count) {
  int i = 0;
  if (srcStep == 4) {
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
      if (!fullCoverage4(cov, i)) {
        for (int k = i; k < i + 4; ++k) {
          const int c = cov[k];
          if (c != 0) screenPixel(src + k * 4, c, dst + k * 4);
        }
        continue;
      }
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
      const __m128i lo = screenHalf(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
      const __m128i hi = screenHalf(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
      const __m128i r = _mm_packus_epi16(lo, hi);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_min_epu8(r, alphaBytes(r)));
    }
  }
  for (; i < count; ++i) {
    const int c = cov ? cov[i] : 255;
    if (c != 0) screenPixel(src + std::ptrdiff_t(i) * srcStep, c, dst + i * 4);
  }
}

// Plus in the float form's own arithmetic, the four channels of a pixel side by side: the same
// single-precision operations in the same order, so the same bytes.
inline __m128 plusFloats(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), zero), zero);
  return _mm_mul_ps(_mm_cvtepi32_ps(lanes), _mm_set1_ps(kInv255));
}

void plusRow(const std::uint8_t* src, int srcStep, const std::uint8_t* cov, std::uint8_t* dst, int count) {
  const __m128 one = _mm_set1_ps(1.f), full = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  __m128 s = plusFloats(src);
  for (int i = 0; i < count; ++i, dst += 4) {
    const int c = cov ? cov[i] : 255;
    if (c != 0) {
      if (srcStep) s = plusFloats(src + std::ptrdiff_t(i) * srcStep);
      const __m128 d = plusFloats(dst);
      __m128 r = _mm_min_ps(_mm_add_ps(s, d), one);
      // Premultiplied results never exceed their alpha (the sum is in [0, 1] already).
      r = _mm_min_ps(r, _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 3, 3)));
      if (c != 255) r = _mm_add_ps(d, _mm_mul_ps(_mm_sub_ps(r, d), _mm_set1_ps(c * kInv255)));
      const __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(r, full), half));
      const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
      const std::uint32_t out = std::uint32_t(_mm_cvtsi128_si32(packed));
      std::memcpy(dst, &out, 4);
    }
  }
}

using RowFn = void (*)(const std::uint8_t*, int, const std::uint8_t*, std::uint8_t*, int);

template <int... I>
constexpr std::array<RowFn, sizeof...(I)> makeTable(std::integer_sequence<int, I...>) {
  return {&row<BlendMode(I)>...};
}
constexpr auto kRows = makeTable(std::make_integer_sequence<int, kBlendModeCount>{});

// Source-over of opaque or translucent pixels is the hot path; keep it in integers.
inline void srcOverPixel(const std::uint8_t* src, int c, std::uint8_t* dst) {
  if (c == 0) return;
  if (c == 255) {
    // An opaque source, or any source over a clear pixel, is the source itself.
    std::uint32_t d;
    std::memcpy(&d, dst, 4);
    if (src[3] == 255 || d == 0) {
      std::memcpy(dst, src, 4);
      return;
    }
  }
  int s[4] = {src[0], src[1], src[2], src[3]};
  if (c != 255)
    for (int& v : s) v = (v * c + 127) / 255;
  const int k = 255 - s[3];
  for (int ch = 0; ch < 4; ++ch) dst[ch] = std::uint8_t(s[ch] + (dst[ch] * k + 127) / 255);
}

// srcOverPixel on two pixels widened to 16-bit lanes, with each pixel's coverage in its own
// four lanes: the source scaled by its coverage, then the destination scaled by what the
// scaled source leaves of it. A coverage of 255 leaves the source as it is, a coverage of 0
// leaves the destination, and a source that is opaque or lies over a clear pixel comes out
// as itself, so the shortcuts of srcOverPixel need no branches here; each sum keeps its low
// byte, as the pixel-by-pixel form does. (n + 127) / 255 is round(n / 255) for the products
// here (none exceeds 65025, and no n / 255 lies on a half).
inline __m128i srcOverTwo(__m128i s16, __m128i c16, __m128i d16) {
  const __m128i scaled = div255RoundLanes(_mm_mullo_epi16(s16, c16));
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(scaled, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(255), alpha);
  const __m128i sum = _mm_add_epi16(scaled, div255RoundLanes(_mm_mullo_epi16(d16, rest)));
  return _mm_and_si128(sum, _mm_set1_epi16(0xFF));
}

// Four pixels at full coverage, each opaque or over a clear pixel, are the source's four as
// they stand; other fours are blended four at a time, with the bytes srcOverPixel gives.
void srcOverRow(const std::uint8_t* src, int srcStep, const std::uint8_t* cov, std::uint8_t* dst, int count) {
  int i = 0;
  if (srcStep == 4 || srcStep == 0) {
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t constant = 0;
    if (srcStep == 0) std::memcpy(&constant, src, 4);
    const __m128i same = _mm_set1_epi32(static_cast<int>(constant));
    for (; i + 4 <= count; i += 4) {
      const __m128i s = srcStep ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4)) : same;
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
      const __m128i kept = _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(s, alpha), alpha), _mm_cmpeq_epi32(d, zero));
      if (fullCoverage4(cov, i) && _mm_movemask_epi8(kept) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), s);
        continue;
      }
      std::uint32_t c4 = 0xFFFFFFFFu;
      if (cov) std::memcpy(&c4, cov + i, 4);
      if (c4 == 0) continue;
      // Each pixel's coverage in the four 16-bit lanes of its channels.
      const __m128i c8 = _mm_cvtsi32_si128(static_cast<int>(c4));
      const __m128i c16 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(c8, zero), _mm_unpacklo_epi8(c8, zero));
      const __m128i cLo = _mm_unpacklo_epi32(c16, c16);
      const __m128i cHi = _mm_unpackhi_epi32(c16, c16);
      const __m128i lo = srcOverTwo(_mm_unpacklo_epi8(s, zero), cLo, _mm_unpacklo_epi8(d, zero));
      const __m128i hi = srcOverTwo(_mm_unpackhi_epi8(s, zero), cHi, _mm_unpackhi_epi8(d, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), _mm_packus_epi16(lo, hi));
    }
  }
  for (; i < count; ++i) srcOverPixel(src + std::ptrdiff_t(i) * srcStep, cov ? cov[i] : 255, dst + i * 4);
}

}  // namespace

const char* blendModeName(BlendMode mode) {
  const int i = int(mode);
  return i >= 0 && i < kBlendModeCount ? kNames[i] : "srcOver";
}

std::optional<BlendMode> blendModeFromName(std::string_view name) {
  for (int i = 0; i < kBlendModeCount; ++i)
    if (name == kNames[i]) return BlendMode(i);
  return std::nullopt;
}

Rgba8 blendPixel(BlendMode mode, Rgba8 src, Rgba8 dst) {
  blendRow(mode, src.data(), 0, nullptr, dst.data(), 1);
  return dst;
}

void blendRow(BlendMode mode, const std::uint8_t* src, int srcStep, const std::uint8_t* coverage,
              std::uint8_t* dst, int count) {
  const int i = int(mode);
  if (i < 0 || i >= kBlendModeCount || count <= 0) return;
  if (mode == BlendMode::srcOver) return srcOverRow(src, srcStep, coverage, dst, count);
  if (mode == BlendMode::multiply) return multiplyRow(src, srcStep, coverage, dst, count);
  if (mode == BlendMode::screen) return screenRow(src, srcStep, coverage, dst, count);
  if (mode == BlendMode::plus) return plusRow(src, srcStep, coverage, dst, count);
  kRows[i](src, srcStep, coverage, dst, count);
}

}  // namespace toolkit
