/*
 * Corrects a drafted look step by step, each step answering a copy and leaving its input alone.
 * guardCandidate fixes the order: collisions come first, because they settle the glyph scale that
 * places the probes; spread, decor and tone then alter what lies under the glyph; the ink is
 * measured against that result; the ring comes last, since the ink step may still shift the
 * ground. The spread and ink steps share the same five glyph probes.
 */
#include "app/services/templates/appicon_candidate_guard.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "app/core/color/hsl_color.h"
#include "app/services/templates/appicon_palette_math.h"
#include "app/services/templates/design/color_slot.h"

namespace kestrune {
namespace {

constexpr double kRingScaleLimit = 0.8;
constexpr double kRingScale = 0.78;
constexpr double kMinScale = 0.5;
constexpr double kMaxScale = 0.95;
constexpr double kMaxSpread = 6.0;
constexpr double kMaxDecorOpacity = 0.3;
constexpr double kMaxDarkLightness = 0.28;
constexpr double kToneStep = -0.12;
constexpr double kInkGroundStep = 0.12;
constexpr double kMinRingContrast = 1.5;

// The middle of each side, 0.03 in from the edge: guardRing samples the ground here, near the
// ring, not under the glyph.
constexpr std::array<FillPoint, 4> kEdgeProbes{FillPoint{0.5, 0.03}, FillPoint{0.97, 0.5}, FillPoint{0.5, 0.97},
                                               FillPoint{0.03, 0.5}};

bool isGradient(const FillStylePtr& fill) { return dynamic_cast<const GradientFill*>(fill.get()) != nullptr; }

// Above the limit, a value that is not a number included.
bool aboveOrNaN(double value, double limit) { return std::isnan(value) || value > limit; }

Color towards(const Color& a, const Color& b, double t) {
  return Color{a.a + (b.a - a.a) * t, a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

std::vector<LayerEffectPtr> withoutId(const std::vector<LayerEffectPtr>& effects, const char* id) {
  std::vector<LayerEffectPtr> kept;
  for (const LayerEffectPtr& e : effects) {
    // A null entry has no id to compare, so it is kept.
    if (!e || e->id != id) kept.push_back(e);
  }
  return kept;
}

bool hasId(const std::vector<LayerEffectPtr>& effects, const char* id) {
  return std::any_of(effects.begin(), effects.end(), [id](const LayerEffectPtr& e) { return e && e->id == id; });
}

double worstInk(const IconCandidateDraft& d) {
  return worstInkAgainstGround(d.background, d.decor, d.glyphInk, d.foregroundScale).first;
}

}  // namespace

std::array<FillPoint, 5> glyphProbeUvs(double foregroundScale) {
  // At scale 0.7 the offset is about 0.188, so the corner probes fall at 0.312 and 0.688 on each
  // axis.
  const double o = foregroundScale * 0.2688888888888889;
  return {FillPoint{0.5, 0.5}, FillPoint{0.5 - o, 0.5 - o}, FillPoint{0.5 + o, 0.5 - o}, FillPoint{0.5 - o, 0.5 + o},
          FillPoint{0.5 + o, 0.5 + o}};
}

std::pair<double, Color> worstInkAgainstGround(const FillStylePtr& ground, const std::optional<IconDecor>& decor,
                                               const Color& ink, double foregroundScale) {
  const Color fallback = iconFillBaseColor(ground);
  std::optional<std::pair<double, Color>> worst;
  for (const FillPoint& probe : glyphProbeUvs(foregroundScale)) {
    Color c = iconFillSampleAt(ground, probe);
    if (decor) {
      // A decor opacity that is not a number counts as fully opaque.
      const double t = std::isnan(decor->opacity) ? 1.0 : std::clamp(decor->opacity, 0.0, 1.0);
      c = towards(c, decor->color, t);
    }
    const double r = contrastRatio(ink, c);
    // Left in, a ratio that is not a number could become the first worst value, and no later ratio
    // would compare below it.
    if (std::isnan(r)) continue;
    if (!worst || r < worst->first) worst = std::pair{r, c};
  }
  return worst.value_or(std::pair{0.0, fallback});
}

IconCandidateDraft resolveCollisions(const IconCandidateDraft& draft) {
  IconCandidateDraft d = draft;
  if (d.tile.finish == AppIconTileFinish::sheen && hasId(d.backgroundEffects, "appicon_sheen")) {
    d.backgroundEffects = withoutId(d.backgroundEffects, "appicon_sheen");
  }
  if (d.tile.finish == AppIconTileFinish::edgeLight && hasId(d.backgroundEffects, "appicon_glassedge")) {
    d.backgroundEffects = withoutId(d.backgroundEffects, "appicon_glassedge");
  }
  if (d.glyphTreatment && *d.glyphTreatment != AppIconGlyphTreatment::flat && d.foregroundTint) {
    d.foregroundTint = nullptr;
  }
  // A scale that is not a number counts as above every limit: a ringed tile takes the ring's
  // scale, any other the largest the range allows.
  if (d.tile.enabled && aboveOrNaN(d.foregroundScale, kRingScaleLimit)) d.foregroundScale = kRingScale;
  if (std::isnan(d.foregroundScale)) {
    d.foregroundScale = kMaxScale;
  } else if (d.foregroundScale != 1.0) {
    // Exactly 1.0 never gets here and is kept, although 0.97 is brought down to 0.95.
    d.foregroundScale = std::clamp(d.foregroundScale, kMinScale, kMaxScale);
  }
  return d;
}

double spreadOf(const IconCandidateDraft& d) {
  const auto probes = glyphProbeUvs(d.foregroundScale);
  std::vector<Color> samples;
  for (const FillPoint& p : probes) samples.push_back(iconFillSampleAt(d.background, p));
  double spread = 1.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    for (std::size_t j = i + 1; j < samples.size(); ++j) {
      const double r = contrastRatio(samples[i], samples[j]);
      // std::max would keep the old spread when given this value second, so it is returned at once
      // and guardSpread counts it as too far apart.
      if (std::isnan(r)) return r;
      spread = std::max(spread, r);
    }
  }
  return spread;
}

IconCandidateDraft guardSpread(const IconCandidateDraft& d) {
  if (!isGradient(d.background)) return d;
  if (!aboveOrNaN(spreadOf(d), kMaxSpread)) return d;
  return d.copyWith({.background = contractFillSpread(d.background)});
}

IconCandidateDraft guardDecor(const IconCandidateDraft& d) {
  if (!d.decor || !aboveOrNaN(d.decor->opacity, kMaxDecorOpacity)) return d;
  return d.copyWith({.decor = d.decor->copyWith(kMaxDecorOpacity)});
}

double _meanGroundLightness(const FillStylePtr& ground) {
  double sum = 0;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      // Samples the cell centres of a 5 by 5 grid, at 0.1, 0.3, 0.5, 0.7 and 0.9 on each axis, so
      // the mean covers the whole canvas and not just the glyph area.
      sum += HslColor::fromColor(iconFillSampleAt(ground, FillPoint{(i + 0.5) / 5, (j + 0.5) / 5})).l;
    }
  }
  return sum / 25;
}

