/*
 * Serves puppet meshes by a text key and builds one only on a miss. A list holds the entries in
 * order of use and a map points into it, so every change has to keep the two in step. Hits move to
 * the back of the list, new entries are added there, and surplus ones leave from the front.
 */
#include "app/services/puppet/puppet_mesh_cache.h"

#include <algorithm>
#include <cstdio>

#include "app/core/log.h"
#include "app/services/puppet/puppet_anchors.h"

namespace kestrune {

namespace puppet_mesh_cache_detail {

const Log& log() {
  static const Log logger("puppet");
  return logger;
}

std::string threeDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace puppet_mesh_cache_detail

int subdivisionsFor(const PuppetMeshLayer& layer, const PuppetSpec& spec) {
  int subdivisions = 32;
  switch (spec.density()) {
    case PuppetDensity::fewer: subdivisions = 16; break;
    case PuppetDensity::normal: subdivisions = 32; break;
    case PuppetDensity::more: subdivisions = 64; break;
  }
  // Only the 16 of the lowest density is raised by this; 32 and 64 are already above 24.
  if (layer.warp && !layer.warp->isIdentity()) subdivisions = std::max(subdivisions, 24);
  return subdivisions;
}

PuppetMeshCache& PuppetMeshCache::instance() {
  static PuppetMeshCache* cache = new PuppetMeshCache();  // never destroyed
  return *cache;
}

PuppetMeshPtr PuppetMeshCache::meshFor(const PuppetMeshLayer& layer) { return meshForSpec(layer, layer.puppet); }

std::string PuppetMeshCache::keyFor(const PuppetMeshLayer& layer, const PuppetSpec& spec) {
  using puppet_mesh_cache_detail::threeDecimals;
  return layer.id + "|" + spec.meshSignature() + "|" + puppetAnchorSignature(spec) + "|" +
         threeDecimals(layer.bounds.width()) + "x" + threeDecimals(layer.bounds.height()) + "|" +
         std::to_string(subdivisionsFor(layer, spec));
}

PuppetMeshPtr PuppetMeshCache::meshForSpec(const PuppetMeshLayer& layer, const PuppetSpec* spec) {
  if (!spec || !spec->hasSilhouette()) return nullptr;
  if (!(layer.bounds.width() > 0) || !(layer.bounds.height() > 0)) return nullptr;

  std::string key = keyFor(layer, *spec);
  if (auto it = index_.find(key); it != index_.end()) {
    // Splicing relinks the node without moving it, so the iterator held in `index_` stays valid.
    entries_.splice(entries_.end(), entries_, it->second);
    return it->second->second;
  }

  // Failed builds count as well.
  ++builds_;
  std::string whyNot;
  PuppetMeshPtr mesh = buildPuppetMesh(layer.bounds, spec->contoursIn(layer.bounds),
                                       puppetAnchorRestPoints(*spec, layer.bounds), subdivisionsFor(layer, *spec),
                                       &whyNot);
  if (!mesh) puppet_mesh_cache_detail::log().debug("mesh for " + key + " not built - " + whyNot);
  entries_.emplace_back(key, mesh);
  index_.emplace(std::move(key), std::prev(entries_.end()));
  while (entries_.size() > kCapacity) {
    // The map entry goes first, because its key is read from the list node that is freed next.
    index_.erase(entries_.front().first);
    entries_.pop_front();
  }
  return mesh;
}

void PuppetMeshCache::invalidateLayer(const std::string& id) {
  // The separator keeps "L7" from matching the keys of "L70".
  const std::string prefix = id + "|";
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first.compare(0, prefix.size(), prefix) == 0) {
      index_.erase(it->first);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void PuppetMeshCache::clear() {
  entries_.clear();
  index_.clear();
}

}  // namespace kestrune
