// Every layer an icon look becomes is saved and read back by the layer codec as the same kind,
// so a saved icon document opens again with its managed groups, glyphs, decor and tile.
#include <gtest/gtest.h>

#include "app/generators/generator_families.h"
#include "app/layers/effects/kinds/color_overlay_effect.h"
#include "app/layers/effects/kinds/register_all_effect_json.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/kept_layer_record.h"
#include "app/layers/material/layer_material.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/vector_icon/vector_icon_layer.h"
#include "app/services/project/layer_codec_test_util_test.h"
#include "app/services/templates/appicon_builder.h"
#include "app/services/templates/appicon_effect_presets.h"
#include "app/services/templates/appicon_palette_math.h"

namespace kestrune {
namespace {

using project::codec_test::assetMapLookup;

// One glyph of each of three kinds, sharing the same name, bounds and transform. Glyph treatments
// replace vector glyphs only, so the text and the ellipse show that the other kinds pass through a
// treated look and the codec as well.
std::vector<EditorLayerPtr> glyphs() {
  LayerCommon c;
  c.name = "Glyph";
  c.bounds = Rect{0, 0, 400, 300};
  // Centres the 400 x 300 bounds on the 1024 canvas: 312 + 200 = 512 across and 362 + 150 = 512
  // down.
  c.transform = toolkit::Matrix4::translationValues(312, 362);
  return {std::make_shared<const VectorIconLayer>(c, "M 0 0 L 24 0 L 12 20 Z", toolkit::Size{24, 20},
                                                  solidFill(0xFF000000u)),
          std::make_shared<const TextLayer>(c, "A", 512, 700, solidFill(0xFFFFFFFFu), toolkit::TextAlign::center),
          std::make_shared<const ShapeLayer>(c, ShapeType::ellipse, solidFill(0xFFFFFFFFu))};
}

// Fills every optional part of a look (effects on both groups, tint, treatment, decor), so that
// the codec has each of them to write. What differs between cases comes in as arguments; the rest
// is the same for all.
IconCandidate look(AppIconTileFinish finish, bool ring, IconDecor decor, AppIconGlyphTreatment treatment) {
  IconCandidate c;
  c.background = linearFill({Color::fromArgb(0xFF6D5BFFu), Color::fromArgb(0xFF22D3EEu)});
  c.backgroundEffects = {appIconEffectPresetById("appicon_glassedge").build(),
                         appIconEffectPresetById("appicon_sheen").build()};
  c.foregroundEffects = {appIconEffectPresetById("appicon_dropshadow").build()};
  // The id "tint" is what the test looks for at the end of the foreground's effects after reading
  // back.
  c.foregroundTint = std::make_shared<const ColorOverlayEffect>(
      EffectCommon{.id = "tint"}, ColorOverlayFields{.fillStyle = solidFill(0xFFFAFAFAu)});
  c.tile = AppIconBorder::defaults().copyWith(ring, solidFill(0xCCFFFFFFu), finish, AppIconMaskKind::circle);
  // A scale other than 1 gives the Foreground group a real transform, with an offset of 512 * (1 -
  // 0.8) = 102.4 on both axes, so the transform comparison has more than identity matrices to tell
  // apart.
  c.foregroundScale = 0.8;
  c.glyphTreatment = treatment;
  c.decor = decor;
  c.glyphInk = Color::fromArgb(0xFFFAFAFAu);
  return c;
}

// The layer and every layer inside it, groups first.
void collect(const EditorLayerPtr& layer, std::vector<EditorLayerPtr>& out) {
  // The parent goes in before its children, and children in list order. Two trees of the same
  // shape therefore give lists whose equal indices mean the same place in the tree, which the
  // pairwise comparison relies on.
  out.push_back(layer);
  if (const auto group = std::dynamic_pointer_cast<const GroupLayer>(layer)) {
    for (const EditorLayerPtr& child : group->children().items()) collect(child, out);
  }
}

class AppIconDocumentJson : public ::testing::Test {
 protected:
  // Runs before the test body, so both registrations are done before the first layer is written or
  // read.
  void SetUp() override {
    registerAllEffectJson();
    installGeneratorFamilies();
  }
};

TEST_F(AppIconDocumentJson, EveryLayerOfALookReadsBackAsItsOwnKind) {
  struct Case {
    const char* what;
    IconCandidate candidate;
    std::vector<std::string> names;
  };
  // Each case takes another finish, decor kind and treatment. The expected names follow from the
  // finish and the ring: finish none drops "Tile", and a ring that is off drops "Border".
  const Case cases[] = {
      {"glass tile, ring, orbs, shadowed glyph",
       look(AppIconTileFinish::liquidGlass, true, IconDecor{IconDecorKind::orbs, Color::fromArgb(0xFFFFFFFFu), 0.22, 9},
            AppIconGlyphTreatment::shadow),
       {"Background", "Tile", "Foreground", "Border"}},
      {"edge light, corner art, outlined glyph",
       look(AppIconTileFinish::edgeLight, false,
            IconDecor{IconDecorKind::swoosh, Color::fromArgb(0xFF22D3EEu), 0.24, 31}, AppIconGlyphTreatment::outline),
       {"Background", "Tile", "Foreground"}},
      {"rings decor, gradient glyph, no tile",
       look(AppIconTileFinish::none, true, IconDecor{IconDecorKind::rings, Color::fromArgb(0xFF112233u), 0.3, 4},
            AppIconGlyphTreatment::gradient),
       {"Background", "Foreground", "Border"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<EditorLayerPtr> layers = appIconCandidateLayers(c.candidate, glyphs());
    std::vector<EditorLayerPtr> read;
    for (const EditorLayerPtr& layer : layers) {
      const project::LayerJson written = project::layerToJson(*layer);
      // The assets looked up are those the same layer's write produced, so each top-level layer is
      // read back from its own output alone.
      const EditorLayerPtr back = project::layerFromJson(written.record, assetMapLookup(written.assets));
      // Stops the test here, since the next line dereferences the layer.
      ASSERT_NE(back, nullptr);
      // Writing the layer that was read must give the same text as the first write. This catches a
      // written field that is lost or changed on reading, even one that no check below names.
      EXPECT_EQ(project::layerToJson(*back).record.dump(), written.record.dump()) << layer->name;
      read.push_back(back);
    }
    std::vector<std::string> names;
    for (const EditorLayerPtr& layer : read) names.push_back(layer->name);
    EXPECT_EQ(names, c.names);

    // The same tree, layer by layer, of the same kinds: nothing was kept as an unread record.
    std::vector<EditorLayerPtr> before, after;
    for (const EditorLayerPtr& layer : layers) collect(layer, before);
    for (const EditorLayerPtr& layer : read) collect(layer, after);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE(before[i]->name);
      // The text comparison might not tell a decoded layer from a record carried through unread,
      // so the kind is checked on the objects themselves.
      EXPECT_EQ(std::dynamic_pointer_cast<const KeptLayerRecord>(after[i]), nullptr);
      EXPECT_EQ(after[i]->kindName(), before[i]->kindName());
      EXPECT_EQ(after[i]->name, before[i]->name);
      EXPECT_EQ(after[i]->transform, before[i]->transform);
      // Only the number of effects is compared here; what they contain is left to the text
      // comparison above.
      EXPECT_EQ(after[i]->effects.size(), before[i]->effects.size());
    }

    const LayerList list(read);
    const auto background = findAppIconGroup(list, "Background");
    const auto foreground = findAppIconGroup(list, "Foreground");
    ASSERT_NE(background, nullptr);
    ASSERT_NE(foreground, nullptr);
    // One child for each glyph: a treatment changes the vector glyph in its place and adds no
    // layer beside it.
    EXPECT_EQ(foreground->children().size(), 3u);
    EXPECT_EQ(foreground->effects.items().back()->id, "tint");
    // Only the first case gets inside. Edge light has a tile but no glass, and finish none has no
    // tile, so the lookup gives null and the condition fails.
    if (const auto tile = findAppIconGroup(list, "Tile"); tile && c.candidate.tile.finish == AppIconTileFinish::liquidGlass) {
      const auto glass = std::dynamic_pointer_cast<const GlassMaterial>(tile->material);
      ASSERT_NE(glass, nullptr);
      EXPECT_EQ(glass->presetId, "glass_liquid");
      // Compared exactly: the number has to come back unchanged, not just close.
      EXPECT_EQ(glass->refraction, 0.7);
    }
  }
}

}  // namespace
}  // namespace kestrune
