/*
 * Pins the presets to exact values: ids, labels and order first, then the settings of each built
 * effect, then repeated building and refused ids. The expected numbers are literals kept apart
 * from the production code, so an intended change to a preset has to be made here as well. The
 * tests of settings go through built, which looks up the id, builds the effect, checks the fields
 * common to the presets and casts to the expected type.
 */
#include "app/services/templates/appicon_effect_presets.h"

#include <gtest/gtest.h>

#include "app/core/fill_style.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/kinds/color_overlay_effect.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/layers/effects/kinds/stroke_effect.h"

namespace kestrune {
namespace {

// Opacity is left to the callers because the sheen has 0.5 where the others have 1. A failed cast
// is only recorded here and null is returned, as ASSERT macros cannot be used in a function that
// returns a value; callers therefore need their own ASSERT_NE before they dereference the result.
template <typename T>
std::shared_ptr<const T> built(const char* id) {
  const LayerEffectPtr effect = appIconEffectPresetById(id).build();
  EXPECT_EQ(effect->id, id);
  EXPECT_TRUE(effect->isEnabled);
  EXPECT_EQ(effect->blendMode, toolkit::BlendMode::srcOver);
  auto typed = std::dynamic_pointer_cast<const T>(effect);
  EXPECT_NE(typed, nullptr) << id;
  return typed;
}

// The streamed std::hex makes a failure print the expected colour in hexadecimal, matching how it
// is written in the tests.
void expectSolid(const FillStylePtr& fill, std::uint32_t argb) {
  EXPECT_TRUE(fillStylesEqual(fill, solidFill(argb))) << std::hex << argb;
}

TEST(AppIconEffectPresets, ListsInOrderWithLabels) {
  // Ids and labels are copied into pairs because a preset also holds a std::function, and two of
  // those cannot be compared with each other.
  std::vector<std::pair<std::string, std::string>> background, foreground;
  for (const auto& p : appIconBackgroundEffectPresets()) background.emplace_back(p.id, p.label);
  for (const auto& p : appIconForegroundEffectPresets()) foreground.emplace_back(p.id, p.label);
  EXPECT_EQ(background, (std::vector<std::pair<std::string, std::string>>{{"appicon_glassedge", "Glass Edge"},
                                                                          {"appicon_outerrim", "Outer Rim Glow"},
                                                                          {"appicon_sheen", "Top Sheen"},
                                                                          {"appicon_bevel", "Inner Bevel"}}));
  EXPECT_EQ(foreground, (std::vector<std::pair<std::string, std::string>>{{"appicon_longshadow", "Long Shadow"},
                                                                          {"appicon_dropshadow", "Drop Shadow"},
                                                                          {"appicon_innershadow", "Inner Shadow"},
                                                                          {"appicon_outline", "Outline"},
                                                                          {"appicon_fgglow", "Glow"}}));
  // Compares addresses, so a lookup that returned an equal copy would fail. Index 3 is the last
  // background preset and index 0 the first foreground one.
  EXPECT_EQ(&appIconEffectPresetById("appicon_bevel"), &appIconBackgroundEffectPresets()[3]);
  EXPECT_EQ(&appIconEffectPresetById("appicon_longshadow"), &appIconForegroundEffectPresets()[0]);
}

TEST(AppIconEffectPresets, BevelsMatchTheirSettings) {
  // Holds just the six settings in which the two bevels differ; what they share is checked with
  // fixed values in the loop.
  struct Case {
    const char* id;
    double size, soften, angle, altitude, highlightOpacity, shadowOpacity;
  };
  // The angles are pi / 2 and 2 * pi / 3 written to full double precision. EXPECT_EQ compares them
  // exactly, so a shortened literal would fail.
  for (const Case c : {Case{"appicon_glassedge", 10, 4, 1.5707963267948966, 50, 0.9, 0.45},
                       Case{"appicon_bevel", 20, 6, 2.0943951023931953, 35, 0.8, 0.6}}) {
    // Adds the id to any failure message in this round, since the assertions below are the same
    // for each row.
    SCOPED_TRACE(c.id);
    const auto b = built<BevelEmbossEffect>(c.id);
    // A failure here leaves the whole test, so the remaining rows are not run.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->opacity, 1.0);
    EXPECT_EQ(b->style, BevelStyle::inner);
    EXPECT_EQ(b->technique, BevelTechnique::smooth);
    EXPECT_EQ(b->depthPercent, 100);
    EXPECT_EQ(b->direction, BevelDirection::up);
    EXPECT_EQ(b->size, c.size);
    EXPECT_EQ(b->soften, c.soften);
    EXPECT_EQ(b->angle, c.angle);
    EXPECT_EQ(b->altitude, c.altitude);
    EXPECT_FALSE(b->useGlobalLight);
    EXPECT_FALSE(b->glossAntiAliased);
    EXPECT_FALSE(b->glossFromLight);
    EXPECT_FALSE(b->glossContour.has_value());
    EXPECT_FALSE(b->contour.has_value());
    EXPECT_FALSE(b->texture.has_value());
    expectSolid(b->highlightFill, 0xFFFFFFFFu);
    expectSolid(b->shadowFill, 0xFF000000u);
    EXPECT_EQ(b->highlightBlend, BlendChoice{NativeBlend{toolkit::BlendMode::screen}});
    EXPECT_EQ(b->shadowBlend, BlendChoice{NativeBlend{toolkit::BlendMode::multiply}});
    EXPECT_EQ(b->highlightOpacity, c.highlightOpacity);
    EXPECT_EQ(b->shadowOpacity, c.shadowOpacity);
  }
}

// The two glows come from one helper, so fill, contour and range are the same for both and only
// blur and spread are in the table.
TEST(AppIconEffectPresets, GlowsMatchTheirSettings) {
  struct Case {
    const char* id;
    double blur, spread;
  };
  for (const Case c : {Case{"appicon_outerrim", 28, 4}, Case{"appicon_fgglow", 60, 6}}) {
    SCOPED_TRACE(c.id);
    const auto g = built<OuterGlowEffect>(c.id);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->opacity, 1.0);
    expectSolid(g->fillStyle, 0xB3FFFFFFu);
    EXPECT_EQ(g->blur, c.blur);
    EXPECT_EQ(g->spread, c.spread);
    EXPECT_FALSE(g->contour.has_value());
    EXPECT_FALSE(g->contourAntiAliased);
    EXPECT_EQ(g->range, 0.5);
  }
}

// The half opacity sits on the effect and the fade sits in the gradient stops, so the two are
// checked separately.
TEST(AppIconEffectPresets, SheenIsAHalfOpaqueFadingOverlay) {
  const auto s = built<ColorOverlayEffect>("appicon_sheen");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->opacity, 0.5);
  const GradientFill expected(GradientType::linear,
                              {{Color::fromArgb(0x80FFFFFFu), 0.0}, {Color::fromArgb(0x00FFFFFFu), 0.55}},
                              -1.5707963267948966, FillPoint{0.5, 0.5}, 0.5);
  // Stops the test before the next line would dereference a null fill.
  ASSERT_NE(s->fillStyle, nullptr);
  EXPECT_TRUE(s->fillStyle->equals(expected));
}

