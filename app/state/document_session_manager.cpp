#include "app/state/document_session_manager.h"

namespace kestrune {

const DocumentSession* DocumentSessionList::activeOrNull() const {
  if (!activeId) return nullptr;
  for (const DocumentSession& s : sessions) {
    if (s.id == *activeId) return &s;
  }
  return nullptr;
}

const toolkit::StateNotifierProvider<DocumentSessionManager> documentSessionManagerProvider(
    [](toolkit::Ref&) { return std::make_unique<DocumentSessionManager>(); }, "documentSessionManager");

}  // namespace kestrune
