#pragma once
// The crop of one image layer's picture while it is edited.
#include <optional>
#include <string>

#include "app/core/geometry.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct ImageCropState {
  std::optional<std::string> layerId;
  std::optional<Rect> rect;

  bool operator==(const ImageCropState&) const = default;
};

// Cancelled on page loads and the last close.
class ImageCropNotifier : public toolkit::StateNotifier<ImageCropState> {
 public:
  ImageCropNotifier() : toolkit::StateNotifier<ImageCropState>(ImageCropState{}) {}
  void cancel() { setState(ImageCropState{}); }
};

extern const toolkit::StateNotifierProvider<ImageCropNotifier> imageCropStateProvider;

}  // namespace kestrune
