// The random icon of a new project: the glyph templates and their geometry, the glyphs inked in
// the look's ink, the look draw, and the same icon for the same seed.
#include "app/services/templates/appicon_random_icon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "app/layers/group/group_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/services/templates/appicon_batch_selector.h"
#include "app/services/templates/appicon_look_fixtures_test.h"
#include "app/services/templates/design/color_slot.h"

namespace kestrune {
namespace {

using look_test::describe;
const Rect kCanvas{0, 0, 1024, 1024};

// The kinds and names of the layer tree, depth first; ids left out.
std::string structureOf(const std::vector<EditorLayerPtr>& layers) {
  std::string text;
  // A std::function, because the lambda has to call itself by name for the children of a group.
  std::function<void(const EditorLayerPtr&)> walk = [&](const EditorLayerPtr& layer) {
    // The brackets record nesting: a group with two children reads as group(child()child()), so
    // the same layers arranged flat give a different text.
    text += std::string(layer->kindName()) + ":" + layer->name + "(";
    if (const auto* group = dynamic_cast<const GroupLayer*>(layer.get())) {
      for (const EditorLayerPtr& child : group->children()) walk(child);
    }
    text += ")";
  };
  for (const EditorLayerPtr& layer : layers) walk(layer);
  return text;
}

// Walks in the same order as structureOf, parent before children, so the lists of two equally
// built trees line up position by position.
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
  // An unknown id ends the test with an exception that names it, since there is no template to
  // return a reference to.
  throw std::logic_error(id);
}

TEST(AppIconTemplates, FourGlyphsInOrderWithTheirColours) {
  const auto& templates = appIconTemplates();
  // Checked first because the loop indexes four entries. buildRandomAppIconDesign also draws its
  // index below 4, and it picks by position, so reordering the templates would change the icon of
  // existing seeds.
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
  // The side is 0.44 of the canvas: 0.44 * 1024 = 450.56.
  EXPECT_NEAR(square->LayerCommon::bounds.width(), 450.56, 1e-9);
  EXPECT_NEAR(square->LayerCommon::bounds.height(), 450.56, 1e-9);
  // Column 3 of the transform holds the offset. Centring leaves (1024 - 450.56) / 2 = 286.72 on
  // each side.
  EXPECT_NEAR(square->transform(0, 3), 286.72, 1e-9);
  EXPECT_NEAR(square->transform(1, 3), 286.72, 1e-9);
  for (const double r : {square->cornerTopLeft, square->cornerTopRight, square->cornerBottomLeft,
                         square->cornerBottomRight}) {
    // The corner radius is 0.24 of the side: 0.24 * 450.56 = 108.1344.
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
  // Two glyphs built separately must not share an id. square points into tile, which has to stay
  // alive until here.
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
    // A loose lower bound, half the font size of 512, because the exact height depends on how the
    // text is measured.
    EXPECT_GT(box.height(), 256);
    EXPECT_NEAR(letter->transform(0, 3), safe.left, 1e-9);
    // The box top plus half its height must meet the canvas middle, 1024 / 2 = 512, whatever
    // height was measured.
    EXPECT_NEAR(letter->transform(1, 3) + box.height() / 2, 512, 1e-9);
  }
}

TEST(RandomAppIcon, GlyphsAreInkedOneColourAndOtherLayersKept) {
  const Color ink = Color::fromArgb(0xFF204080u);
  // The list gets one layer of each kind that matters: a shape with a gradient, a text, and a
  // group that inkedGlyphs has no fill for.
  auto glyphs = templateOf("squircle").build(kCanvas, appIconSafeZoneRect());
  const auto letters = templateOf("letter").build(kCanvas, appIconSafeZoneRect());
  glyphs.push_back(letters[0]);
  const EditorLayerPtr group = std::make_shared<const GroupLayer>(LayerCommon{.id = "g"}, GroupFields{});
  glyphs.push_back(group);
  const auto inked = inkedGlyphs(glyphs, ink);
  ASSERT_EQ(inked.size(), 3u);
  // The reference casts throw if inking changed the kind of a layer or the order of the list.
  EXPECT_EQ(iconFillBaseColor(dynamic_cast<const ShapeLayer&>(*inked[0]).fillStyle), ink);
  // The square starts with a gradient, so this shows that the fill was replaced by a solid one and
  // not merely recoloured.
  EXPECT_TRUE(dynamic_cast<const SolidFill*>(dynamic_cast<const ShapeLayer&>(*inked[0]).fillStyle.get()));
  EXPECT_EQ(iconFillBaseColor(dynamic_cast<const TextLayer&>(*inked[1]).fillStyle), ink);
  // Inking copies the layer but has to keep its id.
  EXPECT_EQ(inked[0]->id, glyphs[0]->id);
  // A pointer comparison: the group must be the very object that went in.
  EXPECT_EQ(inked[2], group);
}

TEST(RandomAppIcon, TheSameSeedGivesTheSameTemplateLookAndLayersButFreshIds) {
  std::set<std::string> templates;
  std::set<std::string> looks;
  // Includes both ends of the 31-bit range, 0 and 2147483647, next to ordinary values.
  for (const std::int64_t seed : {std::int64_t{0}, std::int64_t{1}, std::int64_t{7}, std::int64_t{123456},
                                  std::int64_t{0x7FFFFFFF}}) {
    SCOPED_TRACE(seed);
    const RandomAppIconDesign a = buildRandomAppIconDesign(seed);
    const RandomAppIconDesign b = buildRandomAppIconDesign(seed);
    // Compares addresses, so both designs must point at the same entry of the template list.
    EXPECT_EQ(a.appIconTemplate, b.appIconTemplate);
    EXPECT_EQ(describe(a.candidate), describe(b.candidate));
    EXPECT_EQ(structureOf(a.layers), structureOf(b.layers));
    // Only the ids may differ between the two builds, which is why structureOf leaves them out.
    EXPECT_NE(idsOf(a.layers), idsOf(b.layers));
    ASSERT_TRUE(findAppIconGroup(LayerList(a.layers), "Background"));
    const auto foreground = findAppIconGroup(LayerList(a.layers), "Foreground");
    ASSERT_TRUE(foreground);
    templates.insert(a.appIconTemplate->id);
    looks.insert(a.candidate.id);
  }
  // Guards against a build that ignores its seed: five seeds must reach at least two templates and
  // three looks.
  EXPECT_GT(templates.size(), 1u);
  EXPECT_GT(looks.size(), 2u);
  const std::int64_t seed = randomAppIconSeed(std::nullopt);
  EXPECT_GE(seed, 0);
  EXPECT_LE(seed, 0x7FFFFFFF);
  // Zero is a seed like any other and must not be taken for a missing one.
  EXPECT_EQ(randomAppIconSeed(0), 0);
}

TEST(RandomAppIcon, AnIconSeedTextIsAWholeNumberInThirtyOneBitsAndNothingElse) {
  // The refusals come from different checks. 2147483648 has ten digits and fails the range test,
  // while 99999999999 and 00000000001 have eleven and fail the digit count, the latter although
  // its value is 1. The text 0042 is read as decimal 42, not as octal.
  const struct {
    const char* text;
    std::optional<std::int64_t> seed;
  } cases[] = {
      {"0", 0},
      {"7", 7},
      {"0042", 42},
      {"2147483647", 0x7FFFFFFF},
      {"2147483648", std::nullopt},
      {"99999999999", std::nullopt},
      {"00000000001", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12x", std::nullopt},
      {"0x10", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    EXPECT_EQ(appIconSeedFromText(c.text), c.seed);
  }
}

// The environment is read once a process, so each case runs in a fresh one.
TEST(RandomAppIcon, TheEnvironmentFixesTheDrawnSeedOnlyWhenItNamesOne) {
  // In this style each EXPECT_EXIT starts the test program anew. A merely forked child would
  // inherit the environment seed already read by an earlier test, and setenv would come too late.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two draws a few milliseconds apart: the same fixed seed, or two clock readings. The
  // process ends 0 when they are as expected.
  const auto drawsThenExit = [](const char* value, std::optional<std::int64_t> fixed) {
    // Must precede the first draw, which reads the variable once and keeps the result.
    setenv("VELLICOR_ICON_SEED", value, 1);
    const std::int64_t first = randomAppIconSeed(std::nullopt);
    // Clock seeds count microseconds, so 3 milliseconds move the second one by about 3000, enough
    // to tell it from the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const std::int64_t second = randomAppIconSeed(std::nullopt);
    const bool asExpected = fixed ? first == *fixed && second == *fixed : first != second;
    // The explicit 5 has to win over whatever the environment fixed. Exit code 0 is the child's
    // only way to report success to the parent.
    std::exit(asExpected && randomAppIconSeed(5) == 5 ? 0 : 1);
  };
  EXPECT_EXIT(drawsThenExit("1234", 1234), ::testing::ExitedWithCode(0), "");
  // A fixed seed of 0 must hold for both draws and not be mistaken for an unset one.
  EXPECT_EXIT(drawsThenExit("0", 0), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(drawsThenExit("12x", std::nullopt), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(drawsThenExit("", std::nullopt), ::testing::ExitedWithCode(0), "");
}

// The look draw over scripted batches: each try's single-family batch holds one look of the
// scripted contrast (none: an empty batch); the batch of twelve holds `twelve` looks. A twin
// generator tells which families, seeds and index the draw must have taken.
struct LookDrawCase {
  const char* name;
  // Entry i is the contrast of the look that single-family call i returns; entries after the
  // deciding try are there to show that they are not asked for.
  std::vector<std::optional<double>> tries;
  std::size_t twelve;
  std::string expected;  // "try-N", "twelve" (the twin's pick of them) or "fallback-flat"
  // How many single-family batches the draw must request before it stops, at most six.
  std::size_t singleCalls;
};

TEST(RandomAppIcon, TheLookDrawTakesTheFirstLegibleLookElseTheBestElseTheTwelveElseTheFallback) {
  const std::optional<double> none;
  // In the second row 2.99 is not enough and 3.5 ends the draw at the third call, so the 4.0 is
  // never seen. In the fifth row an empty batch still uses up a try, which makes the look of
  // contrast 1.2 try-1. The last two rows have no single look at all and differ only in whether
  // the batch of twelve holds anything.
  const LookDrawCase cases[] = {
      {"3.0 exactly on the first try is taken at once", {3.0, 5.0}, 12, "try-0", 1},
      {"a later try reaching 3.0 ends the draw", {2.0, 2.99, 3.5, 4.0}, 12, "try-2", 3},
      {"all six below 3.0: the highest wins", {1.5, 2.9, 2.0, 1.0, 2.5, 2.8}, 12, "try-1", 6},
      {"a tie for the highest goes to the earliest", {2.0, 2.5, 1.0, 2.5, 2.5, 2.4}, 12, "try-1", 6},
      {"empty batches are passed over", {none, 1.2, none, 0.5, none, none}, 12, "try-1", 6},
      {"six empty batches: a look of the batch of twelve", {none, none, none, none, none, none}, 5, "twelve", 6},
      {"nothing at all: the flat fallback", {none, none, none, none, none, none}, 0, "fallback-flat", 6},
  };
  const BrandPalette palette = templateOf("dot").palette();
  for (const LookDrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    struct Call {
      std::int64_t count, seed;
      std::vector<IconStyleFamilyId> prefer;
    };
    std::vector<Call> calls;
    const IconLookBatch batch = [&](const BrandPalette& p, std::int64_t count, std::int64_t seed,
                                    const std::vector<IconStyleFamilyId>& prefer) {
      EXPECT_EQ(p, palette);
      calls.push_back({count, seed, prefer});
      std::vector<IconCandidate> looks;
      if (count == 1) {
        // The call has already been recorded, so its own index is the size less one.
        const std::size_t i = calls.size() - 1;
        // A call beyond the script gets an empty batch, so an extra try shows up in the call count
        // and does not read past the list.
        if (i < c.tries.size() && c.tries[i]) {
          IconCandidate look;
          look.id = "try-" + std::to_string(i);
          look.contrast = *c.tries[i];
          looks.push_back(look);
        }
      } else {
        for (std::size_t j = 0; j < c.twelve; ++j) {
          // The contrast stays unset because a look from this batch is chosen by index alone.
          IconCandidate look;
          look.id = "twelve-" + std::to_string(j);
          looks.push_back(look);
        }
      }
      return looks;
    };
    SeededRandom random(41);
    // Starts from the same seed as random but is not passed to drawLook, so it can replay the
    // expected draws afterwards.
    SeededRandom twin(41);
    const IconCandidate drawn = drawLook(palette, random, batch);

    std::size_t single = 0;
    // Replays the tries in the order drawLook has to make them, family before seed; swapping these
    // two lines would put the twin out of step. The loop stops at the batch of twelve, if there
    // was one.
    for (; single < calls.size() && calls[single].count == 1; ++single) {
      const IconStyleFamilyId family = kIconStyleFamilyIds[std::size_t(twin.nextInt(15))];
      const std::int64_t seed = twin.nextInt(2147483646) + 1;
      EXPECT_EQ(calls[single].seed, seed) << "try " << single;
      // The drawn value 0 to 2147483645 is raised by one, which gives these limits.
      EXPECT_GE(calls[single].seed, 1);
      EXPECT_LE(calls[single].seed, 2147483646);
      EXPECT_EQ(calls[single].prefer, std::vector<IconStyleFamilyId>{family}) << "try " << single;
    }
    EXPECT_EQ(single, c.singleCalls);
    const bool twelveAsked = c.expected == "twelve" || c.expected == "fallback-flat";
    // Asserted before calls.back() is read. It also shows that the larger batch is requested once,
    // and only when the six tries gave nothing.
    ASSERT_EQ(calls.size(), single + (twelveAsked ? 1 : 0));
    if (twelveAsked) {
      EXPECT_EQ(calls.back().count, 12);
      EXPECT_EQ(calls.back().seed, 1);
      EXPECT_TRUE(calls.back().prefer.empty());
    }
    if (c.expected == "twelve") {
      // The twin takes this draw only here, since drawLook picks an index only from a batch that
      // is not empty.
      EXPECT_EQ(drawn.id, "twelve-" + std::to_string(twin.nextInt(std::int64_t(c.twelve))));
    } else {
      EXPECT_EQ(drawn.id, c.expected);
    }
    // Equal next bits mean that both generators have advanced equally far, so drawLook took no
    // draw beyond those replayed.
    EXPECT_EQ(random.nextBits(), twin.nextBits()) << "the draw took as many values as its steps";
  }
}

TEST(RandomAppIcon, TheFallbackLookIsTheFlatPrimaryWithItsOwnInk) {
  const BrandPalette palette = templateOf("letter").palette();
  SeededRandom random(3);
  // Every batch is empty, the one of twelve included, which leaves only the fallback.
  const IconCandidate look =
      drawLook(palette, random, [](const BrandPalette&, std::int64_t, std::int64_t,
                                    const std::vector<IconStyleFamilyId>&) { return std::vector<IconCandidate>{}; });
  EXPECT_EQ(look.id, "fallback-flat");
  EXPECT_EQ(look.family, IconStyleFamilyId::flat);
  EXPECT_EQ(look.label, "Flat");
  const auto* ground = dynamic_cast<const SolidFill*>(look.background.get());
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(ground->color, palette.primary);
  EXPECT_EQ(look.glyphInk, onColorFor(palette.primary));
  EXPECT_DOUBLE_EQ(look.contrast, contrastRatio(onColorFor(palette.primary), palette.primary));
  // A ratio of 1 would mean ink and ground of equal luminance, that is an invisible glyph.
  EXPECT_GT(look.contrast, 1.0);
  EXPECT_EQ(look.tone, IconCandidateTone::either);
  // The fallback does not set these members, so they must still be empty as the candidate's
  // defaults.
  EXPECT_TRUE(look.backgroundEffects.empty() && look.foregroundEffects.empty());
  EXPECT_FALSE(look.foregroundTint || look.glyphTreatment || look.decor);
  EXPECT_EQ(look.tile, AppIconBorder::defaults());
  EXPECT_EQ(look.maskKind, AppIconMaskKind::squircle);
  EXPECT_EQ(look.foregroundScale, 1.0);
}

// The draw over the real batches is the same draw: its look is one of the real single-family
// batch's looks and replays with the same seed.
TEST(RandomAppIcon, TheLookDrawOverTheRealBatchesRepeatsForASeed) {
  const BrandPalette palette = templateOf("dot").palette();
  for (std::int64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    // Two generators with the same seed: one alone would have moved on after the first draw and
    // give another look.
    SeededRandom a(seed), b(seed);
    const IconCandidate first = drawLook(palette, a);
    EXPECT_EQ(describe(first), describe(drawLook(palette, b)));
    // Only a positive contrast is asked for, since a look that is merely the best of six tries may
    // stay below 3.0.
    EXPECT_GT(first.contrast, 0.0);
    EXPECT_TRUE(first.background);
  }
}

}  // namespace
}  // namespace kestrune
