/*
 * Replaces each byte by the smallest or largest value of its channel within a radius, over a
 * square or a rounded shape. minMax limits the radius and asks runPixelateBands for a halo that
 * covers it; each band then builds its own MinMaxWork, whose passes rewrite a private copy of the
 * slice in place. A square is a horizontal pass followed by a vertical one, a rounded shape chains
 * disc, square and diagonal passes. A fractional radius blends the results of the two whole radii
 * around it.
 */
#include "app/services/image/other/min_max.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace kestrune {

std::string toString(MinMaxOp value) { return value == MinMaxOp::min ? "MinMaxOp.min" : "MinMaxOp.max"; }

// Up to 16 a single pass does the whole shape. Beyond that b is shared out so that twice the first
// value plus the third gives b again: r = 26 gives b = 10, p = 3 and {3, 16, 4}.
RoundShape roundShape(int r) {
  if (r <= 16) return {0, r, 0};
  const long b = std::lround((r - 16) * 0.96);
  const long p = std::lround(static_cast<double>(b) / 3.414213562373095);
  return {static_cast<int>(p), 16, static_cast<int>(b - 2 * p)};
}

namespace {

// Largest radius worked: far beyond any image side, and small enough for the halo arithmetic.
constexpr double kMaxRadius = 1 << 20;

template <bool kMax>
inline std::uint8_t pick(std::uint8_t a, std::uint8_t b) {
  if constexpr (kMax) {
    return a > b ? a : b;
  } else {
    return a < b ? a : b;
  }
}

// One band's working copy and the running-extremum scratch.
template <bool kMax>
class MinMaxWork {
 public:
  // The value that can't win a comparison: 255 for the minimum, 0 for the maximum. Samples outside
  // the slice take it, so windows are in effect clipped at the border.
  static constexpr std::uint8_t kNeutral = kMax ? 0 : 255;

  MinMaxWork(const BandSlice& slice) : s_(slice), w_(static_cast<int>(slice.width)) {
    // Counted from the bytes, so the halo rows are included. Width 0 gives no rows instead of a
    // division by zero.
    rows_ = w_ > 0 ? static_cast<int>(slice.bytes.size() / (static_cast<std::size_t>(w_) * 4)) : 0;
  }

  // The band rows for whole radius r.
  Bytes whole(int r, bool round) {
    const std::size_t rowLen = static_cast<std::size_t>(w_) * 4;
    const std::size_t first = static_cast<std::size_t>(s_.start - s_.sliceTop) * rowLen;
    const std::size_t count = static_cast<std::size_t>(s_.end - s_.start) * rowLen;
    if (s_.end <= s_.start || w_ <= 0) return {};
    if (r <= 0) return Bytes(s_.bytes.begin() + static_cast<std::ptrdiff_t>(first),
                             s_.bytes.begin() + static_cast<std::ptrdiff_t>(first + count));
    // A fresh copy on each call, halo included, so rowsFor can ask for n and then n + 1 from one
    // object.
    work_ = s_.bytes;
    if (!round) {
      horizontal(r);
      vertical(r);
    } else {
      const RoundShape shape = roundShape(r);
      if (shape.disc > 0) disc(shape.disc);
      if (shape.square > 0) {
        horizontal(shape.square);
        vertical(shape.square);
      }
      if (shape.diagonal > 0) {
        downRight(shape.diagonal);
        upRight(shape.diagonal);
      }
    }
    return Bytes(work_.begin() + static_cast<std::ptrdiff_t>(first),
                 work_.begin() + static_cast<std::ptrdiff_t>(first + count));
  }

