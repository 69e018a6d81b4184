/*
 * Defines the provider whose notifier starts with no layer and no rectangle.
 */
#include "app/state/image_crop_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<ImageCropNotifier> imageCropStateProvider(
    [](toolkit::Ref&) { return std::make_unique<ImageCropNotifier>(); }, "imageCropState");

}  // namespace kestrune
