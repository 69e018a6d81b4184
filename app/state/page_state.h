#pragma once
// One page of an open document.
#include <string>
#include <vector>

#include "app/state/editor_document_state.h"

namespace kestrune {

struct PageState {
  std::string id;
  std::string name = "Page 1";
  EditorDocumentState document;
  bool operator==(const PageState&) const = default;
};

class PerPageCanvasSize {
 public:
  // True when any page's canvas differs from the first page's (exact comparison).
  static bool pagesDiffer(const std::vector<PageState>& pages);
};

}  // namespace kestrune
