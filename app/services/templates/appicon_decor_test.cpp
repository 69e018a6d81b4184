/*
 * Checks the layers built for an icon decor against values worked out again in the tests. Where a
 * shape depends on random draws, a second generator with the decor's seed replays them in the
 * order the production code must use, so adding, dropping or swapping a draw there breaks these
 * tests even if the picture still looks right. Vector kinds are examined through their path text,
 * split into words and checked by position for number form and value. Corner-art kinds are
 * examined through the recipe and art object inside a generator layer.
 */
#include "app/services/templates/appicon_decor.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include <gtest/gtest.h>

#include "app/core/svg_path.h"
#include "app/generators/corner_art/arts/dot_field_art.h"
#include "app/generators/corner_art/arts/ripples_art.h"
#include "app/generators/corner_art/arts/soft_glow_art.h"
#include "app/generators/corner_art/arts/speckles_art.h"
#include "app/generators/corner_art/arts/swoosh_art.h"
#include "app/generators/corner_art/arts/wave_art.h"
#include "app/generators/corner_art/corner_art_recipe.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/vector_icon/vector_icon_layer.h"

namespace kestrune {
namespace {

using appicon_decor_detail::fixedNumber;
using appicon_decor_detail::shortestNumber;

const Color kAccent = Color::fromArgb(0xFF6D5BFFu);

// Splits on whitespace, so the position checks below hold only while each command letter and
// number in a path is a word of its own.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The shortest round-trip text of a double, with ".0" when it would have no fraction.
std::string shortestOracle(double v) {
  // Without a precision argument, to_chars writes the fewest digits that read back as the same
  // double; that takes at most 24 characters, so 64 always suffice.
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  std::string s(buffer, end);
  // 340 comes out as "340" and gains ".0", while "12.34" and "1e+21" are left alone. Use it for
  // finite, path-sized values only: infinity would turn into "inf.0", and 100000 is written as
  // "1e+05" because that is shorter.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Requires exactly one digit after the point and no exponent, so "340.0" and "-0.0" pass while
// "340", "12.34" and "NaN" do not.
bool isFixed(const std::string& w) { return std::regex_match(w, std::regex(R"(-?\d+\.\d)")); }
// Reads the word and writes it again; any spare or missing digit shows up as a difference. The two
// forms overlap: "340.0" satisfies both this and isFixed, so only a value with more decimals tells
// them apart. A word that is not a number makes stod throw.
bool isShortest(const std::string& w) { return w == shortestOracle(std::stod(w)); }

// A wrong layer type is recorded as a failure but null is still returned, so callers assert on the
// result before using it. An index past the end throws from at().
std::shared_ptr<const VectorIconLayer> vectorAt(const std::vector<EditorLayerPtr>& layers, std::size_t i) {
  auto layer = std::dynamic_pointer_cast<const VectorIconLayer>(layers.at(i));
  EXPECT_NE(layer, nullptr);
  return layer;
}

// The whole text is read by the path parser: as many tokens as words.
void expectParsesWhole(const std::string& path) {
  EXPECT_EQ(tokenizeSvgPath(path).size(), words(path).size()) << path;
  EXPECT_FALSE(parseSvgPath(path).isEmpty());
}

// A seed whose first double is close to 0 (low) or to 1.
std::int64_t seedWithFirstDouble(bool low) {
  // The search has no upper limit and ends at the first match. Each seed gets a fresh generator,
  // so the value tested really is the first draw, and scanning upward from 1 yields the same seed
  // on every run.
  for (std::int64_t seed = 1;; ++seed) {
    SeededRandom r(seed);
    const double d = r.nextDouble();
    if (low ? d < 0.03 : d > 0.97) return seed;
  }
}

TEST(IconDecorNumbers, TwoFormsAndTheNonFiniteValues) {
  struct Case {
    double value;
    const char* fixed;
    const char* shortest;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The rows pick out the edges: 0.1 + 0.2 needs 17 digits in the shortest form but rounds to
  // "0.3", -0.04 keeps its sign after rounding to zero, and 1e21 is where the fixed form gives up
  // its single decimal. Comparing text also makes the NaN row possible, as NaN never equals
  // itself.
  const Case cases[] = {
      {340, "340.0", "340.0"},        {-680, "-680.0", "-680.0"}, {0.1 + 0.2, "0.3", "0.30000000000000004"},
      {12.34, "12.3", "12.34"},       {-0.04, "-0.0", "-0.04"},   {1e21, "1e+21", "1e+21"},
      {nan, "NaN", "NaN"},            {inf, "Infinity", "Infinity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixed);
    EXPECT_EQ(fixedNumber(c.value), c.fixed);
    EXPECT_EQ(shortestNumber(c.value), c.shortest);
  }
}

TEST(IconDecor, EqualityHashTextAndCopy) {
  // The alpha byte 0A shows that the leading zero is dropped, giving a0b0c0d. The double nearest
  // 0.225 lies slightly above it, so two decimals give 0.23 and not 0.22.
  const IconDecor a{IconDecorKind::glowSpot, Color::fromArgb(0x0A0B0C0Du), 0.225, 42};
  EXPECT_EQ(a.toString(), "IconDecor(glowSpot, a0b0c0d, 0.23, 42)");
  const IconDecor b = a.copyWith(0.3);
  EXPECT_EQ(b.opacity, 0.3);
  EXPECT_EQ(b.kind, a.kind);
  EXPECT_EQ(b.color, a.color);
  EXPECT_EQ(b.seed, a.seed);
  EXPECT_NE(a, b);
  // Putting the old opacity back must restore equality, which also shows that copyWith carried the
  // other three fields over. Equal decors must then hash alike, or lookups in hashed containers
  // would miss them.
  EXPECT_EQ(a, b.copyWith(0.225));
  EXPECT_EQ(std::hash<IconDecor>{}(a), std::hash<IconDecor>{}(b.copyWith(0.225)));
  EXPECT_EQ(toString(IconDecorKind::glowSpot), "IconDecorKind.glowSpot");
  EXPECT_EQ(toString(IconDecorPolicy::asDrawn), "IconDecorPolicy.asDrawn");
  std::vector<bool> corner;
  for (IconDecorKind k : iconDecorKinds()) corner.push_back(isCornerArt(k));
  // The order matters: four vector kinds, then six corner-art ones. A kind inserted elsewhere in
  // the enum shifts this list.
  EXPECT_EQ(corner, (std::vector<bool>{false, false, false, false, true, true, true, true, true, true}));
}

TEST(IconDecor, StateErrorsNameTheKind) {
  // The seed plays no part, since both calls are expected to throw. ADD_FAILURE is reached only if
  // a call returns normally.
  SeededRandom random(1);
  try {
    appicon_decor_detail::geometryFor(IconDecorKind::waves, random);
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "waves has no authored geometry");
  }
  try {
    appicon_decor_detail::artFor(IconDecorKind::rings, random);
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "rings is not a corner-art kind");
  }
}

TEST(IconDecorLayers, OrbsAreThreeRadialCirclesPlacedAtTheDesignScale) {
  const IconDecor decor{IconDecorKind::orbs, kAccent, 0.24, 77};
  const auto layers = appIconDecorLayers(decor);
  ASSERT_EQ(layers.size(), 3u);
  SeededRandom replay(77);
  // This draw must come before any orb's own three, because it shifts which anchor each layer
  // gets. With start 2, layer 0 takes the third anchor and layer 1 wraps round to the first.
  const auto start = replay.nextInt(3);
  const Point anchors[] = {{0.16, 0.18}, {0.86, 0.30}, {0.62, 0.88}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto layer = vectorAt(layers, i);
    ASSERT_NE(layer, nullptr);
    const Point anchor = anchors[(i + start) % 3];
    // The declarators are evaluated left to right, so the draws are taken as x shift, y shift,
    // then radius for each orb. Reordering them would pair the draws with the wrong quantities.
    const double jx = replay.nextDouble(), jy = replay.nextDouble(), u = replay.nextDouble();
    // Radii run from 230 up to just under 380 design units, and the shifts below stay within 65
    // units either way. For the anchor at 0.16 with jx 0.5 and u 0, left is 160 + 0 - 230 = -70,
    // so an orb may hang over the edge of the square.
    const double r = 230 + 150 * u;
    const double left = anchor.x * 1000 + (jx - 0.5) * 130 - r;
    const double top = anchor.y * 1000 + (jy - 0.5) * 130 - r;
    EXPECT_EQ(layer->name, "appicon_decor");
    EXPECT_NEAR(layer->bounds().right, 2 * r * 1.024, 1e-9);
    EXPECT_NEAR(layer->bounds().bottom, 2 * r * 1.024, 1e-9);
    EXPECT_EQ(layer->bounds().left, 0);
    EXPECT_NEAR(layer->viewBox.width, 2 * r, 1e-9);
    const auto origin = layer->transform.transformPoint({0, 0});
    EXPECT_NEAR(origin.dx, left * 1.024, 1e-9);
    EXPECT_NEAR(origin.dy, top * 1.024, 1e-9);
    const auto w = words(layer->svgPath);
    // One circle takes 19 words. Word 2 is the radius, and words 9 and 17 are the two sideways
    // steps, 2r and -2r, which bring the outline back to its start.
    ASSERT_EQ(w.size(), 19u);
    for (std::size_t k : {2u, 4u, 5u, 9u, 12u, 13u, 17u}) EXPECT_TRUE(isShortest(w[k])) << w[k];
    // Exact equality is possible because the shortest text reads back as the very same double;
    // with one-decimal text these would need a tolerance.
    EXPECT_EQ(std::stod(w[2]), r);
    EXPECT_EQ(std::stod(w[9]), 2 * r);
    EXPECT_EQ(std::stod(w[17]), -2 * r);
    expectParsesWhole(layer->svgPath);
    // Filled with the fading radial gradient at the decor's opacity; no stroke, no glow.
    EXPECT_EQ(layer->strokeStyle, nullptr);
    EXPECT_EQ(layer->strokeWidth, 0);
    EXPECT_TRUE(layer->effects.empty());
    const auto fill = std::dynamic_pointer_cast<const GradientFill>(layer->fillStyle);
    ASSERT_NE(fill, nullptr);
    const Color c = kAccent.withAlpha(0.24);
    // The middle stop fades to 0.24 * 0.42 = 0.1008 and the last to zero alpha in the same colour,
    // so the orb has no visible rim.
    EXPECT_TRUE(fill->equals(GradientFill(GradientType::radial,
                                          {{c, 0.0}, {c.withAlpha(0.24 * 0.42), 0.5}, {c.withAlpha(0), 1.0}},
                                          1.5707963267948966, FillPoint{0.5, 0.5}, 0.5)));
  }
}

TEST(IconDecorLayers, RingsCountFollowsTheFirstDraw) {
  struct Case {
    bool low;
    std::size_t rings;
  };
  // Radii start at 340, grow by 105 to 150 and stay under 900. Steps of 105 give 340, 445, 550,
  // 655, 760 and 865, six rings; steps of 150 give 340, 490, 640 and 790, four rings.
  for (const Case c : {Case{true, 6}, Case{false, 4}}) {
    SCOPED_TRACE(c.rings);
    const IconDecor decor{IconDecorKind::rings, kAccent, 0.22, seedWithFirstDouble(c.low)};
    const auto layers = appIconDecorLayers(decor);
    ASSERT_EQ(layers.size(), 1u);
    const auto layer = vectorAt(layers, 0);
    ASSERT_NE(layer, nullptr);
    const auto w = words(layer->svgPath);
    ASSERT_EQ(w.size(), c.rings * 19);
    double previous = 0;
    for (std::size_t k = 0; k < c.rings; ++k) {
      // Points at the first of this ring's 19 words, so the indices below are relative to the
      // ring. The size assertion above keeps them inside the vector.
      const std::string* ring = &w[k * 19];
      EXPECT_EQ(ring[0], "M");
      EXPECT_TRUE(isFixed(ring[1])) << ring[1];
      EXPECT_EQ(ring[2], "500");
      EXPECT_TRUE(isShortest(ring[4]) && isShortest(ring[5]) && isShortest(ring[12]) && isShortest(ring[13]));
      // Within one ring the radii use the shortest form, while the sideways steps have one decimal
      // and the centre height is a bare "500". Sending them all through one formatter would change
      // the path text.
      EXPECT_TRUE(isFixed(ring[9]) && isFixed(ring[17])) << ring[9] << " " << ring[17];
      const double r = std::stod(ring[4]);
      if (k == 0) {
        EXPECT_EQ(r, 340);
      }
      if (k > 0) {
        EXPECT_GE(r - previous, 105);
      }
      if (k > 0) {
        EXPECT_LE(r - previous, 150);
      }
      EXPECT_LT(r, 900);
      previous = r;
    }
    expectParsesWhole(layer->svgPath);
    EXPECT_EQ(layer->viewBox.width, 1000);
    EXPECT_NEAR(layer->bounds().right, 1024, 1e-9);
    EXPECT_NEAR(layer->strokeWidth, 6 * 1.024, 1e-12);
    EXPECT_EQ(layer->fillStyle, nullptr);
    EXPECT_TRUE(fillStylesEqual(layer->strokeStyle, std::make_shared<SolidFill>(kAccent.withAlpha(0.22))));
  }
}

TEST(IconDecorLayers, RaysAndArcsWriteEachNumberInItsForm) {
  const auto rays = vectorAt(appIconDecorLayers({IconDecorKind::rays, kAccent, 0.2, 5}), 0);
  ASSERT_NE(rays, nullptr);
  const auto rw = words(rays->svgPath);
  // Fourteen rays of six words each, "M x y L x y". Every third word is therefore a command, and
  // those at multiples of six are the M.
  ASSERT_EQ(rw.size(), 14u * 6);
  for (std::size_t i = 0; i < rw.size(); ++i) {
    if (i % 3 == 0) {
      EXPECT_EQ(rw[i], i % 6 == 0 ? "M" : "L");
    } else {
      EXPECT_TRUE(isFixed(rw[i])) << rw[i];
    }
  }
  EXPECT_NEAR(rays->strokeWidth, 5 * 1.024, 1e-12);
  expectParsesWhole(rays->svgPath);

  const auto arcs = vectorAt(appIconDecorLayers({IconDecorKind::arcs, kAccent, 0.2, 5}), 0);
  ASSERT_NE(arcs, nullptr);
  const auto aw = words(arcs->svgPath);
  // Four curves of ten words: M with its point, then C with two control points and the end point.
  ASSERT_EQ(aw.size(), 4u * 10);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string* a = &aw[i * 10];
    EXPECT_EQ(a[0], "M");
    // Each curve runs from x = -160 to x = 1160, beyond both sides of the 1000-unit square, so its
    // ends do not show inside it.
    EXPECT_EQ(a[1], "-160");
    EXPECT_EQ(a[3], "C");
    EXPECT_EQ(a[8], "1160");
    EXPECT_TRUE(isFixed(a[2]) && isFixed(a[5]) && isFixed(a[7]) && isFixed(a[9]));
    EXPECT_TRUE(isShortest(a[4]) && isShortest(a[6]));
    // The two control points mirror each other about x = 500, and so do their ranges: 260 is
    // reachable and 340 is not, hence 740 is reachable and 660 is not. That is why the strict and
    // inclusive comparisons swap between the pairs.
    EXPECT_GE(std::stod(a[4]), 260);
    EXPECT_LT(std::stod(a[4]), 340);
    EXPECT_GT(std::stod(a[6]), 660);
    EXPECT_LE(std::stod(a[6]), 740);
  }
  expectParsesWhole(arcs->svgPath);
}

TEST(IconDecorLayers, StrokedKindsGlowInTheGivenColourWithACappedOpacity) {
  struct Case {
    IconDecorKind kind;
    double opacity;
    double glowOpacity;
    double spread;
  };
  // The glow opacity is 2.2 times the decor's, capped at 0.8: 0.3 gives 0.66 and 0.1 gives 0.22,
  // while 0.5 would give 1.1 and is held at 0.8.
  for (const Case c : {Case{IconDecorKind::rings, 0.3, 0.66, 0.35}, Case{IconDecorKind::rays, 0.5, 0.8, 0.35},
                       Case{IconDecorKind::arcs, 0.1, 0.22, 0.38}}) {
    SCOPED_TRACE(iconDecorKindName(c.kind));
    const auto layer = vectorAt(appIconDecorLayers({c.kind, kAccent, c.opacity, 9}), 0);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->effects.size(), 1u);
    const auto glow = std::dynamic_pointer_cast<const OuterGlowEffect>(layer->effects[0]);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->id, "appicon_decor_glow");
    EXPECT_TRUE(glow->isEnabled);
    EXPECT_EQ(glow->blendMode, toolkit::BlendMode::srcOver);
    EXPECT_NEAR(glow->opacity, c.glowOpacity, 1e-12);
    EXPECT_EQ(glow->blur, 35.84);
    EXPECT_EQ(glow->spread, c.spread);
    // The glow's fill keeps the accent at its own alpha; the decor's opacity enters through the
    // effect's opacity alone, so it is not applied twice.
    EXPECT_TRUE(fillStylesEqual(glow->fillStyle, std::make_shared<SolidFill>(kAccent)));
    EXPECT_FALSE(glow->contour.has_value());
    EXPECT_EQ(glow->range, 0.5);
    EXPECT_TRUE(layer->transform.transformPoint({0, 0}).dx == 0 && layer->transform.transformPoint({0, 0}).dy == 0);
  }
}

