/*
 * Keeps two ordered tables by pane id, one of rectangles and one of sessions, and joins them to
 * find the size at which a session is shown. The tables are filled independently and in either
 * order, so a pane may stand in only one of them.
 */
#include "app/editor/canvas/canvas_pane_geometry.h"

#include <algorithm>

namespace kestrune {
namespace {

template <typename Map, typename T>
void putInPaneOrder(Map& map, const std::string& paneId, const T& value) {
  // Overwriting in place keeps the pane's position, which decides who wins when several panes show
  // one session.
  for (auto& [id, existing] : map) {
    if (id == paneId) {
      existing = value;
      return;
    }
  }
  map.emplace_back(paneId, value);
}

template <typename Map>
void erasePane(Map& map, const std::string& paneId) {
  map.erase(std::remove_if(map.begin(), map.end(), [&](const auto& entry) { return entry.first == paneId; }), map.end());
}

}  // namespace

CanvasPaneGeometry& CanvasPaneGeometry::instance() {
  static CanvasPaneGeometry geometry;
  return geometry;
}

void CanvasPaneGeometry::setPaneRect(const std::string& paneId, const toolkit::Rect& rect) {
  putInPaneOrder(paneRects_, paneId, rect);
}

void CanvasPaneGeometry::setPaneSession(const std::string& paneId, const std::string& sessionId) {
  putInPaneOrder(paneSessions_, paneId, sessionId);
}

void CanvasPaneGeometry::removePane(const std::string& paneId) {
  erasePane(paneRects_, paneId);
  erasePane(paneSessions_, paneId);
}

std::optional<toolkit::Size> CanvasPaneGeometry::sizeForSession(const std::string& sessionId) const {
  for (const auto& [paneId, session] : paneSessions_) {
    if (session != sessionId) continue;
    for (const auto& [id, rect] : paneRects_) {
      if (id == paneId) return rect.size();
    }
    // The first pane showing the session settles the answer: without a rectangle it gives none,
    // and later panes are not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kestrune
