#pragma once
// The crop of a page while the crop tool is in use; empty when nothing is being cropped.
#include <optional>

#include "app/core/geometry.h"

namespace kestrune {

struct CropState {
  std::optional<Rect> rect;             // the crop rectangle on the canvas
  std::optional<double> rotationDegrees;
  std::optional<double> aspectRatio;    // width over height when locked

  bool isEmpty() const { return !rect && !rotationDegrees && !aspectRatio; }
  bool operator==(const CropState&) const = default;
};

}  // namespace kestrune
