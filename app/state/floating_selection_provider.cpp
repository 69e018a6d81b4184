/*
 * Defines the provider that builds the floating selection's notifier, which starts out holding no
 * selection.
 */
#include "app/state/floating_selection_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<FloatingSelectionNotifier> floatingSelectionProvider(
    [](toolkit::Ref&) { return std::make_unique<FloatingSelectionNotifier>(); }, "floatingSelection");

}  // namespace kestrune
