/*
 * Checks the reach, the stroke and bevel helpers and the alpha split against numbers worked out by
 * hand. Small builders make effects with just the fields a case needs, leaving the rest at their
 * defaults. The reach and alpha tests run tables whose rows carry a description, printed when a
 * row fails. Reflection cases grow from one plain mirror by changing a few fields at a time, so a
 * wrong result points to the term behind it.
 */
#include "app/layers/effects/reach/effect_reach.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/layers/editor_layer.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/kinds/color_overlay_effect.h"
#include "app/layers/effects/kinds/extrude_effect.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/reflection_effect.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/layers/material/layer_material.h"

namespace kestrune {
namespace {

// The effects share one id, since nothing tested here looks effects up by it.
EffectCommon on(bool enabled = true) { return EffectCommon{.id = "e", .isEnabled = enabled}; }

// Offset and enabled state come last with defaults, so most cases name just the width and
// position.
LayerEffectPtr stroke(double width, StrokePosition position, double offset = 0, bool enabled = true) {
  return std::make_shared<StrokeEffect>(on(enabled), StrokeFields{.width = width, .position = position, .offset = offset});
}
LayerEffectPtr dropShadow(double blur, double spread, toolkit::Offset offset, bool enabled = true) {
  return std::make_shared<DropShadowEffect>(on(enabled), DropShadowFields{.offset = offset, .blur = blur, .spread = spread});
}
LayerEffectPtr outerGlow(double blur, double spread) {
  return std::make_shared<OuterGlowEffect>(on(), OuterGlowFields{.blur = blur, .spread = spread});
}
LayerEffectPtr extrude(double depth, bool enabled = true) {
  return std::make_shared<ExtrudeEffect>(on(enabled), ExtrudeFields{.depth = depth});
}
LayerEffectPtr bevel(BevelStyle style, double size, double soften) {
  return std::make_shared<BevelEmbossEffect>(on(), BevelEmbossFields{.style = style, .size = size, .soften = soften});
}
LayerEffectPtr reflection(ReflectionFields fields) { return std::make_shared<ReflectionEffect>(on(), fields); }
// The neutral starting point: the whole body lies above the water and is mirrored at full length
// without a gap, which gives a reach of exactly the body's height.
ReflectionFields mirror() {
  return ReflectionFields{.gap = 0, .length = 1, .style = ReflectionStyle::mirror, .waterline = 1, .stretch = 1};
}

// The effects that paint only inside the body, with sizes that would reach far if they counted.
EffectList insideOnly() {
  // The inner shadow must stay first, because the alpha test picks it by index as an enabled
  // effect without any reach.
  return EffectList{
      std::make_shared<InnerShadowEffect>(on(), InnerShadowFields{.offset = {40, 40}, .blur = 50, .choke = 30}),
      std::make_shared<InnerGlowEffect>(on(), InnerGlowFields{.blur = 60, .choke = 20}),
      std::make_shared<SatinEffect>(on(), SatinFields{.distance = 80, .size = 90}),
      std::make_shared<ColorOverlayEffect>(on(), ColorOverlayFields{}),
  };
}

// Every case is a body 200 wide and 100 high.
TEST(EffectReach, ReachOfEachEffectKind) {
  struct Case {
    const char* what;
    EffectList effects;
    double reach;
  };
  ReflectionFields water = mirror();
  // A water style lets the ripple count: 100 reflected plus 6 gives 106.
  water.style = ReflectionStyle::water;
  water.ripple = 6;
  ReflectionFields mirrorIgnoresRipple = mirror();
  // The same ripple on a mirror must leave the reach at 100.
  mirrorIgnoresRipple.ripple = 6;
  ReflectionFields half = mirror();
  // The 50 reflected units exactly fill the lower half, so the plain reach is 0 and later variants
  // show their own margin alone.
  half.waterline = 0.5;
  ReflectionFields below = mirror();
  below.waterline = 3;  // clamped to 1
  ReflectionFields above = mirror();
  // No height is left to reflect, so the reach is 0 and not negative.
  above.waterline = -1;  // clamped to 0: nothing above the water
  ReflectionFields gapped = half;
  gapped.gap = 20;
  gapped.stretch = 2;  // 0.5 x 100 reflected twice as long: 20 + 100 - 50 below the body
  ReflectionFields wide = half;
  // The sides widen by 0.25 x 0.5 x 200 = 25.
  wide.perspective = 0.5;
  ReflectionFields skewed = half;
  // The tangent of 45 degrees is 1, so the 50 reflected units shift 50 sideways; the negative
  // angle checks that the sign is dropped.
  skewed.skew = -45;
  // Turned a quarter about the waterline, the reflection of the lower half lies across the
  // body; a gap pushes it out by the gap, a perspective widens it.
  ReflectionFields turned = half;
  // In the turned frame the body spans x 50 to 150 and rises 100 above the waterline. The
  // reflection covers y 80 to 180 there, and turning it back puts its far edge at x = 100 - 130 =
  // -30, a reach of 30.
  turned.waterlineAngle = 90;
  turned.gap = 30;
  ReflectionFields turnedWide = half;
  turnedWide.waterlineAngle = 90;
  // The half width in the turned frame is 50, so the margin is 0.5 x 0.5 x 50 = 12.5 on either
  // side.
  turnedWide.perspective = 0.5;
  ReflectionFields tilted = mirror();
  tilted.waterline = 0.8;
  // Neither a right angle nor a centred waterline, so sine and cosine both count. The depth above
  // the water is about 119.28, and the far corner ends about 131.6 below the body.
  tilted.waterlineAngle = 30;
  ReflectionFields turnedRippled = turned;
  turnedRippled.style = ReflectionStyle::ripple;
  // The ripple extends the far edge from 30 to 35.
  turnedRippled.ripple = 5;
  // Rows with several effects check which one wins or how strokes add to the others. In the stroke
  // emboss row the disabled 30 wide stroke is passed over and the first enabled one gives 4 + 1 =
  // 5, although its own reach is 4.
  const Case cases[] = {
      {"nothing", EffectList{}, 0},
      {"drop shadow", EffectList{dropShadow(8, 0, {0, 4})}, 32},
      {"drop shadow with spread and a diagonal offset", EffectList{dropShadow(2, 3, {3, -4})}, 18},
      {"drop shadow beside a thin stroke", EffectList{dropShadow(8, 0, {0, 4}), stroke(3, StrokePosition::outside)}, 32},
      {"drop shadow beside a wide stroke", EffectList{dropShadow(8, 0, {0, 4}), stroke(40, StrokePosition::outside)}, 40},
      {"centred stroke pulled inside", EffectList{stroke(6, StrokePosition::center, -10)}, 0},
      {"centred stroke", EffectList{stroke(6, StrokePosition::center, 1)}, 4},
      {"inside stroke", EffectList{stroke(6, StrokePosition::inside)}, 0},
      {"inside stroke moved out", EffectList{stroke(6, StrokePosition::inside, 5)}, 5},
      {"outer glow", EffectList{outerGlow(10, 2)}, 36},
      {"extrude", EffectList{extrude(10)}, 12},
      {"extrude with an outside stroke", EffectList{extrude(10), stroke(4, StrokePosition::outside)}, 16},
      {"extrude ignores a disabled stroke", EffectList{extrude(10), stroke(4, StrokePosition::outside, 0, false)}, 12},
      {"inner bevel", EffectList{bevel(BevelStyle::inner, 10, 0)}, 0},
      {"softened inner bevel", EffectList{bevel(BevelStyle::inner, 10, 4)}, 9},
      {"outer bevel", EffectList{bevel(BevelStyle::outer, 10, 0)}, 11},
      {"pillow bevel", EffectList{bevel(BevelStyle::pillow, 10, 0)}, 6},
      {"softened emboss", EffectList{bevel(BevelStyle::emboss, 10, 2)}, 5 + 5 + 1},
      {"stroke emboss without a stroke", EffectList{bevel(BevelStyle::strokeEmboss, 10, 0)}, 0},
      {"stroke emboss takes the first enabled stroke",
       EffectList{stroke(30, StrokePosition::outside, 0, false), stroke(4, StrokePosition::outside),
                  bevel(BevelStyle::strokeEmboss, 5, 0), stroke(2, StrokePosition::outside)},
       5},
      {"stroke emboss over an inside stroke", EffectList{stroke(8, StrokePosition::inside), bevel(BevelStyle::strokeEmboss, 5, 0)},
       0},
      {"inner effects and the overlay", insideOnly(), 0},
      {"mirror below the body", EffectList{reflection(mirror())}, 100},
      {"a mirror has no ripple margin", EffectList{reflection(mirrorIgnoresRipple)}, 100},
      {"rippled water", EffectList{reflection(water)}, 106},
      {"mirror of the upper half", EffectList{reflection(half)}, 0},
      {"upper half with a gap, stretched", EffectList{reflection(gapped)}, 70},
      {"waterline below the body is clamped", EffectList{reflection(below)}, 100},
      {"waterline above the body is clamped", EffectList{reflection(above)}, 0},
      {"upper half with perspective", EffectList{reflection(wide)}, 25},
      {"upper half skewed", EffectList{reflection(skewed)}, 50},
      {"tilted waterline with a gap", EffectList{reflection(turned)}, 30},
      {"tilted waterline with perspective", EffectList{reflection(turnedWide)}, 12.5},
      {"tilted waterline with ripples", EffectList{reflection(turnedRippled)}, 35},
      {"waterline tilted by 30 degrees", EffectList{reflection(tilted)}, 131.60254037844385},
      {"the largest reach wins", EffectList{outerGlow(10, 2), dropShadow(8, 0, {0, 4}), extrude(10)}, 36},
      {"a reach that is not a number is ignored", EffectList{dropShadow(NAN, 0, {0, 4}), outerGlow(2, 0)}, 10},
      {"disabled effects",
       EffectList{dropShadow(8, 0, {0, 4}, false), stroke(9, StrokePosition::outside, 0, false), extrude(50, false)},
       0},
  };
  // Height comes before width in the call. The tolerance absorbs rounding from the trigonometry in
  // the tilted cases.
  for (const auto& c : cases) EXPECT_NEAR(effectOutwardReach(c.effects, 100, 200), c.reach, 1e-9) << c.what;

  // On a narrow body the tilted reflection overshoots the sides.
  ReflectionFields narrow = tilted;
  // At half length on a 40 wide body the left overshoot of about 49.46 exceeds the roughly 28
  // below, so the horizontal terms decide the result.
  narrow.length = 0.5;
  EXPECT_NEAR(effectOutwardReach(EffectList{reflection(narrow)}, 100, 40), 49.46152422706632, 1e-9);
}

// Calls the helpers directly, because effectOutwardReach clamps and pads their results and would
// hide a negative edge.
TEST(EffectReach, StrokeEdgesAndBevelBands) {
  // The outer edge, unclamped, per position.
  EXPECT_EQ(strokeOuterEdge(static_cast<const StrokeEffect&>(*stroke(6, StrokePosition::inside, -3))), -3);
  // The width is added to the offset: -3 + 6 = 3.
  EXPECT_EQ(strokeOuterEdge(static_cast<const StrokeEffect&>(*stroke(6, StrokePosition::outside, -3))), 3);
  // Half the width is added: -10 + 3 = -7, and the negative value must come through.
  EXPECT_EQ(strokeOuterEdge(static_cast<const StrokeEffect&>(*stroke(6, StrokePosition::center, -10))), -7);

  EXPECT_EQ(outwardStrokeReach(EffectList{}), 0);
  EXPECT_EQ(outwardStrokeReach(EffectList{stroke(6, StrokePosition::center, -10)}), 0);
  // The centred stroke wins with 8 / 2 = 4 over 3; the disabled 20 wide stroke and the shadow must
  // not count.
  EXPECT_EQ(outwardStrokeReach(EffectList{stroke(3, StrokePosition::outside), stroke(8, StrokePosition::center),
                                          stroke(20, StrokePosition::outside, 0, false), dropShadow(30, 0, {})}),
            4);

  struct Band {
    BevelStyle style;
    double strokeEdge;
    double band;
  };
  // The stroke edge matters to stroke emboss alone. Size 12 gives a full band of 12 outside and
  // half of it, 6, for emboss and pillow, and an edge of -4 is clamped to 0.
  const Band bands[] = {
      {BevelStyle::inner, 9, 0},        {BevelStyle::outer, 9, 12},       {BevelStyle::emboss, 9, 6},
      {BevelStyle::pillow, 9, 6},       {BevelStyle::strokeEmboss, 9, 9}, {BevelStyle::strokeEmboss, -4, 0},
  };
  for (const auto& b : bands) {
    // Keeping the pointer in a variable holds the effect alive while the cast reference is used.
    const auto effect = bevel(b.style, 12, 0);
    EXPECT_EQ(bevelOutwardBand(static_cast<const BevelEmbossEffect&>(*effect), b.strokeEdge), b.band)
        << bevelStyleName(b.style) << " " << b.strokeEdge;
  }

  EXPECT_EQ(reflectionAboveWaterHeight(0.25, 80), 20);
  // Values beyond either end are clamped, so the height stays between 0 and that of the body.
  EXPECT_EQ(reflectionAboveWaterHeight(-2, 80), 0);
  EXPECT_EQ(reflectionAboveWaterHeight(7, 80), 80);
}

// A layer kind with nothing of its own.
class Body final : public EditorLayer {
 public:
  // Takes nothing beyond the common fields, so a case sets up the layer entirely through them.
  explicit Body(LayerCommon common) : EditorLayer(std::move(common)) {}
  std::string_view kindName() const override { return "body"; }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }
};

// An enabled effect or a material must move the fill opacity from the composite alpha to the body
// alpha; disabled effects must not.
TEST(EffectReach, CompositeAlphaFoldsTheFillOpacityOnlyWithoutEffectsOrMaterial) {
  const auto solid = std::make_shared<SolidMaterial>(MaterialCommon{}, SolidMaterialFields{});
  struct Case {
    const char* what;
    EffectList effects;
    LayerMaterialPtr material;
    bool separates;
    double alpha;
    double bodyAlpha;
  };
  // Opacity 0.8 and fill opacity 0.5 differ, so swapping them would show. The third row pairs a
  // disabled shadow with an enabled inner shadow, which proves that one active effect is enough
  // even when it reaches nothing outside the body.
  const Case cases[] = {
      {"plain", EffectList{}, nullptr, false, 0.8 * 0.5, 1},
      {"effects all disabled", EffectList{dropShadow(8, 0, {}, false), extrude(5, false)}, nullptr, false, 0.8 * 0.5, 1},
      {"an enabled effect", EffectList{dropShadow(8, 0, {}, false), insideOnly()[0]}, nullptr, true, 0.8, 0.5},
      {"a material", EffectList{}, solid, true, 0.8, 0.5},
  };
  for (const auto& c : cases) {
    // A fresh layer for each row keeps one row's effects and material from carrying into the next.
    const Body layer(LayerCommon{.id = "b", .name = "B", .opacity = 0.8, .fillOpacity = 0.5, .effects = c.effects,
                                 .material = c.material});
    EXPECT_EQ(separatesFill(layer), c.separates) << c.what;
    EXPECT_DOUBLE_EQ(compositeAlphaFor(layer), c.alpha) << c.what;
    EXPECT_DOUBLE_EQ(bodyAlphaFor(layer), c.bodyAlpha) << c.what;
  }
}

}  // namespace
}  // namespace kestrune