TEST(IconDecorLayers, EachKindsLayersCoverTheirFrameOnTheCanvas) {
  // The frame-filling kinds sit at the canvas origin over the whole 1024-unit canvas; the orbs
  // over their own boxes; the corner art over the canvas as a generator.
  for (IconDecorKind kind : iconDecorKinds()) {
    SCOPED_TRACE(iconDecorKindName(kind));
    const auto layers = appIconDecorLayers({kind, kAccent, 0.24, 2024});
    ASSERT_EQ(layers.size(), kind == IconDecorKind::orbs ? 3u : 1u);
    for (const EditorLayerPtr& layer : layers) {
      EXPECT_EQ(layer->name, "appicon_decor");
      EXPECT_EQ(layer->bounds().left, 0);
      EXPECT_EQ(layer->bounds().top, 0);
      EXPECT_EQ(layer->isVisible, true);
      EXPECT_EQ(layer->opacity, 1);
      const auto vector = std::dynamic_pointer_cast<const VectorIconLayer>(layer);
      EXPECT_EQ(vector == nullptr, isCornerArt(kind));
      if (vector == nullptr) {
        EXPECT_NE(std::dynamic_pointer_cast<const GeneratorLayer>(layer), nullptr);
        EXPECT_EQ(layer->bounds(), (Rect{0, 0, 1024, 1024}));
        EXPECT_TRUE(layer->transform.isIdentity());
        // The checks below read the view box, which a generator layer does not have here: the
        // vector pointer is null.
        continue;
      }
      // Bounds are the view box at the design scale; the transform only moves the box.
      EXPECT_NEAR(layer->bounds().right, vector->viewBox.width * 1.024, 1e-9);
      EXPECT_NEAR(layer->bounds().bottom, vector->viewBox.height * 1.024, 1e-9);
      const auto o = layer->transform.transformPoint({0, 0});
      // Subtracting the image of the origin removes the translation. A transform that also scaled
      // by 1.024 would move this point by 102.4 instead of 100, and the size would be applied
      // twice, since the bounds already include it.
      const auto p = layer->transform.transformPoint({100, 50});
      EXPECT_NEAR(p.dx - o.dx, 100, 1e-9);
      EXPECT_NEAR(p.dy - o.dy, 50, 1e-9);
      if (kind != IconDecorKind::orbs) {
        EXPECT_EQ(vector->viewBox.width, 1000);
        EXPECT_EQ(vector->viewBox.height, 1000);
        EXPECT_TRUE(layer->transform.isIdentity());
      }
    }
  }
}

