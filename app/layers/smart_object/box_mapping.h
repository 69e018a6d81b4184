#pragma once
// How the sub-records of a smart object follow a change of the layer's box: every coordinate
// moves by the affine map that takes the old box onto the new one.
#include "app/core/geometry.h"

namespace kestrune {

// False when the boxes are equal or the old box has no width or no height: then nothing is
// mapped and the record itself is kept.
inline bool boxMappingApplies(const Rect& from, const Rect& to) {
  return !(from == to) && from.width() != 0 && from.height() != 0;
}

}  // namespace kestrune
