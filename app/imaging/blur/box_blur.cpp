#include "app/imaging/blur/box_blur.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/core/huge_pages.h"
#include "app/core/isolate.h"
#include "app/imaging/filters/filter_engine_support.h"
#include "toolkit/canvas/blend.h"

namespace kestrune {

namespace {

// Half away from zero.
long roundHalfAway(double v) { return std::lround(v); }

}  // namespace

namespace {

// How many of the window positions -r .. r land on index j of 0 .. last once clamped.
std::int64_t timesClamped(int j, int last, int r) {
  if (last == 0) return 2 * static_cast<std::int64_t>(r) + 1;
  if (j == 0) return static_cast<std::int64_t>(r) + 1;
  if (j == last) return r >= last ? static_cast<std::int64_t>(r) - last + 1 : 0;
  return j <= r ? 1 : 0;
}

// The box blur in exact integers, as column sums: col[k] holds the sum of entry k over the
// rows of the window around the current output row, and each output row is a running sum of
// col along the row. Acc holds a window sum (at most 255 x area). Every entry is
// round(sum / area) = floor((sum + (area - 1) / 2) / area): the area is odd, so the quotient is
// never a half.
template <typename Acc>
class BoxWindowSums {
 public:
  BoxWindowSums(int width, int r) : width_(width), r_(r), rowLen_(static_cast<std::size_t>(width) * 4), col_(rowLen_) {
    area_ = (2 * static_cast<std::int64_t>(r) + 1) * (2 * static_cast<std::int64_t>(r) + 1);
    half_ = (area_ - 1) / 2;
    inv_ = 1.0 / static_cast<double>(area_);
  }

  // Adds n x the row's bytes to the column sums.
  void addRow(const std::uint8_t* row, Acc n) {
    Acc* c = col_.data();
    for (std::size_t k = 0; k < rowLen_; ++k) c[k] += n * static_cast<Acc>(row[k]);
  }
  // The window moves down a row: `enter` comes in, `leave` goes out.
  void moveRow(const std::uint8_t* enter, const std::uint8_t* leave) {
    Acc* c = col_.data();
    for (std::size_t k = 0; k < rowLen_; ++k) c[k] += static_cast<Acc>(static_cast<int>(enter[k]) - static_cast<int>(leave[k]));
  }

  // The output row: the horizontal window sums of the column sums, divided and rounded.
  void writeRow(std::uint8_t* out) const {
#if defined(__SSE2__)
    if constexpr (sizeof(Acc) == 4) {
      writeRowLanes(out);
      return;
    }
#endif
    const Acc* c = col_.data();
    const int last = width_ - 1;
    Acc s[4] = {0, 0, 0, 0};
    for (int j = 0; j <= std::min(r_, last); ++j) {
      const Acc t = static_cast<Acc>(timesClamped(j, last, r_));
      for (int ch = 0; ch < 4; ++ch) s[ch] += t * c[static_cast<std::size_t>(j) * 4 + ch];
    }
    for (int x = 0; x < width_; ++x) {
      if (x > 0) {
        const std::size_t in = static_cast<std::size_t>(std::min(x + r_, last)) * 4;
        const std::size_t gone = static_cast<std::size_t>(std::max(x - r_ - 1, 0)) * 4;
        for (int ch = 0; ch < 4; ++ch) s[ch] += c[in + ch] - c[gone + ch];
      }
      for (int ch = 0; ch < 4; ++ch) out[static_cast<std::size_t>(x) * 4 + ch] = round(s[ch]);
    }
  }

