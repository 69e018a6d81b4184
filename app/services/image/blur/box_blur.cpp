#include "app/services/image/blur/box_blur.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/core/isolate.h"
#include "app/services/filters/filter_engine_support.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

// Half away from zero.
long roundHalfAway(double v) { return std::lround(v); }

}  // namespace

Bytes boxBlurRgba(const Bytes& rgba, int width, int height, int radius) {
  if (radius <= 0 || width <= 0 || height <= 0) return rgba;
  const int r = radius;
  const std::size_t rowLen = static_cast<std::size_t>(width) * 4;
  Bytes out(rowLen * static_cast<std::size_t>(height));
  const double area = static_cast<double>(2 * static_cast<std::int64_t>(r) + 1) * (2 * static_cast<double>(r) + 1);
  const double inv = 1.0 / area;
  // How many of the window positions -r .. r land on index j of 0 .. last once clamped.
  auto times = [r](int j, int last) -> double {
    if (last == 0) return 2.0 * r + 1;
    if (j == 0) return r + 1.0;
    if (j == last) return r >= last ? static_cast<double>(r - last + 1) : 0.0;
    return j <= r ? 1.0 : 0.0;
  };
  // Horizontal box sums of row y, edge columns repeated.
  auto rowSums = [&](int y, double* target) {
    const std::uint8_t* row = rgba.data() + static_cast<std::size_t>(y) * rowLen;
    const int last = width - 1;
    for (int ch = 0; ch < 4; ++ch) target[ch] = 0;
    for (int j = 0; j <= std::min(r, last); ++j) {
      const double n = times(j, last);
      for (int ch = 0; ch < 4; ++ch) target[ch] += row[static_cast<std::size_t>(j) * 4 + ch] * n;
    }
    for (int x = 1; x < width; ++x) {
      const std::size_t in = static_cast<std::size_t>(std::min(x + r, last)) * 4;
      const std::size_t gone = static_cast<std::size_t>(std::max(x - r - 1, 0)) * 4;
      double* t = target + static_cast<std::size_t>(x) * 4;
      const double* p = t - 4;
      for (int ch = 0; ch < 4; ++ch) t[ch] = p[ch] + row[in + ch] - row[gone + ch];
    }
  };

  std::vector<double> acc(rowLen, 0.0), enter(rowLen), leave(rowLen);
  for (int j = 0; j <= std::min(r, height - 1); ++j) {
    const double n = times(j, height - 1);
    if (n == 0) continue;
    rowSums(j, enter.data());
    for (std::size_t k = 0; k < rowLen; ++k) acc[k] += enter[k] * n;
  }
  for (int y = 0; y < height; ++y) {
    std::uint8_t* o = out.data() + static_cast<std::size_t>(y) * rowLen;
    for (std::size_t k = 0; k < rowLen; ++k) o[k] = static_cast<std::uint8_t>(roundHalfAway(acc[k] * inv));
    if (y + 1 < height) {
      const int in = std::clamp(y + r + 1, 0, height - 1), outRow = std::clamp(y - r, 0, height - 1);
      if (in != outRow) {
        rowSums(in, enter.data());
        rowSums(outRow, leave.data());
        for (std::size_t k = 0; k < rowLen; ++k) acc[k] += enter[k] - leave[k];
      }
    }
  }
  return out;
}

QCoro::Task<toolkit::Image> boxBlur(toolkit::Image image, int radius) {
  if (radius < 1) {
    toolkit::Image copy = co_await copyImage(image);
    co_return copy;
  }
  const std::uint8_t* pixels = image.premultipliedData();
  if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
  const int width = image.width(), height = image.height();
  Bytes bytes(pixels, pixels + image.byteCount());
  QCoro::Task<Bytes> job = runIsolated(
      [bytes = std::move(bytes), width, height, radius]() { return boxBlurRgba(bytes, width, height, radius); },
      "boxBlur");
  Bytes result = co_await std::move(job);
  co_return toolkit::Image::fromPremultiplied(width, height, std::move(result));
}

std::optional<std::array<int, 3>> weightedMeanColour(const Bytes& rgba, int width, int height, Rect region) {
  const double top = std::max<double>(roundHalfAway(region.top), 0);
  const double bottom = std::min<double>(roundHalfAway(region.bottom), height);
  const double left = std::max<double>(roundHalfAway(region.left), 0);
  const double right = std::min<double>(roundHalfAway(region.right), width);
  double sum[4] = {0, 0, 0, 0};
  for (int y = static_cast<int>(top); y < static_cast<int>(bottom); ++y) {
    const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(left)) * 4;
    for (int x = static_cast<int>(left); x < static_cast<int>(right); ++x, p += 4) {
      for (int ch = 0; ch < 4; ++ch) sum[ch] += static_cast<double>(p[ch]) * 255;
    }
  }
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
  const std::uint8_t* pixels = image.premultipliedData();
  if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
  const int width = image.width(), height = image.height();
  const Rect region = input.imageFrame();
  Bytes bytes(pixels, pixels + image.byteCount());
  QCoro::Task<std::optional<std::array<int, 3>>> job = runIsolated(
      [bytes = std::move(bytes), width, height, region]() { return weightedMeanColour(bytes, width, height, region); },
      "averageBlur");
  const std::optional<std::array<int, 3>> colour = co_await std::move(job);
  if (!colour) throw FilterRefusal(kNothingToAverage);
  toolkit::Picture picture;
  {
    toolkit::PictureRecorder recorder;
    toolkit::Canvas canvas(recorder);
    canvas.drawImage(image, {0, 0}, toolkit::Paint());
    toolkit::Paint fill(toolkit::Color(0xFF000000u | (static_cast<std::uint32_t>((*colour)[0]) << 16) |
                                       (static_cast<std::uint32_t>((*colour)[1]) << 8) |
                                       static_cast<std::uint32_t>((*colour)[2])));
    fill.blendMode = toolkit::BlendMode::srcIn;
    canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, width, height), fill);
    picture = recorder.endRecording();
  }
  QCoro::Task<toolkit::Image> drawing = picture.toImage(width, height);
  toolkit::Image out = co_await std::move(drawing);
  co_return out;
}

}  // namespace kestrune
