#pragma once
// A chart as a flat, ordered list of vector shapes in canvas pixels: rounded rectangles, paths
// and one-line texts. Shapes name an ink instead of a colour; the painter resolves it against
// the style, so one geometry serves every palette. Later shapes are painted over earlier ones.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

enum class ChartInk { series, track, label, grid, onSeries };

// Which point of a text's box lies at the text's position.
enum class ChartAnchor { topLeft, topCenter, topRight, centerLeft, center, centerRight, bottomLeft, bottomCenter };

std::string toString(ChartInk ink);        // "ChartInk.onSeries"
std::string toString(ChartAnchor anchor);  // "ChartAnchor.bottomCenter"

// The anchor's point of a box as fractions of its width and height: (0, 0) top left, (0.5, 1)
// bottom centre.
toolkit::Offset chartAnchorFraction(ChartAnchor anchor);

// What every shape has: its ink, the series index of the `series` and `onSeries` inks (0
// otherwise) and an alpha multiplier on top of the ink's own alpha.
struct ChartShapeInk {
  ChartInk ink = ChartInk::series;
  int series = 0;
  double opacity = 1;
};

struct ChartRRectShape : ChartShapeInk {
  toolkit::RRect rrect;
  double gradientTurn = 0;  // radians added to a linear gradient fill's angle
};

struct ChartPathShape : ChartShapeInk {
  toolkit::Path path;
  bool stroke = false;  // stroked, else filled
  double strokeWidth = 0;
  bool roundCap = false;  // round stroke ends, else butt
  std::optional<toolkit::Rect> clip;
};

struct ChartTextShape : ChartShapeInk {
  std::string text;
  toolkit::Offset position;
  ChartAnchor anchor = ChartAnchor::topLeft;
  double fontSize = 0;
  int weight = 500;  // 500, 600 or 700
  double maxWidth = 0;
};

using ChartShape = std::variant<ChartRRectShape, ChartPathShape, ChartTextShape>;

// The ink, series and opacity of any shape.
const ChartShapeInk& chartShapeInk(const ChartShape& shape);

struct ChartGeometry {
  std::vector<ChartShape> shapes;
  // The geometry without shapes.
  static const ChartGeometry& empty();
};

}  // namespace kestrune
