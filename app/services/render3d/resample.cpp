/*
 * Shrinks RGBA8 frames and finds where the drawn shape stands. downsampleRgba returns equal sizes
 * untouched, sends whole-number reductions to an integer path that runs on the thread pool, and
 * handles other ratios with fractional overlap weights that spans() works out once per axis.
 * scanSilhouette is independent of the scaling and reads the alpha channel alone.
 */
#include "app/services/render3d/resample.h"

#include <algorithm>
#include <cmath>

#include "toolkit/canvas/parallel.h"

namespace kestrune::render3d {

namespace {

// The source cells covering destination cell `i` of `dst` over `src`, with their overlaps.
struct Span {
  int first = 0;
  int count = 0;
  int weightsAt = 0;  // index of the first weight in the shared weight list
};

// Appends the weights of all cells to one list, and each Span remembers where its own begin. From
// 3 cells to 2 the scale is 1.5: cell 0 covers 0 to 1.5 with weights 1 and 0.5, and cell 1 covers
// 1.5 to 3 with 0.5 and 1.
std::vector<Span> spans(int src, int dst, std::vector<double>& weights) {
  std::vector<Span> out(static_cast<std::size_t>(dst));
  const double scale = static_cast<double>(src) / dst;
  for (int i = 0; i < dst; ++i) {
    const double start = scale * i, end = scale * (i + 1);
    const int from = static_cast<int>(std::floor(start));
    // Rounding can push the end slightly above src; the limit keeps the last cell from reading
    // past the row.
    const int to = std::min(src, static_cast<int>(std::ceil(end)));
    Span& s = out[static_cast<std::size_t>(i)];
    s.first = from;
    s.weightsAt = static_cast<int>(weights.size());
    for (int l = from; l < to; ++l) weights.push_back(std::min(l + 1.0, end) - std::max(static_cast<double>(l), start));
    s.count = std::max(0, to - from);
  }
  return out;
}

}  // namespace

namespace {

// Whole-number factors: every weight is 1, so the mean is an integer sum rounded half up.
// Rows of the result run in bands on the thread pool; halving, the common case after a
// supersampled render, has its own loop the compiler vectorises.
std::vector<std::uint8_t> shrinkByWholeFactors(const std::vector<std::uint8_t>& rgba, int sw, int dw, int dh,
                                               int fx, int fy) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh * 4);
  const std::uint32_t n = static_cast<std::uint32_t>(fx) * static_cast<std::uint32_t>(fy);
  const std::size_t srcRow = static_cast<std::size_t>(sw) * 4;
  const std::size_t dstRow = static_cast<std::size_t>(dw) * 4;
  toolkit::parallelFor(dh, 32, [&](int begin, int end) {
    if (fx == 2 && fy == 2) {
      for (int i = begin; i < end; ++i) {
        const std::uint8_t* a = rgba.data() + static_cast<std::size_t>(i) * 2 * srcRow;
        const std::uint8_t* b = a + srcRow;
        std::uint8_t* d = out.data() + static_cast<std::size_t>(i) * dstRow;
        for (std::size_t j = 0; j < dstRow; ++j) {
          // Clearing the low two bits gives the byte offset of the pixel, doubled because each
          // result pixel spans two source pixels; the low bits are the channel. For j = 5 this is
          // 4 * 2 + 1 = 9, green of source pixel 2.
          const std::size_t s = (j & ~std::size_t{3}) * 2 + (j & 3);
          // Adding 2 before the shift rounds half up: a sum of 6 is a mean of 1.5 and gives 8 >> 2
          // = 2.
          d[j] = static_cast<std::uint8_t>((a[s] + a[s + 4] + b[s] + b[s + 4] + 2u) >> 2);
        }
      }
      return;
    }
    // Allocated inside the band, so bands running at the same time never add into the same sums.
    std::vector<std::uint32_t> acc(dstRow);
    for (int i = begin; i < end; ++i) {
      std::fill(acc.begin(), acc.end(), 0u);
      for (int k = 0; k < fy; ++k) {
        const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(i) * fy + k) * srcRow;
        std::uint32_t* a = acc.data();
        for (int j = 0; j < dw; ++j, a += 4) {
          for (int l = 0; l < fx; ++l, p += 4) {
            a[0] += p[0];
            a[1] += p[1];
            a[2] += p[2];
            a[3] += p[3];
          }
        }
      }
      std::uint8_t* d = out.data() + static_cast<std::size_t>(i) * dstRow;
      // Rounds half up without floating point: a sum of 9 over n = 6 gives (18 + 6) / 12 = 2.
      for (std::size_t c = 0; c < acc.size(); ++c) d[c] = static_cast<std::uint8_t>((2 * acc[c] + n) / (2 * n));
    }
  });
  return out;
}

}  // namespace

