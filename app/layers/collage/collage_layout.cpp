/*
 * Turns a collage's settings into cell rectangles and picks the part of a photo that covers a
 * cell. computeCells insets the box by the margin, turns away empty input and hands the remaining
 * area to one helper per layout; the helpers divide by the slot count and rely on that check. The
 * polaroid layout starts from the uniform grid. Cropping is a separate path, in which
 * collageCropSrc places the source size worked out by collageCropDims. No state is kept between
 * calls.
 */
#include "app/layers/collage/collage_layout.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

namespace {

// v held to lo..hi; NaN stays NaN and an upper bound below the lower one gives the lower.
double held(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

Rect rectAt(double left, double top, double width, double height) {
  return Rect{left, top, left + width, top + height};
}

// The n cells share what n - 1 gaps leave: a width of 320 with 3 cells and a spacing of 10 gives
// (320 - 20) / 3 = 100.
std::vector<CollageCell> strip(const Rect& area, int n, double s, bool sideBySide) {
  std::vector<CollageCell> cells;
  cells.reserve(std::size_t(n));
  if (sideBySide) {
    const double cw = (area.width() - (n - 1) * s) / n;
    for (int i = 0; i < n; ++i) cells.push_back({rectAt(area.left + i * (cw + s), area.top, cw, area.height())});
  } else {
    const double ch = (area.height() - (n - 1) * s) / n;
    for (int i = 0; i < n; ++i) cells.push_back({rectAt(area.left, area.top + i * (ch + s), area.width(), ch)});
  }
  return cells;
}

std::vector<CollageCell> uniformGrid(const Rect& area, int n, int columns, double s) {
  // std::clamp needs a lower bound that is not above the upper one, so n must be at least 1 here.
  const int cols = std::clamp(columns, 1, n);
  // Rounds up: 5 slots in 2 columns give (5 + 1) / 2 = 3 rows.
  const int rows = (n + cols - 1) / cols;
  const double cw = (area.width() - (cols - 1) * s) / cols;
  const double ch = (area.height() - (rows - 1) * s) / rows;
  std::vector<CollageCell> cells;
  cells.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    const int row = i / cols, col = i % cols;
    cells.push_back({rectAt(area.left + col * (cw + s), area.top + row * (ch + s), cw, ch)});
  }
  return cells;
}

// Slots are packed in order into rows that close once they reach the width at the target height
// h0. Each row then gets the height at which it fills the width, and one common factor fits the
// rows into the area's height.
std::vector<CollageCell> mosaic(const Rect& area, int n, const std::vector<double>& aspects, double s) {
  const auto aspectOf = [&](int i) {
    if (std::size_t(i) < aspects.size()) {
      const double a = aspects[std::size_t(i)];
      if (std::isfinite(a) && a > 0) return a;
    }
    return 1.0;
  };
  const double targetRows = std::round(std::sqrt(double(n)));
  const double h0 = area.height() / std::max(targetRows, 1.0);

  struct Row {
    std::vector<int> rowSlots;
    double aspectSum = 0;
  };
  std::vector<Row> rows;
  Row current;
  for (int i = 0; i < n; ++i) {
    current.rowSlots.push_back(i);
    current.aspectSum += aspectOf(i);
    if (current.aspectSum * h0 + double(current.rowSlots.size() - 1) * s >= area.width()) {
      rows.push_back(std::move(current));
      // Moving a Row leaves its aspectSum as it was, so a fresh Row is needed to start the next
      // sum at 0.
      current = Row();
    }
  }
  if (!current.rowSlots.empty()) rows.push_back(std::move(current));

  std::vector<double> heights;
  double total = 0;
  for (const Row& row : rows) {
    const double m = double(row.rowSlots.size());
    // Solves aspectSum * h + (m - 1) * s = width for h.
    const double h = row.aspectSum > 0 ? (area.width() - (m - 1) * s) / row.aspectSum : h0;
    heights.push_back(h);
    total += h;
  }
  const double gaps = double(rows.size() - 1) * s;
  const double g = total + gaps > 0 ? (area.height() - gaps) / total : 1.0;

  std::vector<CollageCell> cells(static_cast<std::size_t>(n));
  double y = area.top;
  for (std::size_t j = 0; j < rows.size(); ++j) {
    double x = area.left;
    for (const int slot : rows[j].rowSlots) {
      const double w = aspectOf(slot) * heights[j];
      // Only the height takes g: the widths already fill the row, so a cell departs from its
      // photo's aspect unless g is 1.
      cells[std::size_t(slot)] = {rectAt(x, y, w, heights[j] * g)};
      x += w + s;
    }
    y += heights[j] * g + s;
  }
  return cells;
}

std::vector<CollageCell> polaroid(const Rect& area, int n, double seed, double s) {
  const int cols = std::max(int(std::ceil(std::sqrt(double(n)))), 1);
  std::vector<CollageCell> cells = uniformGrid(area, n, cols, s);
  for (int k = 0; k < n; ++k) {
    CollageCell& cell = cells[std::size_t(k)];
    const Rect grid = cell.rect;
    const double side = 0.86 * std::min(grid.width(), grid.height());
    const double cx = grid.left + grid.width() / 2, cy = grid.top + grid.height() / 2;
    cell.rect = Rect{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
    cell.rotation = polaroidTilt(k, seed);
  }
  return cells;
}

}  // namespace

const char* collageLayoutName(CollageLayout layout) {
  switch (layout) {
    case CollageLayout::horizontal: return "horizontal";
    case CollageLayout::vertical: return "vertical";
    case CollageLayout::grid: return "grid";
    case CollageLayout::mosaic: return "mosaic";
    case CollageLayout::polaroid: return "polaroid";
  }
  return "grid";
}

std::optional<CollageLayout> collageLayoutFromName(const std::string& name) {
  // A new layout must be added to this list as well, or its name will not read back.
  for (const CollageLayout layout : {CollageLayout::horizontal, CollageLayout::vertical, CollageLayout::grid,
                                     CollageLayout::mosaic, CollageLayout::polaroid}) {
    if (name == collageLayoutName(layout)) return layout;
  }
  return std::nullopt;
}

double polaroidTilt(int k, double seed) {
  // k + 1 keeps card 0 of seed 0 off sin(0), which would give the extreme tilt of -0.11.
  const double v = std::sin((k + 1) * 12.9898 + seed * 78.233) * 43758.5453;
  // floor keeps the fraction in 0..1 for negative v too: -2.3 gives 0.7, then 0.4, then a tilt of
  // 0.044.
  return ((v - std::floor(v)) * 2 - 1) * 0.11;
}

std::vector<CollageCell> computeCells(const CollageCellsArgs& args) {
  const int n = args.count;
  if (n <= 0) return {};
  const double m = args.outerMargin;
  const Rect area{args.box.left + m, args.box.top + m, args.box.right - m, args.box.bottom - m};
  // Written as negated comparisons so that a NaN size also ends here.
  if (!(area.width() > 0) || !(area.height() > 0)) return {};
  switch (args.layout) {
    case CollageLayout::horizontal: return strip(area, n, args.spacing, true);
    case CollageLayout::vertical: return strip(area, n, args.spacing, false);
    case CollageLayout::grid: return uniformGrid(area, n, args.columns, args.spacing);
    case CollageLayout::mosaic: return mosaic(area, n, args.aspects, args.spacing);
    case CollageLayout::polaroid: return polaroid(area, n, args.polaroidSeed, args.spacing);
  }
  return {};
}

CollageCropDims collageCropDims(const Rect& cell, double imageHeight, double imageWidth, double zoom) {
  // held lets NaN through, so a NaN zoom is replaced first.
  const double z = std::isnan(zoom) ? 1.0 : held(zoom, 1, 8);
  const double byWidth = cell.width() / imageWidth, byHeight = cell.height() / imageHeight;
  // The larger ratio makes the photo cover the cell both ways: 400 x 200 pixels in a 100 x 100
  // cell give 0.25 and 0.5, so k is 0.5 and 200 x 200 pixels show.
  const double k = (byWidth > byHeight ? byWidth : byHeight) * z;
  const double sw = held(cell.width() / k, 1, imageWidth);
  const double sh = held(cell.height() / k, 1, imageHeight);
  // Filled by position, so the order must match the struct's fields.
  return CollageCropDims{k, sh, (imageWidth - sw) / 2, (imageHeight - sh) / 2, sw};
}

Rect collageCropSrc(Point cropOffset, const Rect& cell, double imageHeight, double imageWidth, double zoom) {
  const CollageCropDims d = collageCropDims(cell, imageHeight, imageWidth, zoom);
  const double ox = held(cropOffset.x, -1, 1), oy = held(cropOffset.y, -1, 1);
  // Equals (1 + ox) * slackX before the hold, so -1 lands on 0 and +1 on imageWidth - srcWidth.
  const double left = held(imageWidth / 2 + ox * d.slackX - d.srcWidth / 2, 0, imageWidth - d.srcWidth);
  const double top = held(imageHeight / 2 + oy * d.slackY - d.srcHeight / 2, 0, imageHeight - d.srcHeight);
  return rectAt(left, top, d.srcWidth, d.srcHeight);
}

}  // namespace kestrune
