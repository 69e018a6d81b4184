/*
 * Blurs colour channels with a weighted mean that leaves out values too far from the centre's.
 * surfaceBlur spreads the image over runInBands, and surfaceBlurRows runs a separate SurfaceBand
 * for each band. There, run keeps tables per column over the current 2r + 1 rows, and query gets
 * its sums from moments, which brings the window's entries up to the current column through
 * syncFine and syncCoarse. Pixels must be visited left to right within a row, and the sync marks
 * must be cleared once the column tables change.
 */
#include "app/imaging/blur/surface_blur.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

namespace kestrune {

namespace {

constexpr int kUnsynced = -1073741824;  // -2^30: the entry has not been synced in this row

// One band's state: the slice's planes, per-column histograms and moments over the window's
// rows, and the window's entries over its columns. Window weights reach (2r + 1)^2 x 255 and
// are kept in 64 bits.
class SurfaceBand {
 public:
  SurfaceBand(const BandSlice& slice, int radius, int threshold, int mask)
      : s_(slice),
        r_(std::max(radius, 0)),
        t_(std::max(threshold, 1)),
        mask_(mask & kSurfaceRgb),
        w_(static_cast<int>(slice.width)),
        h_(static_cast<int>(slice.height)) {}

  Bytes run() {
    const int y0 = static_cast<int>(s_.start), y1 = static_cast<int>(s_.end);
    Bytes out(static_cast<std::size_t>(w_) * static_cast<std::size_t>(y1 - y0) * 4, 0);
    if (w_ <= 0 || y1 <= y0) return out;
    fillPlanes();
    // Per column, 768 is 3 channels x 256 values and 144 is 3 channels x 16 bins x 3 moments:
    // weight, weight x value, weight x value squared.
    colHist_.assign(static_cast<std::size_t>(w_) * 768, 0);
    colMom_.assign(static_cast<std::size_t>(w_) * 144, 0);
    // With r = 2 and y0 = 0 this adds row 0 three times, then rows 1 and 2. The slice must hold
    // the rows within r of the band, as far as the image has them.
    for (int yy = y0 - r_; yy <= y0 + r_; ++yy) addRow(clampRow(yy), +1);
    for (int y = y0; y < y1; ++y) {
      // The column tables belong to a new row now, so window entries summed in the previous one no
      // longer match them.
      std::fill(std::begin(syncFine_), std::end(syncFine_), kUnsynced);
      std::fill(std::begin(syncCoarse_), std::end(syncCoarse_), kUnsynced);
      const std::int64_t base = s_.rowStart(y);
      std::uint8_t* o = out.data() + static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(w_) * 4;
      for (int x = 0; x < w_; ++x, o += 4) {
        const std::size_t p = static_cast<std::size_t>(base + x);
        const int A = a_[p];
        o[3] = static_cast<std::uint8_t>(A);
        // Colour stays at the zeros out was filled with. The skip also keeps query from being
        // called with a centre of no weight, where its divisor could be 0.
        if (A == 0) continue;
        x_ = x;
        for (int ch = 0; ch < 3; ++ch) {
          o[ch] = (mask_ & (1 << ch)) ? static_cast<std::uint8_t>(query(ch, plane(ch)[p], A))
                                      : s_.bytes[p * 4 + static_cast<std::size_t>(ch)];
        }
      }
      if (y + 1 < y1) {
        // From y = 0 to 1 with r = 2 this drops one of the three copies of row 0 and adds row 3,
        // leaving 0, 0, 1, 2, 3.
        const int a = clampRow(y - r_), b = clampRow(y + r_ + 1);
        if (a != b) {
          addRow(a, -1);
          addRow(b, +1);
        }
      }
    }
    return out;
  }

 private:
  int clampRow(int y) const { return std::clamp(y, 0, h_ - 1); }
  int clampCol(int x) const { return std::clamp(x, 0, w_ - 1); }
  const std::uint8_t* plane(int ch) const { return ch == 0 ? sr_.data() : ch == 1 ? sg_.data() : sb_.data(); }

  // Colours are compared unpremultiplied, so the same colour at two opacities counts as nearly
  // equal; alpha returns later as the weight.
  void fillPlanes() {
    const std::size_t n = s_.bytes.size() / 4;
    a_.resize(n);
    sr_.resize(n);
    sg_.resize(n);
    sb_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* px = &s_.bytes[i * 4];
      const int a = px[3];
      a_[i] = static_cast<std::uint8_t>(a);
      sr_[i] = static_cast<std::uint8_t>(unpremultiply(px[0], a));
      sg_[i] = static_cast<std::uint8_t>(unpremultiply(px[1], a));
      sb_[i] = static_cast<std::uint8_t>(unpremultiply(px[2], a));
    }
  }

