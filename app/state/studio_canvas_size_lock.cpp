#include "app/state/studio_canvas_size_lock.h"

#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"

namespace kestrune {

const toolkit::Provider<std::optional<std::string>> activeDocumentSessionIdProvider(
    [](toolkit::Ref& ref) { return ref.watch(documentSessionManagerProvider).activeId; }, "activeDocumentSessionId");

// The studio frames join this rule once their state can be started: active with a document
// id equal to the active id.
const toolkit::Provider<bool> studioCanvasSizeLockedProvider(
    [](toolkit::Ref& ref) {
      const std::optional<std::string> activeId = ref.watch(activeDocumentSessionIdProvider);
      const AppIconStudioState studio = ref.watch(appIconStudioProvider);
      return activeId.has_value() && studio.isActiveOn(activeId);
    },
    "studioCanvasSizeLocked");

}  // namespace kestrune
