/*
 * Recolours an image by grid cells, one band of rows at a time. Each band function sizes a zeroed
 * output, checks the grid, adds up the pixels of its whole slice per cell, and only then writes
 * the band's own rows from those sums. Crystallize and Pointillize find their cells through a
 * table of seeds built for the slice, while Mosaic works from the grid alone. Bands agree on a
 * shared cell because hashes take absolute cell numbers and the slice carries enough context rows,
 * as counted by the pad functions. The coroutines at the end check the grid, bind the parameters
 * and start the band runner.
 */
#include "app/imaging/pixelate/cell_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

#include "app/core/color/json_numbers.h"

namespace kestrune {

namespace {

constexpr double kLargestIndex = 9007199254740992.0;  // 2^53
constexpr int kLargestPad = 1 << 29;

// The hash chain of the cell kernels: mix32(mix32(mix32(s) ^ a) ^ b).
std::uint32_t chain(std::uint32_t s, std::int64_t a, std::int64_t b) {
  // The casts keep the low 32 bits, so negative cells are well defined: -1 enters as 0xFFFFFFFF.
  // The order of a and b matters; callers here pass the row first, and swapping them would change
  // every picture.
  return mix32(mix32(mix32(s) ^ static_cast<std::uint32_t>(a)) ^ static_cast<std::uint32_t>(b));
}

// Maps a hash to 0 <= u < 1; the divisor is 2^32, so even the largest hash stays below 1.
double unit(std::uint32_t h) { return static_cast<double>(h) / 4294967296.0; }

// Negative sizes count as 0, so a band without pixels gives an empty buffer. The band functions
// return on that before they ask the grid for the column of width - 1, which needs at least one
// pixel.
Bytes emptyBand(const BandSlice& slice) {
  const std::int64_t rows = std::max<std::int64_t>(slice.end - slice.start, 0);
  return Bytes(static_cast<std::size_t>(std::max<std::int64_t>(slice.width, 0) * rows * 4), 0);
}

// The table column of every pixel column's cell.
std::vector<std::int64_t> tableColumns(const CellGrid& grid, std::int64_t width, std::int64_t firstColumn) {
  std::vector<std::int64_t> columns(static_cast<std::size_t>(width));
  // The table starts one ring left of pixel 0, so entries run from 1 to columns - 2 and the
  // neighbours at -1 and +1 stay inside the table.
  for (std::int64_t x = 0; x < width; ++x) columns[static_cast<std::size_t>(x)] = grid.col(x) - firstColumn;
  return columns;
}

// The sums are whole numbers held in doubles, exact up to 2^53, so the order in which pixels
// arrive cannot change a mean.
void addPixel(CellSums& sums, std::int64_t cell, const std::uint8_t* p) {
  double* s = sums.data() + cell * 5;
  s[0] += p[0];
  s[1] += p[1];
  s[2] += p[2];
  s[3] += p[3];
  s[4] += 1;
}

int pad(double reach) {
  // Written as a negated comparison so that NaN, which compares false, also takes the limit
  // instead of reaching the cast to int.
  if (!(reach < kLargestPad)) return kLargestPad;
  return static_cast<int>(std::ceil(reach)) + 2;
}

}  // namespace

std::optional<std::int64_t> cellIndexOf(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  const std::optional<std::int64_t> index = json_numbers::roundToInt64(std::floor(v));
  if (!index || std::fabs(static_cast<double>(*index)) > kLargestIndex) return std::nullopt;
  return index;
}

// A band pixel may take its colour from a seed one cell row away, and that seed may gather pixels
// from one row further. Those pixels lie up to three cell sizes off; for a size of 6.5 that gives
// ceil(19.5) + 2 = 22 rows.
int halftonePad(double cellSize) { return pad(3 * cellSize); }
// A mosaic pixel depends only on its own cell, so one cell size of context completes every sum.
int mosaicPad(double cellSize) { return pad(cellSize); }

void checkGridFits(const CellGrid& grid, std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return;
  // An infinite size would turn each quotient below into 0, a valid index, so it has to be refused
  // separately.
  if (!std::isfinite(grid.cellSize)) throw FilterRefusal(kFilterCouldNotRead);
  // col and row are monotonic, so the corner pixels bound every index.
  for (double x : {0.0, static_cast<double>(width - 1)}) {
    if (!cellIndexOf((x + 0.5 - grid.originX) / grid.cellSize)) throw FilterRefusal(kFilterCouldNotRead);
  }
  for (double y : {0.0, static_cast<double>(height - 1)}) {
    if (!cellIndexOf((y + 0.5 - grid.originY) / grid.cellSize)) throw FilterRefusal(kFilterCouldNotRead);
  }
}

// Needs at least one column and one row. For pixels in cell columns 0 to 4 the table starts at -1
// and has 4 - 0 + 3 = 7 columns; the ring lets callers read all 3 x 3 neighbours without bounds
// checks.
SeedTable seedTableFor(const CellGrid& grid, std::int64_t width, std::int64_t sliceTop, std::int64_t sliceEnd,
                       std::int64_t seed) {
  SeedTable t;
  const std::int64_t c0 = grid.col(0), c1 = grid.col(width - 1);
  const std::int64_t r0 = grid.row(sliceTop), r1 = grid.row(sliceEnd - 1);
  t.firstColumn = c0 - 1;
  t.firstRow = r0 - 1;
  t.columns = c1 - c0 + 3;
  t.rows = r1 - r0 + 3;
  const std::size_t count = static_cast<std::size_t>(t.columns * t.rows);
  t.xs.resize(count);
  t.ys.resize(count);
  std::size_t i = 0;
  for (std::int64_t r = 0; r < t.rows; ++r) {
    for (std::int64_t c = 0; c < t.columns; ++c, ++i) {
      const CellPoint p = cellSeed(grid, t.firstColumn + c, t.firstRow + r, seed);
      t.xs[i] = p.x;
      t.ys[i] = p.y;
    }
  }
  return t;
}

void meanInto(const CellSums& sums, std::int64_t cell, Bytes& out, std::size_t position) {
  const double* s = sums.data() + cell * 5;
  const double n = s[4];
  for (std::size_t k = 0; k < 4; ++k) {
    // The test on n avoids 0 / 0, whose NaN must not be cast to a byte. All four channels share n
    // and the same rounding, so a colour that did not exceed alpha in the input does not exceed it
    // here.
    out[position + k] = n > 0 ? static_cast<std::uint8_t>(std::round(s[k] / n)) : 0;
  }
}

std::vector<double> _discColours(const SeedTable& table, const CellSums& sums, std::int64_t seed) {
  const auto s = static_cast<std::uint32_t>(seed);
  std::vector<double> discs(static_cast<std::size_t>(table.columns * table.rows) * 4, 0.0);
  for (std::int64_t r = 0; r < table.rows; ++r) {
    const std::int64_t row = table.firstRow + r;
    for (std::int64_t c = 0; c < table.columns; ++c) {
      const std::int64_t cell = r * table.columns + c;
      const double* sum = sums.data() + cell * 5;
      const double n = sum[4];
      if (n <= 0) continue;
      const double a = sum[3] / n;
      // The colour is divided by a below, so transparent cells keep their zeros.
      if (!(a > 0)) continue;
      const std::int64_t column = table.firstColumn + c;
      // One brightness factor for all three channels, from 0.88 to just under 1.12. It hashes the
      // absolute row and column, not table positions, which differ between bands.
      const double g = 1 + (unit(chain(s ^ 0x7a3f12c5u, row, column)) - 0.5) * 0.24;
      double* disc = discs.data() + cell * 4;
      for (std::uint32_t k = 0; k < 3; ++k) {
        const double f = 1 + (unit(chain(s ^ (0x51ed270bu + k), row, column)) - 0.5) * 0.16;
        // Jitter acts on the unpremultiplied colour: a mean of 60 at alpha 120 becomes 127.5, a
        // factor of 1.1 makes it 140.25, and the next line premultiplies it back to 66. Clamping
        // at 255 keeps the result from exceeding a.
        const double value = std::clamp(sum[k] / n * 255 / a * (f * g), 0.0, 255.0);
        disc[k] = value * a / 255;
      }
      disc[3] = a;
    }
  }
  return discs;
}

// Works in two passes: a cell's mean is final only after every slice row is added, so the first
// pass records each band pixel's cell in owner and the second writes the means.
Bytes crystallizeBand(const BandSlice& slice, const CellGrid& grid, std::int64_t seed) {
  Bytes out = emptyBand(slice);
  const std::int64_t w = slice.width;
  if (out.empty()) return out;
  checkGridFits(grid, w, slice.height);
  const SliceRows rows = sliceRows(slice);
  const SeedTable table = seedTableFor(grid, w, rows.sliceTop, rows.sliceEnd, seed);
  const std::vector<std::int64_t> columns = tableColumns(grid, w, table.firstColumn);
  CellSums sums(static_cast<std::size_t>(table.columns * table.rows) * 5, 0.0);
  // The nearest seed's cell of every band pixel.
  std::vector<std::int64_t> owner(static_cast<std::size_t>(w * (slice.end - slice.start)));
  const double* xs = table.xs.data();
  const double* ys = table.ys.data();
  for (std::int64_t y = rows.sliceTop; y < rows.sliceEnd; ++y) {
    // Index where the table row above the pixel's cell begins. With 7 columns and a cell at table
    // row 2, column 3, up is 7, the searched triples start at 9, 16 and 23, and the own cell is
    // 17.
    const std::int64_t up = (grid.row(y) - table.firstRow - 1) * table.columns;
    const double py = static_cast<double>(y) + 0.5;
    const std::uint8_t* p = slice.bytes.data() + (y - rows.sliceTop) * w * 4;
    const bool inBand = y >= slice.start && y < slice.end;
    // Context rows add to the sums but are not written, so they have no owner entries.
    std::int64_t* owned = inBand ? owner.data() + (y - slice.start) * w : nullptr;
    for (std::int64_t x = 0; x < w; ++x, p += 4) {
      const double px = static_cast<double>(x) + 0.5;
      double best = INFINITY;
      std::int64_t nearest = up + table.columns + columns[static_cast<std::size_t>(x)];  // its own cell
      for (int dr = 0; dr < 3; ++dr) {
        const std::int64_t base = up + dr * table.columns + columns[static_cast<std::size_t>(x)] - 1;
        for (int dc = 0; dc < 3; ++dc) {
          const double dx = px - xs[base + dc], dy = py - ys[base + dc];
          const double d = dx * dx + dy * dy;
          // Strictly less, so the first cell in row-major order wins a tie, in every band alike.
          if (d < best) {
            best = d;
            nearest = base + dc;
          }
        }
      }
      addPixel(sums, nearest, p);
      if (owned) owned[x] = nearest;
    }
  }
  for (std::size_t i = 0; i < owner.size(); ++i) meanInto(sums, owner[i], out, i * 4);
  return out;
}

Bytes mosaicBand(const BandSlice& slice, const CellGrid& grid) {
  Bytes out = emptyBand(slice);
  const std::int64_t w = slice.width;
  if (out.empty()) return out;
  checkGridFits(grid, w, slice.height);
  const SliceRows rows = sliceRows(slice);
  // Pixel columns fall into cells in runs, left to right.
  struct Run {
    // x1 is exclusive and cell counts from c0. Eight pixels under cells of 3 from origin 0 give
    // the runs 0-3, 3-6 and 6-8.
    std::int64_t x0, x1, cell;
  };
  const std::int64_t c0 = grid.col(0);
  const std::int64_t cellColumns = grid.col(w - 1) - c0 + 1;
  std::vector<Run> runs;
  for (std::int64_t x = 0; x < w; ++x) {
    const std::int64_t c = grid.col(x) - c0;
    if (runs.empty() || runs.back().cell != c) {
      runs.push_back({x, x + 1, c});
    } else {
      runs.back().x1 = x + 1;
    }
  }
  const std::int64_t r0 = grid.row(slice.start), r1 = grid.row(slice.end - 1);
  CellSums sums(static_cast<std::size_t>(cellColumns * (r1 - r0 + 1)) * 5, 0.0);
  for (std::int64_t y = rows.sliceTop; y < rows.sliceEnd; ++y) {
    const std::int64_t r = grid.row(y);
    // The sums cover only the cell rows the band touches; a context row outside them would index
    // past the table.
    if (r < r0 || r > r1) continue;
    const std::uint8_t* row = slice.bytes.data() + (y - rows.sliceTop) * w * 4;
    double* cells = sums.data() + (r - r0) * cellColumns * 5;
    for (const Run& run : runs) {
      std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (const std::uint8_t* p = row + run.x0 * 4; p < row + run.x1 * 4; p += 4) {
        s0 += p[0];
        s1 += p[1];
        s2 += p[2];
        s3 += p[3];
      }
      double* s = cells + run.cell * 5;
      s[0] += static_cast<double>(s0);
      s[1] += static_cast<double>(s1);
      s[2] += static_cast<double>(s2);
      s[3] += static_cast<double>(s3);
      s[4] += static_cast<double>(run.x1 - run.x0);
    }
  }
  // Every pixel row of one cell row is the same: build it once and copy it.
  const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
  // No band row lies in cell row r0 - 1, so the first row is always built rather than copied.
  std::int64_t builtRow = r0 - 1;
  std::size_t built = 0;
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    const std::size_t at = static_cast<std::size_t>(y - slice.start) * rowBytes;
    const std::int64_t r = grid.row(y);
    if (r == builtRow) {
      std::memcpy(out.data() + at, out.data() + built, rowBytes);
      continue;
    }
    for (const Run& run : runs) {
      const std::size_t first = at + static_cast<std::size_t>(run.x0) * 4;
      meanInto(sums, (r - r0) * cellColumns + run.cell, out, first);
      // The run's first pixel holds the mean; the rest are copies of it, and a run of one pixel
      // copies nothing.
      for (std::size_t p = first + 4; p < at + static_cast<std::size_t>(run.x1) * 4; p += 4) {
        std::memcpy(out.data() + p, out.data() + first, 4);
      }
    }
    builtRow = r;
    built = at;
  }
  return out;
}

