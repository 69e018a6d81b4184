/*
 * Works out how large an export frame is and when its frames fall, and averages several rendered
 * pixels into one. Both resolvers take the same route: bytes become linear light through
 * srgbToLinearTable, are averaged as doubles, and return through linearIndex and
 * linearToSrgbTable, so they round alike. The tables are built on first call and only read
 * afterwards. The one piece of shared state that changes is an atomic frame limit, which
 * showcaseVideoFrameTimes reads and showcaseFrameTimes ignores.
 */
#include "app/services/showcase/showcase_export_pixels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kestrune {

namespace {

// Nearest integer (halves away from zero) with its lowest bit cleared.
int even(double x) {
  // Clearing the bit lowers an odd result by one, so 1215 becomes 1214.
  const long long rounded = std::llround(x);
  return int(rounded & ~1LL);
}

// Maps a mean in 0..1 to the nearest of the 4096 table entries: 0.5 gives 2047.5, hence entry
// 2048. The clamp keeps a mean that summing has pushed slightly past 1 inside the table.
std::size_t linearIndex(double mean) {
  const long long k = std::llround(mean * 4095.0);
  return std::size_t(std::clamp<long long>(k, 0, 4095));
}

}  // namespace

toolkit::Size showcaseExportSize(ShowcaseAspect aspect, ShowcaseExportResolution resolution) {
  const int shortSide = resolution.shortSide();
  const double ratio = showcaseAspectRatio(aspect);
  // A square takes this branch too. The short side is passed on as it is; only the derived side
  // goes through even().
  if (ratio >= 1) return toolkit::Size(even(ratio * shortSide), shortSide);
  return toolkit::Size(shortSide, even(shortSide / ratio));
}

std::vector<std::int64_t> showcaseFrameTimes(std::int64_t durationMs, int fps) {
  // A negative duration counts as 0, which also keeps the upper bound of the clamp below from
  // falling under its lower bound.
  const std::int64_t duration = std::max<std::int64_t>(0, durationMs);
  // Returns before the division by fps in the loop.
  if (fps <= 0) return {0};
  const std::int64_t n = std::llround(double(duration) * fps / 1000.0);
  std::vector<std::int64_t> times;
  times.reserve(std::size_t(n) + 1);
  for (std::int64_t i = 0; i <= n; ++i) {
    // Computed from i each time, not by adding a rounded step, so rounding errors do not build up.
    // The clamp matters when n was rounded up: 1020 ms at 30 fps gives n = 31, whose time of 1033
    // becomes 1020.
    const std::int64_t t = std::llround(double(i) * 1000.0 / fps);
    times.push_back(std::clamp<std::int64_t>(t, 0, duration));
  }
  return times;
}

namespace {
// 0: no limit.
std::atomic<int> videoFrameLimitForTests{0};
}  // namespace

std::vector<std::int64_t> showcaseVideoFrameTimes(std::int64_t durationMs, int fps) {
  std::vector<std::int64_t> times = showcaseFrameTimes(durationMs, fps);
  const int limit = videoFrameLimitForTests.load();
  // Cuts from the end. The list has at least one time and a limit in force is at least 1, so the
  // result is never empty.
  if (limit > 0 && times.size() > std::size_t(limit)) times.resize(std::size_t(limit));
  return times;
}

void setShowcaseVideoFrameLimitForTests(std::optional<int> frames) {
  // 0 is stored for "no limit", so a requested 0 or negative count has to be raised to 1 or it
  // would lift the limit instead.
  videoFrameLimitForTests.store(frames ? std::max(1, *frames) : 0);
}

