#pragma once
// Rectangle steps of the layer bounds: a rectangle read from a document may hold NaN or an
// infinity, and such a one must never reach an image size, so the bounds treat it as empty.
#include <algorithm>
#include <cmath>

#include "app/core/geometry.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

inline bool isFiniteRect(const Rect& r) {
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

// `r`, or the empty rectangle (0, 0, 0, 0) when a coordinate is not finite.
inline Rect finiteOrEmpty(const Rect& r) { return isFiniteRect(r) ? r : Rect{}; }

// Smallest left and top, largest right and bottom.
inline Rect unionOf(const Rect& a, const Rect& b) {
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// `into` grown to include `other`; a rectangle that is not finite adds nothing.
inline Rect grownToInclude(const Rect& into, const Rect& other) {
  return isFiniteRect(other) ? unionOf(into, other) : into;
}

// The layer rectangle as a canvas rectangle.
inline toolkit::Rect canvasRect(const Rect& r) { return toolkit::Rect::fromLTRB(r.left, r.top, r.right, r.bottom); }

}  // namespace kestrune
