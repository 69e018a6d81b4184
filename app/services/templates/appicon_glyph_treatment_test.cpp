/*
 * Exercises the glyph treatments on a small sample layer: the lighter ink, the paint and effects
 * each treatment leaves, the size of the shadow and the narrowest outline. The sample comes from
 * glyph, which takes the width and height that the sizes are worked out from, and namedShadow
 * supplies effects that are told apart by id alone.
 */
#include "app/services/templates/appicon_glyph_treatment.h"

#include <gtest/gtest.h>

#include "app/core/color/hsl_color.h"
#include "app/layers/effects/kinds/shadow_effects.h"

namespace kestrune {
namespace {

// Partly transparent on purpose: with alpha 0xCC, a step that reset alpha to 1 would be noticed.
const Color kAppiconGlyphTreatmentInk = Color::fromArgb(0xCC2A6EF5u);

// Starts with a red fill, a green stroke of width 7, an opacity below 1 and a translation, all
// different from what a treatment sets. A property that was wrongly kept or wrongly dropped
// therefore shows up.
std::shared_ptr<const VectorIconLayer> glyph(double w, double h, EffectList effects = {}) {
  LayerCommon common;
  common.id = "g1";
  common.name = "Glyph";
  common.bounds = Rect{0, 0, w, h};
  common.opacity = 0.9;
  common.transform = toolkit::Matrix4::translationValues(30, 40);
  common.effects = std::move(effects);
  VectorIconLayerFields fields;
  fields.strokeStyle = solidFill(0xFF00FF00u);
  fields.strokeWidth = 7;
  return std::make_shared<const VectorIconLayer>(std::move(common), "M 0 0 L 10 0 L 10 10 Z", toolkit::Size{10, 10},
                                                 solidFill(0xFFFF0000u), std::move(fields));
}

// Only the id matters to the filter in applyGlyphTreatment, so the shadow fields keep their
// defaults.
LayerEffectPtr namedShadow(const char* id) {
  return std::make_shared<const DropShadowEffect>(EffectCommon{.id = id}, DropShadowFields{});
}

TEST(GlyphTreatment, LightenRaisesLightnessKeepingHueSaturationAlpha) {
  const HslColor base = HslColor::fromColor(kAppiconGlyphTreatmentInk);
  const Color light = lightenGlyphAccent(kAppiconGlyphTreatmentInk);
  const HslColor h = HslColor::fromColor(light);
  // This ink has a lightness of about 0.56, so the raised value, about 0.84, stays clear of the
  // clamp.
  EXPECT_NEAR(h.l, base.l + 0.28, 1e-9);
  EXPECT_NEAR(h.h, base.h, 1e-9);
  EXPECT_NEAR(h.s, base.s, 1e-9);
  EXPECT_EQ(light.a, kAppiconGlyphTreatmentInk.a);
  // The clamped case: 0.9 + 0.28 is held at 1. Only lightness is compared, because at full
  // lightness the colour is white and its hue and saturation are lost.
  EXPECT_NEAR(HslColor::fromColor(lightenGlyphAccent(HslColor{10, 0.5, 0.9}.toColor(1))).l, 1.0, 1e-12);
}

TEST(GlyphTreatment, EachTreatmentSetsFillStrokeAndEffects) {
  // The longer side is 40, which gives the outline width of 2.4 expected in the table. The one
  // unrelated effect must survive each treatment, so the count is 1, or 2 once the shadow is
  // added.
  const auto source = glyph(40, 20, EffectList{namedShadow("keep_me")});
  struct Case {
    AppIconGlyphTreatment treatment;
    bool filled;
    bool stroked;
    double strokeWidth;
    std::size_t effects;
  };
  for (const Case c : {Case{AppIconGlyphTreatment::flat, true, false, 0, 1},
                       Case{AppIconGlyphTreatment::gradient, true, false, 0, 1},
                       Case{AppIconGlyphTreatment::outline, false, true, 2.4, 1},
                       Case{AppIconGlyphTreatment::shadow, true, false, 0, 2}}) {
    SCOPED_TRACE(toString(c.treatment));
    const auto out = applyGlyphTreatment(*source, c.treatment, kAppiconGlyphTreatmentInk);
    EXPECT_EQ(out->fillStyle != nullptr, c.filled);
    EXPECT_EQ(out->strokeStyle != nullptr, c.stroked);
    EXPECT_NEAR(out->strokeWidth, c.strokeWidth, 1e-12);
    ASSERT_EQ(out->effects.size(), c.effects);
    // The kept effect comes first and an added shadow follows it.
    EXPECT_EQ(out->effects[0]->id, "keep_me");
    // Everything else is kept.
    EXPECT_EQ(out->id, "g1");
    EXPECT_EQ(out->opacity, 0.9);
    EXPECT_EQ(out->bounds(), source->bounds());
    EXPECT_EQ(out->transform, source->transform);
    EXPECT_EQ(out->svgPath, source->svgPath);
    // The source is not changed.
    EXPECT_EQ(source->strokeWidth, 7);
  }
  // The table only tells whether a fill or stroke is present; these checks compare the actual
  // paint.
  const auto flat = applyGlyphTreatment(*source, AppIconGlyphTreatment::flat, kAppiconGlyphTreatmentInk);
  EXPECT_TRUE(fillStylesEqual(flat->fillStyle, std::make_shared<SolidFill>(kAppiconGlyphTreatmentInk)));
  const auto outline = applyGlyphTreatment(*source, AppIconGlyphTreatment::outline, kAppiconGlyphTreatmentInk);
  EXPECT_TRUE(fillStylesEqual(outline->strokeStyle, std::make_shared<SolidFill>(kAppiconGlyphTreatmentInk)));
  const auto gradient = applyGlyphTreatment(*source, AppIconGlyphTreatment::gradient, kAppiconGlyphTreatmentInk);
  EXPECT_TRUE(gradient->fillStyle->equals(GradientFill(GradientType::linear,
                                                      {{lightenGlyphAccent(kAppiconGlyphTreatmentInk), 0.0}, {kAppiconGlyphTreatmentInk, 1.0}},
                                                      1.5707963267948966, FillPoint{0.5, 0.5}, 0.5)));
}

TEST(GlyphTreatment, ShadowIsSizedByTheLongerSideAndNeverStacks) {
  // The shadow id occurs twice, on either side of another effect, so removing just the first match
  // or just the last would leave too many.
  const auto source = glyph(20, 50, EffectList{namedShadow("appicon_glyphshadow"), namedShadow("other"),
                                               namedShadow("appicon_glyphshadow")});
  const auto once = applyGlyphTreatment(*source, AppIconGlyphTreatment::shadow, kAppiconGlyphTreatmentInk);
  // Treats the result of the first pass, where the shadow to be replaced is the one the treatment
  // itself added.
  const auto twice = applyGlyphTreatment(*once, AppIconGlyphTreatment::shadow, kAppiconGlyphTreatmentInk);
  for (const auto& out : {once, twice}) {
    ASSERT_EQ(out->effects.size(), 2u);
    EXPECT_EQ(out->effects[0]->id, "other");
    const auto shadow = std::dynamic_pointer_cast<const DropShadowEffect>(out->effects[1]);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->id, "appicon_glyphshadow");
    EXPECT_TRUE(shadow->isEnabled);
    EXPECT_EQ(shadow->opacity, 1);
    EXPECT_EQ(shadow->blendMode, toolkit::BlendMode::srcOver);
    EXPECT_TRUE(fillStylesEqual(shadow->fillStyle, solidFill(0x59000000u)));
    EXPECT_EQ(shadow->offset.dx, 0);
    // The longer side is the height, 50: 0.06 * 50 is 3 and 0.1 * 50 is 5. The width of 20 would
    // have given 1.2 and 2.
    EXPECT_NEAR(shadow->offset.dy, 3, 1e-12);
    EXPECT_NEAR(shadow->blur, 5, 1e-12);
    EXPECT_EQ(shadow->spread, 0);
    EXPECT_FALSE(shadow->useGlobalLight);
  }
  // Another treatment drops the shadow.
  EXPECT_EQ(applyGlyphTreatment(*once, AppIconGlyphTreatment::flat, kAppiconGlyphTreatmentInk)->effects.size(), 1u);
}

TEST(GlyphTreatment, OutlineIsAtLeastTwoWide) {
  // 0.06 * 20 is 1.2, so the minimum applies and the result is exactly 2. The next line is above
  // the minimum and needs a tolerance, as 0.06 has no exact binary form.
  EXPECT_EQ(applyGlyphTreatment(*glyph(20, 10), AppIconGlyphTreatment::outline, kAppiconGlyphTreatmentInk)->strokeWidth, 2);
  EXPECT_NEAR(applyGlyphTreatment(*glyph(40, 20), AppIconGlyphTreatment::outline, kAppiconGlyphTreatmentInk)->strokeWidth, 2.4, 1e-12);
  EXPECT_EQ(appIconGlyphTreatmentFromName("shadow"), AppIconGlyphTreatment::shadow);
  // Names are matched with case, so a capital letter gives no treatment.
  EXPECT_EQ(appIconGlyphTreatmentFromName("Shadow"), std::nullopt);
}

}  // namespace
}  // namespace kestrune
