#include "app/imaging/other/custom_kernel.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/core/huge_pages.h"
#include "app/imaging/other/hsb_hsl.h"

namespace kestrune {

Bytes customKernelRows(const BandSlice& slice, const CustomWeights& weights, int scale, int offset) {
  const int w = static_cast<int>(slice.width), h = static_cast<int>(slice.height);
  const int y0 = static_cast<int>(slice.start), y1 = static_cast<int>(slice.end);
  Bytes out = hugePageVector<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(std::max(y1 - y0, 0)) * 4);
  if (w <= 0 || y1 <= y0) return out;
  // Scale 0 would divide by zero: it counts as 1, the neutral scale.
  const double divisor = scale == 0 ? 1.0 : static_cast<double>(scale);
  const StraightRows straight = straightRows(slice);
  const std::uint8_t* s = straight.straightBytes.data();
  struct Tap {
    int k, l;
    std::int64_t weight;
  };
  std::vector<Tap> taps;
  for (int i = 0; i < 25; ++i) {
    if (weights[static_cast<std::size_t>(i)] != 0) taps.push_back({i / 5, i % 5, weights[static_cast<std::size_t>(i)]});
  }
  // Pixel offsets of the taps from the centre where no column clamps (2 <= x <= w - 3).
  std::vector<std::int64_t> innerOffset(taps.size());
  std::int64_t rows[5];
#if defined(__SSE2__)
  // Weights that fit 16 bits are summed two taps at a time, four channels wide: the two
  // texels' bytes interleaved as 16-bit lanes times (w0, w1) pairs, added in 32 bits (a sum is
  // at most 25 x 32767 x 255 in size). A lone last tap pairs with a zero weight.
  const bool pairs = std::all_of(taps.begin(), taps.end(), [](const Tap& t) {
    return t.weight >= std::numeric_limits<std::int16_t>::min() && t.weight <= std::numeric_limits<std::int16_t>::max();
  });
  const std::size_t pairCount = (taps.size() + 1) / 2;
  // In a struct: the vector's element type would lose the attributes of __m128i.
  struct Lanes {
    __m128i v;
  };
  std::vector<Lanes> pairWeights(pairCount);
  for (std::size_t i = 0; i < pairCount; ++i) {
    const auto w0 = static_cast<std::int16_t>(taps[2 * i].weight);
    const auto w1 = static_cast<std::int16_t>(2 * i + 1 < taps.size() ? taps[2 * i + 1].weight : 0);
    pairWeights[i].v = _mm_setr_epi16(w0, w1, w0, w1, w0, w1, w0, w1);
  }
  std::vector<std::int64_t> pairOffset(pairCount * 2);
#endif
  auto level = [&](std::int64_t sum) {
    const double v = static_cast<double>(sum) / divisor + offset;
    // byteRound without the library call: inside 0 .. 255 the fraction is exact, and a half
    // rounds up (away from zero).
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    const int whole = static_cast<int>(v);
    return whole + (v - whole >= 0.5 ? 1 : 0);
  };
  // Every sum the taps can make lies in lowest .. highest: where that span is small the levels
  // are looked up, made once a band by `level` itself.
  std::int64_t lowest = 0, highest = 0;
  for (const Tap& t : taps) (t.weight < 0 ? lowest : highest) += t.weight * 255;
  std::vector<std::uint8_t> levels;
  if (highest - lowest < (std::int64_t{1} << 18)) {
    levels.resize(static_cast<std::size_t>(highest - lowest + 1));
    for (std::int64_t v = lowest; v <= highest; ++v) levels[static_cast<std::size_t>(v - lowest)] = static_cast<std::uint8_t>(level(v));
  }
  auto channel = [&](std::int64_t sum, int a) {
    const int b = levels.empty() ? level(sum) : levels[static_cast<std::size_t>(sum - lowest)];
    return static_cast<std::uint8_t>(premultiply(b, a));
  };
  for (int y = y0; y < y1; ++y) {
    for (int k = 0; k < 5; ++k) rows[k] = slice.rowStart(std::clamp(y + k - 2, 0, h - 1));
    const std::int64_t centre = slice.rowStart(y);
    for (std::size_t t = 0; t < taps.size(); ++t) innerOffset[t] = rows[taps[t].k] - centre + taps[t].l - 2;
#if defined(__SSE2__)
    for (std::size_t t = 0; t < pairCount * 2; ++t) pairOffset[t] = innerOffset[std::min(t, taps.size() - 1)];
#endif
    std::uint8_t* o = out.data() + static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(w) * 4;
    const std::uint8_t* c = s + static_cast<std::size_t>(centre) * 4;
    auto edgePixel = [&](int x) {
      const int a = c[static_cast<std::size_t>(x) * 4 + 3];
      if (a == 0) return;
      std::int64_t sum[3] = {0, 0, 0};
      for (const Tap& t : taps) {
        const std::uint8_t* q = s + static_cast<std::size_t>(rows[t.k] + std::clamp(x + t.l - 2, 0, w - 1)) * 4;
        sum[0] += t.weight * q[0];
        sum[1] += t.weight * q[1];
        sum[2] += t.weight * q[2];
      }
      std::uint8_t* p = o + static_cast<std::size_t>(x) * 4;
      for (int ch = 0; ch < 3; ++ch) p[ch] = channel(sum[ch], a);
      p[3] = static_cast<std::uint8_t>(a);
    };
    const int innerBegin = std::min(2, w), innerEnd = std::max(w - 2, innerBegin);
    for (int x = 0; x < innerBegin; ++x) edgePixel(x);
    for (int x = innerBegin; x < innerEnd; ++x) {
      const std::uint8_t* p = c + static_cast<std::size_t>(x) * 4;
      const int a = p[3];
      if (a == 0) continue;
      std::int64_t sum[3] = {0, 0, 0};
#if defined(__SSE2__)
      if (pairs) {
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = zero;
        for (std::size_t i = 0; i < pairCount; ++i) {
          std::int32_t b0, b1;
          std::memcpy(&b0, p + pairOffset[2 * i] * 4, 4);
          std::memcpy(&b1, p + pairOffset[2 * i + 1] * 4, 4);
          const __m128i both = _mm_unpacklo_epi8(_mm_cvtsi32_si128(b0), _mm_cvtsi32_si128(b1));
          acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(both, zero), pairWeights[i].v));
        }
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
        sum[0] = lanes[0], sum[1] = lanes[1], sum[2] = lanes[2];
      } else
#endif
      {
        for (std::size_t t = 0; t < taps.size(); ++t) {
          const std::uint8_t* q = p + innerOffset[t] * 4;
          const std::int64_t wt = taps[t].weight;
          sum[0] += wt * q[0];
          sum[1] += wt * q[1];
          sum[2] += wt * q[2];
        }
      }
      std::uint8_t* d = o + static_cast<std::size_t>(x) * 4;
      for (int ch = 0; ch < 3; ++ch) d[ch] = channel(sum[ch], a);
      d[3] = static_cast<std::uint8_t>(a);
    }
    for (int x = innerEnd; x < w; ++x) edgePixel(x);
  }
  return out;
}

BandFunction customKernelBand(CustomWeights weights, int scale, int offset) {
  return [weights, scale, offset](const BandSlice& slice) { return customKernelRows(slice, weights, scale, offset); };
}

QCoro::Task<toolkit::Image> customKernel(toolkit::Image image, CustomWeights weights, int offset,
                                         FilterRunContext context, int scale) {
  QCoro::Task<toolkit::Image> running =
      runPixelateBands(std::move(image), 2, std::move(context), customKernelBand(weights, scale, offset));
  toolkit::Image out = co_await std::move(running);
  co_return out;
}

}  // namespace kestrune
