/*
 * Answers containment and bounds questions, builds vertex grids, and reads document resolution and
 * units with fallbacks for bad input. The functions keep no state apart from the locked cache of
 * grid indices. Grid indices and rest positions both number vertices row by row, vertex (r, c)
 * being columns * r + c, so the order cannot change in one without the other.
 */
#include "app/core/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "toolkit/canvas/geometry.h"

namespace kestrune {

// Sends a ray from the point toward larger x and flips the answer at each side it meets. For (5,
// 5) in a square from (0, 0) to (10, 10), the side at x = 0 is not counted and the one at x = 10
// is: one flip, so inside.
bool pointInPolygon(Point point, const std::vector<Point>& polygon) {
  bool inside = false;
  const size_t n = polygon.size();
  // j starts at the last vertex, which gives the closing side. For an empty polygon n - 1 wraps
  // around, but the loop never runs and j is not used.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const Point& pi = polygon[i];
    const Point& pj = polygon[j];
    // Horizontal sides fail this test, so the division below never has a zero divisor. A vertex
    // exactly at the ray's height is grouped with the smaller y values, so an outline passing
    // through it counts once.
    if ((point.y < pi.y) != (point.y < pj.y)) {
      const double x = (pj.x - pi.x) * (point.y - pi.y) / (pj.y - pi.y) + pi.x;
      if (point.x < x) inside = !inside;
    }
  }
  return inside;
}

Rect boundsOfPoints(const std::vector<Point>& points) {
  if (points.empty()) return Rect{};
  // The inverted start range lets the first usable coordinate set both edges, and lets the checks
  // after the loop recognise an axis that got none.
  constexpr double inf = std::numeric_limits<double>::infinity();
  double minX = inf, minY = inf, maxX = -inf, maxY = -inf;
  for (const Point& p : points) {
    if (!std::isnan(p.x)) {
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
    }
    if (!std::isnan(p.y)) {
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
  }
  // An axis with no usable coordinate at all collapses to 0 rather than an inverted range.
  if (minX > maxX) minX = maxX = 0;
  if (minY > maxY) minY = maxY = 0;
  return Rect{minX, minY, maxX, maxY};
}

Rect computeWorldAABB(const Rect& rect, const toolkit::Matrix4& transform) {
  // Edges fold like a minimum and maximum that hand a NaN on.
  const auto lower = [](double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::min(a, b); };
  // std::max alone returns its first argument when the second is NaN, which would lose the NaN.
  const auto upper = [](double a, double b) { return std::isnan(a) || std::isnan(b) ? std::nan("") : std::max(a, b); };
  const toolkit::Offset corners[] = {
      transform.transformPoint({rect.left, rect.top}), transform.transformPoint({rect.right, rect.top}),
      transform.transformPoint({rect.left, rect.bottom}), transform.transformPoint({rect.right, rect.bottom})};
  Rect box{corners[0].dx, corners[0].dy, corners[0].dx, corners[0].dy};
  // Every corner is folded in, since a rotation or perspective can make any of them the outermost.
  for (const toolkit::Offset& corner : corners) {
    box.left = lower(box.left, corner.dx);
    box.right = upper(box.right, corner.dx);
    box.top = lower(box.top, corner.dy);
    box.bottom = upper(box.bottom, corner.dy);
  }
  return box;
}

std::shared_ptr<const std::vector<uint16_t>> gridTriangleIndices(int columns, int rows) {
  // Index width is 16 bits: a larger grid would wrap indices and draw garbage triangles.
  if (columns < 2 || rows < 2) return nullptr;
  // Multiplied in 64 bits because the int product could overflow. 256 x 256 just passes: its last
  // index is 65535.
  if (static_cast<int64_t>(columns) * rows > 65536) return nullptr;
  static std::mutex mutex;
  static std::unordered_map<int64_t, std::shared_ptr<const std::vector<uint16_t>>> cache;
  // Keys cannot clash: with at least two columns, rows is at most 32768, well below the factor. 3
  // x 2 gives 300002 and 2 x 3 gives 200003.
  const int64_t key = static_cast<int64_t>(columns) * 100000 + rows;
  // Held while the list is built, so threads asking for the same grid at once share one list.
  std::lock_guard lock(mutex);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  auto list = std::make_shared<std::vector<uint16_t>>();
  list->reserve(static_cast<size_t>(columns - 1) * (rows - 1) * 6);
  for (int r = 0; r < rows - 1; ++r) {
    for (int c = 0; c < columns - 1; ++c) {
      const int a = c + columns * r;
      const uint16_t i[6] = {uint16_t(a), uint16_t(a + 1), uint16_t(a + columns),
                             uint16_t(a + columns), uint16_t(a + 1), uint16_t(a + columns + 1)};
      list->insert(list->end(), i, i + 6);
    }
  }
  std::shared_ptr<const std::vector<uint16_t>> shared = std::move(list);
  cache.emplace(key, shared);
  return shared;
}

std::vector<float> gridRestPositions(const Rect& rect, int columns, int rows) {
  if (columns <= 0 || rows <= 0) return {};
  // A single column has no gap to divide by, so its step is 0.
  const double dx = columns >= 2 ? rect.width() / (columns - 1) : 0.0;
  const double dy = rows >= 2 ? rect.height() / (rows - 1) : 0.0;
  std::vector<float> out(static_cast<size_t>(2) * columns * rows);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const size_t at = static_cast<size_t>(2) * (static_cast<size_t>(columns) * r + c);
      out[at] = static_cast<float>(rect.left + c * dx);
      out[at + 1] = static_cast<float>(rect.top + r * dy);
    }
  }
  return out;
}

double sanitizeDocumentDpi(const nlohmann::json& value) {
  if (!value.is_number()) return 96.0;
  const double v = value.get<double>();
  if (std::isfinite(v) && v >= 1.0 && v <= 10000.0) return v;
  return 96.0;
}

std::string documentUnitName(DocumentUnit unit) {
  switch (unit) {
    case DocumentUnit::px: return "px";
    case DocumentUnit::inch: return "inch";
    case DocumentUnit::cm: return "cm";
    case DocumentUnit::mm: return "mm";
    case DocumentUnit::pt: return "pt";
  }
  return "px";
}

DocumentUnit documentUnitFromName(const std::string& name) {
  // Searches through documentUnitName, so the spellings live in one place. A new unit must join
  // this list too, or its name reads back as px.
  for (DocumentUnit u : {DocumentUnit::px, DocumentUnit::inch, DocumentUnit::cm, DocumentUnit::mm,
                         DocumentUnit::pt}) {
    if (documentUnitName(u) == name) return u;
  }
  return DocumentUnit::px;
}

}  // namespace kestrune