Bytes pointillizeBand(const BandSlice& slice, const CellGrid& grid, std::int64_t seed, std::uint32_t background) {
  Bytes out = emptyBand(slice);
  const std::int64_t w = slice.width;
  if (out.empty()) return out;
  checkGridFits(grid, w, slice.height);
  // At 0.68 of a cell, neighbouring discs overlap but can leave gaps where the background shows. A
  // seed that stays inside its cell two cells away is at least a full cell size off, so gathering
  // from 3 x 3 cells is enough.
  const double radius = 0.68 * grid.cellSize;
  const double radius2 = radius * radius;
  const SliceRows rows = sliceRows(slice);
  const SeedTable table = seedTableFor(grid, w, rows.sliceTop, rows.sliceEnd, seed);
  const std::vector<std::int64_t> columns = tableColumns(grid, w, table.firstColumn);
  const std::size_t cells = static_cast<std::size_t>(table.columns * table.rows);
  CellSums sums(cells * 5, 0.0);
  const double* xs = table.xs.data();
  const double* ys = table.ys.data();
  // Gathering: a pixel feeds every nearby disc whose seed lies strictly within the radius.
  for (std::int64_t y = rows.sliceTop; y < rows.sliceEnd; ++y) {
    const std::int64_t up = (grid.row(y) - table.firstRow - 1) * table.columns;
    const double py = static_cast<double>(y) + 0.5;
    const std::uint8_t* p = slice.bytes.data() + (y - rows.sliceTop) * w * 4;
    for (std::int64_t x = 0; x < w; ++x, p += 4) {
      const double px = static_cast<double>(x) + 0.5;
      for (int dr = 0; dr < 3; ++dr) {
        const std::int64_t base = up + dr * table.columns + columns[static_cast<std::size_t>(x)] - 1;
        for (int dc = 0; dc < 3; ++dc) {
          const double dx = px - xs[base + dc], dy = py - ys[base + dc];
          // Unlike in Crystallize, a pixel may count for several discs or for none.
          if (dx * dx + dy * dy < radius2) addPixel(sums, base + dc, p);
        }
      }
    }
  }
  const std::vector<double> discs = _discColours(table, sums, seed);
  std::vector<std::int64_t> priority(cells);
  const std::uint32_t prioritySeed = static_cast<std::uint32_t>(seed) ^ 0x3c6ef372u;
  for (std::int64_t r = 0; r < table.rows; ++r) {
    for (std::int64_t c = 0; c < table.columns; ++c) {
      // Hashed from absolute cell numbers, so overlapping discs stack the same way in neighbouring
      // bands.
      priority[static_cast<std::size_t>(r * table.columns + c)] =
          chain(prioritySeed, table.firstRow + r, table.firstColumn + c);
    }
  }
  const double background3[3] = {static_cast<double>((background >> 16) & 255),
                                 static_cast<double>((background >> 8) & 255), static_cast<double>(background & 255)};
  struct Disc {
    std::int64_t cell;
    std::int64_t priority;
    double coverage;
  };
  std::uint8_t* o = out.data();
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    const std::int64_t up = (grid.row(y) - table.firstRow - 1) * table.columns;
    const double py = static_cast<double>(y) + 0.5;
    const std::uint8_t* p = slice.bytes.data() + slice.rowStart(y) * 4;
    for (std::int64_t x = 0; x < w; ++x, p += 4, o += 4) {
      const double px = static_cast<double>(x) + 0.5;
      // Each of the 3 x 3 cells adds at most one disc, so nine slots cannot overflow.
      Disc kept[9];
      int count = 0;
      for (int dr = 0; dr < 3; ++dr) {
        const std::int64_t base = up + dr * table.columns + columns[static_cast<std::size_t>(x)] - 1;
        for (int dc = 0; dc < 3; ++dc) {
          const std::int64_t cell = base + dc;
          const double dx = px - xs[cell], dy = py - ys[cell];
          // A ramp one pixel wide centred on the edge: with radius 6.8, a distance of 6.3 gives 1,
          // 6.5 gives 0.8, 7.1 gives 0.2 and 7.3 gives 0.
          double coverage = radius - std::sqrt(dx * dx + dy * dy) + 0.5;
          if (!(coverage > 0)) continue;
          if (coverage > 1) coverage = 1;
          // Insertion by ascending priority; equal priorities keep the visiting order.
          const std::int64_t pr = priority[static_cast<std::size_t>(cell)];
          int at = count;
          // With 10 and 30 kept, a new 20 moves 30 up and takes its slot. The highest priority
          // ends last and is painted on top.
          while (at > 0 && kept[at - 1].priority > pr) {
            kept[at] = kept[at - 1];
            --at;
          }
          kept[at] = {cell, pr, coverage};
          ++count;
        }
      }
      const double A = p[3];
      double alpha = A;
      // The background is premultiplied with the source pixel's own alpha, so it does not show
      // where the source is transparent.
      double colour[3] = {background3[0] * A / 255, background3[1] * A / 255, background3[2] * A / 255};
      for (int i = 0; i < count; ++i) {
        const double* disc = discs.data() + kept[i].cell * 4;
        const double cov = kept[i].coverage;
        // Disc and backdrop are both premultiplied, so alpha and colours blend by the same step.
        // From alpha 255, a disc of alpha 100 at coverage 0.2 gives 224.
        alpha += (disc[3] - alpha) * cov;
        for (int k = 0; k < 3; ++k) colour[k] += (disc[k] - colour[k]) * cov;
      }
      const double outAlpha = std::clamp(std::round(alpha), 0.0, 255.0);
      // Alpha is rounded first because it caps the colours; a colour above its alpha would not be
      // valid premultiplied data.
      for (int k = 0; k < 3; ++k) o[k] = static_cast<std::uint8_t>(std::clamp(std::round(colour[k]), 0.0, outAlpha));
      o[3] = static_cast<std::uint8_t>(outAlpha);
    }
  }
  return out;
}