 private:
  std::uint8_t round(Acc sum) const {
    // sum x (1 / area) in doubles stays within 1e-13 of the quotient, far closer than the
    // 1 / (2 area) to the nearest half, so adding 0.5 and truncating rounds it.
    if (area_ <= (std::int64_t{1} << 32)) return static_cast<std::uint8_t>(static_cast<int>(sum * inv_ + 0.5));
    return static_cast<std::uint8_t>((sum + half_) / area_);
  }

#if defined(__SSE2__)
  // writeRow four channels at a time. The quotient: q = (sum + half) / area lies at least
  // 1 / area above the integer below it or on it; q + 0.5 / area computed in floats (error
  // below 5e-5 for q < 256) or doubles therefore truncates to floor(q) while 0.5 / area clears
  // the float error by a wide margin (areas up to 63 x 63; doubles beyond).
  void writeRowLanes(std::uint8_t* out) const {
    const Acc* c = col_.data();
    const int last = width_ - 1;
    auto at = [c](int x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + static_cast<std::size_t>(x) * 4)); };
    alignas(16) Acc first[4] = {0, 0, 0, 0};
    for (int j = 0; j <= std::min(r_, last); ++j) {
      const Acc t = static_cast<Acc>(timesClamped(j, last, r_));
      for (int ch = 0; ch < 4; ++ch) first[ch] += t * c[static_cast<std::size_t>(j) * 4 + ch];
    }
    __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(first));
    const bool floats = area_ <= 63 * 63;
    const __m128i half = _mm_set1_epi32(static_cast<std::int32_t>(half_));
    const __m128 invF = _mm_set1_ps(static_cast<float>(inv_)), biasF = _mm_set1_ps(static_cast<float>(0.5 * inv_));
    const __m128d invD = _mm_set1_pd(inv_), biasD = _mm_set1_pd(0.5 * inv_);
    auto store = [&](int x, __m128i sum) {
      const __m128i n = _mm_add_epi32(sum, half);
      __m128i q;
      if (floats) {
        q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(n), invF), biasF));
      } else {
        const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(n), invD), biasD));
        const __m128i hi = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(n, n)), invD), biasD));
        q = _mm_unpacklo_epi64(lo, hi);
      }
      const __m128i words = _mm_packs_epi32(q, q);
      const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
      std::memcpy(out + static_cast<std::size_t>(x) * 4, &bytes, 4);
    };
    store(0, s);
    // Columns where the window reaches neither edge: x - r - 1 >= 0 and x + r <= last.
    const int innerBegin = std::min(r_ + 1, width_), innerEnd = std::max(innerBegin, width_ - r_);
    int x = 1;
    for (; x < innerBegin; ++x) {
      s = _mm_sub_epi32(_mm_add_epi32(s, at(std::min(x + r_, last))), at(std::max(x - r_ - 1, 0)));
      store(x, s);
    }
    for (; x < innerEnd; ++x) {
      s = _mm_sub_epi32(_mm_add_epi32(s, at(x + r_)), at(x - r_ - 1));
      store(x, s);
    }
    for (; x < width_; ++x) {
      s = _mm_sub_epi32(_mm_add_epi32(s, at(std::min(x + r_, last))), at(std::max(x - r_ - 1, 0)));
      store(x, s);
    }
  }
#endif

  int width_, r_;
  std::size_t rowLen_;
  std::vector<Acc> col_;
  std::int64_t area_ = 1, half_ = 0;
  double inv_ = 1;
};

// Output rows start .. end - 1 of the box blur of an image of width x height, to `out`: `rows`
// holds image rows sliceTop onwards, every row within r of the band (clamped to the image).
template <typename Acc>
void boxBandRows(const std::uint8_t* rows, std::int64_t sliceTop, int width, int height, int start, int end, int r,
                 std::uint8_t* out) {
  const std::size_t rowLen = static_cast<std::size_t>(width) * 4;
  auto row = [&](int y) {
    return rows + static_cast<std::size_t>(std::clamp(y, 0, height - 1) - sliceTop) * rowLen;
  };
  BoxWindowSums<Acc> sums(width, r);
  // The window of the band's first row; a row it repeats past the image edge is added once,
  // times its count.
  for (int i = start - r; i <= start + r;) {
    const int j = std::clamp(i, 0, height - 1);
    int count = 1;
    while (i + count <= start + r && std::clamp(i + count, 0, height - 1) == j) ++count;
    sums.addRow(row(j), static_cast<Acc>(count));
    i += count;
  }
  for (int y = start; y < end; ++y) {
    sums.writeRow(out + static_cast<std::size_t>(y - start) * rowLen);
    if (y + 1 < end) {
      const int in = std::clamp(y + r + 1, 0, height - 1), gone = std::clamp(y - r, 0, height - 1);
      if (in != gone) sums.moveRow(row(in), row(gone));
    }
  }
}

void writeBoxRows(const std::uint8_t* rows, std::int64_t sliceTop, int width, int height, int start, int end, int r,
                  std::uint8_t* out) {
  const std::int64_t side = 2 * static_cast<std::int64_t>(r) + 1;
  // A window sum is at most 255 x area; 32 bits hold it up to a radius of 1448.
  if (255 * side * side <= std::numeric_limits<std::int32_t>::max()) {
    boxBandRows<std::int32_t>(rows, sliceTop, width, height, start, end, r, out);
  } else {
    boxBandRows<std::int64_t>(rows, sliceTop, width, height, start, end, r, out);
  }
}

}  // namespace

Bytes boxBlurRgba(const Bytes& rgba, int width, int height, int radius) {
  if (radius <= 0 || width <= 0 || height <= 0) return rgba;
  Bytes out(rgba.size());
  writeBoxRows(rgba.data(), 0, width, height, 0, height, radius, out.data());
  return out;
}

