#include "toolkit/canvas/filters.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include <emmintrin.h>

#include "toolkit/canvas/blur_into.h"
#include "toolkit/canvas/parallel.h"

namespace toolkit {

// ---- colour filters ----

ColorFilter ColorFilter::mode(Color color, BlendMode mode) {
  ColorFilter f;
  f.kind_ = Kind::mode, f.color_ = color, f.mode_ = mode;
  return f;
}

ColorFilter ColorFilter::matrix(const std::array<double, 20>& m) {
  ColorFilter f;
  f.kind_ = Kind::matrix, f.matrix_ = m;
  return f;
}

ColorFilter ColorFilter::linearToSrgbGamma() {
  ColorFilter f;
  f.kind_ = Kind::linearToSrgbGamma;
  return f;
}

ColorFilter ColorFilter::srgbToLinearGamma() {
  ColorFilter f;
  f.kind_ = Kind::srgbToLinearGamma;
  return f;
}

ColorFilter ColorFilter::compose(const ColorFilter& outer, const ColorFilter& inner) {
  ColorFilter f;
  f.kind_ = Kind::compose;
  f.parts_ = std::make_shared<const std::pair<ColorFilter, ColorFilter>>(outer, inner);
  return f;
}

namespace {

std::array<std::uint8_t, 256> gammaLut(bool toSrgb) {
  std::array<std::uint8_t, 256> lut{};
  for (int i = 0; i < 256; ++i) {
    const double c = i / 255.0;
    const double v = toSrgb ? (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055)
                            : (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    lut[i] = std::uint8_t(std::clamp(std::lround(v * 255), 0L, 255L));
  }
  return lut;
}

inline void unpremul(const std::uint8_t* p, double out[4]) {
  const int a = p[3];
  for (int c = 0; c < 3; ++c) out[c] = a ? std::min(255.0, p[c] * 255.0 / a) : 0.0;
  out[3] = a;
}

// The channel (0..2) a matrix moves into alpha when that is all it does (zero colour rows, an
// alpha row with one 1 over a colour channel), else -1.
int alphaFromChannel(const std::array<double, 20>& m) {
  for (int i = 0; i < 15; ++i) {
    if (m[static_cast<std::size_t>(i)] != 0) return -1;
  }
  int channel = -1;
  for (int i = 15; i < 20; ++i) {
    const double v = m[static_cast<std::size_t>(i)];
    if (v == 0) continue;
    if (v != 1 || i > 17 || channel >= 0) return -1;
    channel = i - 15;
  }
  return channel;
}

inline void premulStore(const double in[4], std::uint8_t* p) {
  const double a = std::clamp(in[3], 0.0, 255.0);
  const long ai = std::lround(a);
  for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::lround(std::clamp(in[c], 0.0, 255.0) * ai / 255.0));
  p[3] = std::uint8_t(ai);
}

}  // namespace

void ColorFilter::apply(std::uint8_t* px, std::size_t n) const {
  switch (kind_) {
    case Kind::mode: {
      const auto src = color_.premultipliedRgba();
      for (std::size_t i = 0; i < n; ++i) blendRow(mode_, src.data(), 0, nullptr, px + i * 4, 1);
      return;
    }
    case Kind::matrix: {
      const auto& m = matrix_;
      // A channel taken as coverage (as a bevel's amounts are): an opaque pixel becomes black at
      // that channel's value, which is what the rule below gives it.
      const int coverage = alphaFromChannel(m);
      for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* p = px + i * 4;
        double c[4], o[4];
        if (p[3] == 255 && coverage >= 0) {
          p[3] = p[coverage];
          p[0] = p[1] = p[2] = 0;
          continue;
        }
        if (p[3] == 255) {
          // Opaque in and out (the common case of photographs): no division either way.
          const double r = p[0], g = p[1], b = p[2];
          for (int k = 0; k < 4; ++k) o[k] = m[k * 5] * r + m[k * 5 + 1] * g + m[k * 5 + 2] * b + m[k * 5 + 3] * 255.0 + m[k * 5 + 4];
          if (o[3] >= 254.5) {
            for (int k = 0; k < 3; ++k) p[k] = std::uint8_t(int(std::clamp(o[k], 0.0, 255.0) + 0.5));
            continue;
          }
          premulStore(o, p);
          continue;
        }
        unpremul(p, c);
        for (int r = 0; r < 4; ++r)
          o[r] = m[r * 5] * c[0] + m[r * 5 + 1] * c[1] + m[r * 5 + 2] * c[2] + m[r * 5 + 3] * c[3] + m[r * 5 + 4];
        premulStore(o, p);
      }
      return;
    }
    case Kind::linearToSrgbGamma:
    case Kind::srgbToLinearGamma: {
      static const auto toSrgb = gammaLut(true), toLinear = gammaLut(false);
      const auto& lut = kind_ == Kind::linearToSrgbGamma ? toSrgb : toLinear;
      for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* p = px + i * 4;
        double c[4];
        unpremul(p, c);
        for (int k = 0; k < 3; ++k) c[k] = lut[std::lround(c[k])];
        premulStore(c, p);
      }
      return;
    }
    case Kind::compose:
      parts_->second.apply(px, n);
      parts_->first.apply(px, n);
      return;
  }
}