 private:
  // The running extremum of window 2r + 1 along one line of m samples, written back in place.
  void line(std::uint8_t* base, std::ptrdiff_t stride, int m, int r) {
    // Two passes over blocks of win samples replace a search of every window, so the comparisons
    // per padded sample don't grow with r.
    if (m <= 0) return;
    const std::size_t n = static_cast<std::size_t>(m) + 2 * static_cast<std::size_t>(r);
    const std::size_t win = 2 * static_cast<std::size_t>(r) + 1;
    if (g_.size() < n) {
      g_.resize(n);
      b_.resize(n);
    }
    // Padded position i holds sample i - r, neutral outside 0 .. m - 1.
    auto sample = [&](std::size_t i) -> std::uint8_t {
      const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(i) - r;
      return (k >= 0 && k < m) ? base[k * stride] : kNeutral;
    };
    std::size_t phase = 0;
    // g_[i] is the extremum from the start of i's block up to i.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t v = sample(i);
      g_[i] = phase == 0 ? v : pick<kMax>(g_[i - 1], v);
      if (++phase == win) phase = 0;
    }
    // b_[i] is the extremum from i to the end of its block. The last block may be cut short, hence
    // the restart at n - 1. Block borders must match those of g_.
    for (std::size_t i = n; i-- > 0;) {
      const std::uint8_t v = sample(i);
      b_[i] = (i == n - 1 || (i + 1) % win == 0) ? v : pick<kMax>(b_[i + 1], v);
    }
    // The window of sample k is padded k .. k + 2r, which meets at most two blocks. With r = 1 and
    // k = 1, b_[1] covers 1 and 2 and g_[3] covers 3. Writing waits until here because both passes
    // read base.
    for (int k = 0; k < m; ++k) {
      base[k * stride] = pick<kMax>(b_[static_cast<std::size_t>(k)], g_[static_cast<std::size_t>(k) + 2 * r]);
    }
  }

  std::uint8_t* at(int x, int y) { return work_.data() + (static_cast<std::size_t>(y) * w_ + x) * 4; }

  // Alpha runs through the same pass as colour, so where no colour exceeds its alpha before, none
  // does after.
  void horizontal(int r) {
    for (int y = 0; y < rows_; ++y) {
      for (int ch = 0; ch < 4; ++ch) line(at(0, y) + ch, 4, w_, r);
    }
  }
  void vertical(int r) {
    for (int x = 0; x < w_; ++x) {
      for (int ch = 0; ch < 4; ++ch) line(at(x, 0) + ch, static_cast<std::ptrdiff_t>(w_) * 4, rows_, r);
    }
  }
  void downRight(int r) {
    // One row down and one pixel right per step.
    const std::ptrdiff_t stride = (static_cast<std::ptrdiff_t>(w_) + 1) * 4;
    for (int c = 0; c < w_; ++c) {
      for (int ch = 0; ch < 4; ++ch) line(at(c, 0) + ch, stride, std::min(w_ - c, rows_), r);
    }
    // Starts at 1 because the diagonal from the corner is done above; a second pass in place would
    // widen its window.
    for (int j = 1; j < rows_; ++j) {
      for (int ch = 0; ch < 4; ++ch) line(at(0, j) + ch, stride, std::min(w_, rows_ - j), r);
    }
  }
  void upRight(int r) {
    // One row up and one pixel right per step, so the lines start on the bottom row or the left
    // column.
    const std::ptrdiff_t stride = (1 - static_cast<std::ptrdiff_t>(w_)) * 4;
    for (int c = 0; c < w_; ++c) {
      for (int ch = 0; ch < 4; ++ch) line(at(c, rows_ - 1) + ch, stride, std::min(w_ - c, rows_), r);
    }
    // Stops before the bottom row, whose diagonal is done above.
    for (int j = 0; j + 1 < rows_; ++j) {
      for (int ch = 0; ch < 4; ++ch) line(at(0, j) + ch, stride, std::min(w_, j + 1), r);
    }
  }

