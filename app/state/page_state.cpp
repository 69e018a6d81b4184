/*
 * Builds a page from a document and options, derives changed copies that leave the source page
 * untouched, and compares canvas sizes across pages.
 */
#include "app/state/page_state.h"

namespace kestrune {

PageState PageState::initial(EditorDocumentState document, std::string id, InitialOptions options) {
  PageState page;
  page.id = std::move(id);
  page.name = std::move(options.name);
  page.document = std::move(document);
  page.lock = options.lock;
  page.isHidden = options.isHidden;
  page.transitionOut = options.transitionOut;
  page.holdMs = options.holdMs;
  return page;
}

PageState PageState::copyWith(const Changes& c) const {
  PageState p = *this;
  if (c.document) p.document = *c.document;
  if (c.selection) p.selection = *c.selection;
  // An absent optional means keep, so erasing needs its own flag; with the flag and a mask both
  // given, the mask is dropped.
  if (c.clearSelectionMask) {
    p.selectionMask.reset();
  } else if (c.selectionMask) {
    p.selectionMask = c.selectionMask;
  }
  if (c.clearSelectionTargetLayerId) {
    p.selectionTargetLayerId.reset();
  } else if (c.selectionTargetLayerId) {
    p.selectionTargetLayerId = c.selectionTargetLayerId;
  }
  if (c.crop) p.crop = *c.crop;
  if (c.aiAction) p.aiAction = *c.aiAction;
  if (c.transitionOut) p.transitionOut = *c.transitionOut;
  if (c.holdMs) p.holdMs = *c.holdMs;
  return p;
}

bool PerPageCanvasSize::pagesDiffer(const std::vector<PageState>& pages) {
  // Fewer than two pages cannot differ, and front() on an empty vector would be undefined.
  if (pages.size() < 2) return false;
  const CanvasSize& first = pages.front().document.canvasSize;
  for (const auto& page : pages) {
    const CanvasSize& size = page.document.canvasSize;
    if (size.width != first.width || size.height != first.height) return true;
  }
  return false;
}

}  // namespace kestrune
