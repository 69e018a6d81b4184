#pragma once
// The puppet deformation of a layer's mesh, cached: per (layer, mesh, pin layout, warp) the
// solver system and the last solution with the pin targets it was solved for, so a repaint with
// unchanged pins is a lookup and every change of the targets (each frame of a drag) is one solve
// started from the previous solution. Around it: the deformed positions the puppet renderer
// draws, the texture coordinates into the source raster, the layer's warp applied under the
// puppet, and the envelope the layer's paint bounds grow by. UI thread only.
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/geometry.h"
#include "app/layers/editor_layer.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"
#include "app/services/puppet/arap/arap_system.h"
#include "app/services/puppet/puppet_mesh.h"
#include "app/services/puppet/puppet_mesh_cache.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

using PuppetPositions = std::shared_ptr<const std::vector<float>>;

class PuppetSolutionCache {
 public:
  static constexpr std::size_t kCapacity = 12;
  using WarpFunction = std::function<std::vector<float>(const std::vector<float>& positions)>;

  struct _Entry {
    PuppetMeshPtr mesh;  // held, so no other mesh can share its identity while the entry lives
    PuppetPositions rest;
    std::optional<ArapSystem> system;
    std::function<std::vector<ArapConstraint>(const PuppetSpec& spec, const Rect& bounds)> constrain;
    PuppetPositions warmStart;
    std::optional<std::string> dragKey;
    PuppetPositions solution;
  };

  static PuppetSolutionCache& instance();

  // The deformed positions (layer-local x, y pairs, shared: never modify them) of `mesh` for the
  // spec's pins: the mesh's own positions when it has no triangle, the rest positions (after
  // `warp`, applied when `warpSpec` is a warp that is not the identity) when there is no system
  // or the puppet is the identity, else the cached or newly solved solution.
  PuppetPositions positionsFor(const WarpFunction& warp, const Rect& bounds, const std::string& layerId,
                               const PuppetMeshPtr& mesh, const PuppetSpec& spec, const WarpSpec* warpSpec);

  // The entry for `mesh` with the rest shape `rest`: each pin anchor's nearest vertex (and its
  // arms' nearest vertices) on the unwarped mesh are the handles of the solver system.
  static _Entry _buildEntry(const PuppetMeshPtr& mesh, PuppetPositions rest, const PuppetSpec& spec,
                            const Rect& bounds);

  // layer id | vertices x triangles | mesh identity | anchor signature | warp digest.
  static std::string keyFor(const std::string& layerId, const PuppetMesh& mesh, const PuppetSpec& spec,
                            const WarpSpec* warpSpec);

  // Drops every entry whose key starts with the layer id and "|".
  void invalidateLayer(const std::string& layerId);
  void clear();

  std::size_t size() const { return entries_.size(); }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  // Entries built and solves run since the cache was made (tests).
  std::size_t builds() const { return builds_; }
  std::size_t solves() const { return solves_; }

 private:
  using Item = std::pair<std::string, _Entry>;
  std::list<Item> entries_;  // least recently used first
  std::unordered_map<std::string, std::list<Item>::iterator> index_;
  std::size_t builds_ = 0;
  std::size_t solves_ = 0;
};

// "-" without a warp or for the identity, else the elements of the warp's list form joined by ",".
std::string warpDigest(const WarpSpec* warpSpec);
// The mode's name, "|", and per pin round(target * 100000) in x and y and the rounded angle (or
// "a"), each followed by ";".
std::string dragKeyOf(const PuppetSpec& spec);
std::string _dragDigest(const PuppetSpec& spec);

// The mesh's positions through the warp: each vertex in unit coordinates of `rect`, clamped to
// the unit square for the warp and keeping its distance beyond the border.
std::vector<float> warpLocal(const std::vector<float>& positions, const WarpSpec& warp, const Rect& rect);

// Where each vertex of the mesh (its own, unwarped positions) samples the deformation raster.
std::vector<float> puppetTexCoords(const PuppetMesh& mesh, const Rect& rect, const toolkit::Image& raster);

// What the puppet mesh cache reads of a layer.
PuppetMeshLayer puppetMeshLayerOf(const EditorLayer& layer);

// The deformed positions of the layer's puppet mesh; the mesh's own without a puppet. `rect` is
// the layer's deformation source rectangle.
PuppetPositions deformedMeshPositions(const EditorLayer& layer, const PuppetMeshPtr& mesh, const Rect& rect);

// The box of the layer's deformed puppet mesh grown by 1 unit on every side; none without a mesh
// with triangles or without a finite box. The layers' paint bounds reach it through their hook.
std::optional<Rect> solvedPuppetEnvelope(const EditorLayer& layer);
// Installs solvedPuppetEnvelope as the layers' puppet-envelope hook (at start-up).
void installPuppetDeformedEnvelopeHook();

}  // namespace kestrune
