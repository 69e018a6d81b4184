#include "app/layers/smart_object/surface_mesh.h"

#include <limits>

namespace kestrune {

Rect SurfaceMesh::envelope() const {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Rect r{inf, inf, -inf, -inf};
  for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
    const double x = points[i], y = points[i + 1];
    // Comparisons with NaN are false, so a NaN coordinate leaves the bound as it is.
    if (x < r.left) r.left = x;
    if (x > r.right) r.right = x;
    if (y < r.top) r.top = y;
    if (y > r.bottom) r.bottom = y;
  }
  return r;
}

}  // namespace kestrune
