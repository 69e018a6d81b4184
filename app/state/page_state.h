#pragma once
// One page of an open document: its document and the page-scoped editor values that
// travel with it (selection, selection mask and target, crop, AI action), its lock,
// visibility, transition and hold time.
#include <optional>
#include <string>
#include <vector>

#include "app/state/ai_action_state.h"
#include "app/state/crop_state.h"
#include "app/state/editor_document_state.h"
#include "app/state/page_lock.h"
#include "app/state/page_transition.h"
#include "app/state/selection/selection_region.h"
#include "app/state/selection/selection_state.h"

namespace kestrune {

struct PageState {
  std::string id;  // IdGenerator form
  std::string name = "Page 1";
  EditorDocumentState document;
  SelectionState selection;
  std::optional<SelectionRegion> selectionMask;
  std::optional<std::string> selectionTargetLayerId;
  CropState crop;
  AiActionState aiAction;
  PageLock lock = PageLock::none;
  bool isHidden = false;
  PageTransition transitionOut;
  int holdMs = 3000;

  struct InitialOptions {
    int holdMs = 3000;
    bool isHidden = false;
    PageLock lock = PageLock::none;
    std::string name = "Page 1";
    PageTransition transitionOut{};
  };
  // A new page: empty selection, no mask or target, empty crop, idle AI action.
  static PageState initial(EditorDocumentState document, std::string id, InitialOptions options);
  static PageState initial(EditorDocumentState document, std::string id) {
    return initial(std::move(document), std::move(id), InitialOptions{});
  }

  // The id, name, lock and hidden flag are always kept; the clear flags win over a value
  // given with them.
  struct Changes {
    std::optional<EditorDocumentState> document{};
    std::optional<SelectionState> selection{};
    std::optional<SelectionRegion> selectionMask{};
    bool clearSelectionMask = false;
    std::optional<std::string> selectionTargetLayerId{};
    bool clearSelectionTargetLayerId = false;
    std::optional<CropState> crop{};
    std::optional<AiActionState> aiAction{};
    std::optional<PageTransition> transitionOut{};
    std::optional<int> holdMs{};
  };
  PageState copyWith(const Changes& changes) const;

  bool operator==(const PageState&) const = default;
};

class PerPageCanvasSize {
 public:
  // True when any page's canvas differs from the first page's (exact comparison).
  static bool pagesDiffer(const std::vector<PageState>& pages);
};

}  // namespace kestrune
