#pragma once
// The deformation and wrap fields that the vector layers (shape, path, vector icon) carry beside
// their outline, with the copy rule they share: the distort quad, the warp and the wrap spec are
// given or cleared (a clear flag wins over a value given beside it); the puppet is set only when
// a layer is constructed and is carried over by every copy.
#include <memory>
#include <optional>

#include "app/layers/distort/distort_quad.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"

namespace kestrune {

class TextWrap;

struct VectorLayerSpecs {
  std::optional<DistortQuad> distortQuad{};
  std::optional<WarpSpec> warp{};
  std::optional<PuppetSpec> puppet{};
  std::shared_ptr<const TextWrap> textWrap{};  // set when the layer is an obstacle text flows around

  const DistortQuad* distortQuadOrNull() const { return distortQuad ? &*distortQuad : nullptr; }
  const WarpSpec* warpOrNull() const { return warp ? &*warp : nullptr; }
  const PuppetSpec* puppetOrNull() const { return puppet ? &*puppet : nullptr; }
};

struct VectorLayerSpecChanges {
  std::optional<DistortQuad> distortQuad{};
  bool clearDistortQuad = false;
  std::optional<WarpSpec> warp{};
  bool clearWarp = false;
  std::shared_ptr<const TextWrap> textWrap{};  // null keeps the spec
  bool clearTextWrap = false;

  VectorLayerSpecs appliedTo(VectorLayerSpecs specs) const;
};

}  // namespace kestrune
