#pragma once
// The liquify grid of an image layer: a regular grid of vertices over an anchor rectangle, each
// vertex with a displaced position, and optionally a second grid of face displacements added on
// top. Immutable apart from two derived values computed on first use (the composed positions and
// the signature that keys the liquified raster). Copies share the rest grid and the indices.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

using FloatGrid = std::shared_ptr<const std::vector<float>>;

class LiquifyMesh {
 public:
  static constexpr int kGridSize = 256;

  // 256 x 256 vertices at rest over `anchor`, enabled, without face displacement.
  static LiquifyMesh identity(const Rect& anchor);

  // The same grid, anchor, rest positions and indices with the given displaced positions, flag
  // and face displacement (none keeps the current one). Throws std::invalid_argument when a grid
  // does not hold one x, y pair per vertex.
  LiquifyMesh copyWith(FloatGrid faceDelta, bool isEnabled, std::vector<float> vertexDisplaced) const;

  int gridW() const { return gridW_; }
  int gridH() const { return gridH_; }
  const Rect& anchorRect() const { return anchor_; }
  const std::vector<float>& vertexRest() const { return *rest_; }
  const std::vector<float>& vertexDisplaced() const { return *displaced_; }
  // Null without face displacement.
  const FloatGrid& faceDelta() const { return face_; }
  const std::vector<std::uint16_t>& triangleIndices() const { return *indices_; }
  bool isEnabled() const { return enabled_; }

  // The displaced positions, plus the face displacement when there is one (computed once).
  const std::vector<float>& vertexDisplacedComposed() const;
  // gridW|gridH|anchor width|anchor height (one decimal each)|63-bit FNV-1a of the composed
  // positions' bytes, in decimal (computed once). The anchor's position and the flag are not
  // part of it.
  const std::string& signature() const;

 private:
  struct Derived;
  LiquifyMesh() = default;

  int gridW_ = 0;
  int gridH_ = 0;
  Rect anchor_{};
  FloatGrid rest_;
  FloatGrid displaced_;
  FloatGrid face_;
  std::shared_ptr<const std::vector<std::uint16_t>> indices_;
  bool enabled_ = true;
  std::shared_ptr<Derived> derived_;
};

// The 63-bit FNV-1a of `bytes`: from 0x4bf29ce484222325, per byte XOR then multiply by
// 0x100000001b3, keeping the low 63 bits.
std::uint64_t liquifyHash63(const std::uint8_t* bytes, std::size_t count);

// The image layer's source liquified through its mesh, from the liquify image cache, which
// installs the hook at start-up. The layer asks in the frame it draws, for a mesh that is
// enabled and not at rest; none while no hook is installed (the source is then drawn unwarped).
using LiquifiedImageHook =
    std::function<toolkit::Image(const std::string& layerId, const toolkit::Image& source, const LiquifyMesh& mesh)>;
void setLiquifiedImageHook(LiquifiedImageHook hook);
std::optional<toolkit::Image> liquifiedImage(const std::string& layerId, const toolkit::Image& source,
                                             const LiquifyMesh& mesh);

}  // namespace kestrune