Color ColorFilter::apply(Color c) const {
  auto p = c.premultipliedRgba();
  apply(p.data(), 1);
  double s[4];
  unpremul(p.data(), s);
  return Color::fromARGB(p[3], int(std::lround(s[0])), int(std::lround(s[1])), int(std::lround(s[2])));
}

// ---- blur ----

namespace {

inline int tileIndexRow(int i, int n, TileMode mode) {
  switch (mode) {
    case TileMode::clamp: return std::clamp(i, 0, n - 1);
    case TileMode::repeated: return ((i % n) + n) % n;
    case TileMode::mirror: {
      const int m = ((i % (2 * n)) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
    case TileMode::decal: return i >= 0 && i < n ? i : -1;
  }
  return -1;
}

// Copies a row into `padded` with `pad` pixels on both sides filled by the tile mode.
template <int C>
void padRow(const std::uint8_t* row, int w, int pad, TileMode mode, std::uint8_t* padded) {
  std::memcpy(padded + std::size_t(pad) * C, row, std::size_t(w) * C);
  for (int i = -pad; i < 0; ++i) {
    const int s = tileIndexRow(i, w, mode);
    for (int c = 0; c < C; ++c) padded[(i + pad) * C + c] = s < 0 ? 0 : row[s * C + c];
  }
  for (int i = w; i < w + pad; ++i) {
    const int s = tileIndexRow(i, w, mode);
    for (int c = 0; c < C; ++c) padded[(i + pad) * C + c] = s < 0 ? 0 : row[s * C + c];
  }
}

struct Box {
  int lo, hi;  // window [x + lo, x + hi]
};

// Three boxes whose convolution approximates a Gaussian of sigma (the usual 3 sqrt(2 pi) / 4 rule).
std::array<Box, 3> boxesFor(double sigma) {
  int d = int(std::floor(sigma * 3 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5));
  d = std::max(d, 1);
  if (d % 2 == 1) {
    const int r = (d - 1) / 2;
    return {Box{-r, r}, Box{-r, r}, Box{-r, r}};
  }
  const int h = d / 2;
  return {Box{-h, h - 1}, Box{-h + 1, h}, Box{-h, h}};
}

std::vector<int> gaussKernel(double sigma, int& radius) {
  radius = std::max(1, int(std::ceil(3 * sigma)));
  std::vector<double> w(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += w[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
  std::vector<int> k(w.size());
  int total = 0;
  for (std::size_t i = 0; i < w.size(); ++i) total += k[i] = int(std::lround(w[i] / sum * 65536));
  k[radius] += 65536 - total;  // exact unit gain
  return k;
}

// The kernel a blur of sigma runs: a true Gaussian below sigma 2, three boxes above; the
// radius is how far one output pixel reads (for the boxes, the widest of the three).
struct BlurKernel {
  bool gauss = false;
  int radius = 0;
  std::vector<int> kernel;
  std::array<Box, 3> boxes{};
};

BlurKernel blurKernelFor(double sigma) {
  BlurKernel k;
  k.gauss = sigma < 2.0;
  if (k.gauss) {
    k.kernel = gaussKernel(sigma, k.radius);
  } else {
    k.boxes = boxesFor(sigma);
    for (const Box& b : k.boxes) k.radius = std::max({k.radius, -b.lo, b.hi});
  }
  return k;
}

// ---- the blur's vector steps (SSE2) ----
//
// The true kernel sums in floats: every weight is at most 65536 and every byte at most 255, so
// each product and every partial sum of the unit-gain kernel is an integer below 2^24, exact in a
// float, and the sums come out as the integer arithmetic gives them. A box's mean is
// (sum * inv + 2^31) >> 32 with inv = round(2^32 / size), which fits 32 bits from size 2 up; a
// box of one pixel is a copy.

// n bytes as floats.
void blurBytesToFloats(const std::uint8_t* src, std::size_t n, float* dst) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
    _mm_storeu_ps(dst + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
    _mm_storeu_ps(dst + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
    _mm_storeu_ps(dst + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
    _mm_storeu_ps(dst + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
  }
  for (; i < n; ++i) dst[i] = float(src[i]);
}

inline __m128i gaussRound(__m128 acc) {
  return _mm_srai_epi32(_mm_add_epi32(_mm_cvttps_epi32(acc), _mm_set1_epi32(32768)), 16);
}

// out[e] = (sum over k of weights[k] * in[e + k * step] + 32768) >> 16 for e in [0, n).
void gaussRun(const float* in, std::size_t n, std::size_t step, const float* weights, int taps, std::uint8_t* out) {
  std::size_t e = 0;
  for (; e + 16 <= n; e += 16) {
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const float* p = in + e;
    for (int k = 0; k < taps; ++k, p += step) {
      const __m128 wk = _mm_set1_ps(weights[k]);
      a0 = _mm_add_ps(a0, _mm_mul_ps(wk, _mm_loadu_ps(p)));
      a1 = _mm_add_ps(a1, _mm_mul_ps(wk, _mm_loadu_ps(p + 4)));
      a2 = _mm_add_ps(a2, _mm_mul_ps(wk, _mm_loadu_ps(p + 8)));
      a3 = _mm_add_ps(a3, _mm_mul_ps(wk, _mm_loadu_ps(p + 12)));
    }
    const __m128i lo = _mm_packs_epi32(gaussRound(a0), gaussRound(a1));
    const __m128i hi = _mm_packs_epi32(gaussRound(a2), gaussRound(a3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e), _mm_packus_epi16(lo, hi));
  }
  for (; e < n; ++e) {
    float acc = 0;
    for (int k = 0; k < taps; ++k) acc += weights[k] * in[e + std::size_t(k) * step];
    out[e] = std::uint8_t(std::min(255, (int(acc) + 32768) >> 16));
  }
}

inline std::uint64_t boxInverse(int size) { return ((std::uint64_t(1) << 32) + size / 2) / size; }

// Four box means (sum * inv + 2^31) >> 32 of four 32-bit sums; inv below 2^32.
inline __m128i boxMean4(__m128i sum, __m128i inv) {
  const __m128i half = _mm_set1_epi64x(std::int64_t(1) << 31);
  const __m128i even = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(sum, inv), half), 32);
  const __m128i odd = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(sum, 32), inv), half);
  return _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
}

// 16 bytes widened to four vectors of 32-bit lanes.
inline void widen16(const std::uint8_t* p, __m128i out[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
  out[0] = _mm_unpacklo_epi16(lo, zero);
  out[1] = _mm_unpackhi_epi16(lo, zero);
  out[2] = _mm_unpacklo_epi16(hi, zero);
  out[3] = _mm_unpackhi_epi16(hi, zero);
}

inline __m128i narrow16(const __m128i v[4]) {
  return _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
}

// The first and one past the last nonzero byte of p[0, n); {n, n} when every byte is zero.
std::pair<std::size_t, std::size_t> blurNonzeroBytes(const std::uint8_t* p, std::size_t n) {
  const __m128i zero = _mm_setzero_si128();
  auto zero16 = [&](std::size_t at) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), zero)) ==
           0xFFFF;
  };
  std::size_t first = 0;
  while (first + 16 <= n && zero16(first)) first += 16;
  while (first < n && p[first] == 0) ++first;
  if (first == n) return {n, n};
  std::size_t end = n;
  while (end - first >= 16 && zero16(end - 16)) end -= 16;
  while (p[end - 1] == 0) --end;
  return {first, end};
}

