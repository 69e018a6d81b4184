#include "app/imaging/pixelate/facet_fragment.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

namespace kestrune {

namespace {

Bytes emptyBand(const BandSlice& slice) {
  const std::int64_t rows = std::max<std::int64_t>(slice.end - slice.start, 0);
  return Bytes(static_cast<std::size_t>(std::max<std::int64_t>(slice.width, 0) * rows * 4), 0);
}

int luma(const std::uint8_t* p) { return (54 * p[0] + 183 * p[1] + 19 * p[2]) >> 8; }

// Facet's six sums: R, G, B, A, luma and luma squared.
constexpr int kSums = 6;

}  // namespace

Bytes facetBand(const BandSlice& slice, int radius) {
  Bytes out = emptyBand(slice);
  if (out.empty()) return out;
  const std::int64_t r = std::max(radius, 1), w = slice.width, h = slice.height;
  const SliceRows rows = sliceRows(slice);
  // Horizontal window sums of a slice row for the window starts -r .. w - 1, six to a start:
  // the window at s covers the columns s .. s + r, clamped to the picture. A row is summed once
  // and kept while the quadrants of the rows around it need it: a ring of 2r + 2 rows.
  const std::int64_t stride = (r + w) * kSums;
  const std::int64_t ringRows = 2 * r + 2;
  std::vector<double> ring(static_cast<std::size_t>(ringRows * stride));
  std::vector<std::int64_t> ringRow(static_cast<std::size_t>(ringRows), -1);
  auto windowRow = [&](std::int64_t y) -> const double* {
    const std::int64_t row = std::clamp<std::int64_t>(y, 0, h - 1);
    const std::size_t slot = static_cast<std::size_t>(row % ringRows);
    double* sums = ring.data() + static_cast<std::int64_t>(slot) * stride;
    if (ringRow[slot] == row) return sums;
    ringRow[slot] = row;
    const std::uint8_t* p = slice.bytes.data() + (row - rows.sliceTop) * w * 4;
    auto values = [p, w](std::int64_t x, double* v) {
      const std::uint8_t* q = p + std::clamp<std::int64_t>(x, 0, w - 1) * 4;
      const double l = luma(q);
      v[0] = q[0], v[1] = q[1], v[2] = q[2], v[3] = q[3], v[4] = l, v[5] = l * l;
    };
    double sum[kSums] = {}, add[kSums], drop[kSums];
    for (std::int64_t x = -r; x <= 0; ++x) {
      values(x, add);
      for (int k = 0; k < kSums; ++k) sum[k] += add[k];
    }
    for (std::int64_t s = -r; s < w; ++s) {
      if (s > -r) {
        values(s + r, add);
        values(s - 1, drop);
        for (int k = 0; k < kSums; ++k) sum[k] += add[k] - drop[k];
      }
      std::copy_n(sum, kSums, sums + (s + r) * kSums);
    }
    return sums;
  };
  // Running sums over the window rows of the upper (y - r .. y) and lower (y .. y + r) quadrants.
  std::vector<double> upper(static_cast<std::size_t>(stride), 0.0), lower(upper.size(), 0.0);
  auto addRow = [&](std::vector<double>& into, std::int64_t y, double sign) {
    const double* from = windowRow(y);
    double* to = into.data();
    for (std::int64_t i = 0; i < stride; ++i) to[i] += sign * from[i];
  };
  for (std::int64_t y = slice.start - r; y <= slice.start; ++y) addRow(upper, y, 1);
  for (std::int64_t y = slice.start; y <= slice.start + r; ++y) addRow(lower, y, 1);
  const double n = static_cast<double>((r + 1) * (r + 1));
  std::uint8_t* o = out.data();
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    if (y > slice.start) {
      addRow(upper, y - r - 1, -1);
      addRow(upper, y, 1);
      addRow(lower, y - 1, -1);
      addRow(lower, y + r, 1);
    }
    for (std::int64_t x = 0; x < w; ++x, o += 4) {
      // Upper-left, upper-right, lower-left, lower-right: window starts x - r and x.
      const double* quadrants[4] = {upper.data() + x * kSums, upper.data() + (x + r) * kSums,
                                    lower.data() + x * kSums, lower.data() + (x + r) * kSums};
      int best = 0;
      double bestVariance = INFINITY;
      for (int q = 0; q < 4; ++q) {
        const double mean = quadrants[q][4] / n;
        const double variance = quadrants[q][5] / n - mean * mean;
        if (variance < bestVariance) {
          bestVariance = variance;
          best = q;
        }
      }
      for (int k = 0; k < 4; ++k) o[k] = static_cast<std::uint8_t>(std::round(quadrants[best][k] / n));
    }
  }
  return out;
}

Bytes fragmentBand(const BandSlice& slice, int offset) {
  Bytes out = emptyBand(slice);
  if (out.empty()) return out;
  const std::int64_t a = std::max(offset, 1), w = slice.width;
  std::vector<std::int64_t> left(static_cast<std::size_t>(w)), right(static_cast<std::size_t>(w));
  for (std::int64_t x = 0; x < w; ++x) {
    left[static_cast<std::size_t>(x)] = std::clamp<std::int64_t>(x - a, 0, w - 1) * 4;
    right[static_cast<std::size_t>(x)] = std::clamp<std::int64_t>(x + a, 0, w - 1) * 4;
  }
  std::uint8_t* o = out.data();
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    const std::uint8_t* up = slice.bytes.data() + slice.rowStart(y - a) * 4;
    const std::uint8_t* down = slice.bytes.data() + slice.rowStart(y + a) * 4;
    for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x, o += 4) {
      const std::int64_t l = left[x], rr = right[x];
      for (int k = 0; k < 4; ++k) {
        o[k] = static_cast<std::uint8_t>((up[l + k] + up[rr + k] + down[l + k] + down[rr + k] + 2) >> 2);
      }
    }
  }
  return out;
}

BandFunction facetWork(int radius) {
  return [radius](const BandSlice& slice) { return facetBand(slice, radius); };
}

BandFunction fragmentWork(int offset) {
  return [offset](const BandSlice& slice) { return fragmentBand(slice, offset); };
}

QCoro::Task<toolkit::Image> facet(toolkit::Image image, int radius, FilterRunContext context) {
  radius = std::max(radius, 1);
  // A halo taller than the picture holds no more rows.
  const int halo = std::min(radius, std::max(image.height(), 1));
  QCoro::Task<toolkit::Image> running =
      runPixelateBands(std::move(image), halo, std::move(context), facetWork(radius));
  co_return co_await std::move(running);
}

QCoro::Task<toolkit::Image> fragment(toolkit::Image image, int offset, FilterRunContext context) {
  // Past the picture's size every sample is an edge pixel already.
  offset = std::clamp(offset, 1, std::max({image.width() - 1, image.height() - 1, 1}));
  QCoro::Task<toolkit::Image> running =
      runPixelateBands(std::move(image), offset, std::move(context), fragmentWork(offset));
  co_return co_await std::move(running);
}

}  // namespace kestrune