QCoro::Task<toolkit::Image> boxBlur(toolkit::Image image, int radius) {
  if (radius < 1) {
    toolkit::Image copy = co_await copyImage(image);
    co_return copy;
  }
  // Bands of rows with a halo of the radius; each builds the column sums of its first row's
  // window and runs down its rows. No cancel probe: once started, a box blur runs to its end.
  BandWriter band = [radius](const BandView& view, std::uint8_t* out) {
    writeBoxRows(view.rows, view.sliceTop, static_cast<int>(view.width), static_cast<int>(view.height),
                 static_cast<int>(view.start), static_cast<int>(view.end), radius, out);
  };
  QCoro::Task<toolkit::Image> running = writePixelateBands(std::move(image), radius, FilterRunContext{}, std::move(band));
  toolkit::Image out = co_await std::move(running);
  co_return out;
}

std::optional<std::array<int, 3>> weightedMeanColour(std::span<const std::uint8_t> rgba, int width, int height,
                                                     Rect region) {
  const double top = std::max<double>(roundHalfAway(region.top), 0);
  const double bottom = std::min<double>(roundHalfAway(region.bottom), height);
  const double left = std::max<double>(roundHalfAway(region.left), 0);
  const double right = std::min<double>(roundHalfAway(region.right), width);
  // Exact byte sums; a row of up to 2^24 pixels fits 32 bits per channel.
  std::uint64_t total[4] = {0, 0, 0, 0};
  const int x0 = static_cast<int>(left), x1 = static_cast<int>(right);
  for (int y = static_cast<int>(top); y < static_cast<int>(bottom); ++y) {
    const std::uint8_t* row = rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    for (int xs = x0; xs < x1; xs += 1 << 24) {
      const std::size_t end = static_cast<std::size_t>(std::min(x1, xs + (1 << 24))) * 4;
      std::uint32_t part[4] = {0, 0, 0, 0};
      for (std::size_t i = static_cast<std::size_t>(xs) * 4; i < end; i += 4) {
        for (int ch = 0; ch < 4; ++ch) part[ch] += row[i + ch];
      }
      for (int ch = 0; ch < 4; ++ch) total[ch] += part[ch];
    }
  }
  // Each sum x 255 is the float64 sum of the byte x 255 terms: every partial sum is an integer
  // below 2^53, so adding them in doubles was exact too.
  double sum[4];
  for (int ch = 0; ch < 4; ++ch) sum[ch] = static_cast<double>(total[ch]) * 255;
  if (sum[3] < 1) return std::nullopt;
  std::array<int, 3> colour{};
  for (int ch = 0; ch < 3; ++ch) {
    colour[static_cast<std::size_t>(ch)] =
        static_cast<int>(std::clamp<long>(roundHalfAway(sum[ch] * 255 / sum[3]), 0, 255));
  }
  return colour;
}

QCoro::Task<toolkit::Image> averageBlur(FilterInput input) {
  toolkit::Image image = input.image;
  if (!image.premultipliedData()) throw FilterRefusal(kFilterCouldNotRead);
  const int width = image.width(), height = image.height();
  const Rect region = input.imageFrame();
  // The job shares the image's pixels, which no one changes, and answers the recoloured copy:
  // each pixel is the opaque mean colour composited source-in over it, through the canvas's own
  // blend kernel (what drawing the image and filling it source-in gives).
  QCoro::Task<std::optional<Bytes>> job = runIsolated(
      [image, width, height, region]() -> std::optional<Bytes> {
        const std::span<const std::uint8_t> pixels(image.premultipliedData(), image.byteCount());
        const std::optional<std::array<int, 3>> colour = weightedMeanColour(pixels, width, height, region);
        if (!colour) return std::nullopt;
        const std::array<std::uint8_t, 4> fill{static_cast<std::uint8_t>((*colour)[0]),
                                               static_cast<std::uint8_t>((*colour)[1]),
                                               static_cast<std::uint8_t>((*colour)[2]), 255};
        Bytes out = hugePageCopy(pixels.data(), pixels.size());
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height; ++y) {
          toolkit::blendRow(toolkit::BlendMode::srcIn, fill.data(), 0, nullptr, out.data() + y * rowBytes, width);
        }
        return out;
      },
      "averageBlur");
  std::optional<Bytes> recoloured = co_await std::move(job);
  if (!recoloured) throw FilterRefusal(kNothingToAverage);
  co_return toolkit::Image::fromPremultiplied(width, height, std::move(*recoloured));
}

}  // namespace kestrune