// One box pass along a run of `span` elements of C channels: out[x] is the mean of
// in[x + lo .. x + hi] (per channel), read through running sums of `in`, which must hold
// readable elements from lo to span + hi. `prefix` has room for span + hi - lo + 1 elements.
template <int C>
void boxRun(const std::uint8_t* in, int span, const Box& bx, std::uint32_t* prefix, std::uint8_t* out) {
  const int size = bx.hi - bx.lo + 1;
  if (size == 1) {
    std::memcpy(out, in + std::ptrdiff_t(bx.lo) * C, std::size_t(span) * C);
    return;
  }
  // prefix[i] (per channel) = sum of in[lo .. lo + i - 1]: out[x] = prefix[x + size] - prefix[x].
  const std::size_t count = std::size_t(span + size) * C;
  const std::uint8_t* from = in + std::ptrdiff_t(bx.lo) * C;
  for (int c = 0; c < C; ++c) prefix[c] = 0;
  if constexpr (C == 4) {
    const __m128i zero = _mm_setzero_si128();
    __m128i run = _mm_setzero_si128();
    for (std::size_t i = 4; i < count; i += 4) {
      std::uint32_t px;
      std::memcpy(&px, from + i - 4, 4);
      run = _mm_add_epi32(run, _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(px)), zero), zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(prefix + i), run);
    }
  } else {
    std::uint32_t run = 0;
    for (std::size_t i = 1; i < count; ++i) prefix[i] = run += from[i - 1];
  }
  const __m128i inv = _mm_set1_epi32(int(std::uint32_t(boxInverse(size))));
  const std::size_t n = std::size_t(span) * C, ahead = std::size_t(size) * C;
  std::size_t e = 0;
  for (; e + 16 <= n; e += 16) {
    __m128i v[4];
    for (int q = 0; q < 4; ++q) {
      const __m128i hiSum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + e + ahead + 4 * q));
      const __m128i loSum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + e + 4 * q));
      v[q] = boxMean4(_mm_sub_epi32(hiSum, loSum), inv);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e), narrow16(v));
  }
  const std::uint64_t inv64 = boxInverse(size);
  for (; e < n; ++e)
    out[e] = std::uint8_t((std::uint64_t(prefix[e + ahead] - prefix[e]) * inv64 + (std::uint64_t(1) << 31)) >> 32);
}

