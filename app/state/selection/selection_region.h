#pragma once
// The selection mask of a page: an 8-bit coverage plane over a canvas rectangle.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/core/geometry.h"

namespace kestrune {

struct SelectionRegion {
  Rect bounds;  // canvas rectangle the plane covers
  int width = 0;
  int height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> coverage;  // width x height bytes

  bool operator==(const SelectionRegion& o) const {
    const bool samePlane = coverage == o.coverage || (coverage && o.coverage && *coverage == *o.coverage);
    return bounds == o.bounds && width == o.width && height == o.height && samePlane;
  }
};

}  // namespace kestrune