  void addRow(int y, int sign) {
    const std::int64_t base = s_.rowStart(y);
    for (int x = 0; x < w_; ++x) colPixel(x, static_cast<std::size_t>(base + x), sign);
  }

  // Adds (+1) or removes (-1) one slice pixel from one column's entries, for every masked
  // channel; a transparent pixel never enters them.
  void colPixel(int x, std::size_t p, int sign) {
    const int A = a_[p];
    if (A == 0) return;
    // Removal runs the same integer arithmetic with the sign flipped, so a row takes out exactly
    // what it brought in and the sums never drift.
    const std::int64_t wgt = sign * A;
    std::int32_t* hist = &colHist_[static_cast<std::size_t>(x) * 768];
    std::int64_t* mom = &colMom_[static_cast<std::size_t>(x) * 144];
    for (int ch = 0; ch < 3; ++ch) {
      if (!(mask_ & (1 << ch))) continue;
      const int v = plane(ch)[p];
      hist[ch * 256 + v] += static_cast<std::int32_t>(wgt);
      std::int64_t* m = &mom[ch * 48 + (v >> 4) * 3];
      m[0] += wgt;
      m[1] += wgt * v;
      m[2] += wgt * v * v;
    }
  }

  // Values up to v weigh t - v + x and those above weigh t + v - x, so the weighted sums expand
  // into the plain moments W, S and Q. With v = 100, t = 4 and opaque neighbours 100, 102 and 110
  // the weights are 4, 2 and 0: den = 1020 + 510 = 1530, num = 154020 + 765, m = 101. The centre
  // itself adds A x t, so den is above 0. The last line premultiplies m again, rounded.
  int query(int ch, int v, int A) {
    const int t = t_;
    std::int64_t Wlo, Slo, Qlo, Whi, Shi, Qhi;
    moments(ch, std::max(v - t + 1, 0), v, Wlo, Slo, Qlo);
    moments(ch, v + 1, std::min(v + t - 1, 255), Whi, Shi, Qhi);
    const std::int64_t den = Wlo * (t - v) + Slo + Whi * (t + v) - Shi;
    const std::int64_t num = Qlo + std::int64_t(t - v) * Slo + std::int64_t(t + v) * Shi - Qhi + (den >> 1);
    const std::int64_t m = num / den;
    return static_cast<int>((A * m + 127) / 255);
  }

  // Sums over the values lo .. hi, taking whole bins from the coarse moments and the cut bins at
  // the ends value by value. For 61 .. 100, bins 4 and 5 are coarse while 61 .. 63 and 96 .. 100
  // are read finely. An empty range, as above v when t is 1, gives zeros.
  void moments(int ch, int lo, int hi, std::int64_t& W, std::int64_t& S, std::int64_t& Q) {
    W = S = Q = 0;
    if (lo > hi) return;
    for (int bin = lo >> 4; bin <= hi >> 4; ++bin) {
      const int first = bin * 16, last = first + 15;
      const int e = ch * 16 + bin;
      if (first >= lo && last <= hi) {
        syncCoarse(e);
        const std::int64_t* m = &winMom_[static_cast<std::size_t>(e) * 3];
        W += m[0];
        S += m[1];
        Q += m[2];
      } else {
        syncFine(e);
        const std::int64_t* c = &winHist_[static_cast<std::size_t>(ch) * 256];
        for (int x = std::max(lo, first); x <= std::min(hi, last); ++x) {
          W += c[x];
          S += c[x] * x;
          Q += c[x] * x * x;
        }
      }
    }
  }