TEST(IconDecorLayers, TheSameDecorGivesEqualLayersButForIds) {
  for (IconDecorKind kind : iconDecorKinds()) {
    SCOPED_TRACE(iconDecorKindName(kind));
    const IconDecor decor{kind, kAccent, 0.24, 123456};
    const auto a = appIconDecorLayers(decor);
    const auto b = appIconDecorLayers(decor);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), kind == IconDecorKind::orbs ? 3u : 1u);
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Ids must differ even for equal decors, so that two icons with the same decor can have
      // their layers told apart.
      EXPECT_NE(a[i]->id, b[i]->id);
      EXPECT_EQ(a[i]->name, "appicon_decor");
      EXPECT_EQ(a[i]->bounds(), b[i]->bounds());
      if (auto va = std::dynamic_pointer_cast<const VectorIconLayer>(a[i])) {
        auto vb = std::dynamic_pointer_cast<const VectorIconLayer>(b[i]);
        ASSERT_NE(vb, nullptr);
        EXPECT_EQ(va->svgPath, vb->svgPath);
        EXPECT_TRUE(fillStylesEqual(va->fillStyle, vb->fillStyle));
        EXPECT_TRUE(fillStylesEqual(va->strokeStyle, vb->strokeStyle));
        ASSERT_EQ(va->effects.size(), vb->effects.size());
        for (std::size_t k = 0; k < va->effects.size(); ++k)
          EXPECT_EQ(va->effects[k]->toJson(), vb->effects[k]->toJson());
      } else {
        auto ga = std::dynamic_pointer_cast<const GeneratorLayer>(a[i]);
        auto gb = std::dynamic_pointer_cast<const GeneratorLayer>(b[i]);
        ASSERT_NE(ga, nullptr);
        ASSERT_NE(gb, nullptr);
        // Each call builds its own recipe object, so the contents are compared through their JSON
        // and not through the pointers.
        EXPECT_EQ(ga->recipe()->toJson(), gb->recipe()->toJson());
      }
    }
  }
}

