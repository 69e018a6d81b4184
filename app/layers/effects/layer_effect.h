#pragma once
// The layer effects' common base: the four fields every effect has, the category that tells
// the renderer in which pass it is drawn, and the ordered effect list a layer holds. Effects
// are immutable and shared as std::shared_ptr<const LayerEffect>; two effects are "the same"
// only when they are the same object, and their JSON text (written in a fixed key order)
// stands for their content wherever content must be compared.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/shared_list.h"
#include "app/layers/effects/effect_contour.h"
#include "toolkit/canvas/blend.h"

namespace kestrune {

enum class EffectCategory { outer, inner, fill, border };
enum class GlowSource { center, edge };
enum class ReflectionStyle { mirror, water, ripple };
enum class TextureSource { bundled, library, cloud };
enum class TextureFit { tile, cover };

const char* effectCategoryName(EffectCategory v);
const char* glowSourceName(GlowSource v);
const char* reflectionStyleName(ReflectionStyle v);
const char* textureSourceName(TextureSource v);
const char* textureFitName(TextureFit v);
// The value of exactly that name, in declaration order; none for any other text.
std::optional<ReflectionStyle> reflectionStyleFromName(std::string_view name);
std::optional<TextureSource> textureSourceFromName(std::string_view name);
std::optional<TextureFit> textureFitFromName(std::string_view name);
// "ReflectionStyle.water", "EffectCategory.outer" ...
std::string toString(EffectCategory v);
std::string toString(GlowSource v);
std::string toString(ReflectionStyle v);
std::string toString(TextureSource v);
std::string toString(TextureFit v);

class LayerEffect;
using LayerEffectPtr = std::shared_ptr<const LayerEffect>;

// The fields every effect has, in their stored order.
struct EffectCommon {
  std::string id{};
  bool isEnabled = true;  // a disabled effect stays in the list and is not drawn
  double opacity = 1;
  toolkit::BlendMode blendMode = toolkit::BlendMode::srcOver;
};

// The common fields a copy replaces; none keeps the field.
struct EffectCommonChanges {
  std::optional<bool> isEnabled{};
  std::optional<double> opacity{};
  std::optional<toolkit::BlendMode> blendMode{};
};

class LayerEffect : public EffectCommon, public std::enable_shared_from_this<LayerEffect> {
 public:
  virtual ~LayerEffect() = default;

  // The JSON "type" of the kind ("drop_shadow", "bevel_emboss" ...).
  virtual const char* type() const = 0;
  virtual EffectCategory category() const = 0;
  // "type", "id", "isEnabled", "opacity", "blendMode", then the kind's keys in their order.
  virtual nlohmann::ordered_json toJson() const = 0;
  // A copy with every pixel size multiplied by `factor` (angles, ratios, colours kept).
  virtual LayerEffectPtr scaledBy(double factor) const = 0;
  // A copy of the same kind with the common fields changed; everything else carried over.
  virtual LayerEffectPtr withCommon(const EffectCommonChanges& changes) const = 0;

 protected:
  explicit LayerEffect(EffectCommon common) : EffectCommon(std::move(common)) {}
  LayerEffect(const LayerEffect&) = default;
  EffectCommon changedCommon(const EffectCommonChanges& changes) const;
  // The common keys, in their order.
  nlohmann::ordered_json commonJson() const;
};

// What every kind answers alike: its type key and category (Self::kType, Self::kCategory), and
// a copy with the common fields changed through the kind's own copyWith.
template <typename Self, typename Base = LayerEffect>
class EffectKind : public Base {
 public:
  const char* type() const override { return Self::kType; }
  EffectCategory category() const override { return Self::kCategory; }
  LayerEffectPtr withCommon(const EffectCommonChanges& changes) const override {
    return static_cast<const Self&>(*this).copyWith({.common = changes});
  }

 protected:
  using Base::Base;
};

// The contour settings of the outer glow, the inner glow and the satin.
struct GlowContourSettings {
  // None or a curve; the linear curve draws like none.
  std::optional<EffectContour> contour{};
  bool contourAntiAliased = false;
  // 0.01..1 on read; the satin has no range setting and always holds 0.5.
  double range = 0.5;
};

class GlowContourJson : public LayerEffect, public GlowContourSettings {
 public:
  // Whether the contour settings change the effect's output: a curve that is not linear, or
  // (glows only) a range other than exactly 0.5.
  bool hasContour() const;
  // "contour" (a set, non-linear curve), "contourAntiAliased": true (when set), and for the
  // glows "range" when it is not 0.5.
  nlohmann::ordered_json contourJson() const;

 protected:
  GlowContourJson(EffectCommon common, GlowContourSettings settings)
      : LayerEffect(std::move(common)), GlowContourSettings(std::move(settings)) {}
  // The glows have a range setting, the satin has not.
  virtual bool hasRangeSetting() const = 0;
};

// The ordered effects of a layer, shared by reference; "the same list" is the same list
// object (sameAs).
using EffectList = SharedList<LayerEffectPtr>;

}  // namespace kestrune
