/*
 * Checks the reading and evaluation of ICC lookup-table tags from three sides. Small specs are
 * serialised into tag bytes and the evaluated result is compared with a slow reference that works
 * straight from the raw table numbers. Damaged tags, mostly one change away from a tag that reads
 * correctly, must be refused. Profiles generated with lcms2 are evaluated by both libraries on the
 * same random colours. The random generators have fixed seeds, so adding or reordering draws
 * changes the data of everything drawn later in that test.
 */
#include "app/services/color/icc/icc_lut.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/services/color/icc/icc_profile.h"
#include "app/services/color/icc/icc_tetra_walk_test.h"
#include "app/services/color/icc/icc_test_profiles_test.h"

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::curvTag;
using testing::IccWriter;

// ---- hand-built LUT tags ----

struct MftSpec {
  // The defaults describe an identity matrix and the smallest legal grid and tables, so a test
  // sets only what it is about.
  int width = 2;  // 1: "mft1", 2: "mft2"
  int inputs = 3, outputs = 3, grid = 2;
  int m = 2, p = 2;  // table lengths ("mft1": always 256)
  std::array<double, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<std::uint32_t> inTables, clut, outTables;  // raw values in file order

  std::uint32_t maxValue() const { return width == 1 ? 255 : 65535; }
  // Grid points to the power of the inputs, times the outputs: 4 inputs, grid 33 and 3 outputs
  // make 3557763. It has no upper limit, so do not call it to fill a spec whose declared size is
  // meant to be absurd.
  std::size_t clutSize() const {
    std::size_t n = outputs;
    for (int i = 0; i < inputs; ++i) n *= grid;
    return n;
  }
};

// Writes the declared counts and the tables independently and compares nothing, which lets a test
// declare far more data than it supplies.
Bytes mftTag(const MftSpec& s) {
  IccWriter w;
  w.sig(s.width == 1 ? "mft1" : "mft2").u32(0).u8(s.inputs).u8(s.outputs).u8(s.grid).u8(0);
  for (double v : s.matrix) w.s15(v);
  // Only the 2-byte form stores its table lengths, which moves the start of its tables from byte
  // 48 to byte 52.
  if (s.width == 2) w.u16(s.m).u16(s.p);
  auto put = [&](const std::vector<std::uint32_t>& values) {
    for (auto v : values) s.width == 1 ? w.u8(v) : w.u16(v);
  };
  put(s.inTables);
  put(s.clut);
  put(s.outTables);
  return w.bytes;
}

MftSpec randomMft(std::mt19937& rng, int width, int inputs, int outputs, int grid, int m, int p) {
  MftSpec s;
  s.width = width, s.inputs = inputs, s.outputs = outputs, s.grid = grid;
  // The 1-byte form has fixed tables of 256 entries, so the lengths passed in are ignored for it
  // and the callers pass 0.
  s.m = width == 1 ? 256 : m;
  s.p = width == 1 ? 256 : p;
  // The distribution is inclusive at both ends, so the extreme raw values 0 and 255 or 65535 can
  // occur.
  std::uniform_int_distribution<std::uint32_t> value(0, s.maxValue());
  auto fill = [&](std::vector<std::uint32_t>& v, std::size_t n) {
    v.resize(n);
    for (auto& x : v) x = value(rng);
  };
  fill(s.inTables, static_cast<std::size_t>(inputs) * s.m);
  fill(s.clut, s.clutSize());
  fill(s.outTables, static_cast<std::size_t>(outputs) * s.p);
  return s;
}

// ---- brute-force reference over the raw tables ----

double clampUnit(double x) { return std::min(1.0, std::max(0.0, x)); }

// Linear interpolation in the table of one channel (n values at `first`).
double tableCurve(const std::vector<std::uint32_t>& values, std::size_t first, std::size_t n, double max, double x) {
  const double pos = clampUnit(x) * static_cast<double>(n - 1);
  // Stopping at n - 2 keeps `i + 1` inside the table. With n = 5 and x = 1, the position is 4,
  // lower is 3 and t is 1, which selects the last entry.
  const double lower = std::min(std::floor(pos), static_cast<double>(n - 2));
  const std::size_t i = static_cast<std::size_t>(lower);
  const double t = pos - lower;
  return values[first + i] / max * (1 - t) + values[first + i + 1] / max * t;
}

