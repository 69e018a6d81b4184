#pragma once
// The colour overlay: the body filled with a fill (category fill).
#include <optional>

#include "app/core/fill_style.h"
#include "app/layers/effects/layer_effect.h"

namespace kestrune {

struct ColorOverlayFields {
  FillStylePtr fillStyle = solidFill(0xFF6C5CE7);
};

class ColorOverlayEffect final : public EffectKind<ColorOverlayEffect>, public ColorOverlayFields {
 public:
  static constexpr const char* kType = "color_overlay";
  static constexpr EffectCategory kCategory = EffectCategory::fill;
  ColorOverlayEffect(EffectCommon common, ColorOverlayFields fields);

  nlohmann::ordered_json toJson() const override;
  // Nothing of it is a size: the effect itself.
  LayerEffectPtr scaledBy(double factor) const override;

  struct Changes {
    EffectCommonChanges common{};
    FillStylePtr fillStyle{};  // null keeps the fill
  };
  std::shared_ptr<const ColorOverlayEffect> copyWith(const Changes& changes) const;

  static LayerEffectPtr fromJson(const nlohmann::ordered_json& object);
};

}  // namespace kestrune
