/*
 * Finds where a puppet's mesh vertices go and keeps the costly parts for the next call.
 * positionsFor looks up an entry by layer, mesh, pin layout and warp, builds the solver system on
 * a miss, and solves again only when the drag key has changed. deformedMeshPositions leads both
 * painting and solvedPuppetEnvelope to it, so they can share one solution. Entries live in a list
 * in order of use, with a map from key to list node; the two must change together.
 */
#include "app/services/puppet/puppet_solution_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/layers/warp/warp_geometry.h"
#include "app/services/deform/deformation_source.h"
#include "app/services/puppet/puppet_anchors.h"

namespace kestrune {

namespace {

// round(value * 100000), halves away from zero, as a decimal integer (any double has one text).
std::string roundedText(double value) {
  // "%.0f" writes no exponent, so the largest double takes 309 digits; the buffer also has room
  // for the sign and the terminator.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", std::round(value * 100000));
  return buffer;
}

}  // namespace

PuppetSolutionCache& PuppetSolutionCache::instance() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static PuppetSolutionCache* cache = new PuppetSolutionCache();
  return *cache;
}

std::string warpDigest(const WarpSpec* warpSpec) {
  // The same test as in positionsFor, so entries with the digest "-" are those with an unwarped
  // rest shape.
  if (!warpSpec || warpSpec->isIdentity()) return "-";
  std::string out;
  for (const auto& element : warpSpec->toList()) out += (out.empty() ? "" : ",") + element.dump();
  return out;
}

std::string _dragDigest(const PuppetSpec& spec) {
  std::string out;
  // A target of (0.8, 0.5) without a rotation adds "80000,50000,a;". Targets that round to the
  // same integers count as the same drag and cause no new solve.
  for (const PuppetPin& pin : spec.pins()) {
    out += roundedText(pin.target.x) + "," + roundedText(pin.target.y) + "," +
           (pin.rotation ? roundedText(*pin.rotation) : std::string("a")) + ";";
  }
  return out;
}

std::string dragKeyOf(const PuppetSpec& spec) { return std::string(puppetModeName(spec.mode())) + "|" + _dragDigest(spec); }

std::string PuppetSolutionCache::keyFor(const std::string& layerId, const PuppetMesh& mesh, const PuppetSpec& spec,
                                        const WarpSpec* warpSpec) {
  // The address tells apart meshes with equal counts. A mesh of 12 floats and 6 indices
  // contributes "6x2" before it.
  char identity[32];
  std::snprintf(identity, sizeof identity, "%p", static_cast<const void*>(&mesh));
  return layerId + "|" + std::to_string(mesh.positions.size() / 2) + "x" + std::to_string(mesh.indices.size() / 3) +
         "|" + identity + "|" + puppetAnchorSignature(spec) + "|" + warpDigest(warpSpec);
}

PuppetSolutionCache::_Entry PuppetSolutionCache::_buildEntry(const PuppetMeshPtr& mesh, PuppetPositions rest,
                                                            const PuppetSpec& spec, const Rect& bounds) {
  // The solver gets the warped rest shape, while the handles below are looked up on the unwarped
  // mesh. Both number their vertices alike, so an index found in one is valid in the other.
  PuppetMesh working;
  working.positions = *rest;
  working.indices = mesh->indices;
  working.bounds = mesh->bounds;

  std::vector<std::vector<int>> groups;
  std::vector<int> handles;
  for (const PuppetPinAnchor& anchor : puppetPinAnchors(spec, bounds)) {
    // Slot 0 is the pin's own vertex and slot j + 1 that of arm j; the constrain function below
    // depends on this layout.
    std::vector<int> group{mesh->nearestVertex(anchor.rest)};
    for (const Point& arm : anchor.restArms) group.push_back(mesh->nearestVertex(arm));
    handles.insert(handles.end(), group.begin(), group.end());
    groups.push_back(std::move(group));
  }

  _Entry entry;
  entry.mesh = mesh;
  entry.rest = std::move(rest);
  entry.system = buildArapSystem(working, handles);
  // The vertex groups are fixed for the life of the entry; only the targets are read anew from the
  // spec at each solve.
  entry.constrain = [groups = std::move(groups)](const PuppetSpec& pins, const Rect& box) {
    const std::vector<PuppetPinAnchor> anchors = puppetPinAnchors(pins, box);
    std::vector<ArapConstraint> out;
    // Pins are matched to groups by position, so their order must be the one the entry was built
    // with.
    for (std::size_t i = 0; i < groups.size() && i < anchors.size(); ++i) {
      const std::vector<int>& group = groups[i];
      // A pin without a vertex loses its arms as well, whereas a missing arm vertex drops only
      // that arm.
      if (group.empty() || group[0] < 0) continue;
      out.push_back(ArapConstraint{group[0], anchors[i].target.x, anchors[i].target.y});
      for (std::size_t j = 0; j < anchors[i].targetArms.size(); ++j) {
        if (j + 1 >= group.size()) break;
        if (group[j + 1] < 0) continue;
        out.push_back(ArapConstraint{group[j + 1], anchors[i].targetArms[j].x, anchors[i].targetArms[j].y});
      }
    }
    return out;
  };
  return entry;
}

