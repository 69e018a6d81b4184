/*
 * Builds adjustment layers and their changed copies. Both ways end in the one constructor, which
 * overwrites the fixed base fields and sanitizes the set, so no layer can exist with geometry or
 * with members foreign to its kind.
 */
#include "app/layers/adjustment/adjustment_layer.h"

namespace kestrune {

namespace {

// Works on its own copy, before the base class is built from it.
LayerCommon withFixedFields(LayerCommon common) {
  common.bounds = Rect{};
  common.pivotNormalized = Point{0.5, 0.5};
  common.blending = LayerBlending{};
  common.extendedBlend.reset();
  common.material.reset();
  return common;
}

}  // namespace

AdjustmentLayer::AdjustmentLayer(LayerCommon common, AdjustmentKind kind, ImageAdjustmentsPtr adjustments,
                                 std::shared_ptr<const LayerMask> mask)
    : EditorLayer(withFixedFields(std::move(common))),
      kind_(kind),
      adjustments_(sanitizeFor(kind, adjustments ? *adjustments : *ImageAdjustments::identity())),
      mask_(std::move(mask)) {}

EditorLayerPtr AdjustmentLayer::copyWith(const LayerCommonChanges& changes) const { return copyWith(changes, nullptr); }

EditorLayerPtr AdjustmentLayer::copyWith(const LayerCommonChanges& changes, std::shared_ptr<const LayerMask> mask) const {
  // Starts empty and takes over only the permitted changes, so a change to bounds, material or
  // blending is dropped without an error.
  LayerCommonChanges applied;
  applied.id = changes.id;
  applied.name = changes.name;
  applied.isVisible = changes.isVisible;
  applied.isLocked = changes.isLocked;
  applied.opacity = changes.opacity;
  applied.fillOpacity = changes.fillOpacity;
  applied.blendMode = changes.blendMode;
  applied.effects = changes.effects;
  applied.clipToBelow = changes.clipToBelow;
  applied.animation = changes.animation;
  applied.linkId = changes.linkId;
  applied.clearLinkId = changes.clearLinkId;
  LayerCommon common = withChanges(applied);
  common.transform = toolkit::Matrix4::identity();
  // The set is sanitized once more here, which changes no value; a given mask replaces the shared
  // one.
  return std::make_shared<const AdjustmentLayer>(std::move(common), kind_, adjustments_, mask ? std::move(mask) : mask_);
}

}  // namespace kestrune
