#pragma once
// The drop shadow (outside the body, category outer) and the inner shadow (inside it, inner):
// the body's silhouette tinted by a fill, offset, blurred and grown or choked.
#include <optional>

#include "app/core/fill_style.h"
#include "app/layers/effects/layer_effect.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

struct DropShadowFields {
  FillStylePtr fillStyle = solidFill(0xCC000000);
  toolkit::Offset offset{0, 4};  // pixels
  // The offset's direction follows the document's global light; its length is kept.
  bool useGlobalLight = false;
  double blur = 8;
  double spread = 0;
};

class DropShadowEffect final : public EffectKind<DropShadowEffect>, public DropShadowFields {
 public:
  static constexpr const char* kType = "drop_shadow";
  static constexpr EffectCategory kCategory = EffectCategory::outer;
  DropShadowEffect(EffectCommon common, DropShadowFields fields);

  nlohmann::ordered_json toJson() const override;
  LayerEffectPtr scaledBy(double factor) const override;  // offset, blur, spread

  struct Changes {
    EffectCommonChanges common{};
    FillStylePtr fillStyle{};  // null keeps the fill
    std::optional<toolkit::Offset> offset{};
    std::optional<double> blur{};
    std::optional<double> spread{};
  };
  std::shared_ptr<const DropShadowEffect> copyWith(const Changes& changes) const;

  static LayerEffectPtr fromJson(const nlohmann::ordered_json& object);
};

struct InnerShadowFields {
  FillStylePtr fillStyle = solidFill(0xCC000000);
  toolkit::Offset offset{0, 2};
  bool useGlobalLight = false;
  double blur = 6;
  double choke = 0;
};

class InnerShadowEffect final : public EffectKind<InnerShadowEffect>, public InnerShadowFields {
 public:
  static constexpr const char* kType = "inner_shadow";
  static constexpr EffectCategory kCategory = EffectCategory::inner;
  InnerShadowEffect(EffectCommon common, InnerShadowFields fields);

  nlohmann::ordered_json toJson() const override;
  LayerEffectPtr scaledBy(double factor) const override;  // offset, blur, choke

  struct Changes {
    EffectCommonChanges common{};
    FillStylePtr fillStyle{};
    std::optional<toolkit::Offset> offset{};
    std::optional<double> blur{};
    std::optional<double> choke{};
  };
  std::shared_ptr<const InnerShadowEffect> copyWith(const Changes& changes) const;

  static LayerEffectPtr fromJson(const nlohmann::ordered_json& object);
};

}  // namespace kestrune
