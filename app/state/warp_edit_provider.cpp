/*
 * Defines the one provider object, whose factory returns a notifier with a closed session.
 */
#include "app/state/warp_edit_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<WarpEditNotifier> warpEditStateProvider(
    [](toolkit::Ref&) { return std::make_unique<WarpEditNotifier>(); }, "warpEditState");

}  // namespace kestrune