// Blurs each row of `data` (h rows, `stride` bytes apart, w pixels of C channels)
// horizontally. Rows are read from `src` (rows `srcStride` apart), which may be `data` itself:
// reading from another image spares a copy before the blur.
template <int C>
void blurRows(const std::uint8_t* src, std::size_t srcStride, std::uint8_t* data, int w, int h, std::size_t stride,
              double sigma, TileMode mode) {
  if (sigma <= 0 || w <= 0) return;
  const BlurKernel plan = blurKernelFor(sigma);
  const bool gauss = plan.gauss;
  const int radius = plan.radius;
  const std::array<Box, 3>& boxes = plan.boxes;
  if (gauss) {
    const int pad = radius;
    const std::vector<float> weights(plan.kernel.begin(), plan.kernel.end());
    parallelFor(h, 8, [&](int y0, int y1) {
      std::vector<std::uint8_t> a(std::size_t(w + 2 * pad) * C);
      std::vector<float> f(a.size());
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* from = src + std::size_t(y) * srcStride;
        std::uint8_t* row = data + std::size_t(y) * stride;
        padRow<C>(from, w, pad, mode, a.data());
        if (blurNonzeroBytes(a.data(), a.size()).first == a.size()) {  // a clear row stays clear
          if (from != row) std::memset(row, 0, std::size_t(w) * C);
          continue;
        }
        blurBytesToFloats(a.data(), a.size(), f.data());
        gaussRun(f.data(), std::size_t(w) * C, C, weights.data(), 2 * radius + 1, row);
      }
    });
    return;
  }
  // The row is extended once by the tile mode far enough for all three passes, so what the
  // first pass spreads past the border is still there for the next (exact for decal too).
  int extend = 0;
  for (const Box& bx : boxes) extend += std::max(-bx.lo, bx.hi);
  const int margin = radius + 1;  // zeros the sliding window may read past the extension
  const int span = w + 2 * extend;
  parallelFor(h, 8, [&](int y0, int y1) {
    std::vector<std::uint8_t> a(std::size_t(span + 2 * margin) * C, 0), b(a.size(), 0);
    std::vector<std::uint32_t> prefix(std::size_t(span + 2 * margin + 1) * C);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* from = src + std::size_t(y) * srcStride;
      std::uint8_t* row = data + std::size_t(y) * stride;
      std::uint8_t* in = a.data() + std::size_t(margin) * C;
      std::uint8_t* out = b.data() + std::size_t(margin) * C;
      padRow<C>(from, w, extend, mode, in);
      // A box of zeros is zero: the passes run only as far as the row's nonzero bytes reach
      // through them ([s0, s1)), and the rest of the row comes out clear. The elements the
      // second pass reads just outside that run are cleared first.
      const auto [first, end] = blurNonzeroBytes(in, std::size_t(span) * C);
      if (first == end) {
        if (from != row) std::memset(row, 0, std::size_t(w) * C);
        continue;
      }
      const int s0 = std::max(0, int(first / C) - extend), s1 = std::min(span, int((end - 1) / C) + 1 + extend);
      std::memset(out + std::ptrdiff_t(s0 - margin) * C, 0, std::size_t(margin) * C);
      std::memset(out + std::ptrdiff_t(s1) * C, 0, std::size_t(margin) * C);
      for (const Box& bx : boxes) {
        boxRun<C>(in + std::size_t(s0) * C, s1 - s0, bx, prefix.data(), out + std::size_t(s0) * C);
        std::swap(in, out);
      }
      const int v0 = std::clamp(s0 - extend, 0, w), v1 = std::clamp(s1 - extend, v0, w);
      std::memset(row, 0, std::size_t(v0) * C);
      std::memcpy(row + std::size_t(v0) * C, in + std::size_t(extend + v0) * C, std::size_t(v1 - v0) * C);
      std::memset(row + std::size_t(v1) * C, 0, std::size_t(w - v1) * C);
    }
  });
}

