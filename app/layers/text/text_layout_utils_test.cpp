/*
 * Checks text measurement at two levels: the free function on plain strings, and text layers
 * reporting their own measured bounds. Expected sizes mostly come from a second layout built in
 * the test rather than from fixed pixel counts, so they follow the font's real metrics. The
 * fixture loads the font family before each test, and the layer tests build their layers through
 * one helper with a default box 200 wide and 50 high.
 */
#include "app/layers/text/text_layout_utils.h"

#include <gtest/gtest.h>

#include "app/layers/text/styled_span.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/text/text_test_fonts_test.h"

namespace kestrune {
namespace {

constexpr const char* kLayoutUtilsFamily = "Josefin Sans";

class MeasuredBounds : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so nothing is measured in a substitute
  // font.
  void SetUp() override { ASSERT_TRUE(text_test::loadFamily(kLayoutUtilsFamily)); }
};

TEST_F(MeasuredBounds, MeasureTextBoundsLaysTheTextOutAsOneParagraph) {
  // Empty text: the constrained width or the size, and 1.2 sizes high.
  EXPECT_EQ(measureTextBounds("", 400, 20), (Rect{0, 0, 20, 24}));
  // Only the width follows the constraint; the height stays 1.2 * 20 = 24.
  EXPECT_EQ(measureTextBounds("", 400, 20, {.constrainedWidth = 150}), (Rect{0, 0, 150, 24}));

  const MeasureTextOptions josefin{.fontFamily = kLayoutUtilsFamily};
  const Rect line = measureTextBounds("Measure me", 400, 20, josefin);
  // The same base style and text without runs, laid out directly, must give exactly the measured
  // size.
  toolkit::TextPainter painter(buildStyledSpan(baseTextStyleFor(kLayoutUtilsFamily, toolkit::FontStyle::normal, 400, 20),
                                               u"Measure me", {}));
  painter.layout();
  EXPECT_EQ(line, (Rect{0, 0, painter.width(), painter.height()}));

  // A narrower width wraps the text onto more lines; the width shrinks to the widest line.
  MeasureTextOptions narrow = josefin;
  // At 70 percent of the single line's width the two words no longer fit side by side.
  narrow.constrainedWidth = line.width() * 0.7;
  const Rect wrapped = measureTextBounds("Measure me", 400, 20, narrow);
  EXPECT_GT(wrapped.height(), line.height() * 1.5);
  EXPECT_LE(wrapped.width(), *narrow.constrainedWidth);

  // Runs, letter spacing and line height count.
  MeasureTextOptions styled = josefin;
  // The run covers the seven letters of "Measure" at twice the base size, so the line grows to
  // about double height; the factor 1.5 leaves room for rounding.
  styled.runs = TextRunList{{.s = 0, .e = 7, .fontSize = 40}};
  EXPECT_GT(measureTextBounds("Measure me", 400, 20, styled).height(), line.height() * 1.5);
  MeasureTextOptions tracked = josefin;
  tracked.letterSpacing = 5;
  // The text has ten characters, the space included, and each adds 5: 10 * 5 = 50.
  EXPECT_NEAR(measureTextBounds("Measure me", 400, 20, tracked).width(), line.width() + 50, 1);
  MeasureTextOptions tall = josefin;
  tall.lineHeight = 3;
  // The same constraint as the wrapped case, so the two heights differ by the line height alone.
  tall.constrainedWidth = narrow.constrainedWidth;
  EXPECT_GT(measureTextBounds("Measure me", 400, 20, tall).height(), wrapped.height());
}

// The family is set here on the layer's own copy of the fields, so callers fill in only what their
// case needs. Size 30 and weight 400 are fixed and must match the values passed to
// measureTextBounds below.
std::shared_ptr<const TextLayer> layer(std::string content, TextLayerFields f, Rect box = {10, 20, 210, 70}) {
  f.fontFamily = kLayoutUtilsFamily;
  return std::make_shared<const TextLayer>(LayerCommon{.id = "t", .bounds = box}, std::move(content), 30, 400,
                                           solidFill(0xFF000000), toolkit::TextAlign::left, std::move(f));
}

TEST_F(MeasuredBounds, ALayerMeasuresItsLaidOutText) {
  struct Case {
    const char* name;
    std::string content;
    bool fixedWidth, fixedHeight;
  };
  const MeasureTextOptions josefin{.fontFamily = kLayoutUtilsFamily};
  for (const Case& c : std::vector<Case>{{"free", "Some text to measure", false, false},
                                         {"fixed width", "Some text to measure", true, false},
                                         {"fixed height", "Some text to measure", false, true},
                                         {"fixed box", "Some text to measure", true, true},
                                         {"fixed box, empty", "", true, true},
                                         {"free, empty", "", false, false}}) {
    SCOPED_TRACE(c.name);
    TextLayerFields f;
    f.hasFixedWidth = c.fixedWidth;
    f.hasFixedHeight = c.fixedHeight;
    const auto l = layer(c.content, f);
    MeasureTextOptions o = josefin;
    // 200 is the width of the default box, 210 - 10. A layer without a fixed width is measured
    // unbounded.
    if (c.fixedWidth) o.constrainedWidth = 200;
    const Rect text = measureTextBounds(c.content, 400, 30, o);
    // A fixed axis reports the box's own size, 200 or 70 - 20 = 50, whatever the text needs; a
    // free axis reports the measured text. This holds for empty text too.
    EXPECT_EQ(l->measuredBounds(), (Rect{0, 0, c.fixedWidth ? 200 : text.width(), c.fixedHeight ? 50 : text.height()}));
  }
}

TEST_F(MeasuredBounds, FittedAndPathLayersMeasureTheirOwnLayouts) {
  TextLayerFields fit;
  fit.hasFixedWidth = true;
  fit.fitLinesToWidth = true;
  const auto fitted = layer("Fit\nme", fit);
  ASSERT_TRUE(fitted->fittedLines());
  // The width is the box's, while the height comes from the fitted layout, not from an ordinary
  // paragraph.
  EXPECT_EQ(fitted->measuredBounds(), (Rect{0, 0, 200, fitted->fittedLines()->layout.height}));
  fit.hasFixedHeight = true;
  EXPECT_EQ(layer("Fit\nme", fit)->measuredBounds(), (Rect{0, 0, 200, 50}));

  TextLayerFields onPath;
  onPath.textPath = VectorPath{{{Point{0, 100}}, {Point{300, 100}}}, false};
  const auto path = layer("Along", onPath);
  // The layout is repeated from the arguments the layer itself supplies, so both sides work on the
  // same input.
  const PathTextLayout laid = layoutTextOnPath(path->pathTextArguments());
  ASSERT_FALSE(laid.isEmpty());
  EXPECT_EQ(path->measuredBounds(), laid.bounds);  // not moved to the origin

  // Nothing laid out: the path's bounds, or the unit square for a path without area.
  onPath.textPath = VectorPath{{{Point{0, 0}}, {Point{50, 0}}, {Point{50, 40}}}, false};
  // A lone line feed is content but leaves no glyph, so the bounds fall back to those of the path.
  EXPECT_EQ(layer("\n", onPath)->measuredBounds(), (Rect{0, 0, 50, 40}));
  onPath.textPath = VectorPath{{{Point{0, 0}}, {Point{50, 0}}}, false};
  // A horizontal path is 50 wide but has no height, hence no area.
  EXPECT_EQ(layer("", onPath)->measuredBounds(), (Rect{0, 0, 1, 1}));
}

}  // namespace
}  // namespace kestrune
