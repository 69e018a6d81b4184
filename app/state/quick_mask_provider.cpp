/*
 * Defines the provider that makes the quick-mask notifier, starting without a session.
 */
#include "app/state/quick_mask_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<QuickMaskNotifier> quickMaskProvider(
    [](toolkit::Ref&) { return std::make_unique<QuickMaskNotifier>(); }, "quickMask");

}  // namespace kestrune
