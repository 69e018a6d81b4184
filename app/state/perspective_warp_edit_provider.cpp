/*
 * Defines the provider whose notifier starts closed, with the initial and edited warps both empty.
 */
#include "app/state/perspective_warp_edit_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<PerspectiveWarpEditNotifier> perspectiveWarpEditStateProvider(
    [](toolkit::Ref&) { return std::make_unique<PerspectiveWarpEditNotifier>(); }, "perspectiveWarpEditState");

}  // namespace kestrune
