#pragma once
// The bevel and emboss effect: a highlight on the side of the edge that faces the light and a
// shadow on the other, each with its own fill, opacity and blend choice, shaped by a style, a
// technique, contours and an optional texture. Its reader never fails on a bad name, blend or
// size (they fall back or are clamped) and migrates the older flat form of the effect.
#include <numbers>
#include <optional>

#include "app/core/fill_style.h"
#include "app/layers/effects/bevel/bevel_settings.h"
#include "app/layers/effects/bevel/blend_choice.h"
#include "app/layers/effects/layer_effect.h"

namespace kestrune {

enum class BevelStyle { inner, outer, emboss, pillow, strokeEmboss };
enum class BevelTechnique { smooth, chiselHard, chiselSoft };
enum class BevelDirection { up, down };

const char* bevelStyleName(BevelStyle v);
const char* bevelTechniqueName(BevelTechnique v);
const char* bevelDirectionName(BevelDirection v);
std::string toString(BevelStyle v);  // "BevelStyle.pillow"
std::string toString(BevelTechnique v);
std::string toString(BevelDirection v);

// The fields after the common ones, in their stored order, with the defaults of reading.
struct BevelEmbossFields {
  BevelStyle style = BevelStyle::inner;
  BevelTechnique technique = BevelTechnique::smooth;
  double depthPercent = 100;
  BevelDirection direction = BevelDirection::up;
  double size = 5;                                 // pixels
  double soften = 0;                               // pixels
  double angle = 2 * std::numbers::pi / 3;         // radians: the direction of the light
  double altitude = 30;                            // degrees: the height of the light
  bool useGlobalLight = true;  // the document's light replaces angle and altitude when drawn
  bool glossAntiAliased = false;
  bool glossFromLight = false;
  std::optional<EffectContour> glossContour{};
  std::optional<BevelContour> contour{};
  std::optional<BevelTexture> texture{};
  FillStylePtr highlightFill = solidFill(0xFFFFFFFF);
  FillStylePtr shadowFill = solidFill(0xFF000000);
  BlendChoice highlightBlend = NativeBlend{toolkit::BlendMode::screen};
  BlendChoice shadowBlend = NativeBlend{toolkit::BlendMode::multiply};
  double highlightOpacity = 0.75;
  double shadowOpacity = 0.75;
};

class BevelEmbossEffect final : public EffectKind<BevelEmbossEffect>, public BevelEmbossFields {
 public:
  static constexpr const char* kType = "bevel_emboss";
  static constexpr EffectCategory kCategory = EffectCategory::inner;

  BevelEmbossEffect(EffectCommon common, BevelEmbossFields fields);

  nlohmann::ordered_json toJson() const override;
  // The gloss contour, the linear curve when none is set.
  const EffectContour& gloss() const { return glossContour ? *glossContour : EffectContour::linear(); }
  // Size and soften times the factor, the texture scaled with it.
  LayerEffectPtr scaledBy(double factor) const override;

  struct Changes {
    EffectCommonChanges common{};
    std::optional<double> size{};
    std::optional<double> soften{};
    std::optional<double> angle{};
    std::optional<double> altitude{};
    std::optional<std::optional<BevelTexture>> texture{};  // a value with none removes it
    std::optional<BlendChoice> highlightBlend{};
    std::optional<BlendChoice> shadowBlend{};
    std::optional<double> highlightOpacity{};
    std::optional<double> shadowOpacity{};
  };
  std::shared_ptr<const BevelEmbossEffect> copyWith(const Changes& changes) const;

  // The decoder: the legacy form (isLegacyJson) is migrated, anything else read as the current
  // form. Only a wrong JSON type of a number or boolean key, or a missing "id", throws.
  static LayerEffectPtr fromJson(const nlohmann::ordered_json& object);
  // A "highlightFill" and none of the keys the current form added.
  static bool isLegacyJson(const nlohmann::ordered_json& object);
};

}  // namespace kestrune