// Hides the table behind a lookup by grid coordinates, so the interpolation references contain no
// strides or offsets that could repeat a mistake of the tested code.
struct GridRef {
  std::vector<int> grid;
  int outputs;
  std::function<double(const std::vector<int>&, int)> at;  // value at grid coordinates
};

// Expects v in 0..1 and g of at least 2, and does no clamping at the low end; mftRef clamps before
// calling. For v = 1 and g = 5 it gives cell 3 and fraction 1.
void cellAndFraction(double v, int g, int& cell, double& frac) {
  const double scaled = v * (g - 1);
  cell = std::min(static_cast<int>(std::floor(scaled)), g - 2);
  frac = scaled - cell;
}

// Multilinear: interpolate along the first remaining axis between the two lower-dimensional
// results of its neighbouring grid planes.
double multilinearRef(const GridRef& r, std::vector<int>& coords, const std::vector<double>& in, std::size_t dim, int o) {
  // `coords` is shared scratch space. Each level sets its own axis just before going down, so by
  // the time the last axis is done all coordinates belong to the current corner. With n inputs
  // that means 2^n lookups per output.
  if (dim == in.size()) return r.at(coords, o);
  int cell;
  double frac;
  cellAndFraction(in[dim], r.grid[dim], cell, frac);
  coords[dim] = cell;
  const double lo = multilinearRef(r, coords, in, dim + 1, o);
  coords[dim] = cell + 1;
  const double hi = multilinearRef(r, coords, in, dim + 1, o);
  return lo * (1 - frac) + hi * frac;
}

// Tetrahedral over three axes from `first`.
double tetraRef(const GridRef& r, std::vector<int> coords, const std::vector<double>& in, std::size_t first, int o) {
  // `coords` comes in by value, which keeps the axes before `first` as the caller set them: for
  // four inputs, axis 0 holds the chosen plane.
  std::array<int, 3> cell;
  std::array<double, 3> frac;
  for (int k = 0; k < 3; ++k) cellAndFraction(in[first + k], r.grid[first + k], cell[k], frac[k]);
  return testing::tetraWalk(frac, [&](const std::array<int, 3>& corner) {
    for (int k = 0; k < 3; ++k) coords[first + k] = cell[k] + corner[k];
    return r.at(coords, o);
  });
}

// Has to split by input count just as _interp does. Tetrahedral and multilinear interpolation
// agree on grid points but generally differ inside a cell, so a mismatch here would show up as a
// failure in the comparison.
double clutRef(const GridRef& r, const std::vector<double>& in, int o) {
  std::vector<int> coords(in.size(), 0);
  if (in.size() == 3) return tetraRef(r, coords, in, 0, o);
  if (in.size() == 4) {
    int cell;
    double frac;
    cellAndFraction(in[0], r.grid[0], cell, frac);
    coords[0] = cell;
    const double lo = tetraRef(r, coords, in, 1, o);
    coords[0] = cell + 1;
    const double hi = tetraRef(r, coords, in, 1, o);
    return lo + (hi - lo) * frac;
  }
  return multilinearRef(r, coords, in, 0, o);
}

// Leaves out the matrix of the spec, so it is the right reference only for tags read with
// `inputIsXyz` false.
std::vector<double> mftRef(const MftSpec& s, std::vector<double> in) {
  const double max = s.maxValue();
  for (int j = 0; j < s.inputs; ++j) in[j] = clampUnit(tableCurve(s.inTables, j * s.m, s.m, max, clampUnit(in[j])));
  GridRef r{std::vector<int>(s.inputs, s.grid), s.outputs, [&](const std::vector<int>& c, int o) {
              std::size_t index = 0;
              // Builds the index with the last axis varying fastest. On a grid of 3, coordinates
              // (2, 1, 2, 0) give 6 + 1 = 7, then 21 + 2 = 23, then 69.
              for (int k : c) index = index * s.grid + k;
              return s.clut[index * s.outputs + o] / max;
            }};
  std::vector<double> out(s.outputs);
  for (int o = 0; o < s.outputs; ++o) {
    const double v = clutRef(r, in, o);
    out[o] = clampUnit(tableCurve(s.outTables, o * s.p, s.p, max, v));
  }
  return out;
}