PuppetPositions PuppetSolutionCache::positionsFor(const WarpFunction& warp, const Rect& bounds,
                                                  const std::string& layerId, const PuppetMeshPtr& mesh,
                                                  const PuppetSpec& spec, const WarpSpec* warpSpec) {
  if (mesh->indices.empty()) return PuppetPositions(mesh, &mesh->positions);  // shared, not copied
  const std::string key = keyFor(layerId, *mesh, spec, warpSpec);

  std::optional<_Entry> found;
  if (const auto it = index_.find(key); it != index_.end()) {
    // Taken out here and appended again below, which makes it the most recently used. Its solution
    // and warm start move along with it.
    found = std::move(it->second->second);
    entries_.erase(it->second);
    index_.erase(it);
  }
  if (!found) {
    const bool warped = warpSpec && !warpSpec->isIdentity();
    // Call warp only when warped is true: the lambda from deformedMeshPositions dereferences a
    // pointer that is null for a layer without a warp.
    PuppetPositions rest = std::make_shared<const std::vector<float>>(warped ? warp(mesh->positions) : mesh->positions);
    found = _buildEntry(mesh, std::move(rest), spec, bounds);
    ++builds_;
  }
  entries_.emplace_back(key, std::move(*found));
  // List iterators stay valid while other nodes come and go, so the map can hold them.
  index_[key] = std::prev(entries_.end());
  while (entries_.size() > kCapacity) {
    // The map goes first, because the key is read from the node that pop_front destroys.
    index_.erase(entries_.front().first);
    entries_.pop_front();
  }

  _Entry& entry = entries_.back().second;
  if (!entry.system || spec.isIdentity()) return entry.rest;
  const std::string drag = dragKeyOf(spec);
  // The drag key includes the mode, so switching it solves again even with unchanged targets.
  if (entry.dragKey == drag && entry.solution) return entry.solution;
  ArapSolution solved =
      solveArap(*entry.system, entry.constrain(spec, bounds), spec.mode(), entry.warmStart ? entry.warmStart.get() : nullptr);
  ++solves_;
  entry.dragKey = drag;
  // Each solve gets a new list, so a caller still holding the previous positions sees no change in
  // them.
  entry.solution = std::make_shared<const std::vector<float>>(std::move(solved.positions));
  entry.warmStart = entry.solution;
  return entry.solution;
}