// Blurs the columns of `data` in place with the same arithmetic as blurRows applies to a row,
// so a column comes out exactly as that row blur of it would. The columns go in strips of
// kLanes bytes side by side: each step down a strip reads and writes one short run of every
// row (no transposed copy of the image), and the lanes of a strip are summed together.
template <int C>
void blurColumns(std::uint8_t* data, int w, int h, std::size_t stride, double sigma, TileMode mode) {
  if (sigma <= 0 || w <= 0 || h <= 0) return;
  constexpr int kLanes = 64;  // bytes of one strip: whole pixels for C = 1 and C = 4
  constexpr int kChunk = 64;  // output rows of the true kernel per float conversion
  const BlurKernel plan = blurKernelFor(sigma);
  const bool gauss = plan.gauss;
  const int radius = plan.radius;
  const std::array<Box, 3>& boxes = plan.boxes;
  const std::vector<float> weights(plan.kernel.begin(), plan.kernel.end());
  int extend = radius;  // rows gathered past each end by the tile mode
  if (!gauss) {
    extend = 0;
    for (const Box& bx : boxes) extend += std::max(-bx.lo, bx.hi);
  }
  const int margin = gauss ? 0 : radius + 1;
  const int span = h + 2 * extend;
  const std::size_t rowBytes = std::size_t(w) * C;
  const int strips = int((rowBytes + kLanes - 1) / kLanes);
  parallelFor(strips, 1, [&](int s0, int s1) {
    // Strip rows kLanes bytes apart: [margin zeros][span gathered rows][margin zeros].
    std::vector<std::uint8_t> a(std::size_t(span + 2 * margin) * kLanes, 0), b(gauss ? 0 : a.size(), 0);
    std::vector<float> f(gauss ? std::size_t(kChunk + 2 * radius) * kLanes : 0);
    std::uint8_t last[kLanes];
    for (int s = s0; s < s1; ++s) {
      const std::size_t x0 = std::size_t(s) * kLanes;
      const std::size_t lanes = std::min<std::size_t>(kLanes, rowBytes - x0);
      std::uint8_t* gathered = a.data() + std::size_t(margin) * kLanes;
      for (int i = 0; i < span; ++i) {
        const int y = tileIndexRow(i - extend, h, mode);
        std::uint8_t* to = gathered + std::size_t(i) * kLanes;
        if (y < 0) std::memset(to, 0, kLanes);
        else std::memcpy(to, data + std::size_t(y) * stride + x0, lanes);
      }
      // A clear strip stays clear; otherwise the box passes run over the rows [s0, s1) that its
      // nonzero rows reach through them, and the others come out clear.
      const auto [first, end] = blurNonzeroBytes(gathered, std::size_t(span) * kLanes);
      if (first == end) continue;
      if (gauss) {
        for (int c0 = 0; c0 < h; c0 += kChunk) {
          const int c1 = std::min(h, c0 + kChunk);
          blurBytesToFloats(gathered + std::size_t(c0) * kLanes, std::size_t(c1 - c0 + 2 * radius) * kLanes, f.data());
          for (int y = c0; y < c1; ++y) {
            std::uint8_t* row = data + std::size_t(y) * stride + x0;
            std::uint8_t* to = lanes == kLanes ? row : last;
            gaussRun(f.data() + std::size_t(y - c0) * kLanes, kLanes, kLanes, weights.data(), 2 * radius + 1, to);
            if (to == last) std::memcpy(row, last, lanes);
          }
        }
        continue;
      }
      const int s0 = std::max(0, int(first / kLanes) - extend);
      const int s1 = std::min(span, int((end - 1) / kLanes) + 1 + extend);
      std::uint8_t* in = gathered;
      std::uint8_t* out = b.data() + std::size_t(margin) * kLanes;
      std::memset(out + std::ptrdiff_t(s0 - margin) * kLanes, 0, std::size_t(margin) * kLanes);
      std::memset(out + std::ptrdiff_t(s1) * kLanes, 0, std::size_t(margin) * kLanes);
      for (const Box& bx : boxes) {
        const int size = bx.hi - bx.lo + 1;
        if (size == 1) {
          std::memcpy(out + std::size_t(s0) * kLanes, in + std::ptrdiff_t(s0 + bx.lo) * kLanes,
                      std::size_t(s1 - s0) * kLanes);
          std::swap(in, out);
          continue;
        }
        const __m128i inv = _mm_set1_epi32(int(std::uint32_t(boxInverse(size))));
        for (int g = 0; g < kLanes; g += 16) {
          __m128i sum[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
          for (int k = bx.lo; k <= bx.hi; ++k) {
            __m128i v[4];
            widen16(in + std::ptrdiff_t(s0 + k) * kLanes + g, v);
            for (int q = 0; q < 4; ++q) sum[q] = _mm_add_epi32(sum[q], v[q]);
          }
          for (int y = s0; y < s1; ++y) {
            __m128i mean[4], enter[4], leave[4];
            for (int q = 0; q < 4; ++q) mean[q] = boxMean4(sum[q], inv);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t(y) * kLanes + g), narrow16(mean));
            widen16(in + std::ptrdiff_t(y + bx.hi + 1) * kLanes + g, enter);
            widen16(in + std::ptrdiff_t(y + bx.lo) * kLanes + g, leave);
            for (int q = 0; q < 4; ++q) sum[q] = _mm_sub_epi32(_mm_add_epi32(sum[q], enter[q]), leave[q]);
          }
        }
        std::swap(in, out);
      }
      for (int y = 0; y < h; ++y) {
        std::uint8_t* row = data + std::size_t(y) * stride + x0;
        if (y + extend >= s0 && y + extend < s1) std::memcpy(row, in + std::size_t(y + extend) * kLanes, lanes);
        else std::memset(row, 0, lanes);
      }
    }
  });
}

