#include "app/layers/image/liquify_mesh.h"

#include <cstring>
#include <mutex>
#include <stdexcept>

#include "app/core/number_text.h"

namespace kestrune {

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
  mesh.displaced_ = std::make_shared<const std::vector<float>>(*mesh.rest_);
  mesh.indices_ = gridTriangleIndices(kGridSize, kGridSize);
  mesh.derived_ = std::make_shared<Derived>();
  return mesh;
}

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
  mesh.derived_ = std::make_shared<Derived>();
  return mesh;
}

const std::vector<float>& LiquifyMesh::vertexDisplacedComposed() const {
  if (!face_) return *displaced_;
  std::call_once(derived_->composedOnce, [this] {
    auto sum = std::make_shared<std::vector<float>>(*displaced_);
    const std::vector<float>& face = *face_;
    for (std::size_t i = 0; i < sum->size(); ++i) (*sum)[i] += face[i];
    derived_->composed = std::move(sum);
  });
  return *derived_->composed;
}

const std::string& LiquifyMesh::signature() const {
  std::call_once(derived_->signatureOnce, [this] {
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
    hash = ((hash ^ bytes[i]) * 0x100000001b3ULL) & 0x7fffffffffffffffULL;
  }
  return hash;
}

namespace {

LiquifiedImageHook& liquifiedImageHook() {
  static LiquifiedImageHook hook;
  return hook;
}

}  // namespace

void setLiquifiedImageHook(LiquifiedImageHook hook) { liquifiedImageHook() = std::move(hook); }

std::optional<toolkit::Image> liquifiedImage(const std::string& layerId, const toolkit::Image& source,
                                             const LiquifyMesh& mesh) {
  const LiquifiedImageHook& hook = liquifiedImageHook();
  if (!hook) return std::nullopt;
  return hook(layerId, source, mesh);
}

}  // namespace kestrune
