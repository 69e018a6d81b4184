/*
 * Keeps the strokes of masks being painted in one map and a count of their changes in another,
 * both under the same key. Painting code replaces a key's whole list, which raises the count and
 * tells the listeners. The effect renderer asks through an installed test whether a layer has live
 * strokes.
 */
#include "app/services/mask/live_mask_stroke_cache.h"

#include <algorithm>

#include "app/services/effects/layer_effect_renderer.h"

namespace kestrune {

LiveMaskStrokeCache& LiveMaskStrokeCache::instance() {
  static LiveMaskStrokeCache cache;
  return cache;
}

// A missing key yields one shared empty list. Otherwise the reference points into the map and is
// valid until the key is dropped.
const std::vector<LiveMaskStrokeGroup>& LiveMaskStrokeCache::strokesFor(const std::string& key) const {
  static const std::vector<LiveMaskStrokeGroup> none;
  const auto it = strokes_.find(key);
  return it == strokes_.end() ? none : it->second;
}

// An empty list still raises the revision and notifies, but contains then reports false.
void LiveMaskStrokeCache::setStrokes(const std::string& key, std::vector<LiveMaskStrokeGroup> strokes) {
  strokes_[key] = std::move(strokes);
  ++revisions_[key];
  notifyListeners();
}

int LiveMaskStrokeCache::revisionOf(const std::string& key) const {
  const auto it = revisions_.find(key);
  return it == revisions_.end() ? 0 : it->second;
}

bool LiveMaskStrokeCache::contains(const std::string& key) const {
  const auto it = strokes_.find(key);
  return it != strokes_.end() && !it->second.empty();
}

void LiveMaskStrokeCache::clear() {
  // Checked before the maps are emptied; entries with empty lists do not count as held.
  const bool held = std::any_of(strokes_.begin(), strokes_.end(), [](const auto& kv) { return !kv.second.empty(); });
  revisions_.clear();
  strokes_.clear();
  if (held) notifyListeners();
}

void LiveMaskStrokeCache::clearLayer(const std::string& key) {
  revisions_.erase(key);
  const auto it = strokes_.find(key);
  if (it == strokes_.end()) return;
  const bool held = !it->second.empty();
  strokes_.erase(it);
  if (held) notifyListeners();
}

void installLiveMaskStrokeBypass() {
  // The static initialiser runs once, so repeated calls register one test.
  static const bool installed = [] {
    LayerEffectRenderer::parts().liveLayerTests.push_back(
        [](const std::string& layerId) { return LiveMaskStrokeCache::instance().contains(layerId); });
    return true;
  }();
  (void)installed;
}

}  // namespace kestrune
