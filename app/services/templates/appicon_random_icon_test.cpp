// The random icon of a new project: the glyph templates and their geometry, the glyphs inked in
// the look's ink, the look draw, and the same icon for the same seed.
#include "app/services/templates/appicon_random_icon.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/layers/group/group_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/services/templates/appicon_batch_selector.h"
#include "app/services/templates/appicon_look_fixtures_test.h"

namespace kestrune {
namespace {

using look_test::describe;
const Rect kCanvas{0, 0, 1024, 1024};

// The kinds and names of the layer tree, depth first; ids left out.
std::string structureOf(const std::vector<EditorLayerPtr>& layers) {
  std::string text;
  std::function<void(const EditorLayerPtr&)> walk = [&](const EditorLayerPtr& layer) {
    text += std::string(layer->kindName()) + ":" + layer->name + "(";
    if (const auto* group = dynamic_cast<const GroupLayer*>(layer.get())) {
      for (const EditorLayerPtr& child : group->children()) walk(child);
    }
    text += ")";
  };
  for (const EditorLayerPtr& layer : layers) walk(layer);
  return text;
}

std::vector<std::string> idsOf(const std::vector<EditorLayerPtr>& layers) {
  std::vector<std::string> ids;
  std::function<void(const EditorLayerPtr&)> walk = [&](const EditorLayerPtr& layer) {
    ids.push_back(layer->id);
    if (const auto* group = dynamic_cast<const GroupLayer*>(layer.get())) {
      for (const EditorLayerPtr& child : group->children()) walk(child);
    }
  };
  for (const EditorLayerPtr& layer : layers) walk(layer);
  return ids;
}

const AppIconTemplate& templateOf(const std::string& id) {
  for (const AppIconTemplate& t : appIconTemplates()) {
    if (t.id == id) return t;
  }
  throw std::logic_error(id);
}

TEST(AppIconTemplates, FourGlyphsInOrderWithTheirColours) {
  const auto& templates = appIconTemplates();
  ASSERT_EQ(templates.size(), 4u);
  const char* ids[] = {"letter", "monogram", "dot", "squircle"};
  const char* labels[] = {"Letter Mark", "Monogram", "Dot", "Rounded Tile"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(templates[i].id, ids[i]);
    EXPECT_EQ(templates[i].label, labels[i]);
  }
  EXPECT_EQ(templates[3].colors.size(), 3u);
  EXPECT_EQ(templates[0].palette(), BrandPalette::normalize(templates[0].colors));
  EXPECT_EQ(templates[0].palette().primary.toArgb(), 0xFF6D5BFFu);
  EXPECT_EQ(templates[2].palette().primary.toArgb(), 0xFFFF8A3Cu);
}

TEST(AppIconTemplates, TheRoundedSquareAndTheCircleSitInTheMiddleOfTheCanvas) {
  const auto tile = templateOf("squircle").build(kCanvas, appIconSafeZoneRect());
  ASSERT_EQ(tile.size(), 1u);
  const auto* square = dynamic_cast<const ShapeLayer*>(tile[0].get());
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(square->name, "Glyph");
  EXPECT_EQ(square->shapeType, ShapeType::rectangle);
  EXPECT_NEAR(square->LayerCommon::bounds.width(), 450.56, 1e-9);
  EXPECT_NEAR(square->LayerCommon::bounds.height(), 450.56, 1e-9);
  EXPECT_NEAR(square->transform(0, 3), 286.72, 1e-9);
  EXPECT_NEAR(square->transform(1, 3), 286.72, 1e-9);
  for (const double r : {square->cornerTopLeft, square->cornerTopRight, square->cornerBottomLeft,
                         square->cornerBottomRight}) {
    EXPECT_NEAR(r, 108.1344, 1e-9);
  }
  EXPECT_FALSE(square->strokeStyle);
  const auto* ramp = dynamic_cast<const GradientFill*>(square->fillStyle.get());
  ASSERT_NE(ramp, nullptr);
  EXPECT_EQ(ramp->stops.front().color.toArgb(), 0xFF6D5BFFu);
  EXPECT_EQ(ramp->stops.back().color.toArgb(), 0xFF22D3EEu);

  const auto dot = templateOf("dot").build(kCanvas, appIconSafeZoneRect());
  const auto* circle = dynamic_cast<const ShapeLayer*>(dot.at(0).get());
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->shapeType, ShapeType::ellipse);
  EXPECT_NEAR(circle->transform(0, 3), 286.72, 1e-9);
  EXPECT_NE(circle->id, square->id);
}

TEST(AppIconTemplates, TheLetterSpansTheSafeZoneCentredOnTheCanvas) {
  const Rect safe = appIconSafeZoneRect();
  for (const char* id : {"letter", "monogram"}) {
    const auto glyphs = templateOf(id).build(kCanvas, safe);
    const auto* letter = dynamic_cast<const TextLayer*>(glyphs.at(0).get());
    ASSERT_NE(letter, nullptr) << id;
    EXPECT_EQ(letter->content, std::string(id) == "letter" ? "A" : "K");
    EXPECT_EQ(letter->fontSize, 512);
    EXPECT_EQ(letter->fontWeight, 700);
    EXPECT_TRUE(letter->hasFixedWidth);
    EXPECT_EQ(letter->textAlign, toolkit::TextAlign::center);
    const Rect box = letter->LayerCommon::bounds;
    EXPECT_NEAR(box.width(), safe.width(), 1e-9);
    EXPECT_GT(box.height(), 256);
    EXPECT_NEAR(letter->transform(0, 3), safe.left, 1e-9);
    EXPECT_NEAR(letter->transform(1, 3) + box.height() / 2, 512, 1e-9);
  }
}

TEST(RandomAppIcon, GlyphsAreInkedOneColourAndOtherLayersKept) {
  const Color ink = Color::fromArgb(0xFF204080u);
  auto glyphs = templateOf("squircle").build(kCanvas, appIconSafeZoneRect());
  const auto letters = templateOf("letter").build(kCanvas, appIconSafeZoneRect());
  glyphs.push_back(letters[0]);
  const EditorLayerPtr group = std::make_shared<const GroupLayer>(LayerCommon{.id = "g"}, GroupFields{});
  glyphs.push_back(group);
  const auto inked = _inked(glyphs, ink);
  ASSERT_EQ(inked.size(), 3u);
  EXPECT_EQ(iconFillBaseColor(dynamic_cast<const ShapeLayer&>(*inked[0]).fillStyle), ink);
  EXPECT_TRUE(dynamic_cast<const SolidFill*>(dynamic_cast<const ShapeLayer&>(*inked[0]).fillStyle.get()));
  EXPECT_EQ(iconFillBaseColor(dynamic_cast<const TextLayer&>(*inked[1]).fillStyle), ink);
  EXPECT_EQ(inked[0]->id, glyphs[0]->id);
  EXPECT_EQ(inked[2], group);
}

TEST(RandomAppIcon, TheSameSeedGivesTheSameTemplateLookAndLayersButFreshIds) {
  std::set<std::string> templates;
  std::set<std::string> looks;
  for (const std::int64_t seed : {std::int64_t{0}, std::int64_t{1}, std::int64_t{7}, std::int64_t{123456},
                                  std::int64_t{0x7FFFFFFF}}) {
    SCOPED_TRACE(seed);
    const RandomAppIconDesign a = buildRandomAppIconDesign(seed);
    const RandomAppIconDesign b = buildRandomAppIconDesign(seed);
    EXPECT_EQ(a.appIconTemplate, b.appIconTemplate);
    EXPECT_EQ(describe(a.candidate), describe(b.candidate));
    EXPECT_EQ(structureOf(a.layers), structureOf(b.layers));
    EXPECT_NE(idsOf(a.layers), idsOf(b.layers));
    ASSERT_TRUE(findAppIconGroup(LayerList(a.layers), "Background"));
    const auto foreground = findAppIconGroup(LayerList(a.layers), "Foreground");
    ASSERT_TRUE(foreground);
    templates.insert(a.appIconTemplate->id);
    looks.insert(a.candidate.id);
  }
  EXPECT_GT(templates.size(), 1u);
  EXPECT_GT(looks.size(), 2u);
  const std::int64_t seed = randomAppIconSeed(std::nullopt);
  EXPECT_GE(seed, 0);
  EXPECT_LE(seed, 0x7FFFFFFF);
  EXPECT_EQ(randomAppIconSeed(0), 0);
}

// The look draw replayed with a twin generator: the first look of contrast 3.0 or more, else the
// strictly best of the six, else a look of the seed-1 batch of twelve.
TEST(RandomAppIcon, TheLookDrawTakesTheFirstLegibleLookOrTheBestOfSix) {
  const BrandPalette palette = templateOf("dot").palette();
  for (std::int64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    SeededRandom random(seed);
    SeededRandom twin(seed);
    const IconCandidate drawn = _drawLook(palette, random);
    std::optional<IconCandidate> expected;
    std::optional<IconCandidate> best;
    for (int i = 0; i < 6 && !expected; ++i) {
      const IconStyleFamilyId id = kIconStyleFamilyIds[std::size_t(twin.nextInt(15))];
      const std::int64_t s = twin.nextInt(2147483646) + 1;
      const auto looks = buildIconLooks(palette, 1, s, IconDecorPolicy::asDrawn, {id});
      if (looks.empty()) continue;
      if (looks[0].contrast >= 3.0) expected = looks[0];
      else if (!best || looks[0].contrast > best->contrast) best = looks[0];
    }
    if (!expected) expected = best;
    ASSERT_TRUE(expected) << "every try failed";
    EXPECT_EQ(describe(drawn), describe(*expected));
    EXPECT_EQ(random.nextBits(), twin.nextBits()) << "the draw took as many values as the tries";
  }
}

}  // namespace
}  // namespace kestrune
