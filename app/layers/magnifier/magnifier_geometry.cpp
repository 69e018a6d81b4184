/*
 * Computes a lens's outline and the numbers its glass effect needs, from rectangles and plain
 * values, without state or drawing.
 */
#include "app/layers/magnifier/magnifier_geometry.h"

#include <algorithm>
#include <cmath>

#include "app/core/held_number.h"
#include "app/layers/shape/shape_geometry.h"

namespace kestrune {

toolkit::Path magnifierLensPath(const toolkit::Rect& rect, ShapeType shape, double cornerRadius, double inset) {
  const toolkit::Rect r = inset != 0 ? rect.deflate(inset) : rect;
  // Negated comparisons also turn away NaN sizes.
  if (!(r.width() > 0) || !(r.height() > 0)) return {};
  toolkit::Path path;
  if (shape != ShapeType::rectangle) {
    path.addOval(r);
    return path;
  }
  // Box 100 x 60, corner radius 10, inset 4: the rectangle is 92 x 52 and the radius 6, within
  // 0..26.
  const double radius = heldOrLow(cornerRadius - inset, 0, std::min(r.width(), r.height()) / 2);
  return buildRectanglePath(r, radius, radius, radius, radius);
}

double magnifierSurfaceExponent(const toolkit::Rect& rect, ShapeType shape, double cornerRadius) {
  if (shape != ShapeType::rectangle) return 2;
  const double m = std::min(rect.width(), rect.height()) / 2;
  if (!(m > 0)) return 4;
  // Box 100 x 60 with radius 15: 15 / 30 = 0.5, so the exponent is 3.
  return 4 - 2 * heldOrLow(cornerRadius / m, 0, 1);
}

std::array<double, 4> magnifierGlassParams(double dispersion, double refraction, double surfaceReach) {
  return {heldOrLow(dispersion, 0, 1), heldOrLow(refraction, 0, 3), 0.7, heldOrLow(surfaceReach, 0, 1)};
}

MagnifierGlassUv magnifierGlassUv(toolkit::Size backdropSize, const toolkit::Rect& source, const toolkit::Rect& lens) {
  const double w = backdropSize.width, h = backdropSize.height;
  // Both sizes must be non-zero, as they are divisors. Source 80, lens 160 and backdrop 800 wide
  // give 0.000625 per unit, or 0.1 across the lens.
  return MagnifierGlassUv{{source.left / w, source.top / h},
                          {source.width() / (lens.width() * w), source.height() / (lens.height() * h)}};
}

}  // namespace kestrune
