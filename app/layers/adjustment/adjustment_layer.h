#pragma once
// The adjustment layer: no pixels of its own; the document painter grades what precedes it
// among its siblings with its set (through the colour matrix or the adjustment kernel), limited
// by its mask, which lies on the page by its own anchor rectangle.
//
// The kind never changes, and the set is always what sanitizeFor keeps of the set it was built
// with. The layer has no geometry: its box is the zero rectangle, its pivot the centre, its
// blending the default and it has neither an extended blend mode nor a material. Effects are
// carried and saved but never drawn.
#include <memory>
#include <string_view>

#include "app/layers/adjustment/adjustment_kind.h"
#include "app/layers/editor_layer.h"
#include "app/layers/image/image_adjustments.h"
#include "app/layers/layer_mask.h"

namespace kestrune {

class AdjustmentLayer final : public EditorLayer {
 public:
  // `common` gives the base fields (id, name, visibility, lock, opacity, fill opacity, blend
  // mode, clipping, effects, link, transform, animation, preview flag and the kept keys); the
  // fixed ones are set here whatever it holds. A null set reads as the default set.
  AdjustmentLayer(LayerCommon common, AdjustmentKind kind, ImageAdjustmentsPtr adjustments,
                  std::shared_ptr<const LayerMask> mask = nullptr);

  std::string_view kindName() const override { return "adjustment"; }

  AdjustmentKind kind() const { return kind_; }
  const ImageAdjustmentsPtr& adjustments() const { return adjustments_; }
  const LayerMask* mask() const override { return mask_.get(); }
  // The mask shared with this layer's copies.
  const std::shared_ptr<const LayerMask>& sharedMask() const { return mask_; }
  bool masksInPageSpace() const override { return true; }

  // Applies the name, id, visibility, lock, opacity, fill opacity, blend mode, effects,
  // clipping, animation and link changes; the copy keeps the kind, the set, the mask and the
  // preview flag, and gets the identity transform. The other common changes do not apply.
  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  // The same with a new mask (null keeps the current one).
  EditorLayerPtr copyWith(const LayerCommonChanges& changes, std::shared_ptr<const LayerMask> mask) const;

 private:
  AdjustmentKind kind_;
  ImageAdjustmentsPtr adjustments_;
  std::shared_ptr<const LayerMask> mask_;
};

}  // namespace kestrune
