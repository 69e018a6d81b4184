#pragma once
// The extrude: the body stepped back along a direction into a shaded solid (category outer).
// Its depth (0..400) and shade (0..1) are clamped whenever one is built.
#include <optional>

#include "app/core/fill_style.h"
#include "app/layers/effects/layer_effect.h"

namespace kestrune {

struct ExtrudeFields {
  FillStylePtr fillStyle = solidFill(0xFF14285A);
  double depth = 24;         // pixels, 0..400
  double directionDeg = 90;  // degrees
  double shade = 0.35;       // 0..1
};

class ExtrudeEffect final : public EffectKind<ExtrudeEffect>, public ExtrudeFields {
 public:
  static constexpr const char* kType = "extrude";
  static constexpr EffectCategory kCategory = EffectCategory::outer;
  ExtrudeEffect(EffectCommon common, ExtrudeFields fields);

  nlohmann::ordered_json toJson() const override;
  LayerEffectPtr scaledBy(double factor) const override;  // depth, clamped again
  // (cos a, sin a) for a = directionDeg in radians; y points down, so 90 extrudes downwards.
  toolkit::Offset unitDirection() const;

  struct Changes {
    EffectCommonChanges common{};
    std::optional<double> depth{};
  };
  std::shared_ptr<const ExtrudeEffect> copyWith(const Changes& changes) const;

  static LayerEffectPtr fromJson(const nlohmann::ordered_json& object);
};

}  // namespace kestrune