template <typename T>
void transpose(const std::uint8_t* src, std::size_t srcStride, int w, int h, std::uint8_t* dst, std::size_t dstStride) {
  constexpr int kBlock = 32;
  const int blocksY = (h + kBlock - 1) / kBlock;
  parallelFor(blocksY, 2, [&](int b0, int b1) {
    for (int by = b0 * kBlock; by < std::min(h, b1 * kBlock); by += kBlock)
      for (int bx = 0; bx < w; bx += kBlock)
        for (int y = by; y < std::min(h, by + kBlock); ++y) {
          const T* s = reinterpret_cast<const T*>(src + std::size_t(y) * srcStride);
          for (int x = bx; x < std::min(w, bx + kBlock); ++x)
            reinterpret_cast<T*>(dst + std::size_t(x) * dstStride)[y] = s[x];
        }
  });
}

// Blurs `img` in place; with `from`, the rows are read from that image of the same size and
// format instead (the result still lands in `img`).
template <int C>
void blurImage(QImage& img, double sx, double sy, TileMode mode, const QImage* from = nullptr) {
  const int w = img.width(), h = img.height();
  if (from && sx <= 0) {
    parallelFor(h, 16, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) std::memcpy(img.scanLine(y), from->constScanLine(y), std::size_t(w) * C);
    });
  } else if (sx > 0) {
    const QImage& source = from ? *from : img;
    const std::uint8_t* src = from ? source.constBits() : img.bits();
    blurRows<C>(src, source.bytesPerLine(), img.bits(), w, h, img.bytesPerLine(), sx, mode);
  }
  blurColumns<C>(img.bits(), w, h, img.bytesPerLine(), sy, mode);
}

