/*
 * Declares immutable effects assembled from the same pieces: a plain struct of fields with
 * defaults, a class that inherits it beside a base with the common and contour parts, and a
 * Changes struct for partial copies. An effect is altered by building another through copyWith,
 * which scaledBy uses as well.
 */
#pragma once
// The contoured effects: the outer glow (category outer), the inner glow and the satin (both
// inner). Each carries its contour settings (GlowContourJson).
#include <optional>

#include "app/core/fill_style.h"
#include "app/layers/effects/layer_effect.h"

namespace kestrune {

// An aggregate, so callers can name the fields they set and leave the rest. The numeric defaults
// repeat the fallbacks in fromJson and have to change together with them.
struct OuterGlowFields {
  FillStylePtr fillStyle = solidFill(0xCCFFFFFF);
  double blur = 16;
  double spread = 0;
};

class OuterGlowEffect final : public EffectKind<OuterGlowEffect, GlowContourJson>, public OuterGlowFields {
 public:
  static constexpr const char* kType = "outer_glow";
  static constexpr EffectCategory kCategory = EffectCategory::outer;
  OuterGlowEffect(EffectCommon common, OuterGlowFields fields, GlowContourSettings contour = {});

  nlohmann::ordered_json toJson() const override;
  LayerEffectPtr scaledBy(double factor) const override;  // blur, spread

  // Contour settings cannot be changed through this; a copy takes them from its source object.
  // Setting other ones means calling the constructor.
  struct Changes {
    EffectCommonChanges common{};
    FillStylePtr fillStyle{};  // null keeps the fill
    std::optional<double> blur{};
    std::optional<double> spread{};
  };
  std::shared_ptr<const OuterGlowEffect> copyWith(const Changes& changes) const;

  static LayerEffectPtr fromJson(const nlohmann::ordered_json& object);

 protected:
  // Has to agree with the flag fromJson passes to contourSettings, so that a range is read for the
  // kinds that report having one.
  bool hasRangeSetting() const override { return true; }
};

struct InnerGlowFields {
  FillStylePtr fillStyle = solidFill(0xCCFFFFFF);
  double blur = 12;
  double choke = 0;
  // The value toJson leaves out; center is written explicitly.
  GlowSource source = GlowSource::edge;
};

class InnerGlowEffect final : public EffectKind<InnerGlowEffect, GlowContourJson>, public InnerGlowFields {
 public:
  static constexpr const char* kType = "inner_glow";
  static constexpr EffectCategory kCategory = EffectCategory::inner;
  InnerGlowEffect(EffectCommon common, InnerGlowFields fields, GlowContourSettings contour = {});

  nlohmann::ordered_json toJson() const override;
  LayerEffectPtr scaledBy(double factor) const override;  // blur, choke

  // The source is carried over from the copied object. A null fillStyle keeps the fill, so a copy
  // cannot end up without one.
  struct Changes {
    EffectCommonChanges common{};
    FillStylePtr fillStyle{};
    std::optional<double> blur{};
    std::optional<double> choke{};
  };
  std::shared_ptr<const InnerGlowEffect> copyWith(const Changes& changes) const;

  static LayerEffectPtr fromJson(const nlohmann::ordered_json& object);

 protected:
  bool hasRangeSetting() const override { return true; }
};

struct SatinFields {
  FillStylePtr fillStyle = solidFill(0xFF000000);
  // A direction, so scaledBy leaves it alone while distance and size grow.
  double angleDeg = 19;
  double distance = 11;  // pixels
  double size = 14;      // pixels
  bool invert = true;
};

class SatinEffect final : public EffectKind<SatinEffect, GlowContourJson>, public SatinFields {
 public:
  static constexpr const char* kType = "satin";
  static constexpr EffectCategory kCategory = EffectCategory::inner;
  // The satin has no range: the contour settings' range is held at 0.5.
  SatinEffect(EffectCommon common, SatinFields fields, GlowContourSettings contour = {});

  nlohmann::ordered_json toJson() const override;
  LayerEffectPtr scaledBy(double factor) const override;  // distance, size

  // Holds the two measures scaledBy needs and the common changes; fill, angle and invert come from
  // the copied object.
  struct Changes {
    EffectCommonChanges common{};
    std::optional<double> distance{};
    std::optional<double> size{};
  };
  std::shared_ptr<const SatinEffect> copyWith(const Changes& changes) const;

  // Opacity (default 0.5) clamped into 0..1 and "blendMode" (default multiply) clamped into
  // 0..28 instead of failing.
  static LayerEffectPtr fromJson(const nlohmann::ordered_json& object);

 protected:
  // Goes with the constructor's fixed range and with a decoder that does not read one.
  bool hasRangeSetting() const override { return false; }
};

}  // namespace kestrune
