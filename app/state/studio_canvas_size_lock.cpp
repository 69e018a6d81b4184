/*
 * Derives the lock from three watched states: the active session id, the app-icon studio and the
 * studio frames. Each studio only records the document it works on, and comparing that with the
 * active id happens here.
 */
#include "app/state/studio_canvas_size_lock.h"

#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/studio_frame_state.h"

namespace kestrune {

const toolkit::Provider<std::optional<std::string>> activeDocumentSessionIdProvider(
    [](toolkit::Ref& ref) { return ref.watch(documentSessionManagerProvider).activeId; }, "activeDocumentSessionId");

// The app-icon studio or the studio frames, active on the active document.
const toolkit::Provider<bool> studioCanvasSizeLockedProvider(
    [](toolkit::Ref& ref) {
      const std::optional<std::string> activeId = ref.watch(activeDocumentSessionIdProvider);
      const AppIconStudioState studio = ref.watch(appIconStudioProvider);
      const StudioFrameState frames = ref.watch(studioFrameProvider);
      // Without an active document the lock is open, whatever the two studios still hold.
      return activeId.has_value() && (studio.isActiveOn(activeId) || frames.isActiveOn(activeId));
    },
    "studioCanvasSizeLocked");

}  // namespace kestrune
