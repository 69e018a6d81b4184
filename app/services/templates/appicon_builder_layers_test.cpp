/*
 * Checks the layer tree that a finished look becomes: which top-level groups appear and in what
 * order, what each holds, and the sizes, paths, gradients and glass worked out for the 1024
 * canvas. Most tests start from the plain look of candidateWith, change one part and build the
 * groups from it; the tile and ring tests call their builders directly with a border. Expected
 * paths come from appIconMaskSvgPathD with the inset worked out by hand, so these tests check the
 * inset and not the outline itself. The last test stands apart and covers the printed and parsed
 * names of the look enums.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/core/constants/app_icon_masks.h"
#include "app/layers/effects/kinds/color_overlay_effect.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/material/layer_material.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/vector_icon/vector_icon_layer.h"
#include "app/services/templates/appicon_builder.h"
#include "app/services/templates/appicon_effect_presets.h"

namespace kestrune {
namespace {

// Near white, while the glyphs of the treatment test are black, so a glyph refilled with the ink
// can be told from an untouched one.
const Color kInk = Color::fromArgb(0xFFFAFAFAu);

// Keeps the list order, so comparing the names also checks the stacking, bottom first.
std::vector<std::string> namesOf(const std::vector<EditorLayerPtr>& layers) {
  std::vector<std::string> names;
  for (const auto& l : layers) names.push_back(l->name);
  return names;
}

// The plainest look: a solid background, the given tile and an ink. The rest stays at the defaults
// of IconCandidate: no effects, tint, treatment or decor, and a foreground scale of 1. A test can
// then put any difference down to the field it sets.
IconCandidate candidateWith(AppIconBorder tile) {
  IconCandidate c;
  c.background = solidFill(0xFF6D5BFFu);
  c.tile = std::move(tile);
  c.glyphInk = kInk;
  return c;
}

// Expects the group to have exactly one child and returns it, or null when that child is of
// another kind. The result shares ownership, so it stays valid after the group is gone.
std::shared_ptr<const VectorIconLayer> onlyVectorChild(const GroupLayer& group) {
  EXPECT_EQ(group.children().size(), 1u);
  return std::dynamic_pointer_cast<const VectorIconLayer>(group.children()[0]);
}

// Finish and ring act independently: any finish but none puts "Tile" between background and
// foreground, and the ring puts "Border" on top. The glyph list is empty throughout, which shows
// that "Foreground" is made even with nothing to hold.
TEST(AppIconCandidateLayers, TopLevelGroupsByFinishAndRing) {
  using V = std::vector<std::string>;
  struct Case {
    AppIconTileFinish finish;
    bool ring;
    V names;
  };
  const Case cases[] = {
      {AppIconTileFinish::none, false, V{"Background", "Foreground"}},
      {AppIconTileFinish::none, true, V{"Background", "Foreground", "Border"}},
      {AppIconTileFinish::sheen, false, V{"Background", "Tile", "Foreground"}},
      {AppIconTileFinish::glass, true, V{"Background", "Tile", "Foreground", "Border"}},
      {AppIconTileFinish::liquidGlass, true, V{"Background", "Tile", "Foreground", "Border"}},
      {AppIconTileFinish::edgeLight, false, V{"Background", "Tile", "Foreground"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toString(c.finish) + (c.ring ? " ring" : ""));
    AppIconBorder tile = AppIconBorder::defaults().copyWith(c.ring, nullptr, c.finish);
    const auto layers = appIconCandidateLayers(candidateWith(tile), {});
    EXPECT_EQ(namesOf(layers), c.names);
    // findAppIconGroup skips layers that are not groups, so each top-level layer has to be one to
    // be found again by name.
    for (const auto& l : layers) EXPECT_NE(std::dynamic_pointer_cast<const GroupLayer>(l), nullptr);
    EXPECT_NE(findAppIconGroup(LayerList(layers), "Background"), nullptr);
    EXPECT_NE(findAppIconGroup(LayerList(layers), "Foreground"), nullptr);
  }
  // The default border has neither a finish nor a ring, so only the two basic groups are left.
  EXPECT_EQ(namesOf(appIconCandidateLayers(candidateWith(AppIconBorder::defaults()), {})),
            (V{"Background", "Foreground"}));
}

TEST(AppIconCandidateLayers, TileFillByFinish) {
  // What a finish draws on the mask outline. In this table a tile is either filled with no inset
  // or only stroked. The edge-light stroke is 1% of the canvas, 10.24, and its path is inset by
  // half of that, 5.12, so the outer edge of the stroke meets the outline. A null material means
  // that the group has none.
  struct Case {
    AppIconTileFinish finish;
    double inset;
    bool filled;
    double strokeWidth;
    const char* material;
  };
  for (const Case c : {Case{AppIconTileFinish::glass, 0, true, 0, "glass"},
                       Case{AppIconTileFinish::liquidGlass, 0, true, 0, "glass_liquid"},
                       Case{AppIconTileFinish::sheen, 0, true, 0, nullptr},
                       Case{AppIconTileFinish::edgeLight, 5.12, false, 10.24, nullptr}}) {
    SCOPED_TRACE(toString(c.finish));
    const AppIconBorder border = AppIconBorder::defaults().copyWith(std::nullopt, nullptr, c.finish,
                                                                    AppIconMaskKind::circle);
    const auto group = buildTileFillGroup(border, std::string("tile-id"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->id, "tile-id");
    EXPECT_EQ(group->name, "Tile");
    const auto fill = onlyVectorChild(*group);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->name, "Tile Fill");
    EXPECT_EQ(fill->bounds(), (Rect{0, 0, 1024, 1024}));
    EXPECT_EQ(fill->viewBox.width, 1024);
    // The path has to follow the mask kind of the border, here a circle, together with the inset
    // of the finish.
    EXPECT_EQ(fill->svgPath, appIconMaskSvgPathD(AppIconMaskKind::circle, 1024, c.inset));
    EXPECT_EQ(fill->fillStyle != nullptr, c.filled);
    EXPECT_EQ(fill->strokeStyle != nullptr, c.strokeWidth > 0);
    EXPECT_EQ(fill->strokeWidth, c.strokeWidth);
    // The glass sits on the group and not on the fill layer. The cast gives null when there is no
    // material, which is what sheen and edge light expect.
    const auto glass = std::dynamic_pointer_cast<const GlassMaterial>(group->material);
    EXPECT_EQ(glass != nullptr, c.material != nullptr);
    if (glass) {
      EXPECT_EQ(glass->presetId, c.material);
    }
  }
  EXPECT_EQ(buildTileFillGroup(AppIconBorder::defaults()), nullptr);
  // Without an id from the caller each call makes a new one, so two tiles built from equal borders
  // still differ.
  EXPECT_NE(buildTileFillGroup(AppIconBorder::defaults().copyWith(std::nullopt, nullptr, AppIconTileFinish::glass))->id,
            buildTileFillGroup(AppIconBorder::defaults().copyWith(std::nullopt, nullptr, AppIconTileFinish::glass))->id);

  // The group is a temporary that ends with this statement; the returned pointer keeps the child
  // alive for the checks below.
  const auto sheen = onlyVectorChild(
      *buildTileFillGroup(AppIconBorder::defaults().copyWith(std::nullopt, nullptr, AppIconTileFinish::sheen)));
  // White at about half opacity (0x80 is 128 of 255) that fades out by 0.55 of the gradient and
  // stays clear from there on. The angle is -pi/2 in radians.
  EXPECT_TRUE(sheen->fillStyle->equals(GradientFill(
      GradientType::linear, {{Color::fromArgb(0x80FFFFFFu), 0.0}, {Color::fromArgb(0x00FFFFFFu), 0.55}},
      -1.5707963267948966, FillPoint{0.5, 0.5}, 0.5)));
  const auto edge = onlyVectorChild(
      *buildTileFillGroup(AppIconBorder::defaults().copyWith(std::nullopt, nullptr, AppIconTileFinish::edgeLight)));
  // Light at both ends and none between: 40% white (0x66 is 102 of 255) falls to clear at 0.34,
  // stays clear until 0.62, then rises to about 25% (0x40 is 64 of 255) at the far end. The JSON
  // is printed only if the comparison fails.
  EXPECT_TRUE(edge->strokeStyle->equals(GradientFill(GradientType::linear,
                                                     {{Color::fromArgb(0x66FFFFFFu), 0.0},
                                                      {Color::fromArgb(0x00FFFFFFu), 0.34},
                                                      {Color::fromArgb(0x00FFFFFFu), 0.62},
                                                      {Color::fromArgb(0x40FFFFFFu), 1.0}},
                                                     -1.5707963267948966, FillPoint{0.5, 0.5}, 0.5)))
      << edge->strokeStyle->toJson().dump();
}

TEST(AppIconCandidateLayers, TileMaterialTable) {
  // With a side of 1000 the lengths read as fractions of the canvas: a blur of 18 is 0.018 of the
  // side and a thickness of 20 is 0.02. Lengths are compared with a small tolerance for rounding;
  // strengths and ratios have to match exactly.
  const auto glass = appIconTileMaterial(AppIconTileFinish::glass, 1000);
  ASSERT_NE(glass, nullptr);
  EXPECT_EQ(glass->opacity, 1.0);
  EXPECT_NEAR(glass->blurSigma, 18, 1e-12);
  EXPECT_EQ(glass->tintColor, Color::fromArgb(0xFFFFFFFFu));
  EXPECT_EQ(glass->tintStrength, 0.1);
  EXPECT_EQ(glass->edgeHighlight, 0.5);
  EXPECT_NEAR(glass->thicknessPx, 20, 1e-12);
  EXPECT_EQ(glass->refraction, 0);
  EXPECT_EQ(glass->dispersion, 0);
  EXPECT_EQ(glass->frost, 0);
  EXPECT_EQ(glass->frostScale, 0.35);
  EXPECT_EQ(glass->grain, 0);
  // Liquid glass blurs less than glass (0.010 of the side against 0.018), is thicker (0.035
  // against 0.020) and is the one of the two that refracts.
  const auto liquid = appIconTileMaterial(AppIconTileFinish::liquidGlass, 1000);
  ASSERT_NE(liquid, nullptr);
  EXPECT_EQ(liquid->presetId, "glass_liquid");
  EXPECT_TRUE(liquid->usesLiquidOptics());
  EXPECT_NEAR(liquid->blurSigma, 10, 1e-12);
  EXPECT_EQ(liquid->tintStrength, 0.08);
  EXPECT_EQ(liquid->edgeHighlight, 0.7);
  EXPECT_NEAR(liquid->thicknessPx, 35, 1e-12);
  EXPECT_EQ(liquid->refraction, 0.7);
  EXPECT_EQ(liquid->frostScale, 0.35);
  for (AppIconTileFinish f : {AppIconTileFinish::none, AppIconTileFinish::sheen, AppIconTileFinish::edgeLight})
    EXPECT_EQ(appIconTileMaterial(f, 1024), nullptr);
}

TEST(AppIconCandidateLayers, BorderRingWidthIsClampedAndInsetByHalf) {
  struct Case {
    double thickness;
    double width;
  };
  // One thickness below the range, one inside and one above. 0.002 is raised to 0.005, giving
  // 0.005 * 1024 = 5.12; 0.04 is kept, giving 40.96; 0.5 is cut to 0.14, giving 143.36.
  for (const Case c : {Case{0.002, 5.12}, Case{0.04, 40.96}, Case{0.5, 143.36}}) {
    SCOPED_TRACE(c.thickness);
    AppIconBorder border = AppIconBorder::defaults().copyWith(true, solidFill(0xFF112233u), std::nullopt,
                                                              AppIconMaskKind::roundedRect);
    // Set on the field directly, so the value outside the range reaches the builder as it is and
    // the builder has to do the clamping.
    border.thickness = c.thickness;
    const auto group = buildBorderRingGroup(border);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name, "Border");
    const auto ring = onlyVectorChild(*group);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->name, "Border");
    EXPECT_NEAR(ring->strokeWidth, c.width, 1e-9);
    EXPECT_EQ(ring->fillStyle, nullptr);
    // Compares the styles by value, as the expected fill is a separate object.
    EXPECT_TRUE(fillStylesEqual(ring->strokeStyle, solidFill(0xFF112233u)));
    // A stroke lies half on each side of its path, so the path moves in by half the clamped width:
    // 40.96 / 2 = 20.48 for the middle case. Using the raw thickness here would move the ring off
    // the outline in the other two.
    EXPECT_EQ(ring->svgPath, appIconMaskSvgPathD(AppIconMaskKind::roundedRect, 1024, c.width / 2));
    EXPECT_EQ(border.thickness, c.thickness);  // the record keeps its value
  }
  EXPECT_EQ(buildBorderRingGroup(AppIconBorder::defaults()), nullptr);
  EXPECT_EQ(buildBorderRingGroup(AppIconBorder::defaults().copyWith(true), std::string("b1"))->id, "b1");
}

TEST(AppIconCandidateLayers, ForegroundScalesAboutTheCentre) {
  const auto id = appIconForegroundScaleMatrix(1.0);
  EXPECT_TRUE(id.isIdentity());
  // Each coordinate becomes 512 + 0.7 * (v - 512). So 0 goes to 512 - 358.4 = 153.6, 1024 goes to
  // 870.4, and 512 stays where it is.
  const auto m = appIconForegroundScaleMatrix(0.7);
  const auto origin = m.transformPoint({0, 0});
  EXPECT_NEAR(origin.dx, 153.6, 1e-9);
  EXPECT_NEAR(origin.dy, 153.6, 1e-9);
  const auto centre = m.transformPoint({512, 512});
  EXPECT_NEAR(centre.dx, 512, 1e-9);
  EXPECT_NEAR(centre.dy, 512, 1e-9);
  const auto corner = m.transformPoint({1024, 0});
  EXPECT_NEAR(corner.dx, 870.4, 1e-9);
  EXPECT_NEAR(corner.dy, 153.6, 1e-9);

  IconCandidate c = candidateWith(AppIconBorder::defaults());
  c.foregroundScale = 1.0;
  EXPECT_TRUE(appIconCandidateGroups(c, {}).second->transform.isIdentity());
  c.foregroundScale = 0.7;
  EXPECT_EQ(appIconCandidateGroups(c, {}).second->transform, m);
  // NaN compares unequal to 1.0, so it does not count as the unscaled case, and the foreground
  // transform is not the identity. The background group takes no part in the scaling and keeps its
  // identity transform whatever the scale is.
  c.foregroundScale = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(appIconCandidateGroups(c, {}).second->transform.isIdentity());
  EXPECT_TRUE(appIconCandidateGroups(c, {}).first->transform.isIdentity());
}

TEST(AppIconCandidateLayers, SafeZoneIsTheCentralSixtySixOf108) {
  // The side is 1024 * 66 / 108 = 625.78, which leaves a margin of (1024 - 625.78) / 2 = 199.11 on
  // each side; the far edge is 199.11 + 625.78 = 824.89.
  const Rect safe = appIconSafeZoneRect();
  EXPECT_DOUBLE_EQ(safe.left, 199.1111111111111);
  EXPECT_DOUBLE_EQ(safe.top, 199.1111111111111);
  EXPECT_DOUBLE_EQ(safe.right, 824.8888888888889);
  EXPECT_DOUBLE_EQ(safe.bottom, 824.8888888888889);
}

TEST(AppIconCandidateLayers, BackgroundHoldsTheFillThenTheDecorWithTheLooksEffects) {
  IconCandidate c = candidateWith(AppIconBorder::defaults());
  c.backgroundEffects = {appIconEffectPresetById("appicon_sheen").build()};
  const auto [plain, fg] = appIconCandidateGroups(c, {});
  ASSERT_EQ(plain->children().size(), 1u);
  const auto fill = std::dynamic_pointer_cast<const ShapeLayer>(plain->children()[0]);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->name, "Background Fill");
  EXPECT_EQ(fill->shapeType, ShapeType::rectangle);
  EXPECT_EQ(fill->bounds(), (Rect{0, 0, 1024, 1024}));
  EXPECT_TRUE(fillStylesEqual(fill->fillStyle, c.background));
  EXPECT_EQ(fill->strokeWidth, 0);
  EXPECT_EQ(fill->strokeStyle, nullptr);
  ASSERT_EQ(plain->effects.size(), 1u);
  // Compares pointers: the group carries the look's own effect object, not a rebuilt one. The
  // effects belong to the group, so they apply to fill and decor together.
  EXPECT_EQ(plain->effects[0], c.backgroundEffects[0]);
  EXPECT_TRUE(fg->children().empty());

  // These orbs become three layers, all after the fill and so above it.
  c.decor = IconDecor{IconDecorKind::orbs, Color::fromArgb(0xFFFFFFFFu), 0.22, 9};
  const auto withDecor = appIconCandidateGroups(c, {}).first;
  EXPECT_EQ(namesOf(withDecor->children().items()),
            (std::vector<std::string>{"Background Fill", "appicon_decor", "appicon_decor", "appicon_decor"}));
}

TEST(AppIconCandidateLayers, ForegroundTreatsVectorGlyphsOnlyAndEndsWithTheTint) {
  LayerCommon vc;
  vc.name = "Glyph";
  vc.bounds = Rect{0, 0, 100, 50};
  const auto vector = std::make_shared<const VectorIconLayer>(vc, "M 0 0 L 1 1", toolkit::Size{1, 1}, solidFill(0xFF000000u));
  const auto text = std::make_shared<const TextLayer>(vc, "A", 64, 700, solidFill(0xFF000000u), toolkit::TextAlign::center);
  const auto shape = std::make_shared<const ShapeLayer>(vc, ShapeType::ellipse, solidFill(0xFF000000u));
  // The vector glyph stands in the middle, so a treatment that reordered the glyphs or moved the
  // treated one to an end would show up.
  const std::vector<EditorLayerPtr> glyphs{text, vector, shape};

  IconCandidate c = candidateWith(AppIconBorder::defaults());
  c.foregroundEffects = {appIconEffectPresetById("appicon_dropshadow").build()};
  c.foregroundTint = std::make_shared<const ColorOverlayEffect>(EffectCommon{.id = "tint"}, ColorOverlayFields{});

  // No treatment: the glyphs themselves, in order.
  const auto untouched = appIconCandidateGroups(c, glyphs).second;
  ASSERT_EQ(untouched->children().size(), 3u);
  // Pointer equality: without a treatment the group holds the caller's layers themselves.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(untouched->children()[i], glyphs[i]);
  ASSERT_EQ(untouched->effects.size(), 2u);
  EXPECT_EQ(untouched->effects[0]->id, "appicon_dropshadow");
  // The tint comes after the look's own effects; the order matters because it recolours the whole
  // foreground.
  EXPECT_EQ(untouched->effects[1]->id, "tint");

  c.glyphTreatment = AppIconGlyphTreatment::shadow;
  const auto treated = appIconCandidateGroups(c, glyphs).second;
  ASSERT_EQ(treated->children().size(), 3u);
  // Text and shape glyphs are still the same objects; only the vector glyph gives way to a new
  // layer, in the same position.
  EXPECT_EQ(treated->children()[0], text);
  EXPECT_EQ(treated->children()[2], shape);
  const auto glyph = std::dynamic_pointer_cast<const VectorIconLayer>(treated->children()[1]);
  ASSERT_NE(glyph, nullptr);
  EXPECT_NE(glyph, vector);
  // The new glyph is filled with the look's ink in place of its black and carries its own shadow,
  // apart from the drop shadow on the group.
  EXPECT_TRUE(fillStylesEqual(glyph->fillStyle, std::make_shared<SolidFill>(kInk)));
  ASSERT_EQ(glyph->effects.size(), 1u);
  EXPECT_EQ(glyph->effects[0]->id, "appicon_glyphshadow");
  // The caller's glyph must stay as it was, since the same glyph layers can be handed to several
  // looks.
  EXPECT_TRUE(vector->effects.empty());
}

TEST(AppIconVocabulary, LookEnumsPrintAndReadByName) {
  std::vector<std::string> names;
  for (IconStyleFamilyId id : kIconStyleFamilyIds) names.push_back(iconStyleFamilyIdName(id));
  EXPECT_EQ(names, (std::vector<std::string>{"flat", "pastel", "brandGradient", "mesh", "glass", "liquid", "depth",
                                             "emboss", "outline", "duotone", "metallic", "neubrutal", "glow",
                                             "framed", "mono"}));
  // Uses the enum value as an index into the names, so kIconStyleFamilyIds has to list the
  // families in the order of their values, starting at 0.
  for (IconStyleFamilyId id : kIconStyleFamilyIds) EXPECT_EQ(iconStyleFamilyIdFromName(names[static_cast<int>(id)]), id);
  // Reading is case sensitive, and an unknown name gives nullopt, not a default family.
  EXPECT_EQ(iconStyleFamilyIdFromName("Flat"), std::nullopt);
  // toString puts the type name in front, unlike the bare name that iconStyleFamilyIdName gives
  // and iconStyleFamilyIdFromName reads.
  EXPECT_EQ(toString(IconStyleFamilyId::brandGradient), "IconStyleFamilyId.brandGradient");
  EXPECT_EQ(toString(IconCandidateTone::either), "IconCandidateTone.either");
  EXPECT_EQ(toString(AppIconPreviewPlatform::apple), "AppIconPreviewPlatform.apple");
  EXPECT_EQ(toString(AppIconSource::composite), "AppIconSource.composite");
  EXPECT_EQ(toString(AppIconGlyphTreatment::gradient), "AppIconGlyphTreatment.gradient");
}

}  // namespace
}  // namespace kestrune
