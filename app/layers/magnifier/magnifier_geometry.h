#pragma once
// The geometry of a magnifier lens: its outline, the exponent of its curved glass surface, and
// the numbers and texture mapping handed to the liquid-glass program. Pure functions.
#include <array>

#include "app/layers/shape/shape_layer.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

// The outline of a lens in `rect` shrunk by `inset` on every side: the inscribed oval for
// ellipse and star, for rectangle a rounded rectangle of radius (cornerRadius - inset) held to
// 0..half the shorter side. Empty when the shrunk rectangle has no width or height.
toolkit::Path magnifierLensPath(const toolkit::Rect& rect, ShapeType shape, double cornerRadius, double inset = 0);

// 2 for ellipse and star; for rectangle 4 - 2 x (cornerRadius / half the shorter side, held to
// 0..1): 4 for sharp corners, 2 fully rounded, 4 for a rectangle without area.
double magnifierSurfaceExponent(const toolkit::Rect& rect, ShapeType shape, double cornerRadius);

// dispersion (0..1), refraction (0..3), the edge highlight 0.7, surface reach (0..1).
std::array<double, 4> magnifierGlassParams(double dispersion, double refraction, double surfaceReach);

// Where lens-local positions fall in the backdrop's texture: the source rectangle's top-left as
// a fraction of the backdrop size, and the backdrop fraction per lens unit on each axis.
struct MagnifierGlassUv {
  toolkit::Offset offset;
  toolkit::Offset scale;
};
MagnifierGlassUv magnifierGlassUv(toolkit::Size backdropSize, const toolkit::Rect& source, const toolkit::Rect& lens);

}  // namespace kestrune
