/*
 * Both functions end the session by emptying its provider and touch nothing else. With none open
 * they return before setState(), and only the second tells its caller which case it met.
 */
#include "app/state/editor/runtime/generator_edit_actions.h"

#include "app/state/generator_edit_session_provider.h"

namespace kestrune {

void cancelGeneratorEdit(toolkit::ProviderContainer& reader) {
  auto& sessions = reader.notifier(generatorEditSessionProvider);
  if (!sessions.state()) return;
  sessions.setState(std::nullopt);
}

bool resolveGeneratorSessionForForeignCommand(toolkit::ProviderContainer& reader) {
  auto& sessions = reader.notifier(generatorEditSessionProvider);
  if (!sessions.state()) return false;
  sessions.setState(std::nullopt);
  return true;
}

}  // namespace kestrune
