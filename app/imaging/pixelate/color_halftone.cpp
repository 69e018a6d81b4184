/*
 * Turns premultiplied RGBA pixels into colour halftone dots, one band of rows at a time. For each
 * channel, screenFor lays out a table of cells in rotated coordinates, halftoneBand adds the
 * slice's pixels into it, dotRadius turns the cell means into dot sizes, and a second pass draws
 * the band's pixels from the dots around them. Alpha goes into the output first, because the
 * drawing pass reads it back from there. colorHalftone checks the whole picture's screens before
 * it hands halftoneWork to the band runner.
 */
#include "app/imaging/pixelate/color_halftone.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "app/imaging/pixelate/cell_kernels.h"

namespace kestrune {

namespace {

// Written so that NaN fails the comparison and becomes 2 as well; infinity passes through to the
// finiteness checks.
double screenCell(double cellSize) { return cellSize >= 2 ? cellSize : 2; }

// One channel's screen over a slice: its rotation and the block of cells that holds every
// slice pixel's cell and one ring around them.
struct Screen {
  double cos = 1, sin = 0;
  std::int64_t firstColumn = 0, firstRow = 0, columns = 0, rows = 0;
};

// The screen of rows sliceTop .. sliceEnd - 1; refuses when a corner's cell is no safe integer.
Screen screenFor(double angle, double c, double originX, double originY, std::int64_t width, std::int64_t sliceTop,
                 std::int64_t sliceEnd) {
  Screen s;
  const double t = angle * std::numbers::pi / 180;
  s.cos = std::cos(t);
  s.sin = std::sin(t);
  // A rotation is linear, so the extremes of u and v over a rectangle lie at its corners. A NaN
  // angle loses every min and max comparison, leaving the bounds infinite for the index check.
  double minU = INFINITY, maxU = -INFINITY, minV = INFINITY, maxV = -INFINITY;
  for (const double dx : {-originX, static_cast<double>(width) - originX}) {
    for (const double dy : {static_cast<double>(sliceTop) - originY, static_cast<double>(sliceEnd) - originY}) {
      const double u = dx * s.cos + dy * s.sin, v = -dx * s.sin + dy * s.cos;
      minU = std::min(minU, u), maxU = std::max(maxU, u);
      minV = std::min(minV, v), maxV = std::max(maxV, v);
    }
  }
  const auto c0 = cellIndexOf(minU / c), c1 = cellIndexOf(maxU / c);
  const auto r0 = cellIndexOf(minV / c), r1 = cellIndexOf(maxV / c);
  if (!c0 || !c1 || !r0 || !r1) throw FilterRefusal(kFilterCouldNotRead);
  s.firstColumn = *c0 - 1;
  s.firstRow = *r0 - 1;
  // c0 .. c1 is c1 - c0 + 1 cells and the ring adds two: for -2 .. 4 the block runs from -3 to 5,
  // 9 columns.
  s.columns = *c1 - *c0 + 3;
  s.rows = *r1 - *r0 + 3;
  return s;
}

// The dot radius of a cell whose mean channel value is m (0 to 1).
double dotRadius(double m, double c) {
  // Up to pi/4 the radius solves pi r^2 = m c^2 and reaches c / 2, where the dot touches the
  // cell's sides. Above that it grows linearly from c / 2 to 0.7072c + 0.5, just past the half
  // diagonal plus the half-pixel ramp: 6.1576 against 5.6569 + 0.5 for c = 8.
  constexpr double quarterPi = std::numbers::pi / 4;
  if (m <= quarterPi) return c * std::sqrt(m / std::numbers::pi);
  return 0.5 * c + (m - quarterPi) / (1 - quarterPi) * (0.2072 * c + 0.5);
}

}  // namespace

Bytes halftoneBand(const BandSlice& slice, const std::array<double, 3>& angles, double originX, double originY,
                   double cellSize) {
  const std::int64_t w = std::max<std::int64_t>(slice.width, 0);
  const std::int64_t bandRows = std::max<std::int64_t>(slice.end - slice.start, 0);
  Bytes out(static_cast<std::size_t>(w * bandRows * 4), 0);
  if (out.empty()) return out;
  const double c = screenCell(cellSize);
  // An infinite cell size would divide every corner to zero and pass screenFor's index check, so
  // it has to be caught here.
  if (!std::isfinite(c) || !std::isfinite(originX) || !std::isfinite(originY)) throw FilterRefusal(kFilterCouldNotRead);
  const SliceRows rows = sliceRows(slice);
  for (std::int64_t y = slice.start; y < slice.end; ++y) {
    const std::uint8_t* p = slice.bytes.data() + slice.rowStart(y) * 4;
    std::uint8_t* o = out.data() + (y - slice.start) * w * 4;
    for (std::int64_t x = 0; x < w; ++x) o[x * 4 + 3] = p[x * 4 + 3];
  }
  std::vector<double> dxCos(static_cast<std::size_t>(w)), dxSin(static_cast<std::size_t>(w));
  std::vector<double> channelSums, alphaSums, dots;
  for (int channel = 0; channel < 3; ++channel) {
    const Screen s = screenFor(angles[static_cast<std::size_t>(channel)], c, originX, originY, w, rows.sliceTop,
                               rows.sliceEnd);
    for (std::int64_t x = 0; x < w; ++x) {
      const double dx = static_cast<double>(x) + 0.5 - originX;
      dxCos[static_cast<std::size_t>(x)] = dx * s.cos;
      dxSin[static_cast<std::size_t>(x)] = dx * s.sin;
    }
    // The table cell of a rotated point; every slice pixel's lies inside the ring.
    auto cellOf = [&s, c](double u, double v, std::int64_t& column, std::int64_t& row) {
      // floor, since truncation would merge the cells on either side of the origin: with c = 8, u
      // = -3 belongs to cell -1, not 0.
      column = static_cast<std::int64_t>(std::floor(u / c)) - s.firstColumn;
      row = static_cast<std::int64_t>(std::floor(v / c)) - s.firstRow;
    };
    const std::size_t cells = static_cast<std::size_t>(s.columns * s.rows);
    channelSums.assign(cells, 0.0);
    alphaSums.assign(cells, 0.0);
    // The halo rows are summed too, so that a cell cut by the band's edge has the same mean in the
    // neighbouring band. Whole byte values stay exact in a double, whatever the order.
    for (std::int64_t y = rows.sliceTop; y < rows.sliceEnd; ++y) {
      const double dy = static_cast<double>(y) + 0.5 - originY;
      const double dySin = dy * s.sin, dyCos = dy * s.cos;
      const std::uint8_t* p = slice.bytes.data() + (y - rows.sliceTop) * w * 4;
      for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x, p += 4) {
        if (p[3] == 0) continue;  // adds nothing to either sum
        std::int64_t column, row;
        cellOf(dxCos[x] + dySin, -dxSin[x] + dyCos, column, row);
        const std::size_t cell = static_cast<std::size_t>(row * s.columns + column);
        channelSums[cell] += p[channel];
        alphaSums[cell] += p[3];
      }
    }
    // Every cell's dot radius once; cells without visible pixels or without the channel draw none.
    dots.assign(cells, -1.0);
    for (std::size_t cell = 0; cell < cells; ++cell) {
      const double alpha = alphaSums[cell];
      if (!(alpha > 0)) continue;
      const double m = channelSums[cell] / alpha;
      // A zero radius would still paint, as the half-pixel ramp gives 0.5 at the dot's centre, so
      // m = 0 keeps the -1.
      if (m > 0) dots[cell] = dotRadius(m, c);
    }
    for (std::int64_t y = slice.start; y < slice.end; ++y) {
      const double dy = static_cast<double>(y) + 0.5 - originY;
      const double dySin = dy * s.sin, dyCos = dy * s.cos;
      std::uint8_t* o = out.data() + (y - slice.start) * w * 4;
      for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x, o += 4) {
        const int A = o[3];
        if (A == 0) continue;  // round(P x 0) is 0 whatever P is
        const double u = dxCos[x] + dySin, v = -dxSin[x] + dyCos;
        std::int64_t column, row;
        cellOf(u, v, column, row);
        double P = 0;
        // Nine cells are enough: a dot reaches at most 0.7072c + 1, which is 2.41 for c = 2, while
        // a cell two steps away has its centre at least 1.5c, or 3, off.
        for (std::int64_t dr = -1; dr <= 1 && P < 1; ++dr) {
          for (std::int64_t dc = -1; dc <= 1 && P < 1; ++dc) {
            const double radius = dots[static_cast<std::size_t>((row + dr) * s.columns + column + dc)];
            if (radius < 0) continue;
            const double du = u - (static_cast<double>(s.firstColumn + column + dc) + 0.5) * c;
            const double dv = v - (static_cast<double>(s.firstRow + row + dr) + 0.5) * c;
            // A linear ramp one pixel wide: radius 4 gives 1 up to distance 3.5, 0.3 at 4.2 and 0
            // at 4.5.
            const double coverage = radius - std::sqrt(du * du + dv * dv) + 0.5;
            P = std::max(P, std::min(coverage, 1.0));
          }
        }
        // Overlapping dots do not add up, so P is at most 1 and the result cannot exceed alpha,
        // which keeps the pixel premultiplied.
        o[channel] = static_cast<std::uint8_t>(std::round(P * A));
      }
    }
  }
  return out;
}

BandFunction halftoneWork(std::array<double, 3> angles, double originX, double originY, double cellSize) {
  return [angles, originX, originY, cellSize](const BandSlice& slice) {
    return halftoneBand(slice, angles, originX, originY, cellSize);
  };
}

QCoro::Task<toolkit::Image> colorHalftone(toolkit::Image image, std::array<double, 3> angles,
                                          FilterRunContext context, double cellSize, double originX, double originY) {
  const double c = screenCell(cellSize);
  if (image.width() > 0 && image.height() > 0) {
    // Refused before any band starts: the whole picture's screens bound every band's.
    if (!std::isfinite(c) || !std::isfinite(originX) || !std::isfinite(originY)) {
      throw FilterRefusal(kFilterCouldNotRead);
    }
    for (const double angle : angles) screenFor(angle, c, originX, originY, image.width(), 0, image.height());
  }
  QCoro::Task<toolkit::Image> running = runPixelateBands(std::move(image), halftonePad(c), std::move(context),
                                                         halftoneWork(angles, originX, originY, c));
  co_return co_await std::move(running);
}

}  // namespace kestrune