// Draws from beyond both ends of 0..1 so that the clamping of inputs is covered too. The grid must
// have at least 2 points because of the division by grid - 1.
std::vector<std::vector<double>> probeInputs(std::mt19937& rng, int inputs, int grid) {
  std::uniform_real_distribution<double> any(-0.2, 1.2);
  std::uniform_int_distribution<int> node(0, grid - 1);
  std::vector<std::vector<double>> probes;
  for (int i = 0; i < 400; ++i) {
    std::vector<double> in(inputs);
    for (double& v : in) v = any(rng);
    if (i % 4 == 0) in[i % inputs] = static_cast<double>(node(rng)) / (grid - 1);  // on a grid plane
    probes.push_back(in);
  }
  // The two extreme corners are added by hand, since random draws can hardly hit 0 or 1 on all
  // channels together.
  probes.push_back(std::vector<double>(inputs, 0.0));
  probes.push_back(std::vector<double>(inputs, 1.0));
  return probes;
}

// The input counts are chosen to reach each branch of the interpolation, with both value widths
// and with table lengths from 2 entries up. Input 1 is the smallest case of the multilinear
// branch.
TEST(IccLut, EvaluationEqualsABruteForceOverTheSameTables) {
  std::mt19937 rng(7);
  struct Case {
    int width, inputs, outputs, grid, m, p;
  };
  const Case cases[] = {
      {2, 3, 4, 5, 7, 9},  // tetrahedral
      {2, 4, 3, 4, 3, 5},  // linear on the first axis, tetrahedral on the rest
      {2, 2, 3, 6, 2, 2},  // multilinear
      {2, 5, 2, 3, 4, 4},  // multilinear
      {2, 1, 3, 7, 16, 3},
      {1, 3, 3, 9, 0, 0},  // "mft1"
      {1, 4, 3, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " bytes, " + std::to_string(c.inputs) + " -> " + std::to_string(c.outputs));
    const MftSpec spec = randomMft(rng, c.width, c.inputs, c.outputs, c.grid, c.m, c.p);
    const Bytes tag = mftTag(spec);
    const auto lut = readIccLut(tag, 0, static_cast<std::int64_t>(tag.size()), false);
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->inputChannels(), c.inputs);
    EXPECT_EQ(lut->outputChannels(), c.outputs);
    EXPECT_EQ(lut->encoding(), c.width == 2 ? LutEncoding::legacy16 : LutEncoding::v4);
    // The probes are drawn from the same generator after the tables, so a change in the number of
    // probes also changes the tables of the following cases.
    for (const auto& in : probeInputs(rng, c.inputs, c.grid)) {
      std::vector<double> out(c.outputs);
      lut->eval(in.data(), out.data());
      const std::vector<double> want = mftRef(spec, in);
      // Both sides work in doubles but group the terms differently, so they agree up to rounding
      // and not bit for bit.
      for (int o = 0; o < c.outputs; ++o) ASSERT_NEAR(out[o], want[o], 1e-12) << "output " << o;
    }
  }
}

TEST(IccLut, AFourInputTableAtFirstInputOneUsesTheUpperFaceOfTheLastCell) {
  std::mt19937 rng(3);
  MftSpec spec = randomMft(rng, 2, 4, 3, 3, 2, 2);
  // A table of 0 and 65535 is the identity, so the inputs reach the grid unchanged and the table
  // value reaches the output unchanged.
  spec.inTables = {0, 65535, 0, 65535, 0, 65535, 0, 65535};
  spec.outTables = {0, 65535, 0, 65535, 0, 65535};
  const Bytes tag = mftTag(spec);
  const auto lut = readIccLut(tag, 0, static_cast<std::int64_t>(tag.size()), false);
  ASSERT_TRUE(lut);
  // On 3 grid points, 1.0 scales to 2, 0.5 to 1 and 0.0 to 0, all exact nodes. The first input
  // lands in cell 1 with fraction 1, so only the upper plane may contribute; taking cell 2 would
  // look for a plane the table does not have.
  const double in[4] = {1.0, 0.5, 1.0, 0.0};
  double out[3];
  lut->eval(in, out);
  const std::size_t node = ((2 * 3 + 1) * 3 + 2) * 3 + 0;  // grid coordinates (2, 1, 2, 0)
  for (int o = 0; o < 3; ++o) EXPECT_NEAR(out[o], spec.clut[node * 3 + o] / 65535.0, 1e-15);
}

