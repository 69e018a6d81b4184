#pragma once
// Where each canvas pane sits and which document session it shows, so that a document's
// viewport can be restored for the size of the pane that will show it. Process-wide; UI
// thread only.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/canvas/geometry.h"

namespace kestrune {

class CanvasPaneGeometry {
 public:
  static CanvasPaneGeometry& instance();

  // Records the pane's rectangle (a pane keeps its place in the order of first recording).
  void setPaneRect(const std::string& paneId, const toolkit::Rect& rect);
  // Records the session the pane shows.
  void setPaneSession(const std::string& paneId, const std::string& sessionId);
  // Forgets the pane.
  void removePane(const std::string& paneId);

  // The size of the rectangle of the first pane, in order of recording, that shows the
  // session; none when no pane shows it or that pane has no rectangle.
  std::optional<toolkit::Size> sizeForSession(const std::string& sessionId) const;

 private:
  template <typename T>
  using OrderedMap = std::vector<std::pair<std::string, T>>;

  OrderedMap<toolkit::Rect> paneRects_;
  OrderedMap<std::string> paneSessions_;
};

}  // namespace kestrune
