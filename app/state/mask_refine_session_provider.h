#pragma once
// The open mask-refine session of the canvas editor, or none.
#include <optional>
#include <string>

#include "app/state/editor_document_state.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct MaskRefineSession {
  std::string layerId;
  // The live document when the session opened; cancelling puts it back.
  EditorDocumentState documentBefore;

  bool operator==(const MaskRefineSession&) const = default;
};

// No operations of its own: an open session is cancelled through cancelMaskRefineSession.
class MaskRefineSessionNotifier : public toolkit::StateNotifier<std::optional<MaskRefineSession>> {
 public:
  MaskRefineSessionNotifier() : toolkit::StateNotifier<std::optional<MaskRefineSession>>(std::nullopt) {}
};

extern const toolkit::StateNotifierProvider<MaskRefineSessionNotifier> maskRefineSessionProvider;

}  // namespace kestrune
