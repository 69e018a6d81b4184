/*
 * Builds the background and foreground preset lists and finds a preset by its id. Each list is
 * created on first use and then kept, so a reference to a preset can be held for as long as the
 * program runs normally. An entry stores a callable instead of an effect, and nothing is
 * constructed until build is called. The id is written twice per entry, as the lookup key and
 * inside the callable; the two must match, because the built effect carries only the second.
 */
#include "app/services/templates/appicon_effect_presets.h"

#include <memory>
#include <numbers>

#include "app/core/fill_style.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/kinds/color_overlay_effect.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/layers/effects/kinds/stroke_effect.h"

namespace kestrune {

namespace {

// The opacity here belongs to the whole effect and is separate from the alpha inside a fill
// colour. Only the sheen passes something other than 1.
EffectCommon common(const char* id, double opacity = 1.0) {
  return EffectCommon{.id = id, .isEnabled = true, .opacity = opacity, .blendMode = toolkit::BlendMode::srcOver};
}

// Shared base of both bevel presets. Glass Edge uses it unchanged, while Inner Bevel overwrites
// six fields and keeps the others, so changing a field it does not overwrite alters both looks.
BevelEmbossFields glassBevel() {
  BevelEmbossFields f;
  f.style = BevelStyle::inner;
  f.technique = BevelTechnique::smooth;
  f.depthPercent = 100;
  f.direction = BevelDirection::up;
  f.size = 10;
  f.soften = 4;
  // Radians: pi / 2 is a quarter turn.
  f.angle = std::numbers::pi / 2;
  f.altitude = 50;
  f.useGlobalLight = false;
  f.glossAntiAliased = false;
  f.glossFromLight = false;
  f.glossContour = std::nullopt;
  f.contour = std::nullopt;
  f.texture = std::nullopt;
  f.highlightFill = solidFill(0xFFFFFFFFu);
  f.shadowFill = solidFill(0xFF000000u);
  f.highlightBlend = NativeBlend{toolkit::BlendMode::screen};
  f.shadowBlend = NativeBlend{toolkit::BlendMode::multiply};
  f.highlightOpacity = 0.9;
  f.shadowOpacity = 0.45;
  return f;
}

// Both glow presets share this white fill, whose alpha byte 0xB3 is 179/255, about 0.70. They
// differ only in id, blur and spread.
LayerEffectPtr glow(const char* id, double blur, double spread) {
  return std::make_shared<const OuterGlowEffect>(
      common(id), OuterGlowFields{.fillStyle = solidFill(0xB3FFFFFFu), .blur = blur, .spread = spread},
      GlowContourSettings{.contour = std::nullopt, .contourAntiAliased = false, .range = 0.5});
}

// The strength of the shadow comes from the colour's alpha, since the effect opacity stays at 1:
// 0x59 is 89/255, about 0.35, and 0x73 is 115/255, about 0.45.
LayerEffectPtr dropShadow(const char* id, std::uint32_t color, toolkit::Offset offset, double blur, double spread) {
  return std::make_shared<const DropShadowEffect>(
      common(id), DropShadowFields{.fillStyle = solidFill(color), .offset = offset, .useGlobalLight = false,
                                   .blur = blur, .spread = spread});
}

// The order of the entries matters: the tests compare the whole sequence and also reach entries by
// index.
std::vector<AppIconEffectPreset> backgroundPresets() {
  return {
      {"appicon_glassedge", "Glass Edge",
       [] { return std::make_shared<const BevelEmbossEffect>(common("appicon_glassedge"), glassBevel()); }},
      {"appicon_outerrim", "Outer Rim Glow", [] { return glow("appicon_outerrim", 28, 4); }},
      {"appicon_sheen", "Top Sheen",
       [] {
         // Both stops are white, so only the alpha changes, from 128/255 to 0 at position 0.55.
         // The effect's own opacity of 0.5 comes on top, leaving about 0.25 at the strongest
         // point.
         auto sheen = std::make_shared<const GradientFill>(
             GradientType::linear,
             std::vector<GradientStop>{{Color::fromArgb(0x80FFFFFFu), 0.0}, {Color::fromArgb(0x00FFFFFFu), 0.55}},
             -std::numbers::pi / 2, FillPoint{0.5, 0.5}, 0.5);
         return std::make_shared<const ColorOverlayEffect>(common("appicon_sheen", 0.5),
                                                           ColorOverlayFields{.fillStyle = std::move(sheen)});
       }},
      {"appicon_bevel", "Inner Bevel",
       [] {
         BevelEmbossFields f = glassBevel();
         f.size = 20;
         f.soften = 6;
         // A third of a turn, 120 degrees, where the base has 90.
         f.angle = 2 * std::numbers::pi / 3;
         f.altitude = 35;
         f.highlightOpacity = 0.8;
         f.shadowOpacity = 0.6;
         return std::make_shared<const BevelEmbossEffect>(common("appicon_bevel"), std::move(f));
       }},
  };
}

// Offsets, blurs and widths here are fixed numbers, unlike the shadow of applyGlyphTreatment,
// which grows with the glyph.
std::vector<AppIconEffectPreset> foregroundPresets() {
  return {
      {"appicon_longshadow", "Long Shadow",
       [] { return dropShadow("appicon_longshadow", 0x59000000u, {40, 40}, 48, 8); }},
      {"appicon_dropshadow", "Drop Shadow",
       [] { return dropShadow("appicon_dropshadow", 0x73000000u, {0, 28}, 40, 0); }},
      {"appicon_innershadow", "Inner Shadow",
       [] {
         // Built in place because the dropShadow helper makes another effect type; this one takes
         // a choke where that one takes a spread.
         return std::make_shared<const InnerShadowEffect>(
             common("appicon_innershadow"), InnerShadowFields{.fillStyle = solidFill(0x80000000u),
                                                              .offset = {0, 14},
                                                              .useGlobalLight = false,
                                                              .blur = 28,
                                                              .choke = 0});
       }},
      {"appicon_outline", "Outline",
       [] {
         return std::make_shared<const StrokeEffect>(common("appicon_outline"),
                                                     StrokeFields{.fillStyle = solidFill(0xFFFFFFFFu),
                                                                  .width = 18,
                                                                  .position = StrokePosition::center,
                                                                  .dashStyle = StrokeDashStyle::solid,
                                                                  .dashLength = 0,
                                                                  .dashGap = 0,
                                                                  .offset = 0});
       }},
      {"appicon_fgglow", "Glow", [] { return glow("appicon_fgglow", 60, 6); }},
  };
}

}  // namespace

const std::vector<AppIconEffectPreset>& appIconBackgroundEffectPresets() {
  // Initialised once, on the first call, which the language makes thread-safe. The vector is
  // const, so its elements never move and appIconEffectPresetById can return references into it.
  static const std::vector<AppIconEffectPreset> presets = backgroundPresets();
  return presets;
}

const std::vector<AppIconEffectPreset>& appIconForegroundEffectPresets() {
  static const std::vector<AppIconEffectPreset> presets = foregroundPresets();
  return presets;
}

UnknownAppIconEffectPresetError::UnknownAppIconEffectPresetError(std::string id)
    : ValueArgumentError("Unknown AppIcon effect preset"), id_(std::move(id)) {}

const AppIconEffectPreset& appIconEffectPresetById(std::string_view id) {
  // Iterates over pointers to the two lists, so no vector is copied and the result refers to the
  // stored preset itself.
  for (const auto* list : {&appIconForegroundEffectPresets(), &appIconBackgroundEffectPresets()}) {
    for (const AppIconEffectPreset& preset : *list) {
      if (preset.id == id) return preset;
    }
  }
  // The id is copied into a string because the view's text may be gone by the time the error is
  // caught.
  throw UnknownAppIconEffectPresetError(std::string(id));
}

}  // namespace kestrune
