#include "app/services/image/blur/box_blur.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

namespace {

// How many of the window positions -r .. r land on index j of 0 .. last once clamped.
std::int64_t timesClamped(int j, int last, int r) {
  if (last == 0) return 2 * static_cast<std::int64_t>(r) + 1;
  if (j == 0) return static_cast<std::int64_t>(r) + 1;
  if (j == last) return r >= last ? static_cast<std::int64_t>(r) - last + 1 : 0;
  return j <= r ? 1 : 0;
}

// The box blur in exact integers. Acc holds a window sum (at most 255 x area) and the signed
// change of a row's horizontal sums. Every entry is round(sum / area): the area is odd, so the
// quotient is never a half, and sum x (1 / area) in doubles stays within 1e-13 of it, far
// closer than the 1 / (2 area) to the nearest half, so adding 0.5 and truncating rounds it.
template <typename Acc>
void boxBlurExact(Bytes& image, int width, int height, int r) {
  const std::size_t rowLen = static_cast<std::size_t>(width) * 4;
  const int last = width - 1;
  const std::int64_t area = (2 * static_cast<std::int64_t>(r) + 1) * (2 * static_cast<std::int64_t>(r) + 1);
  const double inv = 1.0 / static_cast<double>(area);
  const bool viaReciprocal = area <= (std::int64_t{1} << 32);
  const std::int64_t half = (area - 1) / 2;
  // Columns where the window reaches neither edge: x - r - 1 >= 0 and x + r <= last.
  const int innerBegin = std::max(r + 1, 1), innerEnd = std::min(width, width - r);
  // acc[k]: the window sum of entry k of the current output row.
  std::vector<Acc> acc(rowLen);
  // Output row y is made in `line` and written over input row y, whose bytes move to the ring
  // first: the leaving row y - r is read r steps later, and the entering rows are all below y.
  // The result reuses the input's memory instead of faulting in a fresh image.
  Bytes line(rowLen);
  const int ringRows = std::min(height, r + 1);
  Bytes ring(static_cast<std::size_t>(ringRows) * rowLen);
  std::uint8_t* src = image.data();
  // Adds n x the horizontal box sums of row `enter`, less those of row `leave` when given.
  // The horizontal sums of a row are rebuilt in the same walk, not stored.
  auto addRowSums = [&](const std::uint8_t* enter, const std::uint8_t* leave, Acc n) {
    Acc s[4] = {0, 0, 0, 0};
    for (int j = 0; j <= std::min(r, last); ++j) {
      const Acc t = static_cast<Acc>(timesClamped(j, last, r));
      for (int ch = 0; ch < 4; ++ch) {
        s[ch] += t * (enter[j * 4 + ch] - (leave ? leave[j * 4 + ch] : 0));
      }
    }
    Acc* a = acc.data();
    for (int ch = 0; ch < 4; ++ch) a[ch] += n * s[ch];
    auto step = [&](int x, int in, int gone) {
      const std::size_t i = static_cast<std::size_t>(in) * 4, g = static_cast<std::size_t>(gone) * 4;
      Acc* t = a + static_cast<std::size_t>(x) * 4;
      for (int ch = 0; ch < 4; ++ch) {
        Acc d = static_cast<Acc>(enter[i + ch]) - enter[g + ch];
        if (leave) d -= static_cast<Acc>(leave[i + ch]) - leave[g + ch];
        s[ch] += d;
        t[ch] += n * s[ch];
      }
    };
    int x = 1;
    for (; x < std::min(innerBegin, width); ++x) step(x, std::min(x + r, last), std::max(x - r - 1, 0));
    for (; x < innerEnd; ++x) step(x, x + r, x - r - 1);
    for (; x < width; ++x) step(x, std::min(x + r, last), std::max(x - r - 1, 0));
  };
  auto row = [&](int y) { return src + static_cast<std::size_t>(y) * rowLen; };
  auto saved = [&](int y) { return ring.data() + static_cast<std::size_t>(y % ringRows) * rowLen; };

  for (int j = 0; j <= std::min(r, height - 1); ++j) {
    const std::int64_t n = timesClamped(j, height - 1, r);
    if (n != 0) addRowSums(row(j), nullptr, static_cast<Acc>(n));
  }
  for (int y = 0; y < height; ++y) {
    std::uint8_t* o = line.data();
    const Acc* a = acc.data();
    if (viaReciprocal) {
      for (std::size_t k = 0; k < rowLen; ++k) o[k] = static_cast<std::uint8_t>(static_cast<int>(a[k] * inv + 0.5));
    } else {
      for (std::size_t k = 0; k < rowLen; ++k) o[k] = static_cast<std::uint8_t>((a[k] + half) / area);
    }
    std::copy(row(y), row(y) + rowLen, saved(y));
    std::copy(line.begin(), line.end(), row(y));
    if (y + 1 < height) {
      const int in = std::clamp(y + r + 1, 0, height - 1), outRow = std::clamp(y - r, 0, height - 1);
      if (in != outRow) addRowSums(row(in), saved(outRow), 1);
    }
  }
}

}  // namespace

Bytes boxBlurRgba(Bytes rgba, int width, int height, int radius) {
  if (radius <= 0 || width <= 0 || height <= 0) return rgba;
  const std::int64_t side = 2 * static_cast<std::int64_t>(radius) + 1;
  // A window sum is at most 255 x area; 32 bits hold it up to a radius of 1448.
  if (255 * side * side <= std::numeric_limits<std::int32_t>::max()) {
    boxBlurExact<std::int32_t>(rgba, width, height, radius);
  } else {
    boxBlurExact<std::int64_t>(rgba, width, height, radius);
  }
  return rgba;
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
      [bytes = std::move(bytes), width, height, radius]() mutable {
        return boxBlurRgba(std::move(bytes), width, height, radius);
      },
      "boxBlur");
  Bytes result = co_await std::move(job);
  co_return toolkit::Image::fromPremultiplied(width, height, std::move(result));
}

std::optional<std::array<int, 3>> weightedMeanColour(const Bytes& rgba, int width, int height, Rect region) {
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
