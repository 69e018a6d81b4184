/*
 * Defines the provider that makes the puppet-edit notifier, whose state starts closed.
 */
#include "app/state/puppet_edit_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<PuppetEditNotifier> puppetEditStateProvider(
    [](toolkit::Ref&) { return std::make_unique<PuppetEditNotifier>(); }, "puppetEditState");

}  // namespace kestrune
