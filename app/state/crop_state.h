#pragma once
// The crop of a page while the crop tool is in use; empty when nothing is being cropped.
#include <optional>

#include "app/core/geometry.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct CropState {
  std::optional<Rect> rect;             // the crop rectangle on the canvas
  std::optional<double> rotationDegrees;
  std::optional<double> aspectRatio;    // width over height when locked

  bool isEmpty() const { return !rect && !rotationDegrees && !aspectRatio; }
  bool operator==(const CropState&) const = default;
};

// The live crop of the active page; written directly by the document sessions.
class CropNotifier : public toolkit::StateNotifier<CropState> {
 public:
  CropNotifier() : toolkit::StateNotifier<CropState>(CropState{}) {}
};

extern const toolkit::StateNotifierProvider<CropNotifier> cropStateProvider;

}  // namespace kestrune
