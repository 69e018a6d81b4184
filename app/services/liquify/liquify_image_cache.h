#pragma once
// The liquified rasters of image layers, so a layer whose liquify mesh has not changed is not
// baked again on every frame: least recently used first, within a byte budget of 4 bytes per
// cached pixel. A raster's key is the layer id, the layer's epoch and the mesh's signature; a
// layer's epoch is made on its first request after the cache was made, cleared or the layer
// invalidated (wall-clock microseconds), so a new epoch leaves its older rasters unreachable.
// Layers whose keys miss but whose source is the very same picture (shared pixels, as layers
// that name one picture have) under a mesh of the same signature take the raster baked for
// the first of them, stored under their own keys: one bake, and one raster's bytes counted,
// for all of them. Listeners hear of every store, every invalidation that removed something
// and every clear. UI thread only.
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/layers/image/liquify_mesh.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class LiquifyImageCache {
 public:
  static constexpr std::size_t kBudgetBytes = 134217728;  // 128 MiB

  static LiquifyImageCache& instance();
  explicit LiquifyImageCache(std::size_t budgetBytes = kBudgetBytes) : budgetBytes_(budgetBytes) {}

  // The layer's source liquified through the mesh: the cached raster of the key, else baked now
  // and stored. The handle stays valid for the caller even when the raster is evicted at once
  // (one larger than the whole budget is).
  toolkit::Image getEffectiveMeshSync(const std::string& layerId, const toolkit::Image& source, const LiquifyMesh& mesh);
  // Drops the layer's rasters (keys beginning with the id and "|") and its epoch.
  void invalidateLayer(const std::string& layerId);
  // Drops every raster and every epoch.
  void clear();

  std::string meshKeyFor(const std::string& layerId, const LiquifyMesh& mesh);
  // The raster of the key, moved to the most recently used end, or none.
  std::optional<toolkit::Image> touch(const std::string& key);
  void put(const std::string& key, toolkit::Image image);
  void _evictUntilWithinBudget();

  std::size_t budgetBytes() const { return budgetBytes_; }
  std::size_t totalBytes() const { return totalBytes_; }
  // The keys, least recently used first.
  std::vector<std::string> keys() const;

  std::size_t addListener(std::function<void()> listener);
  void removeListener(std::size_t id);

 private:
  struct Entry {
    std::string key;
    toolkit::Image image;
    std::size_t bytes = 0;
    std::string bakedFor;  // the source key it was baked for, when it was (see bakedFrom_)
  };
  using Entries = std::list<Entry>;
  // Where a raster of a source picture and a mesh signature was stored first; the source is
  // held, so its pixels' address names them while the raster is kept.
  struct Baked {
    toolkit::Image source;
    std::string key;
  };
  static std::string sourceKeyOf(const toolkit::Image& source, const LiquifyMesh& mesh);

  void erase(Entries::iterator it);
  void notify();

  std::size_t budgetBytes_;
  Entries entries_;  // least recently used first
  std::unordered_map<std::string, Entries::iterator> byKey_;
  std::size_t totalBytes_ = 0;  // each pixel buffer once, however many keys hold it
  std::unordered_map<const std::uint8_t*, std::size_t> buffers_;  // entries per pixel buffer
  std::unordered_map<std::string, Baked> bakedFrom_;
  std::unordered_map<std::string, std::string> layerEpochs_;
  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t nextListener_ = 1;
};

// Lets image layers draw their liquified rasters through the shared cache.
void installLiquifiedImageHook();

}  // namespace kestrune