const std::array<double, 256>& srgbToLinearTable() {
  // A function-local static is initialised once even when several threads arrive together, and the
  // returned reference stays valid until the program's static objects are destroyed.
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int k = 0; k < 256; ++k) {
      const double c = k / 255.0;
      // The curve is a straight line near black: byte 10 (0.0392) is still on it, byte 11 (0.0431)
      // is on the power part.
      t[std::size_t(k)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return table;
}

const std::array<std::uint8_t, 4096>& linearToSrgbTable() {
  static const std::array<std::uint8_t, 4096> table = [] {
    std::array<std::uint8_t, 4096> t{};
    for (int k = 0; k < 4096; ++k) {
      const double v = k / 4095.0;
      // The inverse curve, straight up to entry 12. There one byte step spans about 1.24 entries,
      // so rounding to an entry moves a dark colour by less than half a byte and it comes back
      // unchanged.
      const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      t[std::size_t(k)] = std::uint8_t(std::clamp<long>(std::lround(s * 255.0), 0, 255));
    }
    return t;
  }();
  return table;
}

// x and y each take the values ±1/16, ±3/16, ±5/16 and ±7/16 once, so no two samples share a
// column or a row, and the offsets sum to zero.
const std::array<std::pair<double, double>, 8> kShowcaseJitter8 = {{{-0.4375, -0.0625},
                                                                     {-0.3125, 0.3125},
                                                                     {-0.1875, -0.3125},
                                                                     {-0.0625, 0.1875},
                                                                     {0.0625, -0.1875},
                                                                     {0.1875, 0.4375},
                                                                     {0.3125, 0.0625},
                                                                     {0.4375, -0.4375}}};
// The same scheme with ±1/8 and ±3/8.
const std::array<std::pair<double, double>, 4> kShowcaseJitter4 = {
    {{-0.375, -0.125}, {0.125, -0.375}, {0.375, 0.125}, {-0.125, 0.375}}};

toolkit::Matrix4 showcaseJitteredProjection(const toolkit::Matrix4& projection, double x, double y, int width,
                                            int height) {
  // Clip space is 2 units wide, so one pixel is 2 / width. Multiplying from the left applies the
  // shift after the projection, scaled by clip w, so it is the same number of pixels at every
  // depth once divided by w.
  const toolkit::Matrix4 shift = toolkit::Matrix4::translationValues(2 * x / width, 2 * y / height, 0);
  return shift * projection;
}

std::vector<std::uint8_t> showcaseDownsample(std::vector<std::uint8_t> rgba, int width, int height, int factor) {
  // Tested first, because the remainders below would divide by a factor of 0.
  if (factor < 1) throw std::invalid_argument("downsample factor " + std::to_string(factor) + " is below 1");
  // Returns ahead of the size checks, and keeps the input's alpha.
  if (factor == 1) return rgba;
  if (width < 0 || height < 0 || width % factor != 0 || height % factor != 0) {
    throw std::invalid_argument(std::to_string(width) + " x " + std::to_string(height) + " is not a multiple of " +
                                std::to_string(factor));
  }
  const std::size_t expected = std::size_t(width) * std::size_t(height) * 4;
  // The loops below index without bounds checks and rely on this exact size.
  if (rgba.size() != expected) {
    throw std::invalid_argument("expected " + std::to_string(expected) + " bytes, got " + std::to_string(rgba.size()));
  }
  const auto& toLinear = srgbToLinearTable();
  const auto& toSrgb = linearToSrgbTable();
  const int ow = width / factor, oh = height / factor;
  const double area = double(factor) * factor;
  std::vector<std::uint8_t> out(std::size_t(ow) * std::size_t(oh) * 4);
  for (int oy = 0; oy < oh; ++oy) {
    for (int ox = 0; ox < ow; ++ox) {
      double sum[3] = {0, 0, 0};
      for (int dy = 0; dy < factor; ++dy) {
        // First pixel of the block's row dy. With width 4 and factor 2, block (1, 0) at dy = 1
        // starts at pixel 1 * 4 + 2 = 6, byte 24.
        const std::uint8_t* row = rgba.data() + (std::size_t(oy * factor + dy) * width + std::size_t(ox * factor)) * 4;
        for (int dx = 0; dx < factor; ++dx) {
          const std::uint8_t* p = row + std::size_t(dx) * 4;
          sum[0] += toLinear[p[0]];
          sum[1] += toLinear[p[1]];
          sum[2] += toLinear[p[2]];
        }
      }
      std::uint8_t* o = out.data() + (std::size_t(oy) * ow + std::size_t(ox)) * 4;
      for (int c = 0; c < 3; ++c) o[c] = toSrgb[linearIndex(sum[c] / area)];
      o[3] = 255;
    }
  }
  return out;
}

std::vector<std::uint8_t> showcaseResolveSamples(const std::vector<std::vector<std::uint8_t>>& samples) {
  if (samples.empty()) throw std::invalid_argument("Expected RGBA samples");
  // The first sample sets the length for all the others; the loops below index every sample by it.
  const std::size_t length = samples.front().size();
  if (length % 4 != 0) throw std::invalid_argument("Expected equally sized RGBA samples");
  for (const auto& s : samples) {
    if (s.size() != length) throw std::invalid_argument("Expected equally sized RGBA samples");
  }
  const auto& toLinear = srgbToLinearTable();
  const auto& toSrgb = linearToSrgbTable();
  const double count = double(samples.size());
  std::vector<std::uint8_t> out(length);
  for (std::size_t i = 0; i < length; i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      double sum = 0;
      for (const auto& s : samples) sum += toLinear[s[i + c]];
      out[i + c] = toSrgb[linearIndex(sum / count)];
    }
    out[i + 3] = 255;
  }
  return out;
}

}  // namespace kestrune