TEST(IccLut, TableSizesAreCheckedInSixtyFourBitsBeforeAnyAllocation) {
  // 4 inputs, 3 outputs: 33 and 34 grid points fit the 4 194 304 values, 35 do not.
  for (int grid : {33, 34, 35}) {
    // The tables are supplied in full for all three grids, so nothing but the limit can refuse the
    // last one. The totals are 3557763, 4009008 and 4501875 values.
    MftSpec s;
    s.inputs = 4, s.grid = grid;
    s.inTables.assign(8, 0);
    s.clut.assign(s.clutSize(), 0);
    s.outTables.assign(6, 0);
    const Bytes tag = mftTag(s);
    EXPECT_EQ(readIccLut(tag, 0, static_cast<std::int64_t>(tag.size()), false).has_value(), grid < 35) << grid;
  }
  // Declared sizes whose product is exactly 2^32: a 32-bit product would be 0 and need no data.
  MftSpec wraps;
  // 16^8 is 2^32. The curve tables are complete (8 inputs and 1 output with 2 entries each) and
  // the colour table is left out, so a count that wrapped to 0 would find the tag complete.
  wraps.inputs = 8, wraps.outputs = 1, wraps.grid = 16;
  wraps.inTables.assign(16, 0);
  wraps.outTables.assign(2, 0);
  const Bytes mft = mftTag(wraps);
  EXPECT_FALSE(readIccLut(mft, 0, static_cast<std::int64_t>(mft.size()), false));

  IccWriter mab;
  // The offsets are B 32, no matrix, no M, colour table 44 and A 64. An empty curve is 12 bytes
  // and the table header 20, so 32 + 12 = 44 and 44 + 20 = 64: with a count of 0 every section
  // would fit exactly.
  mab.sig("mAB ").u32(0).u8(5).u8(1).u16(0).u32(32).u32(0).u32(0).u32(44).u32(64);
  mab.sig("curv").u32(0).u32(0);                     // the B curve at 32
  for (int g : {128, 128, 128, 128, 16}) mab.u8(g);  // the CLUT at 44: 128^4 x 16 = 2^32
  for (int i = 5; i < 16; ++i) mab.u8(0);
  mab.u8(1).u8(0).u8(0).u8(0);
  for (int i = 0; i < 5; ++i) mab.sig("curv").u32(0).u32(0);  // the A curves at 64
  EXPECT_FALSE(readIccLut(mab.bytes, 0, static_cast<std::int64_t>(mab.size()), false));
}

TEST(IccLut, TheMatrixOfAnMftAppliesOnlyToAnXyzInput) {
  MftSpec s;
  s.width = 1, s.inputs = 3, s.outputs = 3, s.grid = 2, s.m = s.p = 256;
  // Different factors on the first two channels show that each row goes to its own output; the
  // third stays 1 either way.
  s.matrix = {0.5, 0, 0, 0, 0.25, 0, 0, 0, 1};
  for (int ch = 0; ch < 3; ++ch) {
    // Entry i holding i makes the curve an identity, which leaves the matrix as the only stage
    // that changes anything.
    for (int i = 0; i < 256; ++i) s.inTables.push_back(i);
  }
  s.outTables = s.inTables;
  // x is the outer loop because the last input varies fastest in the table. Each corner stores its
  // own coordinates, so the table is an identity as well.
  for (int x = 0; x < 2; ++x) {
    for (int y = 0; y < 2; ++y) {
      for (int z = 0; z < 2; ++z) s.clut.insert(s.clut.end(), {x * 255u, y * 255u, z * 255u});
    }
  }
  const Bytes tag = mftTag(s);
  const double in[3] = {1, 1, 1};
  // The same bytes are read twice, so the difference can come only from the flag.
  for (bool xyz : {true, false}) {
    const auto lut = readIccLut(tag, 0, static_cast<std::int64_t>(tag.size()), xyz);
    ASSERT_TRUE(lut);
    double out[3];
    lut->eval(in, out);
    EXPECT_NEAR(out[0], xyz ? 0.5 : 1.0, 1e-12);
    EXPECT_NEAR(out[1], xyz ? 0.25 : 1.0, 1e-12);
    EXPECT_NEAR(out[2], 1.0, 1e-12);
  }
}

