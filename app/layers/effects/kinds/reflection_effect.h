#pragma once
// The reflection: the body mirrored below itself, plain, over water or rippled, with its own
// perspective, stretch, skew and waterline angle (category outer; no fill).
#include <cstdint>
#include <optional>

#include "app/core/color/color.h"
#include "app/layers/effects/layer_effect.h"

namespace kestrune {

struct ReflectionFields {
  double gap = 0;       // pixels between the body and its reflection
  double length = 0.6;  // fraction of the body's height reflected
  ReflectionStyle style = ReflectionStyle::mirror;
  double waterline = 1;
  double ripple = 12;      // pixels
  double wavelength = 40;  // pixels
  double blur = 2;
  std::optional<Color> tint{};
  double tintAmount = 0.25;
  std::int64_t seed = 0;
  double perspective = 0;     // -1..1 on read
  double stretch = 1;         // 0.25..2 on read; multiplies the reflected length
  double skew = 0;            // degrees, -60..60 on read
  double waterlineAngle = 0;  // degrees, -45..45 on read
};

class ReflectionEffect final : public EffectKind<ReflectionEffect>, public ReflectionFields {
 public:
  static constexpr const char* kType = "reflection";
  static constexpr EffectCategory kCategory = EffectCategory::outer;
  ReflectionEffect(EffectCommon common, ReflectionFields fields);

  nlohmann::ordered_json toJson() const override;
  LayerEffectPtr scaledBy(double factor) const override;  // gap, ripple, wavelength, blur

  struct Changes {
    EffectCommonChanges common{};
    std::optional<double> gap{};
    std::optional<double> ripple{};
    std::optional<double> wavelength{};
    std::optional<double> blur{};
  };
  std::shared_ptr<const ReflectionEffect> copyWith(const Changes& changes) const;

  // Opacity default 0.5, not clamped.
  static LayerEffectPtr fromJson(const nlohmann::ordered_json& object);
};

}  // namespace kestrune
