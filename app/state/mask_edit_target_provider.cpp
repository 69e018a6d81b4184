/*
 * Defines the provider that builds the mask-edit notifier, which starts with no layer id.
 */
#include "app/state/mask_edit_target_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<MaskEditNotifier> maskEditTargetProvider(
    [](toolkit::Ref&) { return std::make_unique<MaskEditNotifier>(); }, "maskEditTarget");

}  // namespace kestrune