// The running maximum (dilate) or minimum (erode) of one block of a padded row, from the
// block's start forward into `ahead` and from its end backward into `behind`.
template <int C, bool Dilate>
void morphBlock(const std::uint8_t* padded, int begin, int end, std::uint8_t* ahead, std::uint8_t* behind) {
  const auto pick = [](std::uint8_t a, std::uint8_t b) { return Dilate ? std::max(a, b) : std::min(a, b); };
  for (int c = 0; c < C; ++c) ahead[begin * C + c] = padded[begin * C + c];
  for (int i = begin + 1; i < end; ++i)
    for (int c = 0; c < C; ++c) ahead[i * C + c] = pick(ahead[(i - 1) * C + c], padded[i * C + c]);
  for (int c = 0; c < C; ++c) behind[(end - 1) * C + c] = padded[(end - 1) * C + c];
  for (int i = end - 2; i >= begin; --i)
    for (int c = 0; c < C; ++c) behind[i * C + c] = pick(behind[(i + 1) * C + c], padded[i * C + c]);
}

// Each value becomes the maximum (dilate) or minimum (erode) of the row's values from x - r
// to x + r, cut to the row. The row is padded with r values on each side that never win (0
// for a maximum, 255 for a minimum) and cut into blocks of 2r + 1. A window then covers the
// end of one block and the start of the next, so its result is one pick between the running
// value backward from its first value and the running value forward to its last: a few
// comparisons a value, whatever the radius.
template <int C, bool Dilate>
void morphRowsOf(std::uint8_t* data, int w, int h, std::size_t stride, int r) {
  r = std::min(r, w - 1);  // a window wider than the row covers all of it either way
  if (r <= 0) return;
  const int k = 2 * r + 1;
  const int n = w + 2 * r;
  const std::uint8_t neutral = Dilate ? 0 : 255;
  parallelFor(h, 8, [&](int y0, int y1) {
    std::vector<std::uint8_t> padded(std::size_t(n) * C, neutral), ahead(padded.size()), behind(padded.size());
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* row = data + std::size_t(y) * stride;
      std::memcpy(padded.data() + std::size_t(r) * C, row, std::size_t(w) * C);
      for (int begin = 0; begin < n; begin += k) {
        morphBlock<C, Dilate>(padded.data(), begin, std::min(begin + k, n), ahead.data(), behind.data());
      }
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* first = behind.data() + std::size_t(x) * C;
        const std::uint8_t* last = ahead.data() + std::size_t(x + 2 * r) * C;
        for (int c = 0; c < C; ++c) row[x * C + c] = Dilate ? std::max(first[c], last[c]) : std::min(first[c], last[c]);
      }
    }
  });
}

template <int C>
void morphRows(std::uint8_t* data, int w, int h, std::size_t stride, int r, bool dilate) {
  if (dilate) morphRowsOf<C, true>(data, w, h, stride, r);
  else morphRowsOf<C, false>(data, w, h, stride, r);
}

template <int C>
void morphImage(QImage& img, int rx, int ry, bool dilate) {
  using T = std::conditional_t<C == 4, std::uint32_t, std::uint8_t>;
  const int w = img.width(), h = img.height();
  morphRows<C>(img.bits(), w, h, img.bytesPerLine(), rx, dilate);
  if (ry <= 0) return;
  std::vector<std::uint8_t> t(std::size_t(w) * h * C);
  transpose<T>(img.constBits(), img.bytesPerLine(), w, h, t.data(), std::size_t(h) * C);
  morphRows<C>(t.data(), h, w, std::size_t(h) * C, ry, dilate);
  transpose<T>(t.data(), std::size_t(h) * C, h, w, img.bits(), img.bytesPerLine());
}

}  // namespace

void gaussianBlur(QImage& image, double sigmaX, double sigmaY, TileMode tileMode) {
  if (image.isNull()) return;
  if (!(sigmaX > 0)) sigmaX = 0;
  if (!(sigmaY > 0)) sigmaY = 0;
  if (sigmaX == 0 && sigmaY == 0) return;
  if (image.depth() == 8) blurImage<1>(image, sigmaX, sigmaY, tileMode);
  else if (image.depth() == 32) blurImage<4>(image, sigmaX, sigmaY, tileMode);
}

void gaussianBlur(const QImage& source, QImage& target, double sigmaX, double sigmaY, TileMode tileMode) {
  if (source.isNull() || target.size() != source.size() || target.depth() != source.depth()) return;
  if (!(sigmaX > 0)) sigmaX = 0;
  if (!(sigmaY > 0)) sigmaY = 0;
  if (source.depth() == 8) blurImage<1>(target, sigmaX, sigmaY, tileMode, &source);
  else if (source.depth() == 32) blurImage<4>(target, sigmaX, sigmaY, tileMode, &source);
}

