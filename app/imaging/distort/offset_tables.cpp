/*
 * Builds the per-row and per-column offsets of the shear, wave and ripple distortions and packs
 * them into RGBA8 pixels. The table builders check their counts, then sample a curve or sines at
 * the middle of each entry. The resulting lists go to encodeOffsetTable, which writes them one
 * after the other through encodeOffset, and buildOffsetTable wraps those bytes in an image. The
 * only running state is the WavePrng that buildWaveTable passes to both axes, so the rows have to
 * be computed before the columns.
 */
#include "app/imaging/distort/offset_tables.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

namespace kestrune {

namespace {

constexpr std::int64_t kOffsetBias = 8388608;  // 2^23: the encoding's zero
// The largest value three bytes can hold, 2^24 - 1.
constexpr std::int64_t kOffsetMost = 16777215;

// Counts come from document values: refused before anything is allocated for them.
void checkCount(std::int64_t count, const char* what) {
  if (count < 0 || count > kOffsetTableMaxEntries) {
    throw std::invalid_argument(std::string("offset table ") + what + " count " + std::to_string(count) +
                                " is outside 0 .. " + std::to_string(kOffsetTableMaxEntries));
  }
}

// Turns a sine value into the chosen wave form with the same period and zero crossings. For the
// triangle, asin gives straight ramps between -pi/2 and pi/2 and the factor brings them back to -1
// .. 1, so u = 0.5 becomes about 0.333.
double shaped(double u, WaveShape shape) {
  switch (shape) {
    case WaveShape::sine: return u;
    case WaveShape::triangle: return std::asin(std::clamp(u, -1.0, 1.0)) * 0.6366197723675814;
    case WaveShape::square: return u > 0 ? 1.0 : (u < 0 ? -1.0 : 0.0);
  }
  // Reached only by a value that is none of the enumerators, which then acts as sine.
  return u;
}

// One axis of a wave table: the generators' draws in order, then every entry's sum.
std::vector<float> waveAxis(WavePrng& prng, int generators, int count, double scale, WaveShape shape,
                            double amplitudeMax, double amplitudeMin, double wavelengthMax, double wavelengthMin) {
  std::vector<double> sums(static_cast<std::size_t>(count), 0.0);
  for (int j = 0; j < generators; ++j) {
    // The three draws keep this order: swapping them would change the table a seed gives. The
    // floor of 0.001 keeps the division by the wavelength below away from zero.
    const double wavelength = std::max(0.001, prng.next() * (wavelengthMax - wavelengthMin) + wavelengthMin);
    const double amplitude = prng.next() * (amplitudeMax - amplitudeMin) + amplitudeMin;
    const double phase = prng.next() * 2 * std::numbers::pi;
    for (int i = 0; i < count; ++i) {
      const double u = std::sin((i + 0.5) * 2 * std::numbers::pi / wavelength + phase);
      sums[i] += amplitude * shaped(u, shape);
    }
  }
  std::vector<float> out(static_cast<std::size_t>(count), 0.0f);
  // Leaves before the division by the number of generators, which may be 0 here.
  if (generators <= 0) return out;
  // Dividing by the number of waves makes the sum a mean, so adding waves does not make the
  // offsets grow.
  const double k = scale / generators;
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(k * sums[i]);
  return out;
}

// The caller must already have raised the wavelength above 0, since it divides here.
std::vector<float> rippleAxis(int count, double amplitude, double wavelength) {
  std::vector<float> out(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    out[i] = static_cast<float>(std::sin((i + 0.5) * 2 * std::numbers::pi / wavelength) * amplitude);
  }
  return out;
}

}  // namespace

std::string toString(WaveShape shape) {
  switch (shape) {
    case WaveShape::sine: return "WaveShape.sine";
    case WaveShape::triangle: return "WaveShape.triangle";
    case WaveShape::square: return "WaveShape.square";
  }
  return "WaveShape.sine";
}

// Relies on unsigned arithmetic wrapping at 2^32. Only the fixed step changes the state; the
// mixing works on a copy, so the n-th draw depends on nothing but the seed and n.
double WavePrng::next() {
  state += 0x6D2B79F5u;
  std::uint32_t t = state;
  t = (t ^ (t >> 15)) * (t | 1u);
  t ^= t + (t ^ (t >> 7)) * (t | 61u);
  return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
}

OffsetTableSize offsetTableSize(std::int64_t entries) {
  if (entries <= 0) return {1, 1};
  const std::int64_t width = std::min<std::int64_t>(entries, kOffsetTableMaxWidth);
  // Adding width - 1 rounds the division up: 11000 entries give (11000 + 8191) / 8192 = 2 rows.
  return {static_cast<int>(width), static_cast<int>((entries + width - 1) / width)};
}

// Writes four bytes at pixel. An offset of 1.5 is 384 steps, q = 8388992, stored as 128, 1, 128,
// 255.
void encodeOffset(double offset, std::uint8_t* pixel) {
  std::int64_t q = kOffsetBias;
  if (std::isfinite(offset)) {
    // Clamped before the integer conversion, which then cannot overflow; round halves away
    // from zero.
    const double scaled = std::clamp(offset * 256.0, -double(kOffsetBias) - 1, double(kOffsetBias) + 1);
    // The first clamp leaves one step beyond each end, which this one removes: 40000 gives 8388609
    // + 8388608 = 16777217, kept as 16777215.
    q = std::clamp<std::int64_t>(std::llround(scaled) + kOffsetBias, 0, kOffsetMost);
  }
  pixel[0] = static_cast<std::uint8_t>(q >> 16);
  pixel[1] = static_cast<std::uint8_t>((q >> 8) & 255);
  pixel[2] = static_cast<std::uint8_t>(q & 255);
  pixel[3] = 255;
}

double decodeOffset(const std::uint8_t* pixel) {
  return static_cast<double>(65536 * std::int64_t(pixel[0]) + 256 * pixel[1] + pixel[2] - kOffsetBias) / 256.0;
}

Bytes encodeOffsetTable(const std::vector<float>& rowOffsets, const std::vector<float>& columnOffsets) {
  const std::int64_t n = static_cast<std::int64_t>(rowOffsets.size()) + static_cast<std::int64_t>(columnOffsets.size());
  // The limit holds for both lists together, so two lists that each passed checkCount can still be
  // refused here.
  if (n > kOffsetTableMaxEntries) {
    throw std::invalid_argument("offset table of " + std::to_string(rowOffsets.size()) + " rows and " +
                                std::to_string(columnOffsets.size()) + " columns is larger than " +
                                std::to_string(kOffsetTableMaxWidth) + " x " + std::to_string(kOffsetTableMaxWidth));
  }
  const OffsetTableSize size = offsetTableSize(n);
  const std::size_t pixels = static_cast<std::size_t>(size.width) * size.height;
  Bytes bytes(pixels * 4);
  std::size_t k = 0;
  for (float v : rowOffsets) encodeOffset(v, &bytes[4 * k++]);
  for (float v : columnOffsets) encodeOffset(v, &bytes[4 * k++]);
  // The rest of the last row gets the encoded zero, not zero bytes, which would decode to -32768.
  // Empty lists also end up here, with one such pixel.
  for (; k < pixels; ++k) encodeOffset(0, &bytes[4 * k]);
  return bytes;
}

QCoro::Task<toolkit::Image> buildOffsetTable(std::vector<float> rowOffsets, std::vector<float> columnOffsets) {
  const std::int64_t n = static_cast<std::int64_t>(rowOffsets.size()) + static_cast<std::int64_t>(columnOffsets.size());
  Bytes bytes = encodeOffsetTable(rowOffsets, columnOffsets);
  const OffsetTableSize size = offsetTableSize(n);
  // Every pixel is opaque, so its bytes are the same premultiplied or not.
  co_return toolkit::Image::fromPremultiplied(size.width, size.height, std::move(bytes));
}

// Expects the points in ascending y: the end tests look at the first and last point, and the scan
// stops at the first segment that reaches x.
double shearOffsetAt(const std::vector<CurvePoint>& points, double x) {
  const int n = static_cast<int>(points.size());
  if (n == 0) return 0;
  if (n == 1) return points[0].offset;
  if (x <= points[0].y) return points[0].offset;
  if (x >= points[n - 1].y) return points[n - 1].offset;
  int i = 0;
  while (i < n - 2 && x > points[i + 1].y) ++i;
  const double h = points[i + 1].y - points[i].y;
  // Points sharing one y would otherwise divide by zero below.
  if (!(h > 0)) return points[i].offset;
  const double t = (x - points[i].y) / h;
  // The slope between the two neighbours of point k; at either end the point stands in for its
  // missing neighbour, which makes the slope one-sided.
  auto tangent = [&](int k) {
    const int lo = std::max(k - 1, 0), hi = std::min(k + 1, n - 1);
    const double dy = points[hi].y - points[lo].y;
    return dy > 0 ? (points[hi].offset - points[lo].offset) / dy : 0.0;
  };
  const double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * points[i].offset + (t3 - 2 * t2 + t) * h * tangent(i) +
         (-2 * t3 + 3 * t2) * points[i + 1].offset + (t3 - t2) * h * tangent(i + 1);
}

std::vector<float> buildShearTable(int frameWidth, const std::vector<CurvePoint>& points, int rowCount) {
  checkCount(rowCount, "row");
  std::vector<float> rows(static_cast<std::size_t>(rowCount));
  for (int i = 0; i < rowCount; ++i) {
    rows[i] = static_cast<float>(-shearOffsetAt(points, (i + 0.5) / rowCount) * frameWidth);
  }
  return rows;
}

OffsetLists buildWaveTable(int columnCount, int generators, int rowCount, std::int64_t seed, WaveShape shape,
                           double amplitudeMax, double amplitudeMin, double horizontalScale, double verticalScale,
                           double wavelengthMax, double wavelengthMin) {
  checkCount(rowCount, "row");
  checkCount(columnCount, "column");
  // Going through unsigned makes a negative seed well defined: -1 becomes 0xFFFFFFFF.
  WavePrng prng{static_cast<std::uint32_t>(static_cast<std::uint64_t>(seed) & 0xFFFFFFFFu)};
  OffsetLists lists;
  // The row axis takes three draws per generator whatever rowCount is, so the column waves of a
  // seed do not depend on the number of rows.
  lists.rowOffsets = waveAxis(prng, generators, rowCount, horizontalScale, shape, amplitudeMax, amplitudeMin,
                              wavelengthMax, wavelengthMin);
  lists.columnOffsets = waveAxis(prng, generators, columnCount, verticalScale, shape, amplitudeMax, amplitudeMin,
                                 wavelengthMax, wavelengthMin);
  return lists;
}

OffsetLists buildRippleTable(int columnCount, int rowCount, double amplitude, double wavelength) {
  checkCount(rowCount, "row");
  checkCount(columnCount, "column");
  // std::max returns its first argument when the comparison is false, so 0.001 has to stand first.
  const double w = std::max(0.001, wavelength);  // not-a-number too
  return {rippleAxis(rowCount, amplitude, w), rippleAxis(columnCount, amplitude, w)};
}

}  // namespace kestrune