TEST(IccLut, RefusesDamagedMftTags) {
  std::mt19937 rng(11);
  // These sizes make a tag of 262 bytes: 52 of header and 105 values of 2 bytes. It must read
  // correctly first, or the refusals below would prove nothing.
  const MftSpec good = randomMft(rng, 2, 3, 3, 3, 4, 4);
  const Bytes tag = mftTag(good);
  ASSERT_TRUE(readIccLut(tag, 0, static_cast<std::int64_t>(tag.size()), false));
  // Returns a changed copy, so the cases do not affect each other. Bytes 8, 9 and 10 hold inputs,
  // outputs and grid; the table lengths are big-endian at 48 and 50, so a 1 in byte 49 makes the
  // length 1, and 0x10, 0x01 make 4097.
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = tag;
    b[at] = value;
    return b;
  };
  const struct {
    const char* what;
    Bytes bytes;
    std::int64_t offset, size;
  } cases[] = {
      {"no inputs", with(8, 0), 0, -1},
      {"16 outputs", with(9, 16), 0, -1},
      {"1 grid point", with(10, 1), 0, -1},
      {"input tables of 1 entry", with(49, 1), 0, -1},
      {"output tables of 4097 entries", [&] { Bytes b = with(50, 0x10); b[51] = 0x01; return b; }(), 0, -1},
      {"data past the tag", tag, 0, static_cast<std::int64_t>(tag.size()) - 1},
      {"tag past the bytes", tag, 0, static_cast<std::int64_t>(tag.size()) + 1},
      {"negative offset", tag, -1, 12},
      {"size below 12", tag, 0, 11},
      {"another type", with(0, 'x'), 0, -1},
      {"mft2 of 51 bytes", Bytes(tag.begin(), tag.begin() + 51), 0, 51},
  };
  for (const auto& c : cases) {
    // A negative size in the list stands for the full length of that case's bytes.
    const std::int64_t size = c.size < 0 ? static_cast<std::int64_t>(c.bytes.size()) : c.size;
    EXPECT_FALSE(readIccLut(c.bytes, c.offset, size, false)) << c.what;
  }
}

// ---- "mAB " and "mBA " ----

struct MabSpec {
  std::string type = "mAB ";
  int inputs = 3, outputs = 3;
  Bytes b, matrix, m, clut, a;  // each section's bytes, empty when absent
  // -1 keeps the offset that mabTag works out. Any value from 0 up replaces it, even for a section
  // that is absent.
  std::array<std::int64_t, 5> forcedOffsets{-1, -1, -1, -1, -1};  // B, matrix, M, CLUT, A
};

Bytes mabTag(const MabSpec& s) {
  IccWriter w;
  w.sig(s.type).u32(0).u8(s.inputs).u8(s.outputs).u16(0);
  // Placeholders for the five offsets, which are known only once the sections have been written.
  for (int i = 0; i < 5; ++i) w.u32(0);
  const Bytes* sections[] = {&s.b, &s.matrix, &s.m, &s.clut, &s.a};
  for (int i = 0; i < 5; ++i) {
    std::uint32_t offset = 0;
    // An empty section keeps offset 0, which the reader takes as absent.
    if (!sections[i]->empty()) {
      w.padTo4();
      offset = static_cast<std::uint32_t>(w.size());
      w.append(*sections[i]);
    }
    if (s.forcedOffsets[i] >= 0) offset = static_cast<std::uint32_t>(s.forcedOffsets[i]);
    // The fields sit at 12, 16, 20, 24 and 28, in the same order as `sections`.
    w.putU32(12 + 4 * i, offset);
  }
  return w.bytes;
}

Bytes curves(int n, const Bytes& one) {
  IccWriter w;
  // Padding after each curve puts the next one on the 4-byte boundary where the reader looks for
  // it.
  for (int i = 0; i < n; ++i) w.append(one).padTo4();
  return w.bytes;
}

Bytes matrixBytes(const std::array<double, 12>& e) {
  IccWriter w;
  for (double v : e) w.s15(v);
  return w.bytes;
}

// Zeros fill the unused ones of the 16 grid slots, so the precision lands at byte 16 and the
// values at byte 20 whatever the number of axes. Neither the precision nor the number of values is
// checked, which the refusal cases use.
Bytes clutBytes(const std::vector<int>& grid, int precision, const std::vector<std::uint32_t>& values) {
  IccWriter w;
  for (int g : grid) w.u8(g);
  for (std::size_t i = grid.size(); i < 16; ++i) w.u8(0);
  w.u8(precision).u8(0).u8(0).u8(0);
  for (auto v : values) precision == 1 ? w.u8(v) : w.u16(v);
  return w.bytes;
}

std::optional<IccLut> readTag(const Bytes& tag) {
  return readIccLut(tag, 0, static_cast<std::int64_t>(tag.size()), false);
}

