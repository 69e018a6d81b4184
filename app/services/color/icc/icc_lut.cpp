/*
 * Turns four kinds of ICC lookup-table tag into a list of stages and runs colour values through
 * that list. readIccLut checks the tag's range and picks readMft or readMab by signature; both
 * check the declared sizes against the tag before allocating a colour table, then push the stages
 * in the order in which they are to run. eval carries one small stack array through the stages,
 * and _interp chooses the interpolation from the number of inputs. The cell and stride rules here
 * depend on each other: every axis has at least two grid points, and a cell index stops one short
 * of the last point.
 */
#include "app/services/color/icc/icc_lut.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/services/color/icc/icc_bytes.h"

namespace kestrune {

namespace icc_lut_read {

// A tag inside the profile bytes: [start, start + size).
struct Tag {
  IccBytes& bytes;
  std::span<const std::uint8_t> data;
  std::uint64_t start;
  std::uint64_t size;
};

// 1-byte values divided by 255 or 2-byte values divided by 65535, from `pos` on.
std::vector<double> readValues(IccBytes& bytes, std::uint64_t pos, std::uint64_t count, int width) {
  // Allocates for the whole count at once, so callers bound `count` against the tag's size first.
  std::vector<double> values(count);
  if (width == 1) {
    for (std::uint64_t i = 0; i < count; ++i) values[i] = bytes.u8(pos + i) / 255.0;
  } else {
    for (std::uint64_t i = 0; i < count; ++i) values[i] = bytes.u16(pos + 2 * i) / 65535.0;
  }
  return values;
}

// The running product of the grid sizes may never make more than the table limit with the
// outputs; checked after every factor, so the product stays far from 64 bits.
std::optional<std::uint64_t> clutValueCount(const std::vector<int>& grid, int outputs) {
  // Before each step the product is at most 4194304, so one more factor of up to 255 and 15
  // outputs stays near 1.6e10. With 3 outputs, four axes of 33 give 3557763 values and pass; four
  // axes of 35 give 4501875 and are refused.
  std::uint64_t product = 1;
  for (int g : grid) {
    product *= static_cast<std::uint64_t>(g);
    if (product * static_cast<std::uint64_t>(outputs) > IccLut::kMaxClutValues) return std::nullopt;
  }
  return product * static_cast<std::uint64_t>(outputs);
}

// Both widths share one layout: channel counts and grid size at bytes 8 to 10, nine matrix numbers
// from byte 12, then the input tables, the colour table and the output tables without gaps. One
// grid size serves every axis.
std::optional<IccLut> readMft(Tag tag, bool inputIsXyz, int width) {
  IccBytes& bytes = tag.bytes;
  const std::uint64_t t = tag.start;
  const int inputs = bytes.u8(t + 8);
  const int outputs = bytes.u8(t + 9);
  const int grid = bytes.u8(t + 10);
  if (inputs < 1 || inputs > IccLut::kMaxChannels || outputs < 1 || outputs > IccLut::kMaxChannels || grid < 2)
    return std::nullopt;
  const std::vector<int> gridPoints(static_cast<std::size_t>(inputs), grid);
  const auto n = clutValueCount(gridPoints, outputs);
  if (!n) return std::nullopt;
  std::uint64_t m = 256, p = 256;
  std::uint64_t dataStart = t + 48;
  if (width == 2) {
    // The two table lengths take bytes 48 to 51, so the tag must hold 52 bytes before they are
    // read as part of it.
    if (tag.size < 52) return std::nullopt;
    m = bytes.u16(t + 48);
    p = bytes.u16(t + 50);
    if (m < 2 || m > 4096 || p < 2 || p > 4096) return std::nullopt;
    dataStart = t + 52;
  }
  const std::uint64_t values = *n + static_cast<std::uint64_t>(inputs) * m + static_cast<std::uint64_t>(outputs) * p;
  // One check covers all tables before any of them is allocated. For 3 inputs, 3 outputs, grid 3
  // and 4-entry tables at 2 bytes, it needs 81 + 12 + 12 = 105 values, or 52 + 210 = 262 bytes.
  // Extra bytes at the end of the tag are accepted.
  if (t + tag.size < dataStart + values * static_cast<std::uint64_t>(width)) return std::nullopt;

  IccLut::_Matrix matrix;
  // Only the nine coefficients are in the tag; the three offsets keep their zero initial value.
  for (int k = 0; k < 9; ++k) matrix.values[k] = bytes.s15Fixed16(t + 12 + 4 * static_cast<std::uint64_t>(k));
  std::uint64_t pos = dataStart;
  IccLut::_Curves in, out;
  for (int ch = 0; ch < inputs; ++ch) {
    in.curves.push_back(sampledCurve(readValues(bytes, pos, m, width)));
    pos += m * width;
  }
  std::vector<double> table = readValues(bytes, pos, *n, width);
  pos += *n * width;
  for (int ch = 0; ch < outputs; ++ch) {
    out.curves.push_back(sampledCurve(readValues(bytes, pos, p, width)));
    pos += p * width;
  }
  if (bytes.failed()) return std::nullopt;

  std::vector<IccLut::_Stage> stages;
  // eval's matrix step works on exactly three values, hence the channel test beside the XYZ one.
  if (inputIsXyz && inputs == 3) stages.emplace_back(matrix);
  stages.emplace_back(std::move(in));
  stages.emplace_back(IccLut::_Clut(inputs, outputs, gridPoints, std::move(table)));
  stages.emplace_back(std::move(out));
  return IccLut(inputs, outputs, width == 2 ? LutEncoding::legacy16 : LutEncoding::v4, std::move(stages));
}

// `count` curves from tag offset `r` on, each starting on a 4-byte boundary after the last,
// each ending inside the tag.
std::optional<IccLut::_Curves> readCurveRun(const Tag& tag, std::uint64_t r, int count) {
  // Offset 0 marks an absent section. This is also what refuses a colour table that comes without
  // A curves.
  if (r == 0) return std::nullopt;
  const std::uint64_t end = tag.start + tag.size;
  std::uint64_t pos = tag.start + r;
  IccLut::_Curves run;
  for (int k = 0; k < count; ++k) {
    // Rounding up may have moved `pos` past the end. Testing this first keeps the unsigned `end -
    // pos` below from wrapping to a huge number.
    if (pos >= end) return std::nullopt;
    auto read = readIccCurve(tag.data, static_cast<std::int64_t>(pos));
    if (!read || read->byteLength > end - pos) return std::nullopt;
    run.curves.push_back(std::move(read->curve));
    // An 18-byte curve advances by (18 + 3) / 4 * 4 = 20. The padding itself need not lie inside
    // the tag when the last curve ends there.
    pos += (read->byteLength + 3) / 4 * 4;
  }
  return run;
}

// The five section offsets count from the tag's start. B curves sit on the PCS side and A curves
// on the other, so `aToB` decides both which channel count each run has and the order of the
// stages.
std::optional<IccLut> readMab(Tag tag, bool aToB) {
  IccBytes& bytes = tag.bytes;
  const std::uint64_t t = tag.start;
  const int inputs = bytes.u8(t + 8);
  const int outputs = bytes.u8(t + 9);
  if (inputs < 1 || inputs > IccLut::kMaxChannels || outputs < 1 || outputs > IccLut::kMaxChannels)
    return std::nullopt;
  const std::uint64_t offB = bytes.u32(t + 12), offMatrix = bytes.u32(t + 16), offM = bytes.u32(t + 20),
                      offClut = bytes.u32(t + 24), offA = bytes.u32(t + 28);
  if (bytes.failed()) return std::nullopt;
  for (std::uint64_t off : {offB, offMatrix, offM, offClut, offA}) {
    // The header fills the first 32 bytes, so a section that is present cannot start before that,
    // nor at or past the tag's end.
    if (off != 0 && (off < 32 || off >= tag.size)) return std::nullopt;
  }
  // B curves are mandatory, matrix and M curves come as a pair, and A curves need a colour table
  // to go with.
  if (offB == 0 || (offMatrix == 0) != (offM == 0) || (offA != 0 && offClut == 0)) return std::nullopt;
  const int bChannels = aToB ? outputs : inputs;
  const int aChannels = aToB ? inputs : outputs;

  auto bCurves = readCurveRun(tag, offB, bChannels);
  if (!bCurves) return std::nullopt;
  std::optional<IccLut::_Matrix> matrix;
  if (offMatrix != 0) {
    if (bChannels != 3 || tag.size < offMatrix + 48) return std::nullopt;
    matrix.emplace();
    for (int k = 0; k < 12; ++k) matrix->values[k] = bytes.s15Fixed16(t + offMatrix + 4 * static_cast<std::uint64_t>(k));
  }
  std::optional<IccLut::_Curves> mCurves;
  if (offM != 0) {
    // Three curves suffice: M curves exist only with a matrix, and the matrix was accepted only
    // for three B channels.
    mCurves = readCurveRun(tag, offM, 3);
    if (!mCurves) return std::nullopt;
  }
  std::optional<IccLut::_Clut> clut;
  std::optional<IccLut::_Curves> aCurves;
  if (offClut != 0) {
    // The table's own header is 20 bytes: 16 grid-size slots, of which the first `inputs` are
    // read, the precision at byte 16, and three bytes that are skipped.
    if (offClut + 20 > tag.size) return std::nullopt;
    const std::uint64_t c = t + offClut;
    std::vector<int> grid(static_cast<std::size_t>(inputs));
    for (int k = 0; k < inputs; ++k) {
      grid[k] = bytes.u8(c + k);
      if (grid[k] < 2) return std::nullopt;
    }
    const int precision = bytes.u8(c + 16);
    if (precision != 1 && precision != 2) return std::nullopt;
    const auto n = clutValueCount(grid, outputs);
    // The count is already capped, so this sum cannot overflow, and it has to pass before
    // readValues allocates.
    if (!n || offClut + 20 + *n * static_cast<std::uint64_t>(precision) > tag.size) return std::nullopt;
    clut.emplace(inputs, outputs, std::move(grid), readValues(bytes, c + 20, *n, precision));
    aCurves = readCurveRun(tag, offA, aChannels);
    if (!aCurves) return std::nullopt;
  } else if (aChannels != bChannels) {
    // Only the colour table can change the number of channels, so without one both sides must
    // agree.
    return std::nullopt;
  }
  if (bytes.failed()) return std::nullopt;

  std::vector<IccLut::_Stage> stages;
  if (aToB) {
    // `aCurves` holds a value whenever `clut` does, because a failed run has already returned.
    if (clut) {
      stages.emplace_back(std::move(*aCurves));
      stages.emplace_back(std::move(*clut));
    }
    if (mCurves) stages.emplace_back(std::move(*mCurves));
    if (matrix) stages.emplace_back(*matrix);
    stages.emplace_back(std::move(*bCurves));
  } else {
    stages.emplace_back(std::move(*bCurves));
    if (matrix) stages.emplace_back(*matrix);
    if (mCurves) stages.emplace_back(std::move(*mCurves));
    if (clut) {
      stages.emplace_back(std::move(*clut));
      stages.emplace_back(std::move(*aCurves));
    }
  }
  return IccLut(inputs, outputs, LutEncoding::v4, std::move(stages));
}

// Cell of a scaled coordinate: its floor, clamped to 0..g - 2 (NaN counts as 0).
inline std::size_t cellOf(double scaled, int g) {
  // The negated comparison also catches NaN, which would be undefined to cast to an integer. At
  // the top, a 5-point axis with scaled value 4 gets cell 3, leaving a fraction of 1, so the upper
  // neighbour 4 is still inside the table.
  if (!(scaled > 0.0)) return 0;
  const double last = static_cast<double>(g - 2);
  return scaled >= last ? static_cast<std::size_t>(g - 2) : static_cast<std::size_t>(scaled);
}

}  // namespace icc_lut_read

const char* lutEncodingName(LutEncoding encoding) { return encoding == LutEncoding::legacy16 ? "legacy16" : "v4"; }

std::string toString(LutEncoding encoding) { return std::string("LutEncoding.") + lutEncodingName(encoding); }

// `grid` has been moved from by the time the strides are built, so they use the member instead.
// This relies on `gridPoints` being declared before `strides`.
IccLut::_Clut::_Clut(int inputs, int outputs, std::vector<int> grid, std::vector<double> values)
    : inputChannels(inputs),
      outputChannels(outputs),
      gridPoints(std::move(grid)),
      table(std::move(values)),
      strides(_strides(outputs, gridPoints)) {}

// Works from the last axis back. Grid {2, 3, 4} with 3 outputs gives strides {36, 12, 3}.
std::vector<std::size_t> IccLut::_Clut::_strides(int outputs, const std::vector<int>& grid) {
  std::vector<std::size_t> s(grid.size());
  if (grid.empty()) return s;
  s.back() = static_cast<std::size_t>(outputs);
  for (std::size_t j = grid.size() - 1; j-- > 0;) s[j] = s[j + 1] * static_cast<std::size_t>(grid[j + 1]);
  return s;
}

std::optional<IccLut> readIccLut(std::span<const std::uint8_t> data, std::int64_t offset, std::int64_t size,
                                 bool inputIsXyz) {
  IccBytes bytes(data);
  // Negative values must go before the casts to unsigned, which would turn them into huge
  // positions.
  if (offset < 0 || size < 12) return std::nullopt;
  const std::uint64_t start = static_cast<std::uint64_t>(offset);
  if (!bytes.has(start, static_cast<std::uint64_t>(size))) return std::nullopt;
  const icc_lut_read::Tag tag{bytes, data, start, static_cast<std::uint64_t>(size)};
  if (bytes.signatureIs(start, "mft1")) return icc_lut_read::readMft(tag, inputIsXyz, 1);
  if (bytes.signatureIs(start, "mft2")) return icc_lut_read::readMft(tag, inputIsXyz, 2);
  if (bytes.signatureIs(start, "mAB ")) return icc_lut_read::readMab(tag, true);
  if (bytes.signatureIs(start, "mBA ")) return icc_lut_read::readMab(tag, false);
  return std::nullopt;
}

// The input is copied first and the output written last, so both may be the same array if it is
// large enough. `c` follows the current channel count, which only a colour table changes.
void IccLut::eval(const double* input, double* output) const {
  double v[kMaxChannels];
  for (int j = 0; j < inputChannels_; ++j) v[j] = iccClampUnit(input[j]);
  std::size_t c = static_cast<std::size_t>(inputChannels_);
  for (const _Stage& stage : stages_) {
    if (const auto* curves = std::get_if<_Curves>(&stage)) {
      const std::size_t n = std::min(c, curves->curves.size());
      for (std::size_t j = 0; j < n; ++j) v[j] = iccClampUnit(curves->curves[j](v[j]));
    } else if (const auto* matrix = std::get_if<_Matrix>(&stage)) {
      const auto& e = matrix->values;
      // The rows are written back into `v`, so the three old values are kept aside for the later
      // rows.
      const double x = v[0], y = v[1], z = v[2];
      for (int r = 0; r < 3; ++r) v[r] = iccClampUnit(e[3 * r] * x + e[3 * r + 1] * y + e[3 * r + 2] * z + e[9 + r]);
    } else {
      const auto& clut = std::get<_Clut>(stage);
      // _multilinear zeroes its output before adding to it and all outputs depend on all inputs,
      // so the result goes to a second array.
      double w[kMaxChannels];
      _interp(clut, v, w);
      c = static_cast<std::size_t>(clut.outputChannels);
      for (std::size_t j = 0; j < c; ++j) v[j] = w[j];
    }
  }
  for (int j = 0; j < outputChannels_; ++j) output[j] = v[j];
}

// Three inputs use one tetrahedral lookup. Four blend two of them, taken on the neighbouring
// planes of the first axis. Other counts go through every corner of the cell.
void IccLut::_interp(const _Clut& clut, const double* input, double* output) {
  if (clut.inputChannels == 3) {
    _tetra(clut, 0, 0, output, input[0], input[1], input[2]);
  } else if (clut.inputChannels == 4) {
    const int g0 = clut.gridPoints[0];
    const double u = input[0] * (g0 - 1);
    const std::size_t k = icc_lut_read::cellOf(u, g0);
    double r0[kMaxChannels], r1[kMaxChannels];
    _tetra(clut, 1, k * clut.strides[0], r0, input[1], input[2], input[3]);
    _tetra(clut, 1, (k + 1) * clut.strides[0], r1, input[1], input[2], input[3]);
    // At input 1 with 3 grid points, u is 2 and k is 1, so t is 1 and the result is the upper
    // plane.
    const double t = u - static_cast<double>(k);
    for (int o = 0; o < clut.outputChannels; ++o) output[o] = r0[o] + (r1[o] - r0[o]) * t;
  } else {
    _multilinear(clut, input, output);
  }
}

void IccLut::_tetra(const _Clut& clut, int d, std::size_t base, double* output, double x, double y, double z) {
  const int gx = clut.gridPoints[d], gy = clut.gridPoints[d + 1], gz = clut.gridPoints[d + 2];
  const double sx = x * (gx - 1), sy = y * (gy - 1), sz = z * (gz - 1);
  const std::size_t cx = icc_lut_read::cellOf(sx, gx), cy = icc_lut_read::cellOf(sy, gy),
                    cz = icc_lut_read::cellOf(sz, gz);
  const double fx = sx - static_cast<double>(cx), fy = sy - static_cast<double>(cy),
               fz = sz - static_cast<double>(cz);
  const std::size_t X = clut.strides[d], Y = clut.strides[d + 1], Z = clut.strides[d + 2];
  const double* c000 = clut.table.data() + base + cx * X + cy * Y + cz * Z;
  const int outputs = clut.outputChannels;
  // The tetrahedron of the cube that holds the point, by the order of its fractions.
  std::size_t p1, p2;  // the corners after c000 and before c111
  double w1, w2, w3;   // the fractions along c000 -> p1, p1 -> p2, p2 -> c111
  // Sorting the fractions gives a path from the low to the high corner that steps along the
  // largest first. Fractions 0.6, 0.3, 0.1 weight the four corners 0.4, 0.3, 0.2 and 0.1. On a tie
  // the candidate tetrahedra share the face holding the point, so either branch gives the same
  // value up to rounding.
  if (fx >= fy && fy >= fz) {
    p1 = X, p2 = X + Y, w1 = fx, w2 = fy, w3 = fz;
  } else if (fx >= fz && fz >= fy) {
    p1 = X, p2 = X + Z, w1 = fx, w2 = fz, w3 = fy;
  } else if (fz >= fx && fx >= fy) {
    p1 = Z, p2 = X + Z, w1 = fz, w2 = fx, w3 = fy;
  } else if (fy >= fx && fx >= fz) {
    p1 = Y, p2 = X + Y, w1 = fy, w2 = fx, w3 = fz;
  } else if (fy >= fz && fz >= fx) {
    p1 = Y, p2 = Y + Z, w1 = fy, w2 = fz, w3 = fx;
  } else {
    p1 = Z, p2 = Y + Z, w1 = fz, w2 = fy, w3 = fx;
  }
  const std::size_t p3 = X + Y + Z;
  for (int o = 0; o < outputs; ++o) {
    const double a = c000[o], b = c000[p1 + o], c = c000[p2 + o], e = c000[p3 + o];
    output[o] = a + (b - a) * w1 + (c - b) * w2 + (e - c) * w3;
  }
}

void IccLut::_multilinear(const _Clut& clut, const double* input, double* output) {
  const int n = clut.inputChannels;
  std::size_t cell[kMaxChannels];
  double frac[kMaxChannels];
  for (int j = 0; j < n; ++j) {
    const int g = clut.gridPoints[j];
    const double scaled = input[j] * (g - 1);
    cell[j] = icc_lut_read::cellOf(scaled, g);
    frac[j] = scaled - static_cast<double>(cell[j]);
  }
  for (int o = 0; o < clut.outputChannels; ++o) output[o] = 0.0;
  // Each extra input doubles the work; at 15 inputs this is 32768 corners.
  const std::uint32_t corners = 1u << n;
  for (std::uint32_t m = 0; m < corners; ++m) {
    double weight = 1.0;
    std::size_t pos = 0;
    for (int j = 0; j < n; ++j) {
      // The highest of the n bits belongs to the first input. With two inputs, m = 2 takes the
      // upper neighbour on the first axis and the lower one on the second.
      const std::uint32_t bit = (m >> (n - 1 - j)) & 1u;
      weight *= bit ? frac[j] : 1.0 - frac[j];
      pos += (cell[j] + bit) * clut.strides[j];
    }
    // Points on a grid plane give zero weight to half the corners or more, whose table reads are
    // skipped.
    if (weight == 0.0) continue;
    for (int o = 0; o < clut.outputChannels; ++o) output[o] += weight * clut.table[pos + o];
  }
}

}  // namespace kestrune