void PuppetSolutionCache::invalidateLayer(const std::string& layerId) {
  // With the separator, dropping layer "a" leaves the entries of layer "ab" alone.
  const std::string prefix = layerId + "|";
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first.starts_with(prefix)) {
      index_.erase(it->first);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void PuppetSolutionCache::clear() {
  // The build and solve counters keep running; tests should compare differences.
  entries_.clear();
  index_.clear();
}

std::vector<float> warpLocal(const std::vector<float>& positions, const WarpSpec& warp, const Rect& rect) {
  const double width = rect.width(), height = rect.height();
  if (!(width > 0) || !(height > 0)) return positions;
  std::vector<float> out(positions.size());
  for (std::size_t i = 0; i + 1 < positions.size(); i += 2) {
    const double u = (positions[i] - rect.left) / width, v = (positions[i + 1] - rect.top) / height;
    // With left 0 and width 100, x = 110 gives u = 1.1 and uc = 1: the warp moves the border point
    // and the remaining 0.1 adds 10 units beyond it.
    const double uc = std::clamp(u, 0.0, 1.0), vc = std::clamp(v, 0.0, 1.0);
    const Point p = warpPoint(warp, uc, vc);
    out[i] = static_cast<float>((p.x + (u - uc)) * width + rect.left);
    out[i + 1] = static_cast<float>((p.y + (v - vc)) * height + rect.top);
  }
  return out;
}

std::vector<float> puppetTexCoords(const PuppetMesh& mesh, const Rect& rect, const toolkit::Image& raster) {
  const Rect inner = rasterInnerRect(raster);
  // A rectangle 100 wide on an inner width of 200 that starts at 1 gives a scale of 2, so x = 25
  // samples at 51. A zero width sends every vertex to the inner left edge instead of dividing by
  // zero.
  const double sx = rect.width() == 0 ? 0 : inner.width() / rect.width();
  const double sy = rect.height() == 0 ? 0 : inner.height() / rect.height();
  std::vector<float> out(mesh.positions.size());
  for (std::size_t i = 0; i + 1 < mesh.positions.size(); i += 2) {
    out[i] = static_cast<float>((mesh.positions[i] - rect.left) * sx + inner.left);
    out[i + 1] = static_cast<float>((mesh.positions[i + 1] - rect.top) * sy + inner.top);
  }
  return out;
}

PuppetMeshLayer puppetMeshLayerOf(const EditorLayer& layer) {
  return PuppetMeshLayer{layer.id, layer.bounds(), layer.puppet(), layer.warp()};
}

PuppetPositions deformedMeshPositions(const EditorLayer& layer, const PuppetMeshPtr& mesh, const Rect& rect) {
  const PuppetSpec* puppet = layer.puppet();
  if (!puppet) return PuppetPositions(mesh, &mesh->positions);  // shares the mesh's own list
  const WarpSpec* warp = layer.warp();
  // The lambda holds a bare pointer to the layer's warp, which is fine because positionsFor uses
  // it during the call and does not store it.
  return PuppetSolutionCache::instance().positionsFor(
      [warp, rect](const std::vector<float>& positions) { return warpLocal(positions, *warp, rect); },
      layer.bounds(), layer.id, mesh, *puppet, warp);
}

std::optional<Rect> solvedPuppetEnvelope(const EditorLayer& layer) {
  const PuppetMeshPtr mesh = PuppetMeshCache::instance().meshFor(puppetMeshLayerOf(layer));
  if (!mesh || mesh->indices.empty()) return std::nullopt;
  // May run a solve itself; a paint that follows with the same pins reuses the result.
  const PuppetPositions positions = deformedMeshPositions(layer, mesh, deformationSourceRect(layer));
  constexpr double inf = std::numeric_limits<double>::infinity();
  double minX = inf, minY = inf, maxX = -inf, maxY = -inf;
  for (std::size_t i = 0; i + 1 < positions->size(); i += 2) {
    const double x = (*positions)[i], y = (*positions)[i + 1];
    if (!std::isnan(x)) minX = std::min(minX, x), maxX = std::max(maxX, x);
    if (!std::isnan(y)) minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  // NaN coordinates were skipped above, but an infinite one, or an axis with nothing but NaN, ends
  // here without a box.
  if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY)) {
    return std::nullopt;
  }
  return Rect{minX - 1, minY - 1, maxX + 1, maxY + 1};
}

void installPuppetDeformedEnvelopeHook() { setPuppetDeformedEnvelopeHook(solvedPuppetEnvelope); }

}  // namespace kestrune