IconCandidateDraft guardTone(const IconCandidateDraft& draft, const IconStyleFamily& family) {
  if (draft.tone != IconCandidateTone::dark || family.vivid) return draft;
  IconCandidateDraft d = draft;
  // At most three steps of 0.12: a mean of 0.30 needs one and ends at 0.18, while 0.70 ends at
  // 0.34 and is passed on although it is above the limit.
  for (int i = 0; i < 3; ++i) {
    if (_meanGroundLightness(d.background) <= kMaxDarkLightness) break;
    d = d.copyWith({.background = shiftFillLightness(d.background, kToneStep)});
  }
  return d;
}

IconCandidateDraft _withInk(const IconCandidateDraft& d, const Color& ink) {
  IconCandidateDraft out = d.copyWith({.glyphInk = ink});
  // The tint has to follow the new ink, or the two would disagree; its own alpha is carried over
  // so a half-clear tint stays half clear.
  if (d.foregroundTint) {
    const double alpha = iconFillBaseColor(d.foregroundTint->fillStyle).a;
    out.foregroundTint =
        d.foregroundTint->copyWith({.fillStyle = std::make_shared<const SolidFill>(ink.withAlpha(alpha))});
  }
  return out;
}

GuardResult guardInk(const IconCandidateDraft& draft, double minimum) {
  IconCandidateDraft d = draft;
  const auto [w, worstGround] = worstInkAgainstGround(d.background, d.decor, d.glyphInk, d.foregroundScale);
  if (w >= minimum) return {d, w};

  // A new ink is tried only when there is a tint or a treatment; for other drafts the ink stays as
  // given and the ground has to move.
  if (d.foregroundTint || d.glyphTreatment) {
    const Color ink = ensureLegibleInk(d.glyphInk, worstGround, minimum);
    if (!(ink == d.glyphInk)) {
      // A recoloured draft that still falls short is kept, so the ground steps below start from
      // the new ink.
      d = _withInk(d, ink);
      const double recoloured = worstInk(d);
      if (recoloured >= minimum) return {d, recoloured};
    }
  }

  // The ground moves away from the ink: a light ink gets a darker ground, any other a lighter one.
  const double step = relativeLuminance(d.glyphInk) > 0.5 ? -kInkGroundStep : kInkGroundStep;
  for (int i = 0; i < 2; ++i) {
    d = d.copyWith({.background = shiftFillLightness(d.background, step)});
    const double shifted = worstInk(d);
    if (shifted >= minimum) return {d, shifted};
  }

  if (d.decor) {
    // Built from the shifted draft, so both ground steps stay in place when the decor goes.
    const IconCandidateDraft bare = d.copyWith({.clearDecor = true});
    const double without = worstInk(bare);
    if (without >= minimum) return {bare, without};
  }
  return {std::nullopt, 0.0};
}