const Bytes kIdentity = curvTag({});
const std::array<double, 12> kUnit{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// B and M curves with a matrix of `matrixBytes` bytes (48 make a whole one) at the tag's end.
Bytes matrixAtTheEnd(std::size_t matrixBytes) {
  // The matrix is appended after the finished tag and its offset patched in at byte 16. With
  // nothing behind it, one byte fewer is enough to make it run past the end.
  MabSpec s;
  s.b = curves(3, kIdentity), s.m = curves(3, kIdentity);
  IccWriter w{mabTag(s)};
  const std::uint32_t at = static_cast<std::uint32_t>(w.size());
  // Each group of four bytes becomes 00 01 00 00, which is 1.0 in s15Fixed16.
  for (std::size_t i = 0; i < matrixBytes; ++i) w.u8(i % 4 == 1 ? 1 : 0);
  w.putU32(16, at);
  return w.bytes;
}

TEST(IccLut, RefusesDamagedMabTags) {
  ASSERT_TRUE(readTag(matrixAtTheEnd(48)));
  // Eight grid nodes times 3 or 4 outputs give the 24 and 32 values.
  const Bytes clut3x3 = clutBytes({2, 2, 2}, 1, std::vector<std::uint32_t>(24, 9));
  const Bytes clut3x4 = clutBytes({2, 2, 2}, 1, std::vector<std::uint32_t>(32, 9));
  MabSpec ok;
  ok.b = curves(3, kIdentity), ok.matrix = matrixBytes(kUnit), ok.m = curves(3, kIdentity), ok.clut = clut3x3,
  ok.a = curves(3, kIdentity);
  ASSERT_TRUE(readTag(mabTag(ok)));
  // Works on a copy of the good spec, so each case differs from it only by its own change.
  auto variant = [&](auto change) {
    MabSpec s = ok;
    change(s);
    return mabTag(s);
  };
  // Where a section is short, the reader goes on into whatever follows it: with two B curves, the
  // third read starts on the matrix bytes, which do not form a curve.
  const struct {
    const char* what;
    Bytes tag;
  } cases[] = {
      {"M curves without a matrix", variant([](MabSpec& s) { s.matrix.clear(); })},
      {"a matrix without M curves", variant([](MabSpec& s) { s.m.clear(); })},
      {"A curves without a CLUT", variant([](MabSpec& s) { s.clut.clear(); })},
      {"a CLUT without A curves", variant([](MabSpec& s) { s.a.clear(); })},
      {"no B curves", variant([](MabSpec& s) { s.b.clear(); })},
      {"no CLUT and 3 -> 4", variant([&](MabSpec& s) { s.outputs = 4, s.clut.clear(), s.a.clear(), s.matrix.clear(), s.m.clear(), s.b = curves(4, kIdentity); })},
      {"an offset of 31", variant([](MabSpec& s) { s.forcedOffsets[4] = 31; })},
      {"an offset of the tag size", [&] {
         // The tag's size is known only after it is built, so the A offset at byte 28 is patched
         // afterwards. An offset equal to the size is the first one outside the tag.
         Bytes t = mabTag(ok);
         testing::IccWriter w{t};
         w.putU32(28, static_cast<std::uint32_t>(t.size()));
         return w.bytes;
       }()},
      {"a matrix with 4 B channels", variant([&](MabSpec& s) { s.outputs = 4, s.clut = clut3x4, s.b = curves(4, kIdentity); })},
      {"a matrix past the tag", matrixAtTheEnd(47)},
      {"a CLUT of 1 grid point", variant([](MabSpec& s) { s.clut = clutBytes({2, 1, 2}, 1, std::vector<std::uint32_t>(12, 9)); })},
      {"a CLUT precision of 3", variant([](MabSpec& s) { s.clut = clutBytes({2, 2, 2}, 3, std::vector<std::uint32_t>(24, 9)); })},
      {"CLUT values past the tag", variant([](MabSpec& s) { s.clut = clutBytes({3, 3, 3}, 2, std::vector<std::uint32_t>(3, 9)); s.a.clear(); s.forcedOffsets[4] = 32; })},
      {"two B curves for three channels", variant([](MabSpec& s) { s.b = curves(2, kIdentity); s.forcedOffsets[0] = -1; })},
      {"16 inputs", variant([](MabSpec& s) { s.inputs = 16; })},
  };
  for (const auto& c : cases) EXPECT_FALSE(readTag(c.tag)) << c.what;
}

TEST(IccLut, CurveRunsStartOnFourByteBoundaries) {
  // Three B curves: a 3-entry "curv" is 18 bytes, so the next one starts at +20; two junk
  // bytes sit at +18.
  IccWriter run;
  // The run is 20 + 16 + 12 = 48 bytes. The three curves differ, so a wrong start or a swapped
  // order would change at least one output.
  run.append(curvTag({0, 32768, 65535})).u8(0xEE).u8(0xEE).append(curvTag({65535, 0})).append(kIdentity);
  MabSpec s;
  s.b = run.bytes;
  const auto lut = readTag(mabTag(s));
  ASSERT_TRUE(lut);
  const double in[3] = {0.25, 0.25, 0.4};
  double out[3];
  lut->eval(in, out);
  // 0.25 falls halfway between the first two of three entries, hence half of the middle value. The
  // second curve descends from 1 to 0 and gives 1 - 0.25.
  EXPECT_NEAR(out[0], 32768 / 65535.0 * 0.5, 1e-12);
  EXPECT_NEAR(out[1], 0.75, 1e-12);
  EXPECT_NEAR(out[2], 0.4, 1e-12);
  // A curve that runs past the tag's end refuses it.
  Bytes cut = mabTag(s);
  // The last curve needs 12 bytes and now has 10 left.
  cut.resize(cut.size() - 2);
  EXPECT_FALSE(readTag(cut));
}

TEST(IccLut, ValuesAreClampedBeforeTheFirstStageAndAfterTheMatrix) {
  // B curves 1 - x from 0 on and -x below it: -0.5 unclamped would give 0.5.
  MabSpec s;
  // The parameters are g, a, b, c, d: (a x + b)^g from d up and c x below. The numbers are whole,
  // so they are stored exactly and the tight tolerance holds.
  s.b = curves(3, testing::paraTag(3, {1, -1, 1, -1, 0}));
  auto lut = readTag(mabTag(s));
  ASSERT_TRUE(lut);
  const double outside[3] = {-0.5, 1.5, 0.3};
  double out[3];
  lut->eval(outside, out);
  EXPECT_NEAR(out[0], 1.0, 1e-12);
  EXPECT_NEAR(out[1], 0.0, 1e-12);
  EXPECT_NEAR(out[2], 0.7, 1e-12);

  // The matrix makes 1.3; the B curve (1.2 - x, 0 for non-positive bases) gives 0.2 of the
  // clamped 1 and would give 0 of 1.3.
  s.b = curves(3, testing::paraTag(3, {1, -1, 1.2, 0, 0}));
  // The last three numbers are the offsets, so 0.3 is added to the first output only: 1 + 0.3 =
  // 1.3.
  s.matrix = matrixBytes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0.3, 0, 0});
  s.m = curves(3, kIdentity);
  lut = readTag(mabTag(s));
  ASSERT_TRUE(lut);
  const double in[3] = {1, 0, 0};
  lut->eval(in, out);
  // 1.2 is stored in steps of 1/65536, which makes the result slightly inexact and calls for a
  // wider tolerance than above.
  EXPECT_NEAR(out[0], 0.2, 1e-4);
}

