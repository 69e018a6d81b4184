/*
 * Defines the provider whose factory builds the edit session notifier, which starts out idle.
 */
#include "app/state/ai_edit/ai_edit_session_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<AiEditSessionNotifier> aiEditSessionProvider(
    [](toolkit::Ref&) { return std::make_unique<AiEditSessionNotifier>(); }, "aiEditSession");

}  // namespace kestrune
