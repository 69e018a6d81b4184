/*
 * Defines the provider whose factory builds a SkyEditNotifier, closed and without a layer.
 */
#include "app/state/sky_edit_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<SkyEditNotifier> skyEditStateProvider(
    [](toolkit::Ref&) { return std::make_unique<SkyEditNotifier>(); }, "skyEditState");

}  // namespace kestrune