BandFunction crystallizeWork(CellGrid grid, std::int64_t seed) {
  // Captures by value, so the function stays usable after the caller's grid and seed are gone.
  return [grid, seed](const BandSlice& slice) { return crystallizeBand(slice, grid, seed); };
}

BandFunction pointillizeWork(CellGrid grid, std::int64_t seed, std::uint32_t background) {
  return [grid, seed, background](const BandSlice& slice) { return pointillizeBand(slice, grid, seed, background); };
}

BandFunction mosaicWork(CellGrid grid) {
  return [grid](const BandSlice& slice) { return mosaicBand(slice, grid); };
}

QCoro::Task<toolkit::Image> crystallize(toolkit::Image image, CellGrid grid, FilterRunContext context,
                                        std::int64_t seed) {
  // Runs before the image is moved away and before any band starts. Inside a coroutine the refusal
  // reaches whoever awaits the task. An image without width or height passes here and is left to
  // runPixelateBands.
  checkGridFits(grid, image.width(), image.height());
  QCoro::Task<toolkit::Image> running =
      runPixelateBands(std::move(image), halftonePad(grid.cellSize), std::move(context), crystallizeWork(grid, seed));
  co_return co_await std::move(running);
}

QCoro::Task<toolkit::Image> pointillize(toolkit::Image image, CellGrid grid, std::uint32_t background,
                                        FilterRunContext context, std::int64_t seed) {
  checkGridFits(grid, image.width(), image.height());
  // Pointillize needs the three-cell pad too: a disc reaching into the band takes its mean from
  // pixels on its far side.
  QCoro::Task<toolkit::Image> running = runPixelateBands(std::move(image), halftonePad(grid.cellSize),
                                                         std::move(context), pointillizeWork(grid, seed, background));
  co_return co_await std::move(running);
}

QCoro::Task<toolkit::Image> mosaic(toolkit::Image image, CellGrid grid, FilterRunContext context) {
  checkGridFits(grid, image.width(), image.height());
  QCoro::Task<toolkit::Image> running =
      runPixelateBands(std::move(image), mosaicPad(grid.cellSize), std::move(context), mosaicWork(grid));
  co_return co_await std::move(running);
}

}  // namespace kestrune
