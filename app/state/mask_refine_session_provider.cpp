/*
 * Defines the provider that builds the mask-refine notifier, which starts with no open session.
 */
#include "app/state/mask_refine_session_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<MaskRefineSessionNotifier> maskRefineSessionProvider(
    [](toolkit::Ref&) { return std::make_unique<MaskRefineSessionNotifier>(); }, "maskRefineSession");

}  // namespace kestrune