  void syncFine(int e) {
    const int held = syncFine_[e];
    if (held == x_) return;
    const int ch = e >> 4, bin = e & 15;
    const std::size_t offset = static_cast<std::size_t>(ch) * 256 + static_cast<std::size_t>(bin) * 16;
    std::int64_t* win = &winHist_[offset];
    // Sliding d columns reads 2d column entries and a rebuild reads 2r + 1, so the rebuild is
    // cheaper once d exceeds r. Such gaps arise when transparent pixels are skipped or a bin goes
    // unread for a while.
    if (held == kUnsynced || x_ - held > r_) {
      std::fill(win, win + 16, 0);
      for (int p = x_ - r_; p <= x_ + r_; ++p) {
        const std::int32_t* col = &colHist_[static_cast<std::size_t>(clampCol(p)) * 768 + offset];
        for (int j = 0; j < 16; ++j) win[j] += col[j];
      }
    } else {
      for (int p = held + 1; p <= x_; ++p) {
        const int add = clampCol(p + r_), sub = clampCol(p - r_ - 1);
        if (add == sub) continue;
        const std::int32_t* ca = &colHist_[static_cast<std::size_t>(add) * 768 + offset];
        const std::int32_t* cs = &colHist_[static_cast<std::size_t>(sub) * 768 + offset];
        for (int j = 0; j < 16; ++j) win[j] += ca[j] - cs[j];
      }
    }
    syncFine_[e] = x_;
  }

  void syncCoarse(int e) {
    const int held = syncCoarse_[e];
    if (held == x_) return;
    std::int64_t* win = &winMom_[static_cast<std::size_t>(e) * 3];
    // The same place as ch * 48 + bin * 3 in colPixel, since e is ch * 16 + bin.
    const std::size_t offset = static_cast<std::size_t>(e) * 3;
    if (held == kUnsynced || x_ - held > r_) {
      win[0] = win[1] = win[2] = 0;
      for (int p = x_ - r_; p <= x_ + r_; ++p) {
        const std::int64_t* col = &colMom_[static_cast<std::size_t>(clampCol(p)) * 144 + offset];
        win[0] += col[0];
        win[1] += col[1];
        win[2] += col[2];
      }
    } else {
      for (int p = held + 1; p <= x_; ++p) {
        const int add = clampCol(p + r_), sub = clampCol(p - r_ - 1);
        if (add == sub) continue;
        const std::int64_t* ca = &colMom_[static_cast<std::size_t>(add) * 144 + offset];
        const std::int64_t* cs = &colMom_[static_cast<std::size_t>(sub) * 144 + offset];
        for (int k = 0; k < 3; ++k) win[k] += ca[k] - cs[k];
      }
    }
    syncCoarse_[e] = x_;
  }

  const BandSlice& s_;
  const int r_, t_, mask_, w_, h_;
  std::vector<std::uint8_t> a_, sr_, sg_, sb_;
  std::vector<std::int32_t> colHist_;
  std::vector<std::int64_t> colMom_;
  std::int64_t winHist_[768] = {};
  std::int64_t winMom_[144] = {};
  int syncFine_[48] = {};
  int syncCoarse_[48] = {};
  // The column being queried; run sets it before query, and both sync methods bring their entries
  // up to it.
  int x_ = 0;
};

}  // namespace

Bytes surfaceBlurRows(const BandSlice& slice, int channelMask, int radius, int threshold) {
  SurfaceBand band(slice, radius, threshold, channelMask);
  return band.run();
}

BandFunction surfaceBlurWork(int channelMask, int radius, int threshold) {
  return [channelMask, radius, threshold](const BandSlice& slice) {
    return surfaceBlurRows(slice, channelMask, radius, threshold);
  };
}

QCoro::Task<toolkit::Image> surfaceBlur(toolkit::Image image, int radius, FilterRunContext context, int threshold) {
  const std::uint8_t* pixels = image.premultipliedData();
  if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
  const int width = image.width(), height = image.height();
  // Clamped before it serves as the halo too, so the spare rows of a slice match the window
  // SurfaceBand uses.
  radius = std::max(radius, 0);
  QCoro::Task<std::optional<Bytes>> running =
      runInBands(std::span<const std::uint8_t>(pixels, image.byteCount()), width, height, radius,
                 surfaceBlurWork(kSurfaceRgb, radius, threshold), context.isCancelled);
  std::optional<Bytes> result = co_await std::move(running);
  if (!result) throw FilterCancelledSignal::instance();
  co_return toolkit::Image::fromPremultiplied(width, height, std::move(*result));
}

QCoro::Task<toolkit::Image> despeckle(toolkit::Image image, FilterRunContext context, double scale) {
  // A scale of 1.25 gives 2.5, which lround takes to 3; a scale of 0.2 would round to 0 and is
  // lifted to 1.
  const int radius = std::max(1, static_cast<int>(std::lround(scale * 2)));
  QCoro::Task<toolkit::Image> running = surfaceBlur(std::move(image), radius, std::move(context), 12);
  toolkit::Image out = co_await std::move(running);
  co_return out;
}

}  // namespace kestrune
