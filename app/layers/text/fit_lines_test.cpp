/*
 * Checks line fitting against a real font, from the fitted runs and layout up to the text layer
 * that uses them. The geometry tests call computeFitLines and then measure its result again
 * through lineInk or a WrappedTextBlock, so they compare positions in the box rather than internal
 * scales. Expected values are worked out from the box width, the base size and naturalLineHeight.
 * The last test builds whole layers to see when fitting applies and when it gives way.
 */
#include "app/layers/text/fit_lines.h"

#include <gtest/gtest.h>

#include "app/layers/text/styled_span.h"
#include "app/layers/text/text_block.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/text/text_test_fonts_test.h"
#include "app/layers/text/utf16_text.h"

namespace kestrune {
namespace {

// Tests that lay out text need this family loaded, which the fixture does before each of them.
constexpr const char* kFamily = "Josefin Sans";
constexpr double kWidth = 300;

// Without a line height the spacing falls back to naturalLineHeight; with one, that value is the
// ratio.
toolkit::TextStyle style(double size = 40, std::optional<double> lineHeight = std::nullopt, double tracking = 0) {
  return baseTextStyleFor(kFamily, toolkit::FontStyle::normal, 400, size, tracking, lineHeight);
}

// The ink extent of a fitted line, measured by its fitted runs at scale 1.
std::pair<double, double> fittedInk(const FitLines& fit, const std::u16string& text, const WrappedLine& line,
                                    const toolkit::TextStyle& base) {
  const std::u16string piece = text.substr(line.range.start, line.range.end - line.range.start);
  // Scale 1, because the fitted runs already hold the scaled sizes and trackings; passing the
  // line's scale again would apply it twice. Adding the line's offset turns the edges into box
  // coordinates.
  const auto [left, right] = lineInk(piece, runsInRange(fit.runs.items(), line.range.start, line.range.end), base, 1);
  return {line.offset.x + left, line.offset.x + right};
}

// The baseline of a fitted line in the box, as its block paints it.
double baselineOf(const FitLines& fit, const WrappedLine& line, const toolkit::TextStyle& base, const std::u16string& text) {
  // The factory is given positions in the whole text, so it cuts the text and clips the runs to
  // the same range.
  const SpanFactory spans = [&](int s, int e) {
    return buildStyledSpan(base, text.substr(s, e - s), runsInRange(fit.runs.items(), s, e));
  };
  const WrappedTextBlock block(fit.layout, spans, toolkit::TextAlign::left);
  return line.offset.y + block.painterFor(line).alphabeticBaseline();
}

// 0 means that no run covers the character or that the run sets no size, which tells an unscaled
// character from a scaled one.
double sizeAt(const FitLines& fit, int index) {
  const TextStyleRun* run = runAt(fit.runs.items(), index);
  return run && run->fontSize ? *run->fontSize : 0;
}

class FitLinesTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so a missing font shows up as a load
  // failure and not as wrong widths.
  void SetUp() override { ASSERT_TRUE(text_test::loadFamily(kFamily)); }
};

TEST_F(FitLinesTest, EachFilledLineSpansTheBoxWidth) {
  struct Case {
    const char* name;
    std::u16string text;
    TextRunList runs;
  };
  // Each text has to be wide enough for its size to stay below the box width; otherwise the cap
  // would stop the line short of the right edge and the check on kWidth would fail.
  const std::vector<Case> cases = {
      {"three lines", u"Hello\nWide world here\nAb", {}},
      {"one word", u"Word", {}},
      {"blanks at the ends are no ink", u"  Wide\t\u00A0", {}},
      {"a run of another size and tracking", u"Big and small", TextRunList{{.s = 0, .e = 3, .fontSize = 80, .letterSpacing = 4}}},
      {"a combining accent at the end", u"Cafe\u0301", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base tracking of 2 brings the scaling of tracking and the half taken off at the right
    // edge into every case.
    const toolkit::TextStyle base = style(40, std::nullopt, 2);
    const auto fit = computeFitLines(base, c.text, c.runs, kWidth);
    ASSERT_TRUE(fit);
    for (const WrappedLine& line : fit->layout.lines) {
      EXPECT_TRUE(line.isFirst && line.isLast);
      const auto [left, right] = fittedInk(*fit, c.text, line, base);
      // Half a unit of tolerance, since the scale is found by measuring and correcting twice and
      // not solved exactly.
      EXPECT_NEAR(left, 0, 0.5);
      EXPECT_NEAR(right, kWidth, 0.5);
    }
  }
}

TEST_F(FitLinesTest, BlanksAtTheEndsDoNotChangeTheScale) {
  const auto plain = computeFitLines(style(), u"Wide", {}, kWidth);
  const auto padded = computeFitLines(style(), u"  Wide \u00A0", {}, kWidth);
  ASSERT_TRUE(plain && padded);
  // Index 2 is the "W" behind the two leading spaces, the same letter as index 0 of the plain
  // text.
  EXPECT_NEAR(sizeAt(*plain, 0), sizeAt(*padded, 2), 1e-6);
  EXPECT_LT(padded->layout.lines[0].offset.x, plain->layout.lines[0].offset.x);  // the spaces go left of the box
}

TEST_F(FitLinesTest, NothingToFitGivesNone) {
  EXPECT_FALSE(computeFitLines(style(), u"", {}, kWidth));
  EXPECT_FALSE(computeFitLines(style(), u"Hi", {}, 0));
  EXPECT_FALSE(computeFitLines(style(), u"Hi", {}, -5));
  EXPECT_FALSE(computeFitLines(style(0), u"Hi", {}, kWidth));
  // Splits into three lines, two of blanks and an empty one after the last line feed, none of them
  // filled.
  EXPECT_FALSE(computeFitLines(style(), u"  \n \t\n", {}, kWidth));
}

TEST_F(FitLinesTest, ANarrowLetterIsCappedAtTheBoxWidth) {
  const auto fit = computeFitLines(style(), u"i", {}, 120);
  ASSERT_TRUE(fit);
  // The cap is 120 / 40 = 3, so the size is 40 * 3 = 120.
  EXPECT_NEAR(sizeAt(*fit, 0), 120, 1e-9);  // its ink would need a larger size than the box is wide

  // A run larger than the base caps the line by its own size.
  const auto big = computeFitLines(style(), u"il", TextRunList{{.s = 1, .e = 2, .fontSize = 200}}, 120);
  ASSERT_TRUE(big);
  // The run's 200 is the line's largest size, so the cap is 120 / 200 = 0.6: the "l" comes to 120
  // and the "i" to 40 * 0.6 = 24.
  EXPECT_NEAR(sizeAt(*big, 1), 120, 1e-9);
  EXPECT_NEAR(sizeAt(*big, 0), 40 * 120 / 200.0, 1e-9);
}

TEST_F(FitLinesTest, EmptyLinesKeepTheirRunsAndAdvanceByTheNaturalHeight) {
  // Positions: "AB" is 0..2 with its line feed at 2, the blank line is 3..4 with its line feed at
  // 4, and the last "AB" is 5..7. The run covers just the space.
  const std::u16string text = u"AB\n \nAB";
  const TextRunList runs{{.s = 3, .e = 4, .fontWeight = 700}};
  const toolkit::TextStyle base = style();
  const auto fit = computeFitLines(base, text, runs, kWidth);
  ASSERT_TRUE(fit);
  ASSERT_EQ(fit->layout.lines.size(), 3u);
  const WrappedLine& blank = fit->layout.lines[1];
  EXPECT_EQ(blank.range, (toolkit::TextRange{3, 4}));
  // A line that is not filled isn't shifted by an ink edge and takes the whole box width.
  EXPECT_EQ(blank.offset.x, 0);
  EXPECT_EQ(blank.width, kWidth);
  // The blank line keeps the given run unscaled; the filled lines with their line feeds are scaled.
  const TextStyleRun* kept = runAt(fit->runs.items(), 3);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->fontWeight, 700);
  // An unset size shows that no scaled piece was laid over the blank line.
  EXPECT_FALSE(kept->fontSize);
  EXPECT_GT(sizeAt(*fit, 2), 40);  // the first line's line feed goes with it
  EXPECT_GT(sizeAt(*fit, 5), 40);

  const double natural = naturalLineHeight(kFamily, 400, toolkit::FontStyle::normal);
  // The advance is the ratio times the base size of 40, not the much larger fitted size of the
  // line above.
  EXPECT_NEAR(baselineOf(*fit, blank, base, text) - baselineOf(*fit, fit->layout.lines[0], base, text), natural * 40, 0.01);
  // The layout's height has to reach at least the bottom of the last line; the small margin allows
  // for rounding.
  EXPECT_GE(fit->layout.height, fit->layout.lines[2].offset.y + fit->layout.lines[2].height - 1e-9);
}

TEST_F(FitLinesTest, FilledLinesKeepOneGapFromBaselineToCapHeight) {
  const std::u16string text = u"AB\nLonger line";
  // Runs once for each source of the ratio r: measured from the font, then set by the style.
  for (const std::optional<double> lineHeight : {std::optional<double>(), std::optional<double>(1.6)}) {
    SCOPED_TRACE(lineHeight ? "line height set" : "natural line height");
    const toolkit::TextStyle base = style(40, lineHeight);
    const auto fit = computeFitLines(base, text, {}, kWidth);
    ASSERT_TRUE(fit);
    // Index 3 is the "L" that opens the second line, after "AB" and its line feed.
    const double first = sizeAt(*fit, 0), second = sizeAt(*fit, 3);
    ASSERT_GT(first, second);  // the short line is scaled up more
    // The reference is the smaller line, m = its size: the gap r * m - cap * m, then the second
    // line's own cap height cap * m, so r * m from baseline to baseline.
    const double r = lineHeight ? *lineHeight : naturalLineHeight(kFamily, 400, toolkit::FontStyle::normal);
    // For r = 1.6, a second line of size 50 and a cap ratio of 0.7, the gap is 80 - 35 = 45 and
    // the cap height adds 35, giving 80 = 1.6 * 50. The cap ratio cancels out, so the test needs
    // no value for it.
    const double want = r * second;
    const double got = baselineOf(*fit, fit->layout.lines[1], base, text) - baselineOf(*fit, fit->layout.lines[0], base, text);
    EXPECT_NEAR(got, want, 0.01);
  }
}

// Needs no fixture: lineFace only compares the values of runs and style and never lays out text,
// so the family names need not exist.
TEST(LineFace, TakesTheLargestRunTheEarlierOnATie) {
  const toolkit::TextStyle base = baseTextStyleFor("Base", toolkit::FontStyle::normal, 400, 20);
  struct Case {
    const char* name;
    std::vector<TextStyleRun> runs;
    LineFace want;
  };
  const std::vector<Case> cases = {
      {"no runs", {}, {"Base", 20, 400}},
      {"a larger run", {{.s = 2, .e = 4, .fontFamily = "Big", .fontSize = 30, .fontWeight = 700}}, {"Big", 30, 700}},
      {"a tie keeps the earlier",
       {{.s = 0, .e = 1, .fontFamily = "One", .fontSize = 30}, {.s = 2, .e = 3, .fontFamily = "Two", .fontSize = 30}},
       {"One", 30, 400}},
      {"a larger run without family keeps the family", {{.s = 0, .e = 1, .fontSize = 40}}, {"Base", 40, 400}},
      {"a run outside the line", {{.s = 20, .e = 24, .fontFamily = "Far", .fontSize = 90}}, {"Base", 20, 400}},
  };
  // The line is 0..10, so the run at 20..24 must be clipped away; its size of 90 would win
  // otherwise. In the tie case the run sets no weight, hence the style's 400 in the result.
  for (const Case& c : cases) EXPECT_EQ(lineFace({0, 10}, c.runs, base), c.want) << c.name;
}

TEST_F(FitLinesTest, NaturalLineHeightIsTheHeightOfALineOfH) {
  const double ratio = naturalLineHeight(kFamily, 400, toolkit::FontStyle::normal);
  toolkit::TextPainter painter(
      toolkit::TextSpan{.style = baseTextStyleFor(kFamily, toolkit::FontStyle::normal, 400, 100), .text = u"H"});
  painter.layout();
  // Laid out at size 100, as naturalLineHeight does, so dividing by 100 gives the same ratio.
  EXPECT_NEAR(ratio, painter.computeLineMetrics().front().height / 100, 1e-9);
  // Compared exactly, because the second call reads the stored ratio while the ink tables stay the
  // same.
  EXPECT_EQ(naturalLineHeight(kFamily, 400, toolkit::FontStyle::normal), ratio);
}

std::shared_ptr<const TextLayer> fitted(std::string content, toolkit::TextAlign align = toolkit::TextAlign::center,
                                        TextLayerFields f = {}) {
  // Set after the caller's fields are taken, so a test can add fields such as obstacles but can't
  // switch these three off through f.
  f.fontFamily = kFamily;
  f.hasFixedWidth = true;
  f.fitLinesToWidth = true;
  return std::make_shared<const TextLayer>(LayerCommon{.id = "t", .bounds = {0, 0, kWidth, 100}}, std::move(content), 40,
                                           400, solidFill(0xFF000000), align, std::move(f));
}

TEST_F(FitLinesTest, AFittedLayerLaysOutLeftAlignedInItsFittedLines) {
  const auto layer = fitted("Fit\nthese lines");
  ASSERT_TRUE(layer->fitsLines());
  ASSERT_TRUE(layer->fittedLines());
  EXPECT_TRUE(layer->usesFragmentLayout());
  // The layer must lay out with the fitted runs and not the ones it was given.
  EXPECT_TRUE(layer->layoutRuns().sameAs(layer->fittedLines()->runs));
  const auto* block = dynamic_cast<const WrappedTextBlock*>(layer->layoutBlock().get());
  ASSERT_TRUE(block);
  EXPECT_EQ(block->align, toolkit::TextAlign::left);  // whatever the layer's alignment
  EXPECT_EQ(block->layout, layer->fittedLines()->layout);

  // Wrapping around obstacles wins over fitting; no fixed width, no fit.
  TextLayerFields wrapped;
  wrapped.wrapObstacles = WrapObstacleList{
      WrapObstacle("o", {{{100, 0}, {140, 0}, {140, 40}, {100, 40}}}, TextWrap(TextWrapMode::boundingBox, 0))};
  // The helper has set fitLinesToWidth here as well, so it is the obstacle that turns fitting off.
  EXPECT_FALSE(fitted("Fit", toolkit::TextAlign::left, wrapped)->fitsLines());
  EXPECT_FALSE(fitted("Fit")->copyWith({}, {.hasFixedWidth = false})->fitsLines());
  const auto blank = fitted("   ");
  // fitsLines still holds for a layer of spaces, while fittedLines is empty because
  // computeFitLines returns none; code that reads the result has to check it and not rely on
  // fitsLines alone.
  EXPECT_TRUE(blank->fitsLines());
  EXPECT_FALSE(blank->fittedLines());  // nothing filled: laid out as plain text
  EXPECT_TRUE(blank->layoutRuns().sameAs(blank->runs));
  EXPECT_TRUE(dynamic_cast<const PlainTextBlock*>(blank->layoutBlock().get()));
}

}  // namespace
}  // namespace kestrune
