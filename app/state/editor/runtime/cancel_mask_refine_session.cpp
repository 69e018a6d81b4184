/*
 * Drops the shared session state first, then restores the document from a copy of the session.
 */
#include "app/state/editor/runtime/cancel_mask_refine_session.h"

#include "app/state/editor_document_notifier.h"
#include "app/state/mask_refine_session_provider.h"

namespace kestrune {

void cancelMaskRefineSession(toolkit::ProviderContainer& reader) {
  auto& sessions = reader.notifier(maskRefineSessionProvider);
  if (!sessions.state()) return;
  // Copied by value, since the next line empties the optional that holds documentBefore.
  const MaskRefineSession session = *sessions.state();
  sessions.setState(std::nullopt);
  reader.notifier(editorDocumentProvider).replaceState(session.documentBefore);
}

}  // namespace kestrune