TEST(IccLut, MbaStagesRunFromBToA) {
  // B (halves), matrix (swaps the first two), M (identity), CLUT 3 -> 2 (x + y) / 3 and z,
  // A (squares: gamma 2).
  std::vector<std::uint32_t> values;
  for (std::uint32_t x = 0; x < 2; ++x) {
    for (std::uint32_t y = 0; y < 2; ++y) {
      // 21845 is a third of 65535, so the largest sum, 2, gives 43690 and still fits 16 bits. Both
      // outputs are linear in x, y and z, so interpolation reproduces them exactly between the
      // nodes as well.
      for (std::uint32_t z = 0; z < 2; ++z) values.insert(values.end(), {(x + y) * 21845, z * 65535});
    }
  }
  MabSpec s;
  s.type = "mBA ", s.inputs = 3, s.outputs = 2;
  s.b = curves(3, curvTag({0, 32768}));
  // The first row picks the second input and the second row the first. Since the halving, the sum
  // and the squaring do not all commute, a wrong stage order would show in the results.
  s.matrix = matrixBytes({0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0});
  s.m = curves(3, kIdentity);
  s.clut = clutBytes({2, 2, 2}, 2, values);
  // A curve with a single entry is a gamma in 1/256 steps: 512 means 2.
  s.a = curves(2, curvTag({512}));
  const auto lut = readTag(mabTag(s));
  ASSERT_TRUE(lut);
  EXPECT_EQ(lut->encoding(), LutEncoding::v4);
  const double in[3] = {1.0, 0.2, 0.6};
  double out[2];
  lut->eval(in, out);
  const double half = 32768 / 65535.0;
  // After B: (h, 0.2h, 0.6h); the matrix: (0.2h, h, 0.6h); the CLUT: ((x + y) / 3, z); A squares.
  const double x = 0.2 * half, y = half, z = 0.6 * half;
  EXPECT_NEAR(out[0], std::pow((x + y) / 3, 2), 1e-12);
  EXPECT_NEAR(out[1], z * z, 1e-12);
}

