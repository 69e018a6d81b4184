/*
 * Defines the provider for the group rotation, which starts with no layers, pivot or angle.
 */
#include "app/state/group_rotation_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<GroupRotationNotifier> groupRotationProvider(
    [](toolkit::Ref&) { return std::make_unique<GroupRotationNotifier>(); }, "groupRotation");

}  // namespace kestrune