std::vector<std::uint8_t> downsampleRgba(std::vector<std::uint8_t> rgba, int sw, int sh, int dw, int dh) {
  if (sw == dw && sh == dh) return rgba;
  if (dw <= 0 || dh <= 0) return {};
  const bool readable = sw > 0 && sh > 0 && rgba.size() >= static_cast<std::size_t>(sw) * sh * 4;
  if (readable && sw >= dw && sh >= dh && sw % dw == 0 && sh % dh == 0) {
    return shrinkByWholeFactors(rgba, sw, dw, dh, sw / dw, sh / dh);
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh * 4, 0);
  // A source that is too short or has no area gives a fully transparent image of the requested
  // size, so the caller still gets the dimensions it asked for.
  if (!readable) return out;
  std::vector<double> wx, wy;
  const auto xs = spans(sw, dw, wx);
  const auto ys = spans(sh, dh, wy);
  std::vector<double> acc(static_cast<std::size_t>(dw) * 4);
  std::vector<double> rowWeight(static_cast<std::size_t>(dw));
  for (int i = 0; i < dh; ++i) {
    std::fill(acc.begin(), acc.end(), 0.0);
    const Span& sy = ys[static_cast<std::size_t>(i)];
    double yWeightSum = 0;
    for (int k = 0; k < sy.count; ++k) {
      const double wyk = wy[static_cast<std::size_t>(sy.weightsAt + k)];
      // Summed as the rows go by, because the division below uses the weights really applied and
      // not the nominal scale.
      yWeightSum += wyk;
      const std::uint8_t* row = rgba.data() + static_cast<std::size_t>(sy.first + k) * sw * 4;
      for (int j = 0; j < dw; ++j) {
        const Span& sx = xs[static_cast<std::size_t>(j)];
        double r = 0, g = 0, b = 0, a = 0;
        const std::uint8_t* p = row + static_cast<std::size_t>(sx.first) * 4;
        const double* w = wx.data() + sx.weightsAt;
        for (int l = 0; l < sx.count; ++l, p += 4) {
          r += w[l] * p[0];
          g += w[l] * p[1];
          b += w[l] * p[2];
          a += w[l] * p[3];
        }
        double* o = acc.data() + 4 * static_cast<std::size_t>(j);
        o[0] += wyk * r;
        o[1] += wyk * g;
        o[2] += wyk * b;
        o[3] += wyk * a;
      }
    }
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(i) * dw * 4;
    for (int j = 0; j < dw; ++j) {
      const Span& sx = xs[static_cast<std::size_t>(j)];
      double xWeightSum = 0;
      for (int l = 0; l < sx.count; ++l) xWeightSum += wx[static_cast<std::size_t>(sx.weightsAt + l)];
      const double total = xWeightSum * yWeightSum;
      // Written so that a total that is not a number is skipped too; the pixel then stays
      // transparent.
      if (!(total > 0)) continue;
      for (int ch = 0; ch < 4; ++ch) {
        const double v = std::round(acc[4 * static_cast<std::size_t>(j) + ch] / total);
        dst[4 * j + ch] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
  }
  return out;
}

std::optional<std::array<int, 3>> scanSilhouette(const std::vector<std::uint8_t>& rgba, int width, int height) {
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4) return std::nullopt;
  auto counts = [&](int x, int y) { return rgba[4 * (static_cast<std::size_t>(y) * width + x) + 3] > 8; };
  int bottom = -1;
  // Searches upwards from the last row and stops at the first row with a drawn pixel.
  for (int y = height - 1; y >= 0 && bottom < 0; --y) {
    for (int x = 0; x < width; ++x) {
      if (counts(x, y)) {
        bottom = y;
        break;
      }
    }
  }
  if (bottom < 0) return std::nullopt;
  // A height of 100 adds the 4 rows above the bottom one, so five are scanned; a height of 10
  // rounds 0.4 to 0 and leaves just the bottom row.
  const int top = std::max(bottom - static_cast<int>(std::lround(height * 0.04)), 0);
  int minX = width, maxX = -1;
  for (int y = top; y <= bottom; ++y) {
    for (int x = 0; x < width; ++x) {
      if (counts(x, y)) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
    }
  }
  return std::array<int, 3>{bottom, minX, maxX};
}

}  // namespace kestrune::render3d
