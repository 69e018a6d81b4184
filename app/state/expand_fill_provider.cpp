/*
 * Builds the expand-fill notifier, which starts idle and depends on no other provider.
 */
#include "app/state/expand_fill_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<ExpandFillNotifier> expandFillProvider(
    [](toolkit::Ref&) { return std::make_unique<ExpandFillNotifier>(); }, "expandFill");

}  // namespace kestrune