TEST(IconDecorLayers, CornerArtIsOneGeneratorLayerOverTheCanvas) {
  const Color c = Color::fromArgb(0xFF22D3EEu);
  const auto layers = appIconDecorLayers({IconDecorKind::swoosh, c, 0.22, 31});
  ASSERT_EQ(layers.size(), 1u);
  const auto layer = std::dynamic_pointer_cast<const GeneratorLayer>(layers[0]);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->name, "appicon_decor");
  EXPECT_EQ(layer->bounds(), (Rect{0, 0, 1024, 1024}));
  EXPECT_EQ(layer->transform.transformPoint({10, 20}).dx, 10);
  EXPECT_EQ(layer->transform.transformPoint({10, 20}).dy, 20);
  const auto recipe = std::dynamic_pointer_cast<const CornerArtRecipe>(layer->recipe());
  ASSERT_NE(recipe, nullptr);
  EXPECT_EQ(recipe->seed, 31);
  // The ramp keeps the RGB part and changes only alpha: 0.62 * 255 = 158.1 gives 0x9E, and 0.34 *
  // 255 = 86.7 rounds up to 0x57.
  EXPECT_EQ(recipe->style.rampArgb, (std::vector<std::int64_t>{0xFF22D3EE, 0x9E22D3EE, 0x5722D3EE}));
  EXPECT_EQ(recipe->style.opacity, 0.22);
  EXPECT_FALSE(recipe->style.accentLineArgb.has_value());
  // The swoosh's draws, in order: the corner, the line count, then two doubles.
  SeededRandom replay(31);
  // The position in this array is what the first draw selects, so its order is part of the
  // expected result.
  const ArtAnchor corners[] = {ArtAnchor::topLeft, ArtAnchor::topRight, ArtAnchor::bottomLeft, ArtAnchor::bottomRight};
  const ArtAnchor anchor = corners[replay.nextInt(4)];
  const auto lines = replay.nextInt(3);
  const double d1 = replay.nextDouble(), d2 = replay.nextDouble();
  const auto swoosh = std::dynamic_pointer_cast<const SwooshArt>(recipe->art);
  ASSERT_NE(swoosh, nullptr);
  EXPECT_EQ(swoosh->anchor, anchor);
  EXPECT_EQ(swoosh->lineCount, 3 + lines);
  // Compared exactly, so the expression has to match the production arithmetic; an equivalent form
  // could round differently in the last bit.
  EXPECT_EQ(swoosh->curvature, 0.45 + 0.35 * d1);
  EXPECT_EQ(swoosh->spread, 0.16 + 0.1 * d2);
  EXPECT_EQ(swoosh->thickness, 0.007);
}