IconCandidateDraft guardRing(const IconCandidateDraft& d) {
  if (!d.tile.enabled) return d;
  const Color ringColour = iconFillBaseColor(d.tile.fill);
  double sumR = 0, sumG = 0, sumB = 0;
  double least = std::numeric_limits<double>::infinity();  // a contrast that is no number stays the least
  for (const FillPoint& probe : kEdgeProbes) {
    const Color sample = iconFillSampleAt(d.background, probe);
    sumR += sample.r;
    sumG += sample.g;
    sumB += sample.b;
    const double r = contrastRatio(ringColour, sample);
    if (std::isnan(r) || r < least) least = r;
  }
  // A least contrast that is not a number fails this test too, so such a ring is treated as lost.
  if (least >= kMinRingContrast) return d;
  // A gradient ring is switched off; a solid one is repainted in a colour picked for the mean of
  // the four edge samples and keeps its alpha.
  if (isGradient(d.tile.fill)) return d.copyWith({.tile = d.tile.copyWith(false)});
  const Color mean{1.0, sumR / 4, sumG / 4, sumB / 4};
  const Color repainted = onColorFor(mean).withAlpha(ringColour.a);
  return d.copyWith({.tile = d.tile.copyWith(std::nullopt, std::make_shared<const SolidFill>(repainted))});
}

GuardResult guardCandidate(const IconCandidateDraft& draft, const IconStyleFamily& family) {
  IconCandidateDraft d = resolveCollisions(draft);
  d = guardSpread(d);
  d = guardDecor(d);
  d = guardTone(d, family);
  GuardResult inked = guardInk(d, family.minInkContrast);
  if (!inked.draft) return {std::nullopt, 0.0};
  // The ring step changes only the tile, so the contrast measured by the ink step still holds for
  // the returned draft.
  return {guardRing(*inked.draft), inked.contrast};
}

}  // namespace kestrune
