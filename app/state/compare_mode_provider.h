#pragma once
// The before/after compare of the editor: whether compare mode is on and whether the
// before-image is shown, and the "before" images it keeps following the canvas.
#include <optional>

#include "app/commands/base/history_manager.h"
#include "app/services/image/compare_before_image_cache.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

struct EditorDocumentState;

struct CompareState {
  bool isEnabled = false;
  bool isShowingBefore = false;

  bool operator==(const CompareState&) const = default;
};

// What a compare capture flattens for an editor document: its canvas size and the export
// flattening of a copy of it.
CompareBeforeDocument compareBeforeDocumentOf(const EditorDocumentState& document);

class CompareModeNotifier : public toolkit::StateNotifier<CompareState> {
 public:
  // Without a container the "before" images are left alone.
  explicit CompareModeNotifier(toolkit::ProviderContainer* container = nullptr)
      : toolkit::StateNotifier<CompareState>(CompareState{}), container_(container) {}

  // Switches compare mode off; when it is off already nothing changes and nobody is told.
  void disable() { setState(CompareState{}); }

  // After the canvas changed under the document. Without a record the active page's current
  // document becomes the new "before" image (of the active session and page); with one the
  // stored "before" images follow its matrix: the whole active session's when it says so,
  // else the active page's. Nothing without an active document.
  void followCanvasRemap(const std::optional<CanvasRemap>& remap);

 private:
  toolkit::ProviderContainer* container_;
};

extern const toolkit::StateNotifierProvider<CompareModeNotifier> compareModeProvider;

}  // namespace kestrune
