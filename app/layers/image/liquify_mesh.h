#pragma once
// The liquify grid of an image layer: a regular grid of vertices over an anchor rectangle, each
// vertex with a displaced position, and optionally a second grid of face displacements added on
// top. Immutable apart from two derived values computed on first use (the composed positions and
// the signature that keys the liquified raster). Copies share the rest grid and the indices.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

using FloatGrid = std::shared_ptr<const std::vector<float>>;

// Grid bytes that do not hold exactly one x, y pair of floats per vertex of the header's grid.
class LiquifyMeshStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class LiquifyMesh {
 public:
  static constexpr int kGridSize = 256;
  // The triangle indices are 16-bit.
  static constexpr int kMaxVertices = 65536;
  // A displaced component within this of its rest value, and a face component within this of
  // 0, count as unmoved.
  static constexpr double kRestTolerance = 1e-4;

  // "liquify/" + id + ".mesh" and "liquify/" + id + ".face.mesh": the document assets of the
  // displaced grid and the face grid.
  static std::string assetRefForLayer(const std::string& layerId);
  static std::string faceAssetRefForLayer(const std::string& layerId);

  // Reads a stored mesh: the header ("gridW", "gridH", "anchorRect" [left, top, width,
  // height], optional "isEnabled", absent meaning true), the displaced grid's bytes and the
  // face grid's bytes or none (raw little-endian floats, x then y per vertex, no header).
  // Throws ValueTypeError for a missing or mistyped key, ValueRangeError for grid sizes below 2,
  // more than 65536 vertices or an anchor number that is not finite (all checked before
  // anything is allocated), and LiquifyMeshStateError ("liquify mesh displaced bytes length N
  // != expected M for WxH grid", or "liquify mesh face delta bytes length ...") for bytes of
  // another length. The bytes are copied into aligned storage.
  static LiquifyMesh fromJson(const nlohmann::ordered_json& header, std::span<const std::uint8_t> gridBytes,
                              std::optional<std::span<const std::uint8_t>> faceBytes = std::nullopt);
  // The header in the order "assetRef", "gridW", "gridH", "anchorRect", "isEnabled", then
  // "faceAssetRef" only when the mesh has a face grid and a face path is given.
  nlohmann::ordered_json toJson(const std::string& assetRef,
                                const std::optional<std::string>& faceAssetRef = std::nullopt) const;
  // The displaced grid's bytes (a view of the mesh's own memory, valid while a copy of the mesh
  // lives); the face grid's bytes likewise, or none.
  std::span<const std::uint8_t> toBytes() const;
  std::optional<std::span<const std::uint8_t>> toFaceBytes() const;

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

  // True when every displaced component lies within the rest tolerance of its rest value and
  // every face component (when there is a face grid) within it of 0.
  bool isZero() const;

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
