#pragma once
// Shear, Wave and Ripple move whole rows and whole columns: one offset for every row of the
// frame and one for every column, in image pixels. The two lists travel to the distort program
// as a small RGBA8 image, one pixel per offset: all row offsets, then all column offsets, then
// zeros, laid out in rows of at most 8,192 pixels. An offset v is kept as
// q = round(v x 256) + 8388608 clamped to 24 bits, R = q >> 16, G = (q >> 8) & 255, B = q & 255,
// A = 255, so offsets from -32768 to 32767.99609375 pixels survive in steps of 1/256.
#include <QCoroTask>

#include <cstdint>
#include <vector>

#include "app/imaging/filters/filter_values.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// The widest offset-table image; the table is also at most this many rows high, which bounds
// the lists a table can hold (and what the builders allocate).
inline constexpr int kOffsetTableMaxWidth = 8192;
inline constexpr std::int64_t kOffsetTableMaxEntries = std::int64_t{kOffsetTableMaxWidth} * kOffsetTableMaxWidth;

enum class WaveShape { sine, triangle, square };
// "WaveShape." and the value's name.
std::string toString(WaveShape shape);

// Mulberry32 on a 32-bit unsigned state.
struct WavePrng {
  std::uint32_t state = 0;
  // The next real in [0, 1).
  double next();
};

struct OffsetLists {
  std::vector<float> rowOffsets;
  std::vector<float> columnOffsets;
};

// The table's size for n entries: min(n, 8192) wide and ceil(n / width) high; 1 x 1 for none.
struct OffsetTableSize {
  int width = 1;
  int height = 1;
};
OffsetTableSize offsetTableSize(std::int64_t entries);

// The encoded entry of one offset; a non-finite offset is kept as 0.
void encodeOffset(double offset, std::uint8_t* pixel);
// The offset an encoded pixel stands for.
double decodeOffset(const std::uint8_t* pixel);

// The table's RGBA8 bytes (width x height x 4). Lists of more than kOffsetTableMaxEntries
// together are an std::invalid_argument.
Bytes encodeOffsetTable(const std::vector<float>& rowOffsets, const std::vector<float>& columnOffsets);
// The table as an image owned by the caller.
QCoro::Task<toolkit::Image> buildOffsetTable(std::vector<float> rowOffsets, std::vector<float> columnOffsets);

// The Shear curve's offset at position y (0 the frame's top, 1 its bottom): a cubic Hermite
// curve through the points with finite-difference tangents, flat beyond the end points.
double shearOffsetAt(const std::vector<CurvePoint>& points, double y);
// One offset per row: minus the curve's offset at the row's middle times the frame width.
// A row count below 0 or above kOffsetTableMaxEntries is an std::invalid_argument.
std::vector<float> buildShearTable(int frameWidth, const std::vector<CurvePoint>& points, int rowCount);

// Rows then columns from one generator seeded with the seed's low 32 bits: for each of the
// `generators` waves a wavelength, an amplitude and a phase, and every entry the shaped sum of
// the waves at its middle, times the axis' scale over the number of waves. Amplitudes and
// wavelengths in image pixels. Counts below 0 or above kOffsetTableMaxEntries are an
// std::invalid_argument; no generators give offsets of 0.
OffsetLists buildWaveTable(int columnCount, int generators, int rowCount, std::int64_t seed, WaveShape shape,
                           double amplitudeMax, double amplitudeMin, double horizontalScale, double verticalScale,
                           double wavelengthMax, double wavelengthMin);

// sin((i + 0.5) x 2 pi / max(0.001, wavelength)) x amplitude for every row and every column.
OffsetLists buildRippleTable(int columnCount, int rowCount, double amplitude, double wavelength);

}  // namespace kestrune
