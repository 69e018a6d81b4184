/*
 * Checks the row-by-row layout from its geometry helpers up to the painted lines. The tests of
 * slots, band extents and row steps use plain numbers and need no font. The WrappedLayout tests
 * load a real family first, because their line breaks depend on measured glyphs. They pass the
 * same text twice, as content to break and as a span factory to measure, and read back the ranges,
 * offsets and widths. The last two also hand the layout to a WrappedTextBlock to check painting
 * and selection.
 */
#include "app/layers/text/wrapped_text_layout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/layers/text/styled_span.h"
#include "app/layers/text/text_block.h"
#include "app/layers/text/text_test_fonts_test.h"
#include "app/layers/text/utf16_text.h"

namespace kestrune {
namespace {

using Slots = std::vector<std::pair<double, double>>;

// The outline runs round the four corners from the top-left, so the contour mode sees the same
// shape as the bounding-box modes. An offset is added outside these edges.
WrapObstacle rect(double l, double t, double r, double b, TextWrapMode mode = TextWrapMode::boundingBox,
                  TextWrapSide side = TextWrapSide::both, double offset = 0) {
  return WrapObstacle("o", {{{l, t}, {r, t}, {r, b}, {l, b}}}, TextWrap(mode, offset, std::nullopt, side));
}

// The factory captures the text and style by value, so it stays usable after the arguments are
// gone. It takes a start and an end, while substr wants a length, hence e - s.
SpanFactory spansOf(const std::u16string& text, double size = 20) {
  const toolkit::TextStyle base = baseTextStyleFor("Josefin Sans", toolkit::FontStyle::normal, 400, size);
  return [text, base](int s, int e) { return buildStyledSpan(base, text.substr(s, e - s), {}); };
}

class WrappedLayout : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no layout is measured without the
  // font.
  void SetUp() override { ASSERT_TRUE(text_test::loadFamily("Josefin Sans")); }
};

TEST(FreeSlots, SplitRowsAroundObstaclesBySide) {
  struct Case {
    const char* name;
    WrapObstacleList obstacles;
    Slots want;
  };
  // For the largest side, a rectangle at 60 to 120 leaves 60 on the left and 180 on the right, so
  // the right slot wins; at 120 to 180 both sides are 120. The two rectangles are listed right one
  // first to show that slots still come out left to right.
  const std::vector<Case> cases = {
      {"none", {}, {{0, 300}}},
      {"both sides", {rect(100, 0, 160, 50)}, {{0, 100}, {160, 300}}},
      {"left only", {rect(100, 0, 160, 50, TextWrapMode::boundingBox, TextWrapSide::left)}, {{0, 100}}},
      {"right only", {rect(100, 0, 160, 50, TextWrapMode::boundingBox, TextWrapSide::right)}, {{160, 300}}},
      {"largest: the wider right", {rect(60, 0, 120, 50, TextWrapMode::boundingBox, TextWrapSide::largest)}, {{120, 300}}},
      {"largest: a tie goes left", {rect(120, 0, 180, 50, TextWrapMode::boundingBox, TextWrapSide::largest)}, {{0, 120}}},
      {"jump blocks the row", {rect(100, 0, 160, 50, TextWrapMode::jumpObject)}, {}},
      {"contour uses its outline", {rect(100, 0, 160, 50, TextWrapMode::contour)}, {{0, 100}, {160, 300}}},
      {"offsets widen it", {rect(100, 0, 160, 50, TextWrapMode::boundingBox, TextWrapSide::both, 10)}, {{0, 90}, {170, 300}}},
      {"two rectangles", {rect(200, 0, 250, 50), rect(50, 0, 100, 50)}, {{0, 50}, {100, 200}, {250, 300}}},
      {"a gap below the minimum", {rect(20, 0, 100, 50)}, {{100, 300}}},
      {"a row the obstacle does not reach", {rect(100, 30, 160, 50)}, {{0, 300}}},
      {"an obstacle past the right edge", {rect(280, 0, 400, 50)}, {{0, 280}}},
  };
  for (const Case& c : cases) {
    // The arguments are a band from 0 to 20, a minimum slot of 30 and a width of 300. That is why
    // the 20 units left of a rectangle at x 20 are dropped, and why a rectangle starting at y 30
    // blocks nothing.
    EXPECT_EQ(freeSlots(c.obstacles, 0, 20, 30, 300), c.want) << c.name;
  }
}

TEST(BandExtent, TakesVerticesInsideAndCrossingsOfTheBandEdges) {
  // A triangle pointing down: at the band 10..20 it spans the crossings of both edges.
  const std::vector<WrapPolygon> triangle{{{0, 0}, {100, 0}, {50, 100}}};
  // The slanted sides are x = y / 2 and x = 100 - y / 2. The triangle narrows downwards, so the
  // upper band edge gives the extremes: 5 and 95 at y 10, and 45 and 55 at y 90.
  const auto e = bandExtent(triangle, 10, 20);
  ASSERT_TRUE(e);
  EXPECT_DOUBLE_EQ(e->first, 5);
  EXPECT_DOUBLE_EQ(e->second, 95);
  EXPECT_FALSE(bandExtent(triangle, 120, 140));
  EXPECT_EQ(bandExtent(triangle, 90, 120), std::make_pair(45.0, 55.0));
}

TEST(NextY, JumpsBelowTheObstaclesAndCreepsPastContours) {
  // The jump obstacle ends at 80 plus its offset of 5. The contour is passed by half the advance
  // of 20.
  EXPECT_DOUBLE_EQ(nextRowY({rect(0, 0, 300, 80, TextWrapMode::jumpObject, TextWrapSide::both, 5)}, 0, 20), 85);
  EXPECT_DOUBLE_EQ(nextRowY({rect(0, 0, 300, 80, TextWrapMode::contour)}, 0, 20), 10);
  // Of two obstacles the nearer bottom, 50, is tried first, since a slot may open there while the
  // taller one still blocks its part.
  EXPECT_DOUBLE_EQ(nextRowY({rect(0, 0, 300, 80), rect(0, 0, 300, 50)}, 0, 20), 50);
  EXPECT_DOUBLE_EQ(nextRowY({}, 7, 20), 27);
  // An advance of 0.2 is raised to the one-unit minimum, so 7 becomes 8.
  EXPECT_DOUBLE_EQ(nextRowY({}, 7, 0.2), 8);
}

TEST_F(WrappedLayout, EmptyContentHasNoLinesAndOneAdvanceOfHeight) {
  const auto layout = computeWrappedLayout(u"", {}, spansOf(u""), toolkit::TextAlign::left, 20, 300);
  EXPECT_TRUE(layout.lines.empty());
  EXPECT_NEAR(layout.height, 20, 0.5);  // Josefin Sans: 0.75 + 0.25 em
}

TEST_F(WrappedLayout, LineFeedsMakeEmptyLines) {
  const auto trailing = computeWrappedLayout(u"ab\n", {}, spansOf(u"ab\n"), toolkit::TextAlign::left, 20, 300);
  ASSERT_EQ(trailing.lines.size(), 2u);
  // The line feed at index 2 is in neither range: the first line ends before it and the empty line
  // starts after it, at 3, the end of the text.
  EXPECT_EQ(trailing.lines[0].range, (toolkit::TextRange{0, 2}));
  EXPECT_EQ(trailing.lines[1].range, (toolkit::TextRange{3, 3}));
  EXPECT_EQ(trailing.lines[1].offset.x, 0);
  EXPECT_GT(trailing.lines[1].offset.y, 0);
  EXPECT_FALSE(trailing.lines[1].isFirst);

  const auto leading = computeWrappedLayout(u"\n\nab", {}, spansOf(u"\n\nab"), toolkit::TextAlign::left, 20, 300);
  ASSERT_EQ(leading.lines.size(), 3u);
  // With feeds at 0 and 1, each empty line stands at the index of its own feed, and the text
  // starts at 2.
  EXPECT_EQ(leading.lines[0].range, (toolkit::TextRange{0, 0}));
  EXPECT_TRUE(leading.lines[0].isFirst);
  EXPECT_EQ(leading.lines[1].range, (toolkit::TextRange{1, 1}));
  EXPECT_EQ(leading.lines[2].range, (toolkit::TextRange{2, 4}));
  EXPECT_NEAR(leading.lines[1].offset.y, leading.lines[0].height, 1e-9);
  EXPECT_NEAR(leading.lines[2].offset.y, 2 * leading.lines[0].height, 1e-9);
}

TEST_F(WrappedLayout, RowsSplitIntoSlotsBesideAnObstacle) {
  const std::u16string text = u"the quick brown fox jumps over the lazy dog again and again";
  // The obstacle is only 10 deep, yet it splits the whole first row, because a row is blocked by
  // whatever reaches into its band. It leaves 0 to 120 and 180 to 300.
  const auto layout = computeWrappedLayout(text, {rect(120, 0, 180, 10)}, spansOf(text), toolkit::TextAlign::left, 20, 300);
  ASSERT_GE(layout.lines.size(), 3u);
  EXPECT_EQ(layout.lines[0].offset, (Point{0, 0}));
  EXPECT_EQ(layout.lines[0].width, 120);
  EXPECT_EQ(layout.lines[1].offset, (Point{180, 0}));
  EXPECT_EQ(layout.lines[1].width, 120);
  EXPECT_TRUE(layout.lines[0].isFirst && layout.lines[1].isFirst);
  // The lines follow each other through the content, spaces at breaks skipped.
  for (std::size_t i = 1; i < layout.lines.size(); ++i) {
    int gap = layout.lines[i].range.start - layout.lines[i - 1].range.end;
    // A negative gap would mean that two lines share characters.
    EXPECT_GE(gap, 0);
    for (int k = layout.lines[i - 1].range.end; k < layout.lines[i].range.start; ++k) EXPECT_EQ(text[k], u' ');
  }
  EXPECT_EQ(layout.lines.back().range.end, static_cast<int>(text.size()));
  EXPECT_TRUE(layout.lines.back().isLast);
  // Below the obstacle rows take the whole width.
  const WrappedLine& below = layout.lines[2];
  EXPECT_GE(below.offset.y, 20);
  EXPECT_EQ(below.width, 300);
}

TEST_F(WrappedLayout, AJumpObstacleLeavesItsRowsEmpty) {
  const std::u16string text = u"some words to place";
  const auto layout =
      computeWrappedLayout(text, {rect(100, 10, 140, 70, TextWrapMode::jumpObject, TextWrapSide::both, 6)},
                           spansOf(text), toolkit::TextAlign::left, 20, 300);
  ASSERT_FALSE(layout.lines.empty());
  // The offset of 6 stretches the blocked band from 10..70 to 4..76. A row at y 0 already runs
  // into it, so nothing is placed above and the first line starts at 76.
  EXPECT_DOUBLE_EQ(layout.lines[0].offset.y, 76);
}

TEST_F(WrappedLayout, ANarrowSlotGetsNothingAndAWideWordOneCharacter) {
  const std::u16string text = u"wonderful";
  const auto layout = computeWrappedLayout(text, {rect(10, 0, 300, 40)}, spansOf(text), toolkit::TextAlign::left, 20, 300);
  ASSERT_FALSE(layout.lines.empty());
  EXPECT_GE(layout.lines[0].offset.y, 40);  // the 10-wide slot is under 1.5 x 20

  // A slot of 30 is wide enough to be tried but holds no "W" of size 60: one character goes in.
  const std::u16string big = u"WWW";
  // The layout is told a font size of 20 although the glyphs are 60. The minimum slot therefore
  // stays at 1.5 x 20 = 30, and the slot from 0 to 30 just qualifies.
  const auto forced =
      computeWrappedLayout(big, {rect(30, 0, 300, 1000)}, spansOf(big, 60), toolkit::TextAlign::left, 20, 300);
  ASSERT_FALSE(forced.lines.empty());
  EXPECT_EQ(forced.lines[0].range, (toolkit::TextRange{0, 1}));
  // A surrogate pair is never split.
  const std::u16string emoji = utf16FromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
  const auto pair =
      computeWrappedLayout(emoji, {rect(30, 0, 300, 1000)}, spansOf(emoji, 60), toolkit::TextAlign::left, 20, 300);
  ASSERT_FALSE(pair.lines.empty());
  // Each of the two characters takes two code units, so a line that ends on an odd index would
  // have cut a pair.
  EXPECT_EQ(pair.lines[0].range.end % 2, 0);
}

TEST_F(WrappedLayout, RowsBelowTheDepthLimitIgnoreObstaclesAndTinyTextEnds) {
  // A contour covering the whole width, very small text: every step moves at least a unit,
  // and past y 100000 the rows take the whole width.
  const std::u16string text = u"ab";
  // The contour reaches down to 200000, so only the depth limit can end the search. With so small
  // a font each step is the one-unit minimum, which puts the first row within two units of the
  // limit.
  const auto layout = computeWrappedLayout(text, {rect(-10, -5, 400, 200000, TextWrapMode::contour)},
                                           spansOf(text, 1e-6), toolkit::TextAlign::left, 1e-6, 300);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_GT(layout.lines[0].offset.y, 100000);
  EXPECT_LT(layout.lines[0].offset.y, 100002);
  EXPECT_EQ(layout.lines[0].width, 300);
}

TEST_F(WrappedLayout, JustifiedLinesEndAtTheSlotEdge) {
  const std::u16string text = u"justify these words across a narrow column of text please now";
  // The obstacle leaves two columns of 150, so lines on both sides of it are checked.
  const auto layout = computeWrappedLayout(text, {rect(150, 0, 170, 400)}, spansOf(text), toolkit::TextAlign::justify, 20, 320);
  const WrappedTextBlock block(layout, spansOf(text), toolkit::TextAlign::justify);
  int stretched = 0;
  for (const WrappedLine& line : layout.lines) {
    if (line.isLast) continue;
    const toolkit::TextPainter p = block.painterFor(line);
    // The painter holds just this line's text, so the selection counts from 0 and not from the
    // line's start in the content.
    const auto boxes = p.getBoxesForSelection({0, static_cast<int>(p.plainText().size())});
    ASSERT_FALSE(boxes.empty());
    double right = 0;
    for (const auto& b : boxes) right = std::max(right, b.right);
    const bool hasSpace = std::u16string(text.substr(line.range.start, line.range.end - line.range.start)).find(u' ') !=
                          std::u16string::npos;
    // Justifying widens spaces, so a line with a single word cannot reach the edge.
    if (!hasSpace) continue;
    EXPECT_NEAR(right, line.width, 0.5) << "line at " << line.offset.x << "," << line.offset.y;
    ++stretched;
  }
  // Guards against a loop that skipped its lines and so checked nothing.
  EXPECT_GE(stretched, 2);
  // The last line of the paragraph is not stretched: its glyphs stand where an unjustified
  // line puts them.
  const WrappedLine& last = layout.lines.back();
  const toolkit::TextPainter p = block.painterFor(last);
  const toolkit::TextPainter plain = fixedWidthPainter(spansOf(text)(last.range.start, last.range.end),
                                                       toolkit::TextAlign::left, kLaterRowBehavior, last.width);
  const auto boxes = p.getBoxesForSelection({0, static_cast<int>(p.plainText().size())});
  const auto plainBoxes = plain.getBoxesForSelection({0, static_cast<int>(plain.plainText().size())});
  ASSERT_FALSE(boxes.empty());
  ASSERT_FALSE(plainBoxes.empty());
  EXPECT_NEAR(boxes.back().right, plainBoxes.back().right, 1e-6);
}

TEST_F(WrappedLayout, SelectionBoxesComeFromEachLineAtItsOffset) {
  const std::u16string text = u"first line goes here second line next third one";
  const auto layout = computeWrappedLayout(text, {}, spansOf(text), toolkit::TextAlign::left, 20, 170);
  ASSERT_GE(layout.lines.size(), 3u);
  const WrappedTextBlock block(layout, spansOf(text), toolkit::TextAlign::left);
  const int start = layout.lines[0].range.start + 2;
  const int end = layout.lines[2].range.start + 3;
  const auto boxes = block.getBoxesForSelection({start, end});
  ASSERT_GE(boxes.size(), 3u);
  EXPECT_NEAR(boxes.front().top, layout.lines[0].offset.y, 6);
  EXPECT_GE(boxes.back().top, layout.lines[2].offset.y - 1e-6);
  EXPECT_LE(boxes.back().bottom, layout.lines[2].offset.y + layout.lines[2].height + 1e-6);
  // The selected glyphs are inside the boxes: the first box starts after two letters.
  EXPECT_GT(boxes.front().left, 5);
  // A selection of only the spaces skipped at a break gives no box.
  const int gapStart = layout.lines[0].range.end;
  const int gapEnd = layout.lines[1].range.start;
  // Makes sure the break really skipped something; with an empty range the next check would prove
  // nothing.
  ASSERT_LT(gapStart, gapEnd);
  EXPECT_TRUE(block.getBoxesForSelection({gapStart, gapEnd}).empty());
  EXPECT_EQ(block.height(), layout.height);
}

}  // namespace
}  // namespace kestrune