TEST(IconDecorArt, FieldsStayInTheirRanges) {
  using appicon_decor_detail::artFor;
  // The range is half open, like the random doubles behind it: with 0.3 and 0.25, the value 0.3
  // passes and 0.55 does not.
  const auto inRange = [](double v, double lo, double span) { return v >= lo && v < lo + span; };
  std::unordered_set<int> anchors, edges;
  for (std::int64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    // Every art gets its own generator at the same seed. With a shared one, a change in the number
    // of draws of one art would shift the values of those after it.
    SeededRandom r1(seed), r2(seed), r3(seed), r4(seed), r5(seed), r6(seed);
    const auto wave = std::dynamic_pointer_cast<const WaveArt>(artFor(IconDecorKind::waves, r1));
    ASSERT_NE(wave, nullptr);
    edges.insert(static_cast<int>(wave->edge));
    EXPECT_TRUE(wave->edge == WaveEdge::top || wave->edge == WaveEdge::bottom);
    EXPECT_EQ(wave->bandCount, 3);
    EXPECT_TRUE(inRange(wave->waviness, 0.3, 0.25));
    EXPECT_TRUE(inRange(wave->spread, 0.16, 0.09));
    EXPECT_EQ(wave->accentLines, 0);
    EXPECT_EQ(wave->bandFalloff, 0.82);
    EXPECT_EQ(wave->anchor, ArtAnchor::topLeft);

    const auto ripples = std::dynamic_pointer_cast<const RipplesArt>(artFor(IconDecorKind::ripples, r2));
    ASSERT_NE(ripples, nullptr);
    EXPECT_TRUE(ripples->ringCount >= 5 && ripples->ringCount <= 7);
    EXPECT_TRUE(inRange(ripples->spacing, 0.1, 0.03));
    EXPECT_EQ(ripples->thickness, 0.005);
    EXPECT_TRUE(inRange(ripples->waviness, 0.22, 0.22));
    EXPECT_TRUE(ripples->waveCount >= 5 && ripples->waveCount <= 8);
    EXPECT_TRUE(ripples->fullCircle);
    EXPECT_EQ(ripples->anchor, ArtAnchor::center);

    const auto glow = std::dynamic_pointer_cast<const SoftGlowArt>(artFor(IconDecorKind::glowSpot, r3));
    ASSERT_NE(glow, nullptr);
    EXPECT_NE(glow->anchor, ArtAnchor::center);
    anchors.insert(static_cast<int>(glow->anchor));
    EXPECT_TRUE(inRange(glow->radius, 0.34, 0.12));
    EXPECT_TRUE(inRange(glow->softness, 0.86, 0.1));

    const auto dots = std::dynamic_pointer_cast<const DotFieldArt>(artFor(IconDecorKind::dots, r4));
    ASSERT_NE(dots, nullptr);
    EXPECT_NE(dots->anchor, ArtAnchor::center);
    EXPECT_TRUE(inRange(dots->spacing, 0.03, 0.014));
    EXPECT_EQ(dots->dotSize, 0.0045);
    EXPECT_TRUE(inRange(dots->reach, 0.7, 0.2));
    EXPECT_TRUE(inRange(dots->waviness, 0.35, 0.35));
    EXPECT_TRUE(dots->waveCount >= 4 && dots->waveCount <= 7);

    const auto speckles = std::dynamic_pointer_cast<const SpecklesArt>(artFor(IconDecorKind::speckles, r5));
    ASSERT_NE(speckles, nullptr);
    EXPECT_NE(speckles->anchor, ArtAnchor::center);
    EXPECT_TRUE(speckles->count >= 40 && speckles->count <= 79);
    EXPECT_EQ(speckles->minSize, 0.003);
    EXPECT_EQ(speckles->maxSize, 0.01);
    EXPECT_TRUE(inRange(speckles->scatter, 0.62, 0.22));

    const auto swoosh = std::dynamic_pointer_cast<const SwooshArt>(artFor(IconDecorKind::swoosh, r6));
    ASSERT_NE(swoosh, nullptr);
    EXPECT_TRUE(swoosh->lineCount >= 3 && swoosh->lineCount <= 5);
    EXPECT_TRUE(inRange(swoosh->curvature, 0.45, 0.35));
    EXPECT_TRUE(inRange(swoosh->spread, 0.16, 0.1));
  }
  // Range checks alone would accept an art that never varies. Over the forty seeds the glow must
  // have used four different anchors, none of them the centre, and the waves both edges.
  EXPECT_EQ(anchors.size(), 4u);
  EXPECT_EQ(edges.size(), 2u);
}

}  // namespace
}  // namespace kestrune
