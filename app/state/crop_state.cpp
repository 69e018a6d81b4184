/*
 * Defines the provider whose notifier starts with an empty crop.
 */
#include "app/state/crop_state.h"

namespace kestrune {

const toolkit::StateNotifierProvider<CropNotifier> cropStateProvider(
    [](toolkit::Ref&) { return std::make_unique<CropNotifier>(); }, "cropState");

}  // namespace kestrune
