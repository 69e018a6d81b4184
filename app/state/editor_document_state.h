#pragma once
// The document of one page. Only the fields read so far are here; the rest of the record
// joins with the document state.
#include <string>

namespace kestrune {

struct CanvasSize {
  double width = 0;
  double height = 0;
  bool operator==(const CanvasSize&) const = default;
};

struct EditorDocumentState {
  std::string name = "Untitled";
  CanvasSize canvasSize{1920, 1080};
  double dpi = 96;
  bool operator==(const EditorDocumentState&) const = default;
};

}  // namespace kestrune
