/*
 * Defines the provider that builds the fill session's notifier, which starts from an empty record.
 */
#include "app/state/fill_session_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<FillSessionNotifier> fillSessionProvider(
    [](toolkit::Ref&) { return std::make_unique<FillSessionNotifier>(); }, "fillSession");

}  // namespace kestrune
