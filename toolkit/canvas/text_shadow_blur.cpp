#include "toolkit/canvas/text_shadow_blur.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace toolkit {

namespace {

// The rounded mean (sum + window / 2) / window of a window of byte samples, by a multiply: with
// m = floor(2^32 / window) + 1 the product's high half is the exact quotient while the
// dividend times the window stays below 2^32, which holds for every sum of such a window
// while it is narrower than 4096 samples; wider ones divide.
struct RoundedMean {
  explicit RoundedMean(int window)
      : window(std::uint32_t(window)),
        half(std::uint32_t(window / 2)),
        multiplier(window < 4096 ? std::uint32_t((std::uint64_t(1) << 32) / std::uint32_t(window) + 1) : 0) {}
  bool multiplies() const { return multiplier != 0; }
  std::uint8_t byProduct(int sum) const {
    return std::uint8_t((std::uint64_t(std::uint32_t(sum) + half) * multiplier) >> 32);
  }
  std::uint8_t byDivision(int sum) const { return std::uint8_t((std::uint32_t(sum) + half) / window); }
  std::uint8_t operator()(int sum) const { return multiplies() ? byProduct(sum) : byDivision(sum); }
  std::uint32_t window, half, multiplier;
};

// Each output is the rounded mean of the `2 * radius + 1` samples centred on it; samples
// beyond either end are zero. Both passes work along whole rows of bytes: the horizontal one
// keeps one running sum per channel, the vertical one a running sum per byte of a row, fed
// and drained by whole source rows, so no pass strides down a column pixel by pixel.
void boxBlurRows(std::uint8_t* bits, qsizetype stride, int w, int h, int radius) {
  const RoundedMean mean(2 * radius + 1);
  std::vector<std::uint8_t> src(std::size_t(w) * 4);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = bits + stride * y;
    std::memcpy(src.data(), row, src.size());
    int sum[4] = {0, 0, 0, 0};
    for (int i = 0; i <= radius && i < w; ++i)
      for (int c = 0; c < 4; ++c) sum[c] += src[std::size_t(i) * 4 + c];
    for (int i = 0; i < w; ++i) {
      for (int c = 0; c < 4; ++c) row[std::size_t(i) * 4 + c] = mean(sum[c]);
      if (i - radius >= 0)
        for (int c = 0; c < 4; ++c) sum[c] -= src[std::size_t(i - radius) * 4 + c];
      if (i + radius + 1 < w)
        for (int c = 0; c < 4; ++c) sum[c] += src[std::size_t(i + radius + 1) * 4 + c];
    }
  }
}

void boxBlurColumns(std::uint8_t* bits, qsizetype stride, int w, int h, int radius) {
  const RoundedMean mean(2 * radius + 1);
  const std::size_t rowBytes = std::size_t(w) * 4;
  std::vector<std::uint8_t> src(rowBytes * std::size_t(h));
  for (int y = 0; y < h; ++y) std::memcpy(src.data() + rowBytes * y, bits + stride * y, rowBytes);
  std::vector<int> sum(rowBytes, 0);
  auto addRow = [&](int y, int sign) {
    const std::uint8_t* s = src.data() + rowBytes * std::size_t(y);
    for (std::size_t k = 0; k < rowBytes; ++k) sum[k] += sign * int(s[k]);
  };
  for (int i = 0; i <= radius && i < h; ++i) addRow(i, 1);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = bits + stride * y;
    if (mean.multiplies()) {
      for (std::size_t k = 0; k < rowBytes; ++k) row[k] = mean.byProduct(sum[k]);
    } else {
      for (std::size_t k = 0; k < rowBytes; ++k) row[k] = mean.byDivision(sum[k]);
    }
    if (y - radius >= 0) addRow(y - radius, -1);
    if (y + radius + 1 < h) addRow(y + radius + 1, 1);
  }
}

}  // namespace

void blurTextShadow(QImage& img, double sigma) {
  if (!(sigma > 0) || img.isNull() || img.depth() != 32) return;
  // Box widths for three passes (the usual "Gaussian from boxes" sizing).
  const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
  int wl = static_cast<int>(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  const int wu = wl + 2;
  const double mIdeal = (12.0 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0);
  const int m = static_cast<int>(std::lround(mIdeal));
  const int w = img.width(), h = img.height();
  std::uint8_t* bits = img.bits();
  const qsizetype stride = img.bytesPerLine();
  for (int pass = 0; pass < 3; ++pass) {
    const int radius = ((pass < m ? wl : wu) - 1) / 2;
    if (radius <= 0) continue;
    boxBlurRows(bits, stride, w, h, radius);
    boxBlurColumns(bits, stride, w, h, radius);
  }
}

}  // namespace toolkit
