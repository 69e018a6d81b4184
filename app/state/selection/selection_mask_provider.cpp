/*
 * Defines the provider whose factory makes a notifier that starts with no mask.
 */
#include "app/state/selection/selection_mask_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<selection_mask::SelectionNotifier> selectionMaskProvider(
    [](toolkit::Ref&) { return std::make_unique<selection_mask::SelectionNotifier>(); }, "selectionMask");

}  // namespace kestrune
