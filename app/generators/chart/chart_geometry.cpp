/*
 * Gives the names of inks and anchors, the position of an anchor within a box, and access to what
 * all shapes share. The switches list each enumerator without a default, so a compiler that checks
 * switches can point out one added later. The return after each switch serves values outside the
 * enumeration.
 */
#include "app/generators/chart/chart_geometry.h"

namespace kestrune {

std::string toString(ChartInk ink) {
  switch (ink) {
    case ChartInk::series: return "ChartInk.series";
    case ChartInk::track: return "ChartInk.track";
    case ChartInk::label: return "ChartInk.label";
    case ChartInk::grid: return "ChartInk.grid";
    case ChartInk::onSeries: return "ChartInk.onSeries";
  }
  return "ChartInk.series";
}

std::string toString(ChartAnchor anchor) {
  switch (anchor) {
    case ChartAnchor::topLeft: return "ChartAnchor.topLeft";
    case ChartAnchor::topCenter: return "ChartAnchor.topCenter";
    case ChartAnchor::topRight: return "ChartAnchor.topRight";
    case ChartAnchor::centerLeft: return "ChartAnchor.centerLeft";
    case ChartAnchor::center: return "ChartAnchor.center";
    case ChartAnchor::centerRight: return "ChartAnchor.centerRight";
    case ChartAnchor::bottomLeft: return "ChartAnchor.bottomLeft";
    case ChartAnchor::bottomCenter: return "ChartAnchor.bottomCenter";
  }
  return "ChartAnchor.topLeft";
}

// Multiplying the fractions by a box's width and height gives the anchor's offset from its top
// left corner: `bottomCenter` in a 40 by 10 box is (20, 10).
toolkit::Offset chartAnchorFraction(ChartAnchor anchor) {
  switch (anchor) {
    case ChartAnchor::topLeft: return {0, 0};
    case ChartAnchor::topCenter: return {0.5, 0};
    case ChartAnchor::topRight: return {1, 0};
    case ChartAnchor::centerLeft: return {0, 0.5};
    case ChartAnchor::center: return {0.5, 0.5};
    case ChartAnchor::centerRight: return {1, 0.5};
    case ChartAnchor::bottomLeft: return {0, 1};
    case ChartAnchor::bottomCenter: return {0.5, 1};
  }
  return {0, 0};
}

const ChartShapeInk& chartShapeInk(const ChartShape& shape) {
  // Each shape type derives from `ChartShapeInk`, so one generic lambda serves the whole variant.
  // Its explicit return type matters: a deduced one would return a copy and leave the caller with
  // a dangling reference. The result is valid as long as `shape` is.
  return std::visit([](const auto& s) -> const ChartShapeInk& { return s; }, shape);
}

const ChartGeometry& ChartGeometry::empty() {
  // Built on the first call and then shared, so callers may keep the reference while the program
  // runs.
  static const ChartGeometry none;
  return none;
}

}  // namespace kestrune
