#include "app/imaging/blur/median.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kestrune {

namespace {

constexpr int kUnsynced = -1073741824;  // -2^30: the bin group has not been synced in this row
// Radii beyond this are taken as it: (2r + 1)^2 then still fits a 64-bit count.
constexpr int kMaxRadius = 1 << 30;

// How many of the indices lo .. hi land on j once clamped to 0 .. n - 1.
std::int64_t landings(std::int64_t lo, std::int64_t hi, std::int64_t j, std::int64_t n) {
  const std::int64_t from = j == 0 ? lo : std::max(lo, j);
  const std::int64_t to = j == n - 1 ? hi : std::min(hi, j);
  return std::max<std::int64_t>(0, to - from + 1);
}

// One band's state: per column, the histograms of its window rows (256 values and 16 coarse
// bins per byte); for the window, the coarse bins kept current along the row and the fine bins
// synced lazily, only for the groups a median search reads. `Count` holds a column's count of
// one value (at most 2r + 1), `Sum` a window's (at most (2r + 1)^2).
template <typename Count, typename Sum>
class MedianBand {
 public:
  MedianBand(const BandSlice& slice, int radius, int threshold)
      : s_(slice),
        r_(radius),
        threshold_(threshold),
        w_(static_cast<int>(slice.width)),
        h_(static_cast<int>(slice.height)) {}

  Bytes run() {
    const int y0 = static_cast<int>(s_.start), y1 = static_cast<int>(s_.end);
    Bytes out(static_cast<std::size_t>(w_) * static_cast<std::size_t>(std::max(y1 - y0, 0)) * 4, 0);
    if (w_ <= 0 || y1 <= y0) return out;
    const Sum side = static_cast<Sum>(2 * static_cast<std::int64_t>(r_) + 1);
    rank_ = side * side / 2;
    colFine_.assign(static_cast<std::size_t>(w_) * 1024, 0);
    colCoarse_.assign(static_cast<std::size_t>(w_) * 64, 0);
    const std::int64_t top = std::int64_t(y0) - r_, bottom = std::int64_t(y0) + r_;
    for (int j = clampRow(top); j <= clampRow(bottom); ++j) addRow(j, landings(top, bottom, j, h_));
    for (int y = y0; y < y1; ++y) {
      if (y > y0) {
        const int a = clampRow(std::int64_t(y) - r_ - 1), b = clampRow(std::int64_t(y) + r_);
        if (a != b) {
          addRow(a, -1);
          addRow(b, +1);
        }
      }
      std::fill(std::begin(winCoarse_), std::end(winCoarse_), Sum(0));
      for (int j = clampCol(-std::int64_t(r_)); j <= clampCol(r_); ++j) {
        const Sum times = static_cast<Sum>(landings(-std::int64_t(r_), r_, j, w_));
        const Count* col = &colCoarse_[static_cast<std::size_t>(j) * 64];
        for (int i = 0; i < 64; ++i) winCoarse_[i] += static_cast<Sum>(col[i]) * times;
      }
      std::fill(std::begin(sync_), std::end(sync_), kUnsynced);
      const std::size_t base = static_cast<std::size_t>(s_.rowStart(y));
      std::uint8_t* o = out.data() + static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(w_) * 4;
      for (int x = 0; x < w_; ++x, o += 4) {
        x_ = x;
        if (x > 0) {
          const int a = clampCol(std::int64_t(x) + r_), b = clampCol(std::int64_t(x) - r_ - 1);
          if (a != b) {
            const Count* ca = &colCoarse_[static_cast<std::size_t>(a) * 64];
            const Count* cb = &colCoarse_[static_cast<std::size_t>(b) * 64];
            for (int i = 0; i < 64; ++i) winCoarse_[i] += static_cast<Sum>(ca[i]) - static_cast<Sum>(cb[i]);
          }
        }
        const std::uint8_t* src = &s_.bytes[(base + static_cast<std::size_t>(x)) * 4];
        for (int k = 0; k < 4; ++k) {
          const int m = medianOf(k);
          o[k] = static_cast<std::uint8_t>(threshold_ < 0 || std::abs(m - int(src[k])) > threshold_ ? m : src[k]);
        }
        for (int k = 0; k < 3; ++k) o[k] = std::min(o[k], o[3]);
      }
    }
    return out;
  }

 private:
  int clampRow(std::int64_t y) const { return static_cast<int>(std::clamp<std::int64_t>(y, 0, h_ - 1)); }
  int clampCol(std::int64_t x) const { return static_cast<int>(std::clamp<std::int64_t>(x, 0, w_ - 1)); }

