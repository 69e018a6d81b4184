#pragma once
// The uncommitted strokes of masks being painted, by key: a layer id for a layer mask,
// "__quick_mask__" for the quick mask and channelStrokeKey(id) for an alpha channel. While a
// layer holds live strokes its effect passes are drawn fresh and kept nowhere, since its mask
// changes with every dab. UI thread only.
#include <map>
#include <string>
#include <vector>

#include "toolkit/canvas/geometry.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

inline constexpr const char* kQuickMaskStrokeKey = "__quick_mask__";

// One stroke of the mask brush: its dabs' centres in mask pixels, the brush radius and
// hardness, and whether it hides (paints) or reveals (erases).
struct LiveMaskStrokeGroup {
  std::vector<toolkit::Offset> points;
  double radius = 0;
  double hardness = 1;
  bool erase = false;
  bool operator==(const LiveMaskStrokeGroup&) const = default;
};

class LiveMaskStrokeCache : public toolkit::ChangeNotifier {
 public:
  LiveMaskStrokeCache() = default;
  static LiveMaskStrokeCache& instance();

  // The strokes held under the key (empty when none).
  const std::vector<LiveMaskStrokeGroup>& strokesFor(const std::string& key) const;
  // Replaces the strokes under the key, raises its revision and tells the listeners.
  void setStrokes(const std::string& key, std::vector<LiveMaskStrokeGroup> strokes);
  // How often the key's strokes changed since they were last dropped (0 when never).
  int revisionOf(const std::string& key) const;
  // Strokes are held under the key.
  bool contains(const std::string& key) const;

  // Drops every stroke and revision; tells the listeners only when strokes were held.
  void clear();
  // Drops the key's strokes and revision; tells the listeners only when strokes were held.
  void clearLayer(const std::string& key);

 private:
  std::map<std::string, std::vector<LiveMaskStrokeGroup>> strokes_;
  std::map<std::string, int> revisions_;
};

// The effect renderer draws a layer with live mask strokes fresh, bypassing its cached passes.
void installLiveMaskStrokeBypass();

}  // namespace kestrune
