/*
 * Checks the span trees, per-offset styles and run queries against one shared fixture: ten
 * characters with a solid and a gradient run. Most expectations look at the delta styles of the
 * child pieces, where an unset field means the piece inherits, so EXPECT_FALSE on a field is a
 * claim about inheritance. Merged values are checked through resolveStyleAt or an explicit
 * inheritingFrom.
 */
#include "app/layers/text/styled_span.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using toolkit::TextStyle;

const QColor kTransparent(0, 0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

// The first stop is opaque blue, which is why QColor(0, 0, 255) is the expected fallback wherever
// a gradient run gets no paint.
FillStylePtr gradient() {
  return std::make_shared<GradientFill>(
      GradientType::linear, std::vector<GradientStop>{{Color::fromArgb(0xFF0000FF), 0}, {Color::fromArgb(0xFFFFFF00), 1}});
}

// Sets no colour, so a colour found in a result comes from an override, a run or the fill mode.
TextStyle base() { return baseTextStyleFor("Geist", toolkit::FontStyle::normal, 400, 20); }

// The ten-character text with a solid red run [2, 4) and a gradient run [6, 8).
const std::u16string kText = u"abcdefghij";
// The runs are "cd" and "gh", leaving the gaps "ab", "ef" and "ij". They are sorted and apart, as
// buildStyledSpan requires.
const std::vector<TextStyleRun> kRuns{{.s = 2, .e = 4, .fill = solidFill(0xFFFF0000)},
                                      {.s = 6, .e = 8, .fill = gradient()}};

// Reads the direct children only; text held by the root itself does not appear, so tests of the
// single-span case check span.text.
std::vector<std::u16string> pieces(const toolkit::TextSpan& span) {
  std::vector<std::u16string> out;
  for (const auto& c : span.children) out.push_back(c.text);
  return out;
}

TEST(BaseTextStyleFor, SetsOnlyWhatIsAskedFor) {
  const TextStyle plain = baseTextStyleFor("", toolkit::FontStyle::italic, 700, 18);
  EXPECT_FALSE(plain.fontFamily);
  EXPECT_EQ(plain.fontSize, 18);
  EXPECT_EQ(plain.fontWeight, 700);
  EXPECT_EQ(plain.fontStyle, toolkit::FontStyle::italic);
  EXPECT_FALSE(plain.letterSpacing);
  EXPECT_FALSE(plain.height);
  // Unset is not the same as TextDecoration::none: the first inherits, the second would cancel an
  // enclosing decoration.
  EXPECT_FALSE(plain.decoration);
  EXPECT_FALSE(plain.color);
  const TextStyle full = baseTextStyleFor("Lora", toolkit::FontStyle::normal, 400, 12, 2, 1.4, true, true);
  EXPECT_EQ(full.fontFamily, "Lora");
  EXPECT_EQ(full.letterSpacing, 2);
  EXPECT_EQ(full.height, 1.4);
  EXPECT_EQ(full.decoration, toolkit::TextDecoration::underline | toolkit::TextDecoration::lineThrough);
}

TEST(BuildStyledSpan, EmptyTextOrNoRunsIsOneSpan) {
  // Without runs the text sits on the root, which also carries the override.
  const toolkit::TextSpan none = buildStyledSpan(base(), kText, {}, {.colorOverride = kGreen});
  EXPECT_EQ(none.text, kText);
  EXPECT_TRUE(none.children.empty());
  EXPECT_EQ(none.style->color, kGreen);
  // Runs are present here, but with no characters to cover they produce no children.
  const toolkit::TextSpan empty = buildStyledSpan(base(), u"", kRuns);
  EXPECT_TRUE(empty.text.empty());
  EXPECT_TRUE(empty.children.empty());
}

TEST(BuildStyledSpan, RunsAndGapsBecomeFivePieces) {
  const toolkit::TextSpan span = buildStyledSpan(base(), kText, kRuns);
  // Traced: the cursor goes 0, 4, 8. The run at 2 emits [0, 2) and [2, 4), the run at 6 emits [4,
  // 6) and [6, 8), and the tail [8, 10) follows the loop.
  EXPECT_EQ(pieces(span), (std::vector<std::u16string>{u"ab", u"cd", u"ef", u"gh", u"ij"}));
  EXPECT_TRUE(span.text.empty());
  EXPECT_FALSE(span.children[0].style);  // gaps inherit
  EXPECT_EQ(span.children[1].style->color, kRed);
}

// Each mode: the colour (or paint) of the solid run, the gradient run and the gaps, with and
// without a run-rectangle lookup.
TEST(BuildStyledSpan, EachFillModeColoursRunsAndGaps) {
  // One row per mode. gradientColor is compared only when gradientPaint is false, since a piece
  // with a paint has no colour; in the other rows it is the colour the run would have without a
  // rectangle.
  struct Want {
    RunFillMode mode;
    std::optional<QColor> gap;  // none: no style, inherits
    std::optional<QColor> solid;
    std::optional<QColor> gradientColor;
    bool gradientPaint;  // the gradient run gets its shader paint
  };
  // In the singleRun row both runs are transparent because buildStyledSpan has no solo run to
  // name, so no run matches.
  const std::vector<Want> table = {
      {RunFillMode::normal, std::nullopt, kRed, QColor(0, 0, 255), true},
      {RunFillMode::layerGradientBase, std::nullopt, kTransparent, kTransparent, false},
      {RunFillMode::gradientRunsMasked, std::nullopt, kRed, kTransparent, true},
      {RunFillMode::runFillsOnly, kTransparent, kRed, QColor(0, 0, 255), true},
      {RunFillMode::solidRunsOnly, kTransparent, kRed, kTransparent, false},
      {RunFillMode::singleRun, kTransparent, kTransparent, kTransparent, false},
  };
  int lookups = 0;
  // Returns a rectangle with an area, so whether a gradient run gets its paint depends on the mode
  // alone.
  const RunFillRect lookup = [&](const TextStyleRun&) {
    ++lookups;
    return std::optional<toolkit::Rect>(toolkit::Rect::fromLTWH(0, 0, 100, 20));
  };
  for (const Want& w : table) {
    const toolkit::TextSpan span = buildStyledSpan(base(), kText, kRuns, {.colorMode = w.mode, .runFillRect = lookup});
    ASSERT_EQ(span.children.size(), 5u) << toString(w.mode);
    const auto& gap = span.children[0].style;
    // Presence is compared first, so the colour check below runs only when both sides have a
    // value.
    EXPECT_EQ(gap.has_value(), w.gap.has_value()) << toString(w.mode);
    if (gap && w.gap) {
      EXPECT_EQ(gap->color, w.gap) << toString(w.mode);
    }
    EXPECT_EQ(span.children[1].style->color, w.solid) << toString(w.mode);
    // Child 3 is the gradient run: gap, solid run, gap, gradient run, gap.
    const TextStyle& g = *span.children[3].style;
    EXPECT_EQ(g.foregroundPaint != nullptr, w.gradientPaint) << toString(w.mode);
    if (w.gradientPaint) {
      EXPECT_FALSE(g.color) << toString(w.mode);  // a paint sets no colour
      // Stops the test here if the paint came without a shader.
      ASSERT_TRUE(g.foregroundPaint->shader);
    } else {
      EXPECT_EQ(g.color, w.gradientColor) << toString(w.mode);
    }
  }
  // Guards against a table that passes without the lookup being used. It is called once in each of
  // the three modes that expect a paint.
  EXPECT_GT(lookups, 0);
  // Without a lookup a gradient run shows its first stop colour.
  const toolkit::TextSpan noLookup = buildStyledSpan(base(), kText, kRuns);
  EXPECT_FALSE(noLookup.children[3].style->foregroundPaint);
  EXPECT_EQ(noLookup.children[3].style->color, QColor(0, 0, 255));
  // An empty rectangle from the lookup leaves it in its colour too.
  const toolkit::TextSpan emptyRect = buildStyledSpan(
      base(), kText, kRuns, {.runFillRect = [](const TextStyleRun&) { return std::optional<toolkit::Rect>(toolkit::Rect()); }});
  EXPECT_FALSE(emptyRect.children[3].style->foregroundPaint);
  EXPECT_EQ(emptyRect.children[3].style->color, QColor(0, 0, 255));
}

// Override, foreground and a usable run rectangle are all supplied at once, so only the precedence
// of the foreground can explain the missing colours and gradients.
TEST(BuildStyledSpan, AForegroundPaintWinsOverColoursAndGradients) {
  auto stroke = std::make_shared<toolkit::Paint>();
  stroke->style = toolkit::PaintingStyle::stroke;
  const toolkit::TextSpan span = buildStyledSpan(
      base(), kText, kRuns,
      {.colorOverride = kGreen, .foreground = stroke,
       .runFillRect = [](const TextStyleRun&) { return std::optional<toolkit::Rect>(toolkit::Rect::fromLTWH(0, 0, 9, 9)); }});
  // Compares pointers: the root shares the caller's paint and does not hold a copy.
  EXPECT_EQ(span.style->foregroundPaint, stroke);
  EXPECT_FALSE(span.style->color);  // the override gave way to the paint
  for (const auto& piece : span.children) {
    // In normal mode the gaps have no style at all; the runs have one, with neither colour nor
    // paint.
    if (!piece.style) continue;
    EXPECT_FALSE(piece.style->color);
    EXPECT_FALSE(piece.style->foregroundPaint);
  }
}

TEST(BuildStyledSpan, RunFieldsAreScaledAndUnsetFieldsInherit) {
  const std::vector<TextStyleRun> runs{{.s = 0, .e = 3, .fontFamily = "", .fontSize = 12, .letterSpacing = 1},
                                       {.s = 3, .e = 5, .fontFamily = "Lora", .fontWeight = 800,
                                        .fontStyle = toolkit::FontStyle::italic}};
  // Scale 2 doubles only what the run sets: size 12 becomes 24 and letter spacing 1 becomes 2.
  const toolkit::TextSpan span = buildStyledSpan(base(), u"abcdef", runs, {.scale = 2});
  const TextStyle& first = *span.children[0].style;
  EXPECT_FALSE(first.fontFamily);  // an empty family changes nothing
  EXPECT_EQ(first.fontSize, 24);
  EXPECT_EQ(first.letterSpacing, 2);
  EXPECT_FALSE(first.fontWeight);
  const TextStyle& second = *span.children[1].style;
  EXPECT_EQ(second.fontFamily, "Lora");
  EXPECT_EQ(second.fontWeight, 800);
  EXPECT_EQ(second.fontStyle, toolkit::FontStyle::italic);
  // A size the run does not set stays unset instead of becoming a scaled base size.
  EXPECT_FALSE(second.fontSize);
  EXPECT_EQ(span.style->fontSize, 20);  // the base is not scaled
  // Inherited through the tree: the unset size of the second piece is the base's.
  const TextStyle resolved = second.inheritingFrom(*span.style);
  EXPECT_EQ(resolved.fontSize, 20);
  EXPECT_EQ(resolved.fontWeight, 800);
}

// On four characters the run [1, 9) is cut to [1, 4), giving "bcd". The run at 9 ends the loop,
// and as the cursor is already 4 no empty tail piece is added.
TEST(BuildStyledSpan, RunsPastTheEndStopAndLongRunsAreCut) {
  const std::vector<TextStyleRun> runs{{.s = 1, .e = 9, .fontWeight = 700}, {.s = 9, .e = 12, .fontWeight = 300}};
  const toolkit::TextSpan span = buildStyledSpan(base(), u"abcd", runs);
  EXPECT_EQ(pieces(span), (std::vector<std::u16string>{u"a", u"bcd"}));
}

// Three cases over an underlined base: a run that switches the underline off, one that adds a line
// through and keeps the underline, and one that sets neither flag and so leaves the decoration
// unset.
TEST(BuildStyledSpan, DecorationsFollowTheRunAndTheBase) {
  TextStyle underlined = base();
  underlined.decoration = toolkit::TextDecoration::underline;
  const std::vector<TextStyleRun> runs{{.s = 0, .e = 1, .underline = false},
                                       {.s = 1, .e = 2, .lineThrough = true},
                                       {.s = 2, .e = 3, .fontWeight = 700}};
  const toolkit::TextSpan span = buildStyledSpan(underlined, u"abc", runs);
  EXPECT_EQ(span.children[0].style->decoration, toolkit::TextDecoration::none);  // cancels the base's
  EXPECT_EQ(span.children[1].style->decoration,
            toolkit::TextDecoration::underline | toolkit::TextDecoration::lineThrough);
  EXPECT_FALSE(span.children[2].style->decoration);
}

TEST(ResolveStyleAt, MergesTheRunOverTheEffectiveBase) {
  // Offset 2 is the first character of the red run, so the run's colour beats the green override.
  const TextStyle atRun = resolveStyleAt(kRuns, 2, base(), {.colorOverride = kGreen});
  EXPECT_EQ(atRun.color, kRed);
  // The run sets no family; this one comes from the base through the merge.
  EXPECT_EQ(atRun.fontFamily, "Geist");
  // Offset 5 lies in the gap [4, 6), where only the effective base applies.
  const TextStyle inGap = resolveStyleAt(kRuns, 5, base(), {.colorOverride = kGreen});
  EXPECT_EQ(inGap.color, kGreen);
  EXPECT_EQ(resolveStyleAt(kRuns, 5, base(), {.colorMode = RunFillMode::runFillsOnly}).color, kTransparent);
  // Never a run gradient here: the gradient run shows its first stop.
  const TextStyle atGradient = resolveStyleAt(kRuns, 6, base());
  EXPECT_FALSE(atGradient.foregroundPaint);
  EXPECT_EQ(atGradient.color, QColor(0, 0, 255));
  // A single-run pass shows the solo run (inheriting the white override) and hides the others.
  const TextStyle solo = resolveStyleAt(kRuns, 6, base(),
                                        {.colorMode = RunFillMode::singleRun, .colorOverride = Qt::white, .soloRun = &kRuns[1]});
  EXPECT_EQ(solo.color, QColor(Qt::white));
  // Offset 2 belongs to the other run, whose range differs from the solo run's, so its delta is
  // transparent.
  EXPECT_EQ(resolveStyleAt(kRuns, 2, base(), {.colorMode = RunFillMode::singleRun, .soloRun = &kRuns[1]}).color,
            kTransparent);
}

TEST(RunQueries, FindGradientAndSolidRuns) {
  EXPECT_EQ(gradientRunsOf(kRuns), (std::vector<TextStyleRun>{kRuns[1]}));
  EXPECT_TRUE(runsCarryFill(kRuns));
  EXPECT_TRUE(runsCarrySolidFill(kRuns));
  // A gradient alone is a fill but not a solid one.
  EXPECT_FALSE(runsCarrySolidFill({kRuns[1]}));
  // A run that only changes the weight carries no fill.
  EXPECT_FALSE(runsCarryFill({{.s = 0, .e = 1, .fontWeight = 700}}));
  EXPECT_EQ(toString(RunFillMode::gradientRunsMasked), "RunFillMode.gradientRunsMasked");
}

}  // namespace
}  // namespace kestrune
