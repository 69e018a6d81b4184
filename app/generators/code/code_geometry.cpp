/*
 * Corner handling for rectangles: whether one is rounded, and its conversion to a rounded
 * rectangle.
 */
#include "app/generators/code/code_geometry.h"

namespace kestrune {

bool CodeRect::isRounded() const {
  for (const toolkit::Radius& r : {topLeft, topRight, bottomLeft, bottomRight})
    if (r.x != 0 || r.y != 0) return true;
  return false;
}

toolkit::RRect CodeRect::toRRect() const {
  // The corners are passed clockwise, unlike their order in the struct.
  return toolkit::RRect::fromRectAndCorners(rect, topLeft, topRight, bottomRight, bottomLeft);
}

}  // namespace kestrune
