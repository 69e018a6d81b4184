/*
 * Draws blocks or pyramids over a copy of the image. extrude checks the setup and runs extrudeRgba
 * in a background job; that sums the pixels of each grid cell, sorts the visible cells far to near
 * and projects their corners away from the centre. _Raster turns each resulting polygon into row
 * spans and a filler writes them. Later cells paint over earlier ones, so the drawing order is
 * part of the result, while block fronts sample the untouched input.
 */
#include "app/imaging/stylize/extrude.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <utility>

#include "app/core/isolate.h"
#include "app/imaging/stylize/stylize_basic.h"

namespace kestrune {

namespace {

// Cell numbers and positions past this stay exact in doubles.
constexpr double kFarthestCell = 4503599627370496.0;  // 2^52

// A real held to lo .. hi before it becomes an integer; not-a-number gives lo.
int heldIndex(double v, int lo, int hi) {
  // Both limits are tested before the cast, because casting a double outside the range of int is
  // undefined.
  if (!(v > lo)) return lo;
  if (v >= hi) return hi;
  return static_cast<int>(v);
}

// The grid column (or row) of pixel p as a checked integer: none when the value is not finite or
// too large to be exact.
std::optional<std::int64_t> cellIndex(std::int64_t p, double origin, double cellSize) {
  // The pixel's centre decides its cell: with origin 0 and cells of 30, pixel 29 gives 29.5 / 30
  // and cell 0, pixel 30 gives cell 1. With origin 10, pixel 0 falls in cell -1, so numbers can be
  // negative.
  const double v = std::floor((static_cast<double>(p) + 0.5 - origin) / cellSize);
  if (!std::isfinite(v) || std::abs(v) > kFarthestCell) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// First numbers count from the grid's origin and may be negative; code that indexes a table
// subtracts them first.
struct CellBlock {
  std::int64_t firstColumn = 0, columns = 0;
  std::int64_t firstRow = 0, rows = 0;
};

// The block of grid cells that covers the image, or none when the setup cannot be used.
std::optional<CellBlock> cellBlock(const ExtrudeSetup& s, int width, int height) {
  const double values[] = {s.grid.originX, s.grid.originY, s.grid.cellSize, s.centerX,          s.centerY,
                           s.halfDiagonal, s.depth,        s.contentRect.left, s.contentRect.top, s.contentRect.right,
                           s.contentRect.bottom};
  for (double v : values) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  // Cells of at least one pixel keep the number of cells, and so the table of sums, in proportion
  // to the image.
  if (s.grid.cellSize < 1 || s.grid.cellSize > kFarthestCell) return std::nullopt;
  CellBlock block;
  // An empty image gives an empty block, not a refusal, but only after the setup values have
  // passed.
  if (width <= 0 || height <= 0) return block;
  const auto c0 = cellIndex(0, s.grid.originX, s.grid.cellSize);
  const auto c1 = cellIndex(width - 1, s.grid.originX, s.grid.cellSize);
  const auto r0 = cellIndex(0, s.grid.originY, s.grid.cellSize);
  const auto r1 = cellIndex(height - 1, s.grid.originY, s.grid.cellSize);
  // Cell numbers never fall as the pixel number rises, so checking the first and last pixel covers
  // those between. extrudeRgba relies on this when it dereferences cellIndex without a test.
  if (!c0 || !c1 || !r0 || !r1) return std::nullopt;
  block.firstColumn = *c0;
  block.columns = *c1 - *c0 + 1;
  block.firstRow = *r0;
  block.rows = *r1 - *r0 + 1;
  return block;
}

// Mixing between the two numbers makes their order count, so cell (2, 5) does not simply share the
// value of cell (5, 2).
std::uint32_t chain(std::uint32_t s, std::int64_t a, std::int64_t b) {
  return mix32(mix32(mix32(s) ^ static_cast<std::uint32_t>(a)) ^ static_cast<std::uint32_t>(b));
}

// One side of a cell: its base edge, the outward normal with y pointing down, and the factor that
// darkens the mean colour.
struct Face {
  int from, to;  // corner indices of the base edge
  double nx, ny;
  double shade;
};
// Top, right, bottom and left, by corners numbered clockwise from the top left; the base array in
// extrudeRgba must keep that order.
constexpr Face kFaces[4] = {{0, 1, 0, -1, 0.92}, {1, 2, 1, 0, 0.6}, {2, 3, 0, 1, 0.5}, {3, 0, -1, 0, 0.78}};

}  // namespace

std::string toString(ExtrudeType value) {
  return value == ExtrudeType::pyramids ? "ExtrudeType.pyramids" : "ExtrudeType.blocks";
}

void _Raster::fillSpans(const std::vector<ExtrudePoint>& points, const SpanFiller& fill) const {
  if (points.empty() || width <= 0 || height <= 0) return;
  double minY = points[0].y, maxY = points[0].y;
  for (const ExtrudePoint& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // A row counts when its centre is in range: minY 2.3 gives ceil(1.8) = 2, whose centre is 2.5.
  // Clamping happens in doubles, so far-off polygons cannot overflow the casts below.
  const double firstRow = std::max(std::ceil(minY - 0.5), 0.0);
  const double lastRow = std::min(std::floor(maxY - 0.5), static_cast<double>(height - 1));
  if (firstRow > lastRow) return;
  const std::size_t n = points.size();
  for (int j = static_cast<int>(firstRow); j <= static_cast<int>(lastRow); ++j) {
    const double yc = j + 0.5;
    double lo = 0, hi = 0;
    bool crossed = false;
    for (std::size_t i = 0; i < n; ++i) {
      const ExtrudePoint& a = points[i];
      const ExtrudePoint& b = points[(i + 1) % n];
      // Each edge owns its upper end but not its lower one, so a corner lying exactly on a row
      // centre is not counted twice where one edge runs on into the next. Horizontal edges never
      // pass, which keeps the division below from dividing by zero.
      if (!((a.y <= yc && yc < b.y) || (b.y <= yc && yc < a.y))) continue;
      const double x = a.x + (yc - a.y) / (b.y - a.y) * (b.x - a.x);
      if (!std::isfinite(x)) continue;
      lo = crossed ? std::min(lo, x) : x;
      hi = crossed ? std::max(hi, x) : x;
      crossed = true;
    }
    if (!crossed) continue;
    const double from = std::max(std::ceil(lo - 0.5), 0.0);
    // Crossings at 2.5 and 5.5 fill columns 2 to 4: centre 2.5 is in, 5.5 is out. Polygons that
    // share an edge thus neither overlap nor leave a gap along it.
    const double to = std::min(std::ceil(hi - 0.5) - 1, static_cast<double>(width - 1));
    if (from <= to) fill(j, static_cast<int>(from), static_cast<int>(to));
  }
}

// The filler keeps a pointer to this raster, which must stay alive and in place while it is used.
// It does not check its span; fillSpans has already clamped it.
_Raster::SpanFiller _Raster::fillSolid(std::array<std::uint8_t, 4> colour) {
  return [this, colour](int row, int from, int to) {
    std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(row) * width + from) * 4;
    for (int x = from; x <= to; ++x, p += 4) std::memcpy(p, colour.data(), 4);
  };
}

_Raster::SpanFiller _Raster::fillSampled(const Bytes& source, double centerX, double centerY, double inverseScale) {
  return [this, &source, centerX, centerY, inverseScale](int row, int from, int to) {
    // Maps the drawn row back to its source: with centre 50 and inverseScale 0.5, row 59 reads 50
    // + 9.5 * 0.5 = 54.75, so row 54. The source must have the raster's width and height.
    const int sy = heldIndex(std::floor(centerY + (row + 0.5 - centerY) * inverseScale), 0, height - 1);
    const std::uint8_t* src = source.data() + static_cast<std::size_t>(sy) * width * 4;
    std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(row) * width + from) * 4;
    for (int x = from; x <= to; ++x, p += 4) {
      const int sx = heldIndex(std::floor(centerX + (x + 0.5 - centerX) * inverseScale), 0, width - 1);
      std::memcpy(p, src + static_cast<std::size_t>(sx) * 4, 4);
    }
  };
}

Bytes extrudeRgba(const Bytes& bytes, int width, int height, const ExtrudeSetup& setup) {
  const std::optional<CellBlock> found = cellBlock(setup, width, height);
  if (!found) throw FilterRefusal(kFilterCouldNotRead);
  // The raster takes its own copy, so cells not drawn keep their input pixels and sampling from
  // bytes never picks up a block already drawn.
  _Raster raster(bytes, width, height);
  if (width <= 0 || height <= 0) return std::move(raster.bytes);
  const CellBlock block = *found;
  const CellGrid& grid = setup.grid;
  const double cs = grid.cellSize;

  // One pass sums every cell: R, G, B, A and the pixel count.
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(block.rows * block.columns) * 5, 0);
  std::vector<std::int64_t> columnOf(static_cast<std::size_t>(width));
  // The column depends on x alone, so it is worked out once here instead of again in every row.
  for (int x = 0; x < width; ++x) columnOf[x] = *cellIndex(x, grid.originX, cs) - block.firstColumn;
  for (int y = 0; y < height; ++y) {
    const std::int64_t r = *cellIndex(y, grid.originY, cs) - block.firstRow;
    const std::uint8_t* p = bytes.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, p += 4) {
      std::uint64_t* cell = &sums[static_cast<std::size_t>(r * block.columns + columnOf[x]) * 5];
      cell[0] += p[0], cell[1] += p[1], cell[2] += p[2], cell[3] += p[3], cell[4] += 1;
    }
  }

  // Visible cells, farthest from the centre first (equal distances by index).
  auto cellCentre = [&](std::int64_t index) {
    const std::int64_t c = index % block.columns, r = index / block.columns;
    return ExtrudePoint{grid.originX + (static_cast<double>(block.firstColumn + c) + 0.5) * cs,
                        grid.originY + (static_cast<double>(block.firstRow + r) + 0.5) * cs};
  };
  auto distOf = [&](std::int64_t index) {
    const ExtrudePoint p = cellCentre(index);
    return (p.x - setup.centerX) * (p.x - setup.centerX) + (p.y - setup.centerY) * (p.y - setup.centerY);
  };
  std::vector<std::pair<double, std::int64_t>> order;
  for (std::int64_t i = 0; i < block.rows * block.columns; ++i) {
    // Cells whose alpha sums to zero are left out and stay as they were.
    if (sums[i * 5 + 4] > 0 && sums[i * 5 + 3] > 0) order.emplace_back(distOf(i), i);
  }
  // Squared distances sort the same as distances. The index breaks ties because std::sort does not
  // keep equal entries in order, and overlaps would then depend on the library.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });

  const ExtrudePoint centre{setup.centerX, setup.centerY};
  // With k = 1 a point stays put; with centre 50 and k = 1.5, 80 moves to 95.
  auto project = [&](ExtrudePoint p, double k) {
    return ExtrudePoint{centre.x + (p.x - centre.x) * k, centre.y + (p.y - centre.y) * k};
  };
  constexpr double kEdge = 1e-6;
  for (const auto& [dist, index] : order) {
    const std::int64_t c = index % block.columns, r = index / block.columns;
    const double left = static_cast<double>(block.firstColumn + c) * cs + grid.originX;
    const double top = static_cast<double>(block.firstRow + r) * cs + grid.originY;
    const double right = left + cs, bottom = top + cs;
    // The small tolerance keeps cells that end exactly on the content's border from being dropped
    // for a rounding error.
    if (setup.maskIncomplete &&
        (left < setup.contentRect.left - kEdge || top < setup.contentRect.top - kEdge ||
         right > setup.contentRect.right + kEdge || bottom > setup.contentRect.bottom + kEdge)) {
      continue;
    }
    const std::uint64_t* cell = &sums[static_cast<std::size_t>(index) * 5];
    const double n = static_cast<double>(cell[4]);
    std::array<std::uint8_t, 4> mean;
    // The means are of premultiplied values, so transparent pixels weigh nothing in the colour but
    // do lower the alpha.
    for (int k = 0; k < 4; ++k) mean[k] = static_cast<std::uint8_t>(std::round(static_cast<double>(cell[k]) / n));
    double lift = 0;
    if (setup.levelDepth) {
      const int a = mean[3];
      const int y = stylizeLuma(unpremultiply(mean[0], a), unpremultiply(mean[1], a), unpremultiply(mean[2], a));
      // Depth 30 and luma 51 give a lift of 6; white gives the full depth.
      lift = setup.depth * y / 255;
    } else {
      // Hashing the cell's number in the grid, not its place in the block, keeps its height when
      // padding shifts the block. Dividing by 2^32 gives 0 up to but not including 1.
      const std::uint32_t h = chain(static_cast<std::uint32_t>(setup.seed), block.firstRow + r, block.firstColumn + c);
      lift = setup.depth * (h / 4294967296.0);
    }
    // A point halfDiagonal away from the centre moves out by exactly the lift: 15 / 300 + 1 = 1.05
    // moves it from 300 to 315. Nearer points move less.
    const double k = lift / setup.halfDiagonal + 1;
    const ExtrudePoint base[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    double facing[4];
    std::array<std::uint8_t, 4> shaded[4];
    for (int f = 0; f < 4; ++f) {
      const ExtrudePoint& a = base[kFaces[f].from];
      const ExtrudePoint& b = base[kFaces[f].to];
      // Negative when the side looks toward the centre. With centre 50 and a cell from 80 to 110,
      // the left side gives -30 and shows as the front moves outward; the right side gives 60 and
      // ends up behind the front.
      facing[f] = ((a.x + b.x) / 2 - centre.x) * kFaces[f].nx + ((a.y + b.y) / 2 - centre.y) * kFaces[f].ny;
      // Only colour is darkened; every factor is below 1, so the premultiplied channels stay
      // within the unchanged alpha.
      for (int ch = 0; ch < 3; ++ch) shaded[f][ch] = static_cast<std::uint8_t>(std::round(mean[ch] * kFaces[f].shade));
      shaded[f][3] = mean[3];
    }
    if (setup.type == ExtrudeType::blocks) {
      ExtrudePoint front[4];
      for (int i = 0; i < 4; ++i) front[i] = project(base[i], k);
      for (int f = 0; f < 4; ++f) {
        if (facing[f] >= 0) continue;  // faces away (not-a-number faces draw)
        const int a = kFaces[f].from, b = kFaces[f].to;
        // The corners run around the outline; swapping the last two would make it cross itself,
        // and fillSpans needs a convex polygon. Sides come before the front, which paints over
        // their shared edge.
        raster.fillSpans({base[a], base[b], front[b], front[a]}, raster.fillSolid(shaded[f]));
      }
      const std::vector<ExtrudePoint> quad(front, front + 4);
      if (setup.solidFront) {
        raster.fillSpans(quad, raster.fillSolid(mean));
      } else {
        // 1 / k undoes the projection, so the front shows the cell's own pixels enlarged.
        raster.fillSpans(quad, raster.fillSampled(bytes, centre.x, centre.y, 1 / k));
      }
    } else {
      const ExtrudePoint apex = project({(left + right) / 2, (top + bottom) / 2}, k);
      int faces[4] = {0, 1, 2, 3};
      // Sides facing away are drawn first and those facing the centre last, on top. Unlike block
      // sides none is skipped, and the stable sort keeps equal ones in table order.
      std::stable_sort(faces, faces + 4, [&](int a, int b) { return facing[a] > facing[b]; });
      for (int f : faces) {
        raster.fillSpans({base[kFaces[f].from], base[kFaces[f].to], apex}, raster.fillSolid(shaded[f]));
      }
    }
  }
  return std::move(raster.bytes);
}

QCoro::Task<toolkit::Image> extrude(toolkit::Image image, FilterRunContext context, ExtrudeSetup setup) {
  const std::uint8_t* pixels = image.premultipliedData();
  if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
  const int width = image.width(), height = image.height();
  // Refuses a bad setup before the pixels are copied and a job is started.
  if (!cellBlock(setup, width, height)) throw FilterRefusal(kFilterCouldNotRead);
  QCoro::Task<Bytes> job = runIsolated(
      [bytes = Bytes(pixels, pixels + image.byteCount()), width, height, setup]() {
        return extrudeRgba(bytes, width, height, setup);
      },
      "extrude");
  Bytes result = co_await std::move(job);
  // A cancel during the job is noticed only here, once the drawing is done, and the result is
  // dropped.
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
  co_return toolkit::Image::fromPremultiplied(width, height, std::move(result));
}

}  // namespace kestrune
