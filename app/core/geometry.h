#pragma once
// Small stateless geometry helpers shared by the layer model, the mesh deformers and the
// image services: points, rectangles, polygon tests and vertex grids.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace toolkit {
struct Matrix4;
}

namespace kestrune {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// Left, top, right, bottom.
struct Rect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// Even-odd rule with strict comparisons; the polygon is implicitly closed.
bool pointInPolygon(Point point, const std::vector<Point>& polygon);

// Smallest rectangle holding every point; coordinates that are NaN are ignored.
Rect boundsOfPoints(const std::vector<Point>& points);

// The smallest axis-aligned rectangle holding the four corners of `rect` mapped by `transform`
// as points (projectively, divided by w). A corner coordinate that is NaN makes both edges of
// that axis NaN.
Rect computeWorldAABB(const Rect& rect, const toolkit::Matrix4& transform);

// Triangle indices of a grid of `columns` x `rows` vertices, shared from a process-wide cache:
// callers must not change the list. Returns null for grids whose vertices do not fit 16-bit
// indices (columns * rows > 65536) or with fewer than two columns or rows.
std::shared_ptr<const std::vector<uint16_t>> gridTriangleIndices(int columns, int rows);

// 2 x columns x rows floats, vertex (r, c) at (left + c*dx, top + r*dy), row by row.
std::vector<float> gridRestPositions(const Rect& rect, int columns, int rows);

// A stored resolution: a finite number in [1, 10000], anything else gives 96.
double sanitizeDocumentDpi(const nlohmann::json& value);

enum class DocumentUnit { px, inch, cm, mm, pt };
std::string documentUnitName(DocumentUnit unit);
// Unknown names read as px.
DocumentUnit documentUnitFromName(const std::string& name);

}  // namespace kestrune
