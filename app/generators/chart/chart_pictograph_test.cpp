/*
 * Checks the layout through the returned shapes, without drawing anything. The helpers make a
 * one-value data set, a frame and a style, and grid positions are read from the bounds of the
 * unclipped glyph paths. The expected numbers follow by hand from the plot size, the glyph count
 * and the fractions of the outlines.
 */
#include "app/generators/chart/chart_pictograph.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrune {
namespace {

// One category and one series; without a maximum, the fitted data supplies its own.
ChartData valueOf(double v, std::optional<double> max = std::nullopt) {
  return ChartData::fit({"Done"}, {ChartSeries{"S", {v}}}, max).data;
}

// The canvas reaches 10 past the plot on the right and at the bottom.
ChartFrame frameWith(toolkit::Rect plot, double textSize = 10) {
  ChartFrame frame;
  frame.plot = plot;
  frame.textSize = textSize;
  frame.size = {plot.right + 10, plot.bottom + 10};
  frame.unit = std::min(frame.size.width, frame.size.height);
  return frame;
}

ChartStyleSpec glyphs(int count, bool values = false) {
  ChartStyleSpec s;
  s.glyphCount = count;
  s.showValues = values;
  return s;
}

// Skips texts and clipped paths, so a split glyph counts once, by its track copy.
std::vector<toolkit::Rect> glyphBoxes(const std::vector<ChartShape>& shapes) {
  std::vector<toolkit::Rect> boxes;
  for (const ChartShape& s : shapes)
    if (const auto* p = std::get_if<ChartPathShape>(&s); p && !p->clip) boxes.push_back(p->path.getBounds());
  return boxes;
}

TEST(Pictograph, TheGridWithTheLargestCellsWinsAndTheFewestColumnsOnTies) {
  // Ten columns give cells of min(60, 100) = 60, while five columns in two rows give only min(120,
  // 50) = 50.
  const auto wide = glyphBoxes(buildPictograph(valueOf(50), glyphs(10), frameWith(toolkit::Rect::fromLTWH(0, 0, 600, 100))));
  ASSERT_EQ(wide.size(), 10u);
  std::set<double> tops;
  // Rounded to thousandths, so floating-point noise can't split one row into several.
  for (const auto& b : wide) tops.insert(std::round(b.top * 1000));
  EXPECT_EQ(tops.size(), 1u);  // one row
  EXPECT_NEAR(wide[1].center().dx - wide[0].center().dx, 60, 1e-9);

  const auto square = glyphBoxes(buildPictograph(valueOf(50), glyphs(10), frameWith(toolkit::Rect::fromLTWH(0, 0, 300, 300))));
  ASSERT_EQ(square.size(), 10u);
  // Three columns in four rows and four columns in three rows both allow cells of 75; the next
  // check tells them apart, as glyph 3 must begin a new row.
  EXPECT_NEAR(square[1].center().dx - square[0].center().dx, 75, 1e-9);
  EXPECT_NEAR(square[3].center().dy - square[0].center().dy, 75, 1e-9);  // three columns
  EXPECT_NEAR(square[9].center().dx, square[0].center().dx, 1e-9);       // the last row holds one, on the left
  // The middle one of three columns sits at 150, the first one cell to its left.
  EXPECT_NEAR(square[0].center().dx, 150 - 75, 1e-9);                    // the grid is centred
}

TEST(Pictograph, AValueFillsItsShareOfTheGlyphs) {
  const auto shapes = buildPictograph(valueOf(37), glyphs(10), frameWith(toolkit::Rect::fromLTWH(0, 0, 600, 100)));
  // Ten glyphs and one overlay: 37 of 100 fills 3.7 glyphs, so glyph 3 appears twice, as track at
  // index 3 and as clipped series at index 4.
  ASSERT_EQ(shapes.size(), 11u);
  std::vector<ChartInk> inks;
  for (const ChartShape& s : shapes) inks.push_back(chartShapeInk(s).ink);
  EXPECT_EQ(inks, (std::vector<ChartInk>{ChartInk::series, ChartInk::series, ChartInk::series, ChartInk::track,
                                         ChartInk::series, ChartInk::track, ChartInk::track, ChartInk::track,
                                         ChartInk::track, ChartInk::track, ChartInk::track}));
  const auto& partial = std::get<ChartPathShape>(shapes[4]);
  ASSERT_TRUE(partial.clip);
  const toolkit::Rect bounds = partial.path.getBounds();
  // 0.7 is what remains of 3.7 after three full glyphs.
  EXPECT_NEAR(partial.clip->right, bounds.left + 0.7 * bounds.width(), 1e-9);
  EXPECT_LE(partial.clip->top, bounds.top);
  EXPECT_GE(partial.clip->bottom, bounds.bottom);

  auto count = [](const std::vector<ChartShape>& list, ChartInk ink) {
    return std::count_if(list.begin(), list.end(), [&](const ChartShape& s) { return chartShapeInk(s).ink == ink; });
  };
  // Values beyond either end are held to a full or an empty row, with no split glyph.
  const auto full = buildPictograph(valueOf(250), glyphs(10), frameWith(toolkit::Rect::fromLTWH(0, 0, 600, 100)));
  EXPECT_EQ(count(full, ChartInk::series), 10);
  const auto none = buildPictograph(valueOf(-3), glyphs(10), frameWith(toolkit::Rect::fromLTWH(0, 0, 600, 100)));
  EXPECT_EQ(count(none, ChartInk::track), 10);
  EXPECT_EQ(count(none, ChartInk::series), 0);
}

TEST(Pictograph, OneGlyphAndTheValueText) {
  const auto one = glyphBoxes(buildPictograph(valueOf(10), glyphs(1), frameWith(toolkit::Rect::fromLTWH(0, 0, 200, 100))));
  ASSERT_EQ(one.size(), 1u);
  // The cell is min(200, 100) = 100 and the box 82. The person reaches from 0.03 to 0.98 of it,
  // which makes 77.9.
  EXPECT_NEAR(one[0].height(), 0.82 * 100 * 0.98 - 0.82 * 100 * (0.2 - 0.17), 1e-6);  // the person: head top to body bottom

  const auto valued = buildPictograph(valueOf(42), glyphs(5, true), frameWith(toolkit::Rect::fromLTWH(0, 0, 200, 100)));
  // The text is added before the glyphs, so it comes first.
  const auto& text = std::get<ChartTextShape>(valued.front());
  EXPECT_EQ(text.text, "42");
  EXPECT_EQ(text.anchor, ChartAnchor::bottomCenter);
  EXPECT_EQ(text.weight, 700);
  EXPECT_DOUBLE_EQ(text.fontSize, 18);
  // The value takes 2.4 times the text size of 10 off the bottom.
  for (const auto& box : glyphBoxes(valued)) EXPECT_LE(box.bottom, 100 - 24 + 1e-9);

  // 25 less 24 leaves a height of 1, which isn't above the limit for drawing glyphs.
  const auto low = buildPictograph(valueOf(42), glyphs(5, true), frameWith(toolkit::Rect::fromLTWH(0, 0, 200, 25)));
  ASSERT_EQ(low.size(), 1u);  // only the value
  EXPECT_TRUE(std::holds_alternative<ChartTextShape>(low[0]));
  // No value in the first case, no plot area in the second: not even a text comes back.
  EXPECT_TRUE(buildPictograph(ChartData{}, glyphs(5), frameWith(toolkit::Rect::fromLTWH(0, 0, 200, 100))).empty());
  EXPECT_TRUE(buildPictograph(valueOf(1), glyphs(5), frameWith(toolkit::Rect{})).empty());
}

TEST(Pictograph, GlyphPathsFillTheirBox) {
  const toolkit::Rect box = toolkit::Rect::fromLTWH(10, 20, 100, 100);
  struct Case {
    ChartGlyph glyph;
    toolkit::Rect bounds;
  };
  // Worked out from the outline fractions: the person's head tops out at 20 + 20 - 17 = 23 and the
  // body ends at 20 + 98 = 118.
  const std::vector<Case> cases = {
      {ChartGlyph::person, toolkit::Rect::fromLTRB(30, 23, 90, 118)},
      {ChartGlyph::circle, toolkit::Rect::fromLTRB(15, 25, 105, 115)},
      {ChartGlyph::square, toolkit::Rect::fromLTRB(18, 28, 102, 112)},
  };
  for (const Case& c : cases) {
    const toolkit::Rect b = chartGlyphPath(c.glyph, box).getBounds();
    EXPECT_NEAR(b.left, c.bounds.left, 1e-6) << toString(c.glyph);
    EXPECT_NEAR(b.top, c.bounds.top, 1e-6) << toString(c.glyph);
    EXPECT_NEAR(b.right, c.bounds.right, 1e-6) << toString(c.glyph);
    EXPECT_NEAR(b.bottom, c.bounds.bottom, 1e-6) << toString(c.glyph);
  }
  const toolkit::Path star = chartGlyphPath(ChartGlyph::star, box);
  // The star's centre lies at 0.53 of the height and its tips 0.47 away.
  EXPECT_NEAR(star.getBounds().top, 20 + 53 - 47, 1e-6);  // the first tip points straight up
  EXPECT_TRUE(star.contains({60, 73}));
  const toolkit::Path heart = chartGlyphPath(ChartGlyph::heart, box);
  EXPECT_TRUE(heart.contains({60, 60}));
  // About a quarter in from the left and from the top, just below the lobe's highest point.
  EXPECT_TRUE(heart.contains({36, 45}));   // the left lobe
  // At 0.1 of the height, above the dip at 0.28.
  EXPECT_FALSE(heart.contains({60, 30}));  // the dip between the lobes
  EXPECT_NEAR(heart.getBounds().bottom, 110, 1e-6);
}

}  // namespace
}  // namespace kestrune
