/*
 * Repaints a vector glyph in one of four treatments and converts treatments to and from their
 * names. applyGlyphTreatment filters the existing effects, collects the fill and stroke changes,
 * appends a shadow if the treatment asks for one, and passes it all to copyWith, so the source
 * layer stays as it was.
 */
#include "app/services/templates/appicon_glyph_treatment.h"

#include <algorithm>
#include <numbers>
#include <vector>

#include "app/core/color/hsl_color.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/services/templates/appicon_palette_math.h"

namespace kestrune {

namespace {

// Parsing a name walks this array, so a new enumerator must be added here as well as to the switch
// below, or its name will not be recognised.
constexpr AppIconGlyphTreatment kTreatments[] = {AppIconGlyphTreatment::flat, AppIconGlyphTreatment::gradient,
                                                 AppIconGlyphTreatment::outline, AppIconGlyphTreatment::shadow};

}  // namespace

const char* appIconGlyphTreatmentName(AppIconGlyphTreatment v) {
  switch (v) {
    case AppIconGlyphTreatment::flat:
      return "flat";
    case AppIconGlyphTreatment::gradient:
      return "gradient";
    case AppIconGlyphTreatment::outline:
      return "outline";
    case AppIconGlyphTreatment::shadow:
      return "shadow";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "flat";
}

std::optional<AppIconGlyphTreatment> appIconGlyphTreatmentFromName(std::string_view name) {
  for (AppIconGlyphTreatment v : kTreatments) {
    if (name == appIconGlyphTreatmentName(v)) return v;
  }
  return std::nullopt;
}

std::string toString(AppIconGlyphTreatment v) {
  return std::string("AppIconGlyphTreatment.") + appIconGlyphTreatmentName(v);
}

// The sum may exceed 1 and withL clamps it: a lightness of 0.9 gives 1.18, stored as 1.
Color lightenGlyphAccent(const Color& ink) { return withL(ink, HslColor::fromColor(ink).l + 0.28); }

std::shared_ptr<const VectorIconLayer> applyGlyphTreatment(const VectorIconLayer& layer,
                                                           AppIconGlyphTreatment treatment, const Color& ink) {
  std::vector<LayerEffectPtr> effects;
  for (const LayerEffectPtr& effect : layer.effects) {
    if (effect->id != kAppIconGlyphShadowId) effects.push_back(effect);
  }
  // The longer side, which scales the outline width and the shadow.
  const double m = std::max(layer.bounds().width(), layer.bounds().height());
  const FillStylePtr solidInk = std::make_shared<const SolidFill>(ink);

  VectorIconLayerChanges own;
  switch (treatment) {
    case AppIconGlyphTreatment::flat:
    // Paints exactly as flat does; the shadow itself is added after the switch.
    case AppIconGlyphTreatment::shadow:
      own.fillStyle = solidInk;
      // Removes a stroke left by an earlier outline treatment or set on the source glyph.
      own.clearStroke = true;
      own.strokeWidth = 0;
      break;
    case AppIconGlyphTreatment::gradient:
      own.fillStyle = std::make_shared<const GradientFill>(
          GradientType::linear, std::vector<GradientStop>{{lightenGlyphAccent(ink), 0.0}, {ink, 1.0}},
          std::numbers::pi / 2, FillPoint{0.5, 0.5}, 0.5);
      own.clearStroke = true;
      own.strokeWidth = 0;
      break;
    case AppIconGlyphTreatment::outline:
      own.clearFill = true;
      own.strokeStyle = solidInk;
      // Six percent of the longer side, but at least 2: a side of 40 gives 2.4, while 20 would
      // give 1.2 and is raised to 2.
      own.strokeWidth = std::max(2.0, 0.06 * m);
      break;
  }
  if (treatment == AppIconGlyphTreatment::shadow) {
    // Goes after the kept effects. With a longer side of 50 the offset is 3 and the blur 5.
    effects.push_back(std::make_shared<const DropShadowEffect>(
        EffectCommon{.id = std::string(kAppIconGlyphShadowId), .isEnabled = true, .opacity = 1,
                     .blendMode = toolkit::BlendMode::srcOver},
        DropShadowFields{.fillStyle = solidFill(0x59000000u), .offset = {0, 0.06 * m}, .useGlobalLight = false,
                         .blur = 0.1 * m, .spread = 0}));
  }
  return layer.copyWith(LayerCommonChanges{.effects = EffectList(std::move(effects))}, own);
}

}  // namespace kestrune
