#pragma once
// The process-wide cache of puppet meshes per layer: at most 64 entries, the least recently
// used dropped first, a failed build kept as nothing so the same inputs are not built again.
// Keys begin with the layer id and "|", so a layer's entries go by prefix. UI thread only.
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/core/geometry.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"
#include "app/services/puppet/puppet_mesh.h"

namespace kestrune {

// What the cache reads of a layer. The specs are borrowed for the call.
struct PuppetMeshLayer {
  std::string id;
  Rect bounds;
  const PuppetSpec* puppet = nullptr;
  const WarpSpec* warp = nullptr;
};

// Lattice subdivisions of a layer's puppet mesh: 16, 32 or 64 by density, at least 24 when
// the layer also has a warp that is not the identity.
int subdivisionsFor(const PuppetMeshLayer& layer, const PuppetSpec& spec);

class PuppetMeshCache {
 public:
  static constexpr std::size_t kCapacity = 64;

  static PuppetMeshCache& instance();

  // meshForSpec with the layer's own puppet spec.
  PuppetMeshPtr meshFor(const PuppetMeshLayer& layer);
  // Null, without touching the cache, unless the spec has a silhouette and the layer's bounds
  // are not empty; otherwise the cached or newly built mesh of the spec's contours and pin
  // anchors mapped into the bounds (null when it cannot be built).
  PuppetMeshPtr meshForSpec(const PuppetMeshLayer& layer, const PuppetSpec* spec);

  // Drops every entry of the layer (keys beginning with id + "|").
  void invalidateLayer(const std::string& id);
  void clear();

  // The key of a layer's mesh: id, mesh signature, anchor signature, width x height with three
  // decimals and the subdivisions, joined by "|".
  static std::string keyFor(const PuppetMeshLayer& layer, const PuppetSpec& spec);

  std::size_t size() const { return entries_.size(); }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  // Builds run since the cache was made (tests).
  std::size_t builds() const { return builds_; }

 private:
  using Entry = std::pair<std::string, PuppetMeshPtr>;
  std::list<Entry> entries_;  // least recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::size_t builds_ = 0;
};

}  // namespace kestrune
