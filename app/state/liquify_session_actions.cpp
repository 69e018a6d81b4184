#include "app/state/liquify_session_actions.h"

#include "app/state/liquify_session_provider.h"

namespace kestrune {

bool undoLiquifySession(toolkit::ProviderContainer& reader) {
  reader.notifier(liquifySessionProvider).undo();
  return false;
}

bool redoLiquifySession(toolkit::ProviderContainer& reader) {
  reader.notifier(liquifySessionProvider).redo();
  return false;
}

void commitLiquifySession(toolkit::ProviderContainer& reader) {
  auto& session = reader.notifier(liquifySessionProvider);
  if (!session.state()) return;
  // The strokes are applied to the live document as they are made; committing only ends
  // the session.
  session.setState(std::nullopt);
}

}  // namespace kestrune
