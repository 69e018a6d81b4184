/*
 * Builds, copies and serialises a grid of displaced vertices, and passes meshes on to a
 * replaceable drawing hook. A mesh comes from identity(), from a JSON header with raw float bytes,
 * or from copyWith() on another mesh. Displaced vertices are stored as positions and the optional
 * face grid as offsets, and the two are summed when first asked for. That sum and the signature
 * hashed from it are cached in a Derived block, which must be replaced whenever the grids change.
 */
#include "app/layers/image/liquify_mesh.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "app/core/number_text.h"
#include "app/core/value_errors.h"

namespace kestrune {

namespace {

using Json = nlohmann::ordered_json;

// floatsOf() and bytesOf() move floats to and from bytes without swapping, so the stored layout is
// that of the machine.
static_assert(std::endian::native == std::endian::little, "grid bytes are little-endian floats");

// A header's grid size: an integer from 2 to the vertex limit.
int gridCount(const Json& header, const char* key) {
  const auto it = header.find(key);
  if (it == header.end() || !it->is_number_integer()) {
    throw ValueTypeError(std::string("liquify mesh \"") + key + "\" is not an integer");
  }
  // An unsigned value is compared as unsigned first, because one above the int64 range would
  // change its value in a signed read. That branch tests the upper limit alone; a 1 gets through
  // it and is caught by the `< 2` test below.
  const bool inRange = it->is_number_unsigned()
                           ? it->get<std::uint64_t>() <= static_cast<std::uint64_t>(LiquifyMesh::kMaxVertices)
                           : it->get<std::int64_t>() >= 2 && it->get<std::int64_t>() <= LiquifyMesh::kMaxVertices;
  if (!inRange || it->get<std::int64_t>() < 2) {
    throw ValueRangeError(std::string("liquify mesh \"") + key + "\" is " + it->dump() + ", not 2 .. " +
                          std::to_string(LiquifyMesh::kMaxVertices));
  }
  return static_cast<int>(it->get<std::int64_t>());
}

// The floats of grid bytes known to hold exactly `floats` values.
FloatGrid floatsOf(std::span<const std::uint8_t> bytes, std::size_t floats) {
  auto grid = std::make_shared<std::vector<float>>(floats);
  // The copy makes the grid independent of the caller's buffer, and memcpy works even if those
  // bytes are not aligned for float.
  std::memcpy(grid->data(), bytes.data(), floats * sizeof(float));
  return grid;
}

std::string lengthMismatch(const char* what, std::size_t actual, std::size_t expected, int gridW, int gridH) {
  return std::string("liquify mesh ") + what + " bytes length " + std::to_string(actual) + " != expected " +
         std::to_string(expected) + " for " + std::to_string(gridW) + "x" + std::to_string(gridH) + " grid";
}

// A view without a copy, valid while the vector lives and is not resized.
std::span<const std::uint8_t> bytesOf(const std::vector<float>& grid) {
  return {reinterpret_cast<const std::uint8_t*>(grid.data()), grid.size() * sizeof(float)};
}

}  // namespace

// Results computed on demand. Once flags cannot be copied, so meshes hold this block through a
// shared pointer, and plain copies of a mesh, having the same grids, share its results.
struct LiquifyMesh::Derived {
  std::once_flag composedOnce;
  FloatGrid composed;
  std::once_flag signatureOnce;
  std::string signature;
};

LiquifyMesh LiquifyMesh::identity(const Rect& anchor) {
  LiquifyMesh mesh;
  mesh.gridW_ = mesh.gridH_ = kGridSize;
  mesh.anchor_ = anchor;
  mesh.rest_ = std::make_shared<const std::vector<float>>(gridRestPositions(anchor, kGridSize, kGridSize));
  // A separate copy of the rest positions, so every vertex starts with no displacement.
  mesh.displaced_ = std::make_shared<const std::vector<float>>(*mesh.rest_);
  mesh.indices_ = gridTriangleIndices(kGridSize, kGridSize);
  mesh.derived_ = std::make_shared<Derived>();
  return mesh;
}

std::string LiquifyMesh::assetRefForLayer(const std::string& layerId) { return "liquify/" + layerId + ".mesh"; }

std::string LiquifyMesh::faceAssetRefForLayer(const std::string& layerId) {
  return "liquify/" + layerId + ".face.mesh";
}

// All checks come before the mesh is built, so bad input throws and leaves nothing half made. The
// wrong kind of value gives ValueTypeError, a number out of range ValueRangeError, and a byte
// length that does not fit the grid LiquifyMeshStateError. The asset references in the header are
// not read; the caller passes the bytes.
LiquifyMesh LiquifyMesh::fromJson(const Json& header, std::span<const std::uint8_t> gridBytes,
                                  std::optional<std::span<const std::uint8_t>> faceBytes) {
  if (!header.is_object()) throw ValueTypeError("liquify mesh header is not an object");
  const int gridW = gridCount(header, "gridW");
  const int gridH = gridCount(header, "gridH");
  // Each side may be as large as the vertex limit by itself, so the product is taken in 64 bits to
  // keep it from overflowing int.
  if (static_cast<std::int64_t>(gridW) * gridH > kMaxVertices) {
    throw ValueRangeError("liquify mesh grid " + std::to_string(gridW) + "x" + std::to_string(gridH) +
                          " holds more than " + std::to_string(kMaxVertices) + " vertices");
  }
  const auto anchorIt = header.find("anchorRect");
  if (anchorIt == header.end() || !anchorIt->is_array() || anchorIt->size() < 4) {
    throw ValueTypeError("liquify mesh \"anchorRect\" is not a list of four numbers");
  }
  double a[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& v = (*anchorIt)[i];
    if (!v.is_number()) throw ValueTypeError("liquify mesh \"anchorRect\" holds a value that is not a number");
    a[i] = v.get<double>();
    if (!std::isfinite(a[i])) throw ValueRangeError("liquify mesh \"anchorRect\" holds a number that is not finite");
  }
  // A missing or null "isEnabled" means enabled.
  bool isEnabled = true;
  if (const auto it = header.find("isEnabled"); it != header.end() && !it->is_null()) {
    if (!it->is_boolean()) throw ValueTypeError("liquify mesh \"isEnabled\" is not a boolean");
    isEnabled = it->get<bool>();
  }

  // Two floats per vertex: a 3 by 2 grid has 12 floats and needs exactly 48 bytes.
  const std::size_t floats = static_cast<std::size_t>(gridW) * static_cast<std::size_t>(gridH) * 2;
  const std::size_t expected = floats * sizeof(float);
  if (gridBytes.size() != expected) {
    throw LiquifyMeshStateError(lengthMismatch("displaced", gridBytes.size(), expected, gridW, gridH));
  }
  if (faceBytes && faceBytes->size() != expected) {
    throw LiquifyMeshStateError(lengthMismatch("face delta", faceBytes->size(), expected, gridW, gridH));
  }

  LiquifyMesh mesh;
  mesh.gridW_ = gridW;
  mesh.gridH_ = gridH;
  // The header stores left, top, width and height, while Rect takes edges: [10, 20, 100, 50]
  // becomes 10, 20, 110, 70. toJson() does the reverse.
  mesh.anchor_ = Rect{a[0], a[1], a[0] + a[2], a[1] + a[3]};
  // Rest positions are not part of the stored bytes; they are worked out again from the anchor and
  // grid size.
  mesh.rest_ = std::make_shared<const std::vector<float>>(gridRestPositions(mesh.anchor_, gridW, gridH));
  mesh.displaced_ = floatsOf(gridBytes, floats);
  if (faceBytes) mesh.face_ = floatsOf(*faceBytes, floats);
  mesh.indices_ = gridTriangleIndices(gridW, gridH);
  mesh.enabled_ = isEnabled;
  mesh.derived_ = std::make_shared<Derived>();
  return mesh;
}

Json LiquifyMesh::toJson(const std::string& assetRef, const std::optional<std::string>& faceAssetRef) const {
  Json json = Json::object();
  json["assetRef"] = assetRef;
  json["gridW"] = gridW_;
  json["gridH"] = gridH_;
  json["anchorRect"] = Json::array({anchor_.left, anchor_.top, anchor_.width(), anchor_.height()});
  json["isEnabled"] = enabled_;
  // The reference is written only when there is a face grid and the caller named a place for it.
  if (face_ && faceAssetRef) json["faceAssetRef"] = *faceAssetRef;
  return json;
}

// Gives the displaced grid without the face offsets, which toFaceBytes() returns separately.
// Writing the composed grid here would add the offsets twice after loading.
std::span<const std::uint8_t> LiquifyMesh::toBytes() const { return bytesOf(*displaced_); }

std::optional<std::span<const std::uint8_t>> LiquifyMesh::toFaceBytes() const {
  if (!face_) return std::nullopt;
  return bytesOf(*face_);
}

// The two grids are tested apart, so a displacement of +2 under a face offset of -2 is not zero
// although the sum is at rest. The enabled flag plays no part.
bool LiquifyMesh::isZero() const {
  const std::vector<float>& rest = *rest_;
  const std::vector<float>& displaced = *displaced_;
  for (std::size_t i = 0; i < displaced.size(); ++i) {
    // Written as a negated `<=` so that a NaN, for which every comparison is false, counts as
    // displaced.
    if (!(std::abs(double(displaced[i]) - double(rest[i])) <= kRestTolerance)) return false;
  }
  if (face_) {
    for (const float f : *face_) {
      if (!(std::abs(double(f)) <= kRestTolerance)) return false;
    }
  }
  return true;
}

// A null faceDelta keeps the present face grid. Both sizes are checked against the rest grid
// first, since later loops index the grids side by side.
LiquifyMesh LiquifyMesh::copyWith(FloatGrid faceDelta, bool isEnabled, std::vector<float> vertexDisplaced) const {
  const std::size_t floats = rest_->size();
  if (vertexDisplaced.size() != floats) {
    throw std::invalid_argument("liquify mesh displaced grid holds " + std::to_string(vertexDisplaced.size()) +
                                " values, expected " + std::to_string(floats));
  }
  if (faceDelta && faceDelta->size() != floats) {
    throw std::invalid_argument("liquify mesh face grid holds " + std::to_string(faceDelta->size()) +
                                " values, expected " + std::to_string(floats));
  }
  LiquifyMesh mesh = *this;
  mesh.displaced_ = std::make_shared<const std::vector<float>>(std::move(vertexDisplaced));
  if (faceDelta) mesh.face_ = std::move(faceDelta);
  mesh.enabled_ = isEnabled;
  // Keeping the old block would hand the new mesh the sum and signature of the old grids.
  mesh.derived_ = std::make_shared<Derived>();
  return mesh;
}

const std::vector<float>& LiquifyMesh::vertexDisplacedComposed() const {
  if (!face_) return *displaced_;
  // The first caller computes the sum and concurrent callers wait for it. A displaced 10 with a
  // face offset of -0.5 gives 9.5.
  std::call_once(derived_->composedOnce, [this] {
    auto sum = std::make_shared<std::vector<float>>(*displaced_);
    const std::vector<float>& face = *face_;
    for (std::size_t i = 0; i < sum->size(); ++i) (*sum)[i] += face[i];
    derived_->composed = std::move(sum);
  });
  return *derived_->composed;
}

// Joins the grid size, anchor size and a hash of the composed vertices, so a change in either grid
// feeds into it. The enabled flag is not included.
const std::string& LiquifyMesh::signature() const {
  std::call_once(derived_->signatureOnce, [this] {
    // This may enter call_once again, which is why the sum has its own flag: re-entering the same
    // one would deadlock.
    const std::vector<float>& composed = vertexDisplacedComposed();
    const std::uint64_t hash =
        liquifyHash63(reinterpret_cast<const std::uint8_t*>(composed.data()), composed.size() * sizeof(float));
    derived_->signature = std::to_string(gridW_) + "|" + std::to_string(gridH_) + "|" + fixedText(anchor_.width(), 1) +
                          "|" + fixedText(anchor_.height(), 1) + "|" + std::to_string(hash);
  });
  return derived_->signature;
}

std::uint64_t liquifyHash63(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t hash = 0x4bf29ce484222325ULL;
  for (std::size_t i = 0; i < count; ++i) {
    // Xor comes before multiply, as in FNV-1a, and unsigned overflow wraps. The mask keeps the top
    // bit clear, so the result also fits a signed 64-bit integer.
    hash = ((hash ^ bytes[i]) * 0x100000001b3ULL) & 0x7fffffffffffffffULL;
  }
  return hash;
}

namespace {

// The function-local static is created on first use, so a hook can be set even during static
// initialisation. It starts out empty.
LiquifiedImageHook& liquifiedImageHook() {
  static LiquifiedImageHook hook;
  return hook;
}

}  // namespace

// Replaces any earlier hook, and an empty one removes it. No lock is taken, so set it before other
// threads draw.
void setLiquifiedImageHook(LiquifiedImageHook hook) { liquifiedImageHook() = std::move(hook); }

std::optional<toolkit::Image> liquifiedImage(const std::string& layerId, const toolkit::Image& source,
                                             const LiquifyMesh& mesh) {
  const LiquifiedImageHook& hook = liquifiedImageHook();
  // Calling an empty std::function would throw, so a missing hook is reported as no image.
  if (!hook) return std::nullopt;
  return hook(layerId, source, mesh);
}

}  // namespace kestrune