  // Adds image row y to every column's histograms `times` times (negative: removes it).
  // Unsigned counts wrap back into range, since no count ever leaves 0 .. 2r + 1.
  void addRow(int y, std::int64_t times) {
    const Count step = static_cast<Count>(times);
    const std::uint8_t* px = &s_.bytes[static_cast<std::size_t>(s_.rowStart(y)) * 4];
    for (int x = 0; x < w_; ++x, px += 4) {
      Count* fine = &colFine_[static_cast<std::size_t>(x) * 1024];
      Count* coarse = &colCoarse_[static_cast<std::size_t>(x) * 64];
      for (int k = 0; k < 4; ++k) {
        const int v = px[k];
        fine[k * 256 + v] = static_cast<Count>(fine[k * 256 + v] + step);
        coarse[k * 16 + (v >> 4)] = static_cast<Count>(coarse[k * 16 + (v >> 4)] + step);
      }
    }
  }

  // The (rank + 1)-th smallest value of byte k in the window around the current column.
  int medianOf(int k) {
    const Sum* coarse = &winCoarse_[k * 16];
    Sum c = 0;
    int bin = 0;
    while (bin < 15 && c + coarse[bin] <= rank_) c += coarse[bin++];
    syncFine(k * 16 + bin);
    const Sum* fine = &winFine_[k * 256 + bin * 16];
    int v = 0;
    while (v < 15 && c + fine[v] <= rank_) c += fine[v++];
    return bin * 16 + v;
  }

  // Brings the window's 16 fine bins of group e (byte x 16 + coarse bin) to the current column:
  // by sliding from the column they were last synced to, or by summing the window's columns
  // afresh, whichever reads fewer columns (the column histograms do not change within a row).
  void syncFine(int e) {
    const int held = sync_[e];
    if (held == x_) return;
    const std::size_t offset = static_cast<std::size_t>(e >> 4) * 256 + static_cast<std::size_t>(e & 15) * 16;
    Sum* win = &winFine_[offset];
    const std::int64_t lo = std::int64_t(x_) - r_, hi = std::int64_t(x_) + r_;
    const int first = clampCol(lo), last = clampCol(hi);
    const std::int64_t steps = held == kUnsynced ? std::numeric_limits<std::int64_t>::max() / 4 : x_ - held;
    if (steps * 2 > std::int64_t(last - first + 1)) {
      std::fill(win, win + 16, Sum(0));
      for (int j = first; j <= last; ++j) {
        const Sum times = static_cast<Sum>(landings(lo, hi, j, w_));
        const Count* col = &colFine_[static_cast<std::size_t>(j) * 1024 + offset];
        for (int i = 0; i < 16; ++i) win[i] += static_cast<Sum>(col[i]) * times;
      }
    } else {
      for (int p = held + 1; p <= x_; ++p) {
        const int add = clampCol(std::int64_t(p) + r_), sub = clampCol(std::int64_t(p) - r_ - 1);
        if (add == sub) continue;
        const Count* ca = &colFine_[static_cast<std::size_t>(add) * 1024 + offset];
        const Count* cs = &colFine_[static_cast<std::size_t>(sub) * 1024 + offset];
        for (int i = 0; i < 16; ++i) win[i] += static_cast<Sum>(ca[i]) - static_cast<Sum>(cs[i]);
      }
    }
    sync_[e] = x_;
  }

  const BandSlice& s_;
  const int r_, threshold_, w_, h_;
  Sum rank_ = 0;
  std::vector<Count> colFine_;    // column x 1024 + byte x 256 + value
  std::vector<Count> colCoarse_;  // column x 64 + byte x 16 + bin
  Sum winFine_[1024] = {};
  Sum winCoarse_[64] = {};
  int sync_[64] = {};
  int x_ = 0;
};

}  // namespace

Bytes medianRows(const BandSlice& slice, int radius, int threshold) {
  const int r = std::clamp(radius, 0, kMaxRadius);
  const std::int64_t side = 2 * static_cast<std::int64_t>(r) + 1;
  // 16-bit column counts and 32-bit window counts while the window's (2r + 1)^2 values fit
  // them; 32- and 64-bit beyond (a column's count reaches 2r + 1).
  if (side * side <= std::numeric_limits<std::int32_t>::max()) {
    return MedianBand<std::uint16_t, std::int32_t>(slice, r, threshold).run();
  }
  return MedianBand<std::uint32_t, std::int64_t>(slice, r, threshold).run();
}

BandFunction medianWork(int radius, int threshold) {
  return [radius, threshold](const BandSlice& slice) { return medianRows(slice, radius, threshold); };
}

QCoro::Task<toolkit::Image> medianFilter(toolkit::Image image, int radius, FilterRunContext context, int threshold) {
  const std::uint8_t* pixels = image.premultipliedData();
  if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
  const int width = image.width(), height = image.height();
  radius = std::clamp(radius, 0, kMaxRadius);
  // Rows beyond the image repeat its edge rows: no band needs more than the image as its halo.
  QCoro::Task<std::optional<Bytes>> running =
      runInBands(std::span<const std::uint8_t>(pixels, image.byteCount()), width, height, std::min(radius, height),
                 medianWork(radius, threshold), context.isCancelled);
  std::optional<Bytes> result = co_await std::move(running);
  if (!result) throw FilterCancelledSignal::instance();
  co_return toolkit::Image::fromPremultiplied(width, height, std::move(*result));
}

}  // namespace kestrune
