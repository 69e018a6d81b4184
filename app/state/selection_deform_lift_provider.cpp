/*
 * Defines the provider whose factory makes a notifier that starts with nothing lifted.
 */
#include "app/state/selection_deform_lift_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<SelectionDeformLiftNotifier> selectionDeformLiftProvider(
    [](toolkit::Ref&) { return std::make_unique<SelectionDeformLiftNotifier>(); }, "selectionDeformLift");

}  // namespace kestrune