  // The exact disc of reach d: rows dy apart fold the row spans of half-width
  // floor(sqrt(d^2 - dy^2)), widened one pixel at a time.
  void disc(int d) {
    const std::size_t rowLen = static_cast<std::size_t>(w_) * 4;
    Bytes acc(work_.size(), kNeutral);
    Bytes cur = work_;
    Bytes prev(rowLen);
    int k = 0;
    // The half-width only grows as dy falls, so cur is widened further and never rebuilt. For d =
    // 5 the half-widths are 0, 3, 4, 4, 4, 5.
    for (int dy = d; dy >= 0; --dy) {
      const std::int64_t rest = std::int64_t(d) * d - std::int64_t(dy) * dy;
      std::int64_t half = static_cast<std::int64_t>(std::sqrt(static_cast<double>(rest)));
      while (half * half > rest) --half;
      while ((half + 1) * (half + 1) <= rest) ++half;
      while (k < half) {
        for (int y = 0; y < rows_; ++y) {
          std::uint8_t* row = cur.data() + static_cast<std::size_t>(y) * rowLen;
          // Widening reads the old row; reading the row being written would carry one pixel's
          // value along the whole line.
          std::memcpy(prev.data(), row, rowLen);
          for (std::size_t i = 0; i < rowLen; ++i) {
            std::uint8_t v = prev[i];
            if (i >= 4) v = pick<kMax>(v, prev[i - 4]);
            if (i + 4 < rowLen) v = pick<kMax>(v, prev[i + 4]);
            row[i] = v;
          }
        }
        ++k;
      }
      for (int j = 0; j < rows_; ++j) {
        std::uint8_t* a = acc.data() + static_cast<std::size_t>(j) * rowLen;
        if (j - dy >= 0) {
          const std::uint8_t* c = cur.data() + static_cast<std::size_t>(j - dy) * rowLen;
          for (std::size_t i = 0; i < rowLen; ++i) a[i] = pick<kMax>(a[i], c[i]);
        }
        // At dy = 0 both rows are the same one, folded above.
        if (dy > 0 && j + dy < rows_) {
          const std::uint8_t* c = cur.data() + static_cast<std::size_t>(j + dy) * rowLen;
          for (std::size_t i = 0; i < rowLen; ++i) a[i] = pick<kMax>(a[i], c[i]);
        }
      }
    }
    work_ = std::move(acc);
  }

  // Held by reference: the slice must outlive this object.
  const BandSlice& s_;
  int w_;
  int rows_ = 0;
  Bytes work_;
  std::vector<std::uint8_t> g_, b_;
};

// NaN fails the comparison and becomes 0, as negative radii do; infinity becomes kMaxRadius.
double saneRadius(double radius) { return radius > 0 ? std::min(radius, kMaxRadius) : 0.0; }

template <bool kMax>
Bytes rowsFor(const BandSlice& slice, bool round, double radius) {
  MinMaxWork<kMax> work(slice);
  const int n = static_cast<int>(std::floor(radius));
  Bytes lo = work.whole(n, round);
  const double f = radius - n;
  if (f < 0.000001) return lo;
  const Bytes hi = work.whole(n + 1, round);
  for (std::size_t i = 0; i < lo.size(); ++i) {
    // Radius 2.25 with lo 100 and hi 40 gives 100 - 60 x 0.25 = 85.
    if (lo[i] != hi[i]) lo[i] = static_cast<std::uint8_t>(std::lround(lo[i] + (hi[i] - lo[i]) * f));
  }
  return lo;
}

}  // namespace

Bytes minMaxRows(const BandSlice& slice, MinMaxOp op, bool round, double radius) {
  // Limited here too, since minMaxBand passes its radius on as given.
  radius = saneRadius(radius);
  return op == MinMaxOp::max ? rowsFor<true>(slice, round, radius) : rowsFor<false>(slice, round, radius);
}

BandFunction minMaxBand(MinMaxOp op, bool round, double radius) {
  return [op, round, radius](const BandSlice& slice) { return minMaxRows(slice, op, round, radius); };
}

QCoro::Task<toolkit::Image> minMax(toolkit::Image image, MinMaxOp op, bool round, FilterRunContext context,
                                   double radius) {
  radius = saneRadius(radius);
  // One row more than the whole part, because a fractional radius also works n + 1: 2.5 needs 3.
  // The radius must be limited first, as NaN or infinity has no int value.
  const int halo = static_cast<int>(std::floor(radius)) + 1;
  QCoro::Task<toolkit::Image> running =
      runPixelateBands(std::move(image), halo, std::move(context), minMaxBand(op, round, radius));
  toolkit::Image out = co_await std::move(running);
  co_return out;
}

}  // namespace kestrune
