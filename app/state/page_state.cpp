#include "app/state/page_state.h"

namespace kestrune {

bool PerPageCanvasSize::pagesDiffer(const std::vector<PageState>& pages) {
  if (pages.size() < 2) return false;
  const CanvasSize& first = pages.front().document.canvasSize;
  for (const auto& page : pages) {
    const CanvasSize& size = page.document.canvasSize;
    if (size.width != first.width || size.height != first.height) return true;
  }
  return false;
}

}  // namespace kestrune