// ---- lcms2's own tags against lcms2's evaluation of them ----

TEST(IccLut, ReadsLcmsTagsAsLcmsEvaluatesThem) {
  // Covers the 2-byte legacy type with both Lab and XYZ as connection space and the newer type
  // with and without the `shaped` option.
  testing::CmykProfileOptions v2, v4, shaped, xyz;
  v4.version = 4.3;
  shaped.version = 4.3, shaped.shaped = true;
  xyz.pcs = cmsSigXYZData;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const auto& [name, options] : {std::pair{"v2", v2}, std::pair{"v4", v4}, std::pair{"v4 shaped", shaped},
                                      std::pair{"v2 XYZ", xyz}}) {
    SCOPED_TRACE(name);
    const Bytes bytes = testing::makeCmykProfile(options);
    const auto profile = IccProfile::parse(bytes);
    ASSERT_TRUE(profile);
    cmsHPROFILE theirs = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_TRUE(theirs);
    // A2B0 goes from the four CMYK channels to the three of the connection space, B2A0 the other
    // way.
    for (const auto& [tag, sig, inputIsPcs] : {std::tuple{"A2B0", cmsSigAToB0Tag, false},
                                               std::tuple{"B2A0", cmsSigBToA0Tag, true}}) {
      SCOPED_TRACE(tag);
      const IccTagEntry* entry = profile->tag(tag);
      ASSERT_TRUE(entry);
      const std::string type(reinterpret_cast<const char*>(bytes.data()) + entry->offset, 4);
      // Makes sure each profile really contains the tag type it is meant to exercise, so that both
      // readers are covered.
      EXPECT_EQ(type, options.version >= 4 ? (inputIsPcs ? "mBA " : "mAB ") : "mft2");
      // The matrix concerns only an XYZ input, and the connection space is the input only in the
      // B2A0 direction.
      const auto lut = readIccLut(profile->bytes(), entry->offset, entry->size, inputIsPcs && options.pcs == cmsSigXYZData);
      ASSERT_TRUE(lut);
      // The pipeline belongs to the open profile: it is not freed here and must not be used after
      // cmsCloseProfile.
      const auto* pipeline = static_cast<const cmsPipeline*>(cmsReadTag(theirs, sig));
      ASSERT_TRUE(pipeline);
      ASSERT_EQ(lut->inputChannels(), static_cast<int>(cmsPipelineInputChannels(pipeline)));
      ASSERT_EQ(lut->outputChannels(), static_cast<int>(cmsPipelineOutputChannels(pipeline)));
      for (int i = 0; i < 300; ++i) {
        double in[4];
        float inF[4], outF[4];
        // Four slots serve both directions; the three-input direction leaves the last one unused.
        // Each value is drawn once and given to both sides, rounded to float for lcms2.
        for (int k = 0; k < 4; ++k) inF[k] = static_cast<float>(in[k] = unit(rng));
        double out[4];
        lut->eval(in, out);
        cmsPipelineEvalFloat(inF, outF, pipeline);
        // lcms2 evaluates in single precision here, so the tolerance is much wider than in the
        // tests against the reference.
        for (int o = 0; o < lut->outputChannels(); ++o) ASSERT_NEAR(out[o], outF[o], 2e-4) << "output " << o;
      }
    }
    cmsCloseProfile(theirs);
  }
}

TEST(LutEncoding, TextForms) {
  EXPECT_EQ(toString(LutEncoding::legacy16), "LutEncoding.legacy16");
  EXPECT_EQ(toString(LutEncoding::v4), "LutEncoding.v4");
}

}  // namespace
}  // namespace kestrune