void morphology(QImage& image, int radiusX, int radiusY, bool dilate) {
  if (image.isNull()) return;
  if (image.depth() == 8) morphImage<1>(image, std::max(0, radiusX), std::max(0, radiusY), dilate);
  else if (image.depth() == 32) morphImage<4>(image, std::max(0, radiusX), std::max(0, radiusY), dilate);
}

// ---- image filters ----

ImageFilter ImageFilter::blur(double sigmaX, double sigmaY, TileMode tileMode) {
  ImageFilter f;
  f.kind_ = Kind::blur, f.a_ = std::max(0.0, sigmaX), f.b_ = std::max(0.0, sigmaY), f.tile_ = tileMode;
  return f;
}

ImageFilter ImageFilter::matrix(const Matrix4& m, FilterQuality quality) {
  ImageFilter f;
  f.kind_ = Kind::matrix, f.matrix_ = m, f.quality_ = quality;
  return f;
}

ImageFilter ImageFilter::dilate(double rx, double ry) {
  ImageFilter f;
  f.kind_ = Kind::dilate, f.a_ = std::max(0.0, rx), f.b_ = std::max(0.0, ry);
  return f;
}

ImageFilter ImageFilter::erode(double rx, double ry) {
  ImageFilter f;
  f.kind_ = Kind::erode, f.a_ = std::max(0.0, rx), f.b_ = std::max(0.0, ry);
  return f;
}

ImageFilter ImageFilter::colorFilter(const ColorFilter& filter) {
  ImageFilter f;
  f.kind_ = Kind::colorFilter, f.color_ = std::make_shared<const ColorFilter>(filter);
  return f;
}

ImageFilter ImageFilter::compose(const ImageFilter& outer, const ImageFilter& inner) {
  ImageFilter f;
  f.kind_ = Kind::compose;
  f.parts_ = std::make_shared<const std::pair<ImageFilter, ImageFilter>>(outer, inner);
  return f;
}

double ImageFilter::outset() const {
  switch (kind_) {
    case Kind::blur: return 3 * std::max(a_, b_);
    case Kind::dilate: return std::max(a_, b_);
    case Kind::compose: return parts_->first.outset() + parts_->second.outset();
    default: return 0;
  }
}

QImage ImageFilter::apply(const QImage& src, const QTransform& l2d, QPoint origin) const {
  const double sx = std::hypot(l2d.m11(), l2d.m12()), sy = std::hypot(l2d.m21(), l2d.m22());
  switch (kind_) {
    case Kind::blur: {
      const double bx = a_ * sx > 0 ? a_ * sx : 0, by = b_ * sy > 0 ? b_ * sy : 0;
      if ((bx == 0 && by == 0) || (src.depth() != 8 && src.depth() != 32)) return src;
      // The first pass reads the source and writes the copy: no serial copy before it.
      QImage out(src.size(), src.format());
      if (out.isNull()) return src;
      gaussianBlur(src, out, bx, by, tile_);
      return out;
    }
    case Kind::dilate:
    case Kind::erode: {
      QImage out = src.copy();
      morphology(out, int(std::lround(a_ * sx)), int(std::lround(b_ * sy)), kind_ == Kind::dilate);
      return out;
    }
    case Kind::colorFilter: {
      QImage out(src.size(), src.format());
      if (out.isNull() || out.depth() != 32) return src;
      const std::size_t rowBytes = std::size_t(out.width()) * 4;
      parallelFor(out.height(), 16, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
          std::memcpy(out.scanLine(y), src.constScanLine(y), rowBytes);
          color_->apply(out.scanLine(y), std::size_t(out.width()));
        }
      });
      return out;
    }
    case Kind::matrix: {
      // The filter's matrix works in local space: device -> local -> matrix -> device.
      QImage out(src.size(), src.format());
      out.fill(Qt::transparent);
      QPainter p(&out);
      p.setRenderHint(QPainter::SmoothPixmapTransform, quality_ != FilterQuality::none);
      const QTransform toLayer = QTransform::fromTranslate(-origin.x(), -origin.y());
      const QTransform fromLayer = QTransform::fromTranslate(origin.x(), origin.y());
      p.setTransform(fromLayer * l2d.inverted() * matrix_.toQt() * l2d * toLayer);
      p.drawImage(0, 0, src);
      return out;
    }
    case Kind::compose:
      return parts_->first.apply(parts_->second.apply(src, l2d, origin), l2d, origin);
  }
  return src;
}

}  // namespace toolkit
