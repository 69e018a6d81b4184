#pragma once
// The stroke: a band of a fill along the body's edge, inside, outside or centred on it,
// solid, dashed or dotted, optionally moved off the edge (category border).
#include <optional>

#include "app/core/fill_style.h"
#include "app/layers/effects/layer_effect.h"

namespace kestrune {

struct StrokeFields {
  FillStylePtr fillStyle = solidFill(0xFF000000);
  double width = 2;
  StrokePosition position = StrokePosition::center;
  StrokeDashStyle dashStyle = StrokeDashStyle::solid;
  double dashLength = 0;  // 0: derived from the width by the stroke painter
  double dashGap = 0;     // 0: derived from the width
  double offset = 0;      // pixels off the edge, -200..200 on read
};

class StrokeEffect final : public EffectKind<StrokeEffect>, public StrokeFields {
 public:
  static constexpr const char* kType = "stroke";
  static constexpr EffectCategory kCategory = EffectCategory::border;
  StrokeEffect(EffectCommon common, StrokeFields fields);

  nlohmann::ordered_json toJson() const override;
  LayerEffectPtr scaledBy(double factor) const override;  // width, dash length and gap, offset

  // Drawn along the body's traced edge: false only for a solid stroke with an offset of
  // exactly 0, which the plain stroke painter draws from the silhouette.
  bool usesTracedEdge() const { return dashStyle != StrokeDashStyle::solid || offset != 0; }

  struct Changes {
    EffectCommonChanges common{};
    FillStylePtr fillStyle{};  // null keeps the fill
    std::optional<double> width{};
    std::optional<double> dashLength{};
    std::optional<double> dashGap{};
    std::optional<double> offset{};
  };
  std::shared_ptr<const StrokeEffect> copyWith(const Changes& changes) const;

  static LayerEffectPtr fromJson(const nlohmann::ordered_json& object);
};

}  // namespace kestrune