// The two drop shadows share a table because they differ only in values; the inner shadow and the
// outline are each the only preset of their type and are checked one by one.
TEST(AppIconEffectPresets, ShadowsAndOutlineMatchTheirSettings) {
  struct Drop {
    const char* id;
    std::uint32_t color;
    toolkit::Offset offset;
    double blur, spread;
  };
  for (const Drop c : {Drop{"appicon_longshadow", 0x59000000u, {40, 40}, 48, 8},
                       Drop{"appicon_dropshadow", 0x73000000u, {0, 28}, 40, 0}}) {
    SCOPED_TRACE(c.id);
    const auto d = built<DropShadowEffect>(c.id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->opacity, 1.0);
    expectSolid(d->fillStyle, c.color);
    // The offset is compared one component at a time, so a failure shows which axis is off.
    EXPECT_EQ(d->offset.dx, c.offset.dx);
    EXPECT_EQ(d->offset.dy, c.offset.dy);
    EXPECT_FALSE(d->useGlobalLight);
    EXPECT_EQ(d->blur, c.blur);
    EXPECT_EQ(d->spread, c.spread);
  }
  const auto inner = built<InnerShadowEffect>("appicon_innershadow");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->opacity, 1.0);
  expectSolid(inner->fillStyle, 0x80000000u);
  EXPECT_EQ(inner->offset.dx, 0);
  EXPECT_EQ(inner->offset.dy, 14);
  EXPECT_FALSE(inner->useGlobalLight);
  EXPECT_EQ(inner->blur, 28);
  EXPECT_EQ(inner->choke, 0);

  const auto outline = built<StrokeEffect>("appicon_outline");
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->opacity, 1.0);
  expectSolid(outline->fillStyle, 0xFFFFFFFFu);
  EXPECT_EQ(outline->width, 18);
  EXPECT_EQ(outline->position, StrokePosition::center);
  EXPECT_EQ(outline->dashStyle, StrokeDashStyle::solid);
  EXPECT_EQ(outline->dashLength, 0);
  EXPECT_EQ(outline->dashGap, 0);
  EXPECT_EQ(outline->offset, 0);
}

// Walks both lists in full, so a preset added later is covered without a change here.
TEST(AppIconEffectPresets, EachBuildIsAFreshEqualEffect) {
  for (const auto* list : {&appIconBackgroundEffectPresets(), &appIconForegroundEffectPresets()}) {
    for (const AppIconEffectPreset& preset : *list) {
      SCOPED_TRACE(preset.id);
      const LayerEffectPtr a = preset.build();
      const LayerEffectPtr b = preset.build();
      // Both effects are still alive at this point, so differing addresses prove two objects. Had
      // the first been released, its address could have been used again.
      EXPECT_NE(a.get(), b.get());
      // Equal JSON stands for equal settings, whatever the effect type.
      EXPECT_EQ(a->toJson(), b->toJson());
      // Catches an entry whose callable was given another id than its key.
      EXPECT_EQ(a->id, preset.id);
    }
  }
}

TEST(AppIconEffectPresets, UnknownIdsAndLabelsAreRefused) {
  // Near misses of real ids: a label, wrong case, a trailing space, no text at all and a bare
  // prefix. Each must be refused, which rules out trimming, case folding and prefix matching.
  for (const char* id : {"Inner Bevel", "APPICON_BEVEL", "appicon_bevel ", "", "appicon"}) {
    SCOPED_TRACE(id);
    try {
      appIconEffectPresetById(id);
      // Reached only when the lookup returns without throwing. An exception of another type is not
      // caught below and fails the test too.
      ADD_FAILURE() << "no error";
    } catch (const UnknownAppIconEffectPresetError& e) {
      EXPECT_STREQ(e.what(), "Unknown AppIcon effect preset");
      EXPECT_EQ(e.argumentName(), "id");
      EXPECT_EQ(e.invalidValue(), id);
    }
  }
}

}  // namespace
}  // namespace kestrune
