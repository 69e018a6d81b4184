#pragma once
// Process-wide per-layer colour caches that the document resource disposer empties: palettes,
// hue-band profiles and selective-colour profiles, each keyed by layer id in insertion order.
// They live on the UI event loop.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/core/color/color.h"

namespace kestrune {

template <typename Entry>
class LayerColorCache {
 public:
  // Stores the layer's entry (a layer keeps its place when its entry is replaced).
  void put(const std::string& layerId, Entry entry) {
    for (auto& [id, held] : entries_) {
      if (id == layerId) {
        held = std::move(entry);
        return;
      }
    }
    entries_.emplace_back(layerId, std::move(entry));
  }
  const Entry* get(const std::string& layerId) const {
    for (const auto& [id, held] : entries_) {
      if (id == layerId) return &held;
    }
    return nullptr;
  }
  std::size_t size() const { return entries_.size(); }
  // Drops every entry.
  void clear() { entries_.clear(); }
  // Drops the layer's entry, if any.
  void remove(const std::string& layerId) {
    std::erase_if(entries_, [&](const auto& e) { return e.first == layerId; });
  }

 private:
  std::vector<std::pair<std::string, Entry>> entries_;
};

// A layer's palette.
class PaletteCache : public LayerColorCache<std::vector<Color>> {
 public:
  static PaletteCache& instance();
};

// A layer's weights per hue band.
class HueBandProfileCache : public LayerColorCache<std::vector<double>> {
 public:
  static HueBandProfileCache& instance();
};

// A layer's selective-colour adjustments per colour range.
class SelectiveColorProfileCache : public LayerColorCache<std::vector<double>> {
 public:
  static SelectiveColorProfileCache& instance();
};

}  // namespace kestrune
