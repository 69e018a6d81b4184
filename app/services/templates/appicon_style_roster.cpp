/*
 * Builds icon drafts from a brand palette and a seeded generator, with one recipe function per
 * style family and a roster that pairs each recipe with its flags. A recipe draws its random
 * values from the shared generator and fills in the ground, the glyph ink, the effects, the tile
 * and the tone. Draws advance the generator, so their number and order are part of the result:
 * adding, moving or removing one changes the icons that a given seed produces. The roster is built
 * on first use, and the lookups by id search it in order.
 */
#include "app/services/templates/appicon_style_roster.h"

#include <algorithm>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

#include "app/core/color/hsl_color.h"
#include "app/core/localization.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/services/templates/appicon_effect_presets.h"
#include "app/services/templates/design/color_slot.h"

namespace kestrune {
namespace {

using Tone = IconCandidateTone;
using Force = std::optional<IconCandidateTone>;

constexpr double kUp = -std::numbers::pi / 2;           // -pi/2
constexpr double kUpLeft = -3 * std::numbers::pi / 4;   // -3pi/4
constexpr double kUpRight = -std::numbers::pi / 4;      // -pi/4
// Shared by the glyph, its stroke and the tile ring in `neubrutal`, so the three match.
constexpr std::uint32_t kBrutalInk = 0xFF101216u;

Color argb(std::uint32_t value) { return Color::fromArgb(value); }
FillStylePtr appiconStyleRosterSolid(const Color& color) { return std::make_shared<const SolidFill>(color); }
double appiconStyleRosterLightnessOf(const Color& color) { return HslColor::fromColor(color).l; }
Color white() { return argb(0xFFFFFFFFu); }

// Averages alpha along with the colour channels, so two opaque colours give an opaque one.
Color halfway(const Color& a, const Color& b) {
  return Color{(a.a + b.a) / 2, (a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2};
}

// The ground's colour at the canvas centre.
Color centreOf(const FillStylePtr& fill) { return iconFillSampleAt(fill, FillPoint{0.5, 0.5}); }

// A forced tone takes no draw, so the draws after it differ from those of an unforced run with the
// same seed. Forced light and forced dark leave the generator in the same state. A force of
// `either` matches neither test and is drawn like no force at all.
bool wantsLight(SeededRandom& random, Force force) {
  if (force == Tone::light) return true;
  if (force == Tone::dark) return false;
  return random.nextBool();
}
Tone toneOf(bool light) { return light ? Tone::light : Tone::dark; }

// An overlay at full opacity in srcOver mode: with an opaque colour it covers the artwork's own
// colours, so the glyph shows in the single ink the recipe chose.
std::shared_ptr<const ColorOverlayEffect> tint(const Color& color) {
  return std::make_shared<const ColorOverlayEffect>(
      EffectCommon{.id = "appicon_reimagine_tint", .isEnabled = true, .opacity = 1,
                   .blendMode = toolkit::BlendMode::srcOver},
      ColorOverlayFields{.fillStyle = appiconStyleRosterSolid(color)});
}

LayerEffectPtr fx(const char* presetId) { return appIconEffectPresetById(presetId).build(); }

// The preset has to stay an OuterGlowEffect: the cast gives null for another class, and
// `nightGlow` calls copyWith on the result directly.
std::shared_ptr<const OuterGlowEffect> glowPreset() {
  return std::dynamic_pointer_cast<const OuterGlowEffect>(fx("appicon_fgglow"));
}
// The same condition applies here: `neubrutal` relies on the preset being a StrokeEffect.
std::shared_ptr<const StrokeEffect> strokePreset() {
  return std::dynamic_pointer_cast<const StrokeEffect>(fx("appicon_outline"));
}

// Recipes draw the thickness in a statement of its own before calling this. C++ leaves the
// evaluation order of function arguments open, so two draws inside one call could change places.
AppIconBorder ring(double thickness, FillStylePtr fill, AppIconTileFinish finish) {
  return AppIconBorder{.enabled = true, .thickness = thickness, .fill = std::move(fill),
                       .shape = AppIconMaskKind::squircle, .finish = finish};
}

// Picks one of the three brand colours and moves it to a light or a dark lightness band, then
// chooses the ink from the finished ground.
IconCandidateDraft flat(const BrandPalette& p, SeededRandom& r, Force force) {
  const Color c = pickOf(r, std::vector<Color>{p.primary, p.secondary, p.accent});
  const bool light = wantsLight(r, force);
  // Only the chosen branch runs, so both tones make a single call to `range` and the scale below
  // is drawn from the same point.
  const double l = light ? range(r, 0.62, 0.74) : range(r, 0.34, 0.50);
  const Color g = withL(c, l);
  IconCandidateDraft d;
  d.background = appiconStyleRosterSolid(g);
  d.glyphInk = onColorFor(g);
  d.foregroundScale = range(r, 0.72, 0.82);
  d.glyphTreatment = AppIconGlyphTreatment::flat;
  d.tone = toneOf(light);
  return d;
}

// The force is ignored, since this family is light only. The ground takes a jittered hue at
// lightness 0.86 to 0.92, while the ink keeps the unshifted primary hue at 0.30, which holds the
// two well apart.
IconCandidateDraft pastel(const BrandPalette& p, SeededRandom& r, Force) {
  const Color h = hueJitter(p.primary, r, 12);
  const double l = range(r, 0.86, 0.92);
  IconCandidateDraft d;
  d.background = appiconStyleRosterSolid(pastelOf(h, l));
  d.foregroundEffects = {fx("appicon_dropshadow")};
  d.glyphInk = withL(p.primary, 0.30);
  d.foregroundScale = range(r, 0.66, 0.76);
  d.glyphTreatment = AppIconGlyphTreatment::flat;
  d.tone = Tone::light;
  return d;
}

// Runs from the primary to the secondary colour. The dark form goes from lightness 0.46 to 0.30,
// the light form from 0.66 to 0.78.
IconCandidateDraft brandGradient(const BrandPalette& p, SeededRandom& r, Force force) {
  const bool light = wantsLight(r, force);
  const Color a = withL(p.primary, light ? 0.66 : 0.46);
  const Color b = withL(p.secondary, light ? 0.78 : 0.30);
  const double u = r.nextDouble();
  std::vector<Color> colours{a, b};
  // Below 0.4 a jittered midpoint becomes a third stop: u = 0.25 gives three colours, u = 0.5
  // leaves two. The jitter uses the generator only in this branch, so `u` also affects what the
  // later draws return.
  if (u < 0.4) colours = {a, hueJitter(halfway(a, b), r, 8), b};
  const double angle = pickOf(r, std::vector<double>{kUp, kUpLeft, kUpRight});
  IconCandidateDraft d;
  d.background = linearFill(colours, angle);
  if (r.nextBool()) d.backgroundEffects = {fx("appicon_sheen")};
  // The ink is judged against the centre of the gradient, where the glyph sits, because neither
  // end colour alone represents the ground. The background must therefore be set first.
  d.glyphInk = onColorFor(centreOf(d.background));
  d.foregroundScale = range(r, 0.70, 0.80);
  d.decor = randomDecor(r, {IconDecorKind::swoosh, IconDecorKind::waves}, {p.accent, p.secondary}, 0.45, 0.18);
  d.glyphTreatment = AppIconGlyphTreatment::flat;
  d.tone = toneOf(light);
  return d;
}

// Three stops run from a light accent or secondary colour to a deeper primary, around a point
// above the middle, so the light appears to fall from the top.
IconCandidateDraft mesh(const BrandPalette& p, SeededRandom& r, Force force) {
  const bool light = wantsLight(r, force);
  const Color c = pickOf(r, std::vector<Color>{p.accent, p.secondary});
  const Color c1 = withL(c, light ? 0.86 : 0.62);
  const Color c2 = withL(p.primary, light ? 0.68 : 0.44);
  const Color c3 = withL(p.primary, light ? 0.52 : 0.22);
  const FillPoint centre =
      pickOf(r, std::vector<FillPoint>{FillPoint{0.28, 0.24}, FillPoint{0.72, 0.26}, FillPoint{0.5, 0.18}});
  const double radius = range(r, 0.85, 1.15);
  IconCandidateDraft d;
  d.background = radialFill({c1, c2, c3}, centre, radius);
  d.backgroundEffects = {fx("appicon_bevel")->withCommon({.opacity = 0.3})};
  // The radial centre is off the canvas centre, so the colour behind the glyph has to be sampled
  // and is not simply the first stop.
  d.glyphInk = onColorFor(centreOf(d.background));
  d.foregroundScale = range(r, 0.68, 0.78);
  d.decor = randomDecor(r, {IconDecorKind::orbs, IconDecorKind::glowSpot}, {p.accent, p.secondary}, 0.55, 0.26);
  d.glyphTreatment = AppIconGlyphTreatment::gradient;
  d.tone = toneOf(light);
  return d;
}

// Both the tint and the ink are white for either tone; the tone only changes the ground's
// lightness.
IconCandidateDraft glass(const BrandPalette& p, SeededRandom& r, Force force) {
  const bool light = wantsLight(r, force);
  IconCandidateDraft d;
  d.background =
      linearFill({withL(p.primary, light ? 0.62 : 0.44), withL(p.secondary, light ? 0.74 : 0.28)}, kUpLeft);
  d.foregroundEffects = {fx("appicon_dropshadow")};
  d.foregroundTint = tint(white());
  d.glyphInk = white();
  const double thickness = range(r, 0.012, 0.02);
  // 0x59 is 89 of 255, so the ring is white at about 35 percent opacity and the ground shows
  // through.
  d.tile = ring(thickness, solidFill(0x59FFFFFFu), AppIconTileFinish::glass);
  // There is one choice, but pickOf still receives the generator. A plain assignment could shift
  // the scale drawn on the next line.
  d.maskKind = pickOf(r, std::vector<AppIconMaskKind>{AppIconMaskKind::squircle});
  d.foregroundScale = range(r, 0.60, 0.70);
  d.tone = toneOf(light);
  return d;
}

// Uses the primary colour alone, at three lightness steps around a fixed point slightly above the
// middle. In the dark form these are 0.56, 0.38 and 0.20.
IconCandidateDraft liquid(const BrandPalette& p, SeededRandom& r, Force force) {
  const bool light = wantsLight(r, force);
  IconCandidateDraft d;
  d.background = radialFill({withL(p.primary, light ? 0.80 : 0.56), withL(p.primary, light ? 0.66 : 0.38),
                             withL(p.primary, light ? 0.54 : 0.20)},
                            FillPoint{0.5, 0.34}, 1.05);
  if (r.nextBool()) d.foregroundEffects = {fx("appicon_innershadow")};
  d.foregroundTint = tint(white());
  d.glyphInk = white();
  const double thickness = range(r, 0.02, 0.03);
  // The alpha 0x66 is 102 of 255, or 40 percent, a little denser than the ring of `glass`.
  d.tile = ring(thickness, solidFill(0x66FFFFFFu), AppIconTileFinish::liquidGlass);
  d.foregroundScale = range(r, 0.55, 0.66);
  d.maskKind = AppIconMaskKind::squircle;
  d.tone = toneOf(light);
  return d;
}

IconCandidateDraft depth(const BrandPalette& p, SeededRandom& r, Force force) {
  const bool light = wantsLight(r, force);
  const Color c = withL(p.primary, light ? 0.66 : 0.44);
  const double u = r.nextDouble();
  IconCandidateDraft d;
  // From 0.6 up the ground is a gradient that spreads 0.1 to each side of the base lightness: 0.76
  // to 0.56 when light, 0.54 to 0.34 when dark. The base stays in the middle, so the ink can be
  // chosen from `c` in both cases.
  if (u >= 0.6) {
    d.background = linearFill({withL(c, appiconStyleRosterLightnessOf(c) + 0.1), withL(c, appiconStyleRosterLightnessOf(c) - 0.1)});
  } else {
    d.background = appiconStyleRosterSolid(c);
  }
  d.foregroundEffects = {fx("appicon_longshadow")};
  d.glyphInk = onColorFor(c);
  d.foregroundTint = tint(onColorFor(c));
  d.foregroundScale = range(r, 0.58, 0.68);
  d.glyphTreatment = AppIconGlyphTreatment::flat;
  d.tone = toneOf(light);
  return d;
}

// Glyph and ground share one hue, so the bevel and the inner shadow do much of the work of making
// the shape visible.
IconCandidateDraft emboss(const BrandPalette& p, SeededRandom& r, Force force) {
  const bool light = wantsLight(r, force);
  const Color c = withL(p.primary, light ? 0.68 : 0.48);
  // The ink lies 0.18 above or below the ground: 0.86 or 0.50 on a light ground of 0.68, 0.66 or
  // 0.30 on a dark one of 0.48. Such close tones are why the roster gives this family a minimum
  // contrast of 1.6 and not 3.0.
  const Color ink = r.nextBool() ? withL(c, appiconStyleRosterLightnessOf(c) + 0.18) : withL(c, appiconStyleRosterLightnessOf(c) - 0.18);
  IconCandidateDraft d;
  d.glyphInk = ink;
  d.background = appiconStyleRosterSolid(c);
  d.backgroundEffects = {fx("appicon_bevel")};
  d.foregroundEffects = {fx("appicon_innershadow")};
  d.foregroundTint = tint(ink);
  d.maskKind = pickOf(r, std::vector<AppIconMaskKind>{AppIconMaskKind::squircle, AppIconMaskKind::roundedRect});
  d.foregroundScale = range(r, 0.68, 0.78);
  d.tone = toneOf(light);
  return d;
}

IconCandidateDraft outline(const BrandPalette& p, SeededRandom& r, Force force) {
  const bool light = wantsLight(r, force);
  IconCandidateDraft d;
  // The light ground is a fixed near-white that does not depend on the palette; the dark one is a
  // muted primary at lightness 0.12.
  d.background = appiconStyleRosterSolid(light ? argb(0xFFF7F8FAu) : withL(withS(p.primary, 0.3), 0.12));
  d.glyphInk = withL(withS(p.primary, 0.55), light ? 0.28 : 0.86);
  // The ring is optional, so the roster does not mark this family as bordered. Its thickness is
  // drawn only inside the branch, and its fill reuses the glyph ink, which must be set before this
  // point.
  if (r.nextBool()) {
    const double thickness = range(r, 0.01, 0.016);
    d.tile = ring(thickness, appiconStyleRosterSolid(d.glyphInk), AppIconTileFinish::none);
  }
  d.maskKind = pickOf(r, std::vector<AppIconMaskKind>{AppIconMaskKind::squircle, AppIconMaskKind::roundedRect,
                                                      AppIconMaskKind::fullBleed});
  d.foregroundScale = range(r, 0.66, 0.76);
  d.glyphTreatment = AppIconGlyphTreatment::outline;
  d.tone = toneOf(light);
  return d;
}

// Dark only, so the force is ignored. Ground and glyph are two lightness levels of the primary
// colour, 0.16 to 0.22 against 0.76 to 0.86.
IconCandidateDraft duotone(const BrandPalette& p, SeededRandom& r, Force) {
  const double l = range(r, 0.16, 0.22);
  const double u = r.nextDouble();
  IconCandidateDraft d;
  if (u >= 0.4) {
    d.background = appiconStyleRosterSolid(withL(p.primary, l));
  } else {
    // The second stop is fixed at 0.10, below the lowest value of `l`, so the gradient darkens
    // towards its end whatever was drawn.
    d.background = linearFill({withL(p.primary, l), withL(p.primary, 0.10)});
  }
  d.glyphInk = withL(p.primary, range(r, 0.76, 0.86));
  const double v = r.nextDouble();
  if (v < 0.4) d.backgroundEffects = {fx("appicon_sheen")};
  d.foregroundTint = tint(d.glyphInk);
  d.foregroundScale = range(r, 0.70, 0.80);
  d.decor = randomDecor(r, {IconDecorKind::arcs, IconDecorKind::dots}, {p.accent, p.secondary}, 0.5, 0.2);
  d.glyphTreatment = AppIconGlyphTreatment::flat;
  d.tone = Tone::dark;
  return d;
}

// The name must match a preset exactly. A missing preset is treated as a programming error and
// throws, so renaming "Silver" or "Gold" in the preset list breaks `metallic`.
FillStylePtr borderPresetFill(const std::string& name) {
  for (const AppIconBorderPreset& preset : appIconBorderPresets()) {
    if (preset.name == name) return preset.fill;
  }
  throw std::logic_error("no border preset named " + name);
}

// One metal supplies both the ring and the glyph colour, so the two belong together on a nearly
// black, almost grey ground.
IconCandidateDraft metallic(const BrandPalette& p, SeededRandom& r, Force) {
  const std::string name = pickOf(r, std::vector<std::string>{"Silver", "Gold"});
  const FillStylePtr metal = borderPresetFill(name);
  // A solid metal gives its own colour. Other fills have no single colour, so one is sampled close
  // to the (0, 0) corner.
  const Color ink = dynamic_cast<const SolidFill*>(metal.get()) ? iconFillBaseColor(metal)
                                                                : iconFillSampleAt(metal, FillPoint{0.05, 0.05});
  IconCandidateDraft d;
  d.background = appiconStyleRosterSolid(withL(withS(p.primary, 0.06), range(r, 0.07, 0.10)));
  d.backgroundEffects = {fx("appicon_glassedge")};
  d.foregroundTint = tint(ink);
  d.glyphInk = ink;
  const double thickness = range(r, 0.018, 0.03);
  d.tile = ring(thickness, metal, AppIconTileFinish::sheen);
  d.maskKind = pickOf(r, std::vector<AppIconMaskKind>{AppIconMaskKind::squircle});
  d.foregroundScale = range(r, 0.62, 0.72);
  d.decor = randomDecor(r, {IconDecorKind::rings, IconDecorKind::ripples}, {p.accent, p.secondary}, 0.5, 0.16);
  d.glyphTreatment = AppIconGlyphTreatment::flat;
  d.tone = Tone::dark;
  return d;
}

IconCandidateDraft neubrutal(const BrandPalette& p, SeededRandom& r, Force) {
  // Raises a dull primary to a saturation of at least 0.75 and leaves a stronger one alone: 0.40
  // becomes 0.75, 0.90 stays.
  const Color c = withS(p.primary, std::max(0.75, HslColor::fromColor(p.primary).s));
  const Color g = withL(c, range(r, 0.60, 0.70));
  IconCandidateDraft d;
  d.background = appiconStyleRosterSolid(g);
  // Only the preset's colour and width are replaced. The stroke has the same ink as the glyph, so
  // it thickens the shape and does not outline it in a second colour.
  d.foregroundEffects = {strokePreset()->copyWith({.fillStyle = solidFill(kBrutalInk), .width = 26.0})};
  d.glyphInk = argb(kBrutalInk);
  const double thickness = range(r, 0.055, 0.075);
  d.tile = ring(thickness, solidFill(kBrutalInk), AppIconTileFinish::none);
  d.maskKind = pickOf(r, std::vector<AppIconMaskKind>{AppIconMaskKind::roundedRect, AppIconMaskKind::fullBleed});
  d.foregroundScale = range(r, 0.62, 0.72);
  d.decor = randomDecor(r, {IconDecorKind::rays, IconDecorKind::dots}, {p.accent, p.secondary}, 0.45, 0.2);
  d.glyphTreatment = AppIconGlyphTreatment::flat;
  d.tone = Tone::light;
  return d;
}

IconCandidateDraft nightGlow(const BrandPalette& p, SeededRandom& r, Force) {
  // This one pick drives the ink, the glow and a possible decor colour, so the light in the
  // picture has a single hue.
  const Color c = pickOf(r, std::vector<Color>{p.accent, p.secondary});
  const Color ink = withL(c, 0.9);
  const double radius = range(r, 0.8, 1.0);
  IconCandidateDraft d;
  // The primary glows from slightly below the middle and fades into a fixed, nearly black colour.
  d.background = radialFill({withL(p.primary, 0.3), argb(0xFF0B0D12u)}, FillPoint{0.5, 0.62}, radius);
  d.foregroundEffects = {glowPreset()->copyWith({.fillStyle = appiconStyleRosterSolid(c.withAlpha(0.7))})};
  d.foregroundTint = tint(ink);
  d.glyphInk = ink;
  d.maskKind = pickOf(r, std::vector<AppIconMaskKind>{AppIconMaskKind::squircle});
  d.foregroundScale = range(r, 0.60, 0.70);
  d.decor = randomDecor(r, {IconDecorKind::arcs, IconDecorKind::rays, IconDecorKind::speckles}, {c, ink}, 0.65, 0.24);
  d.glyphTreatment = AppIconGlyphTreatment::flat;
  d.tone = Tone::dark;
  return d;
}

IconCandidateDraft framed(const BrandPalette& p, SeededRandom& r, Force force) {
  const bool light = wantsLight(r, force);
  const Color c = withL(p.primary, light ? 0.72 : 0.30);
  IconCandidateDraft d;
  // Either a flat ground or a gradient 0.08 to each side of it: 0.80 to 0.64 when light, 0.38 to
  // 0.22 when dark. The ink is chosen from the middle colour `c` in both cases.
  if (r.nextBool()) {
    d.background = appiconStyleRosterSolid(c);
  } else {
    d.background = linearFill({withL(c, appiconStyleRosterLightnessOf(c) + 0.08), withL(c, appiconStyleRosterLightnessOf(c) - 0.08)});
  }
  d.glyphInk = onColorFor(c);
  const double thickness = range(r, 0.02, 0.04);
  const AppIconTileFinish finish = r.nextBool() ? AppIconTileFinish::none : AppIconTileFinish::sheen;
  // The ring takes the glyph ink at 85 percent opacity, so `glyphInk` has to be assigned first.
  d.tile = ring(thickness, appiconStyleRosterSolid(d.glyphInk.withAlpha(0.85)), finish);
  d.maskKind = pickOf(r, std::vector<AppIconMaskKind>{AppIconMaskKind::squircle, AppIconMaskKind::roundedRect});
  d.foregroundScale = range(r, 0.58, 0.68);
  d.glyphTreatment = AppIconGlyphTreatment::flat;
  d.tone = toneOf(light);
  return d;
}

IconCandidateDraft mono(const BrandPalette& p, SeededRandom& r, Force force) {
  const bool light = wantsLight(r, force);
  // A saturation of 0.04 leaves just a trace of the brand hue in the grey.
  const Color c = withS(p.primary, 0.04);
  const Color g = withL(c, light ? range(r, 0.93, 0.97) : range(r, 0.10, 0.16));
  IconCandidateDraft d;
  d.background = appiconStyleRosterSolid(g);
  d.glyphInk = onColorFor(g);
  d.foregroundTint = tint(d.glyphInk);
  d.foregroundScale = range(r, 0.66, 0.76);
  d.glyphTreatment = AppIconGlyphTreatment::flat;
  d.tone = toneOf(light);
  return d;
}

IconStyleFamily family(IconStyleFamilyId id, const char* label, Tone tone, bool vivid, bool dimensional,
                       bool bordered, double minInkContrast, IconStyleFamily::Build build) {
  return IconStyleFamily{id, localized(label), tone, vivid, dimensional, bordered, minInkContrast, std::move(build)};
}

// The order here is what iconStyleFamilyIndex returns, so inserting or moving an entry changes the
// indexes after it. Each id may appear once, because the lookups stop at the first match. Families
// listed as light or dark use recipes that ignore the force, so an entry's tone has to agree with
// the tone its recipe sets.
std::vector<IconStyleFamily> makeRoster() {
  using Id = IconStyleFamilyId;
  return {
      family(Id::flat, "Flat", Tone::either, false, false, false, 3.0, flat),
      family(Id::pastel, "Pastel", Tone::light, false, true, false, 3.0, pastel),
      family(Id::brandGradient, "Gradient", Tone::either, true, false, false, 3.0, brandGradient),
      family(Id::mesh, "Mesh", Tone::either, true, false, false, 3.0, mesh),
      family(Id::glass, "Glass", Tone::either, true, true, true, 3.0, glass),
      family(Id::liquid, "Liquid", Tone::either, true, true, true, 3.0, liquid),
      family(Id::depth, "Depth", Tone::either, false, true, false, 3.0, depth),
      family(Id::emboss, "Emboss", Tone::either, false, true, false, 1.6, emboss),
      family(Id::outline, "Outline", Tone::either, false, false, false, 3.0, outline),
      family(Id::duotone, "Duotone", Tone::dark, false, false, false, 3.0, duotone),
      family(Id::metallic, "Metal", Tone::dark, false, true, true, 3.0, metallic),
      family(Id::neubrutal, "Bold", Tone::light, false, false, true, 3.0, neubrutal),
      family(Id::glow, "Night", Tone::dark, true, false, false, 3.0, nightGlow),
      family(Id::framed, "Framed", Tone::either, false, false, true, 3.0, framed),
      family(Id::mono, "Mono", Tone::either, false, false, false, 3.0, mono),
  };
}

}  // namespace

// Decides by chance whether a draft gets a decor, and which kind, colour and seed it has.
std::optional<IconDecor> randomDecor(SeededRandom& random, const std::vector<IconDecorKind>& kinds,
                                     const std::vector<Color>& colours, double chance, double opacity) {
  // All four values are drawn before the chance is tested, so a rejected decor uses the generator
  // just as an accepted one does, and changing `chance` does not disturb later draws.
  const double u = random.nextDouble();
  const IconDecorKind kind = pickOf(random, kinds);
  const Color colour = pickOf(random, colours);
  const std::int64_t seed = random.nextInt(1048576);
  // With a chance of 0.45, u = 0.30 gives a decor, while u = 0.45 or more gives none.
  if (u >= chance) return std::nullopt;
  return IconDecor{kind, colour, opacity, seed};
}

// The roster is made on the first call and kept until the program ends, so references to its
// entries stay valid. Labels are localized at that moment, and a later change of language does not
// update them.
const std::vector<IconStyleFamily>& kIconStyleFamilies() {
  static const std::vector<IconStyleFamily> roster = makeRoster();
  return roster;
}

// The result refers into the shared roster and is not a copy. An id without an entry throws, so an
// enum value added without a roster line fails here at run time.
const IconStyleFamily& iconStyleFamilyById(IconStyleFamilyId id) {
  for (const IconStyleFamily& f : kIconStyleFamilies()) {
    if (f.id == id) return f;
  }
  throw std::logic_error(std::string("no style family ") + iconStyleFamilyIdName(id));
}

// Gives the position in roster order, which need not equal the numeric value of the enum.
int iconStyleFamilyIndex(IconStyleFamilyId id) {
  const auto& roster = kIconStyleFamilies();
  for (std::size_t i = 0; i < roster.size(); ++i) {
    if (roster[i].id == id) return static_cast<int>(i);
  }
  throw std::logic_error(std::string("no style family ") + iconStyleFamilyIdName(id));
}

}  // namespace kestrune
