/*
 * Exercises paragraphs end to end: text is built with styles, laid out to a width, then queried
 * for lines, boxes and carets or painted into an image. Expected values come from arithmetic on
 * the style's numbers, from a second paragraph laid out another way, or from counting pixels of a
 * colour, so there are no stored reference images. The helpers at the top fix the font, size and
 * colour, which keeps two paragraphs comparable. Layout has to run before any metric is read, and
 * a QGuiApplication has to exist before the first paragraph is built, since the font database
 * needs it.
 */
#include "toolkit/canvas/paragraph.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace toolkit {
namespace {

// Pure ASCII, 122 characters, so its byte size equals its length in UTF-16 units and std::string
// sizes and substr can be mixed with paragraph offsets. It has no line feed, so its line breaks
// are all soft ones.
const std::string kLorem =
    "The quick brown fox jumps over the lazy dog while seven wizards quietly hex "
    "five boxing jugglers near the old stone bridge";

// Names the family, size and colour explicitly, so that these fields override the paragraph
// style's defaults when the style is pushed.
TextStyle baseStyle(double size = 20) {
  TextStyle s;
  s.fontFamily = "DejaVu Sans";
  s.fontSize = size;
  s.color = QColor(0, 0, 0);
  return s;
}

// Returns the paragraph already laid out. The default width is so large that only line feeds break
// lines, yet it is finite, so width() reports it unchanged. The pushed style hides the font fields
// it sets from `pstyle`; alignment, line limits, strut and height behaviour still come from
// `pstyle`.
std::unique_ptr<Paragraph> makeParagraph(const std::string& text, ParagraphStyle pstyle = {},
                                         TextStyle style = baseStyle(), double width = 1e9) {
  ParagraphBuilder b(std::move(pstyle));
  b.pushStyle(style);
  b.addText(text);
  auto p = b.build();
  p->layout(width);
  return p;
}

QImage render(const Paragraph& p, int w, int h, QPointF at = {0, 0}) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, so the fill is needed both for exact image comparison and
  // for predicates that tell ink from white.
  img.fill(Qt::white);
  QPainter painter(&img);
  p.paint(painter, at.x(), at.y());
  return img;
}

// A default `area` is null and stands for the whole image. QRect's right() and bottom() are
// inclusive, hence the <= in the loops. The area is not clipped, so it must lie inside the image.
int countPixels(const QImage& img, const std::function<bool(QColor)>& pred, QRect area = {}) {
  if (area.isNull()) area = img.rect();
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (pred(img.pixelColor(x, y))) ++n;
  return n;
}

// Demands that all three channels are dark: an antialiased edge of black on white counts once it
// is about half covered, while a saturated colour such as pure red does not count.
bool isInk(QColor c) { return c.red() < 128 && c.green() < 128 && c.blue() < 128; }

TEST(Paragraph, BreaksLinesToTheWidthAndMoreWhenNarrower) {
  // Starting at 0, the first width only has to give some line; 300 and 150 must then each give
  // strictly more lines than the width before.
  int previousLines = 0;
  for (double width : {600.0, 300.0, 150.0}) {
    auto p = makeParagraph(kLorem, {}, baseStyle(), width);
    const auto lines = p->computeLineMetrics();
    EXPECT_GT(static_cast<int>(lines.size()), previousLines) << width;
    previousLines = static_cast<int>(lines.size());
    double sum = 0;
    for (const auto& m : lines) {
      // The slack of 1e-6 absorbs rounding in summed glyph advances. The measured width leaves out
      // trailing spaces, so a space hanging past the edge is no failure.
      EXPECT_LE(m.width, width + 1e-6);
      EXPECT_GT(m.width, 0);
      sum += m.height;
    }
    EXPECT_NEAR(p->height(), sum, 1e-9);
    EXPECT_EQ(p->width(), width);
    EXPECT_LE(p->longestLine(), width + 1e-6);
    // Consecutive lines cover the text without gaps.
    EXPECT_EQ(lines.front().startIndex, 0);
    // At a soft break there is no line feed to add, and the space at the break has to belong to
    // the upper line for this to hold.
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].startIndex, lines[i - 1].endIncludingNewline);
    EXPECT_EQ(lines.back().endIndex, static_cast<int>(kLorem.size()));
  }
}

TEST(Paragraph, BreaksInsideAWordWiderThanTheLine) {
  // The word offers no break opportunity, so a breaker that stopped only at word ends would return
  // one line wider than 60.
  auto p = makeParagraph("Supercalifragilistic", {}, baseStyle(), 60);
  const auto lines = p->computeLineMetrics();
  ASSERT_GT(lines.size(), 1u);
  for (const auto& m : lines) EXPECT_LE(m.width, 60 + 1e-6);
}

TEST(Paragraph, HardBreaksMakeLinesAndLineBoundaries) {
  // Offsets are a=0, b=1, line feed=2, c=3, d=4, line feed=5, and the text ends at 6. The final
  // line feed opens a third, empty line covering 6 to 6, which still has a height.
  auto p = makeParagraph("ab\ncd\n");
  const auto lines = p->computeLineMetrics();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].hardBreak);
  EXPECT_EQ(lines[0].startIndex, 0);
  EXPECT_EQ(lines[0].endIndex, 2);
  EXPECT_EQ(lines[0].endIncludingNewline, 3);
  EXPECT_EQ(lines[1].startIndex, 3);
  EXPECT_EQ(lines[2].startIndex, 6);
  EXPECT_EQ(lines[2].endIndex, 6);
  EXPECT_GT(lines[2].height, 0);
  // The boundary leaves out the line feed: offset 1 gives 0 to 2 although the line including its
  // break ends at 3. Offset 6 is the end of the text and belongs to the empty last line.
  EXPECT_EQ(p->getLineBoundary(1), (TextRange{0, 2}));
  EXPECT_EQ(p->getLineBoundary(4), (TextRange{3, 5}));
  EXPECT_EQ(p->getLineBoundary(6), (TextRange{6, 6}));
  // Holds because both lines use the same font: the distance is the first line's descent plus the
  // second's ascent, which then equals one line's height.
  EXPECT_NEAR(lines[1].baseline - lines[0].baseline, lines[0].height, 1e-9);
}

TEST(Paragraph, MaxLinesWithEllipsisEndsTheLastLineWithTheEllipsis) {
  ParagraphStyle ps;
  ps.maxLines = 2;
  ps.ellipsis = "\u2026";
  auto limited = makeParagraph(kLorem, ps, baseStyle(), 200);
  auto unlimited = makeParagraph(kLorem, {}, baseStyle(), 200);
  EXPECT_TRUE(limited->didExceedMaxLines());
  EXPECT_FALSE(unlimited->didExceedMaxLines());
  const auto lines = limited->computeLineMetrics();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines.back().hardBreak);
  EXPECT_LE(lines.back().width, 200 + 1e-6);
  // The end index counts only source text that was kept, not the ellipsis. The two assertions that
  // follow guarantee a non-empty kept part and a real cut, which the substr and the box ranges
  // below rely on.
  const int cut = lines.back().endIndex;
  ASSERT_GT(cut, lines.back().startIndex);
  ASSERT_LT(cut, static_cast<int>(kLorem.size()));

  // The cut text followed by the ellipsis, laid out freely, paints the same pixels.
  auto reference = makeParagraph(kLorem.substr(0, cut) + "\u2026", {}, baseStyle(), 200);
  ASSERT_EQ(reference->computeLineMetrics().size(), 2u);
  const QImage a = render(*limited, 220, 80);
  EXPECT_EQ(a, render(*reference, 220, 80));
  EXPECT_NE(a, render(*unlimited, 220, 80));
  EXPECT_LT(limited->height(), unlimited->height());
  // The kept text ends before the ellipsis; the cut-off text is shown by the ellipsis.
  const auto kept = limited->getBoxesForRange(lines.back().startIndex, cut);
  // A range running to the end of the source text also takes in the ellipsis, so its last box must
  // reach more than a pixel further right than the kept text alone.
  const auto withEllipsis = limited->getBoxesForRange(lines.back().startIndex, static_cast<int>(kLorem.size()));
  ASSERT_FALSE(kept.empty());
  ASSERT_FALSE(withEllipsis.empty());
  EXPECT_GT(withEllipsis.back().right, kept.back().right + 1);
}

TEST(Paragraph, MaxLinesWithoutEllipsisOrWithRoomToSpare) {
  ParagraphStyle ps;
  // With no ellipsis the surplus lines are simply dropped, and the overflow is still reported.
  ps.maxLines = 2;
  auto cut = makeParagraph(kLorem, ps, baseStyle(), 200);
  EXPECT_TRUE(cut->didExceedMaxLines());
  EXPECT_EQ(cut->computeLineMetrics().size(), 2u);

  // Fifty lines are far more than the text needs at this width, so the ellipsis must stay unused
  // and the last line must end at the full length.
  ps.maxLines = 50;
  ps.ellipsis = "...";
  auto roomy = makeParagraph(kLorem, ps, baseStyle(), 200);
  EXPECT_FALSE(roomy->didExceedMaxLines());
  EXPECT_EQ(roomy->computeLineMetrics().back().endIndex, static_cast<int>(kLorem.size()));
}

TEST(Paragraph, EllipsisWithoutMaxLinesKeepsTheFirstLine) {
  ParagraphStyle ps;
  // An ellipsis without a line limit acts like a limit of one line: the text would wrap at 200,
  // but only the first line remains.
  ps.ellipsis = "...";
  auto p = makeParagraph(kLorem, ps, baseStyle(), 200);
  EXPECT_TRUE(p->didExceedMaxLines());
  EXPECT_EQ(p->computeLineMetrics().size(), 1u);
}

TEST(Paragraph, LetterSpacingWidensTheLineBySpacingTimesCharacters) {
  const std::string text = "spacing";
  const double plain = makeParagraph(text)->maxIntrinsicWidth();
  for (double spacing : {1.0, 2.5, 7.0}) {
    TextStyle s = baseStyle();
    s.letterSpacing = spacing;
    auto p = makeParagraph(text, {}, s);
    // Spacing follows every character, the last included, so the factor is the character count and
    // not the number of gaps: 7 characters at 2.5 add 17.5 pixels.
    EXPECT_NEAR(p->maxIntrinsicWidth() - plain, spacing * text.size(), 0.1) << spacing;
  }
}

TEST(Paragraph, WordSpacingWidensEachSpace) {
  const std::string text = "a b c d";
  const double plain = makeParagraph(text)->maxIntrinsicWidth();
  TextStyle s = baseStyle();
  s.wordSpacing = 10;
  // The text holds three spaces, each widened by 10, which gives the 30.
  EXPECT_NEAR(makeParagraph(text, {}, s)->maxIntrinsicWidth() - plain, 30, 0.1);
}

TEST(Paragraph, FontFeaturesThatQtExposes) {
  // The A and V pairs are pulled together by kerning, so switching it off has to widen the line by
  // more than a pixel.
  const std::string text = "AVAVAV Tony";
  TextStyle s = baseStyle();
  const double kerned = makeParagraph(text, {}, s)->maxIntrinsicWidth();
  s.fontFeatures = std::vector<FontFeature>{{"kern", 0}};
  EXPECT_GT(makeParagraph(text, {}, s)->maxIntrinsicWidth(), kerned + 1);
  // The assignment replaces the whole feature list, so kerning is back at its default here and the
  // width difference comes from small caps alone.
  s.fontFeatures = std::vector<FontFeature>{{"smcp", 1}};
  EXPECT_NE(makeParagraph("small caps", {}, s)->maxIntrinsicWidth(),
            makeParagraph("small caps")->maxIntrinsicWidth());
}

TEST(Paragraph, BoxesAndPositionsRoundTrip) {
  auto p = makeParagraph(kLorem, {}, baseStyle(), 250);
  // The ranges cover whole words, a stretch long enough to wrap at 250, and one that starts and
  // ends in the middle of words.
  const std::vector<TextRange> ranges = {{0, 3}, {4, 9}, {10, 60}, {100, 118}};
  for (const auto& range : ranges) {
    const auto boxes = p->getBoxesForRange(range.start, range.end);
    ASSERT_FALSE(boxes.empty()) << range.start;
    for (const auto& box : boxes) {
      EXPECT_LT(box.left, box.right);
      EXPECT_LT(box.top, box.bottom);
      EXPECT_EQ(box.direction, TextDirection::ltr);
      const TextPosition pos = p->getPositionForOffset(box.rect().center());
      EXPECT_GE(pos.offset, range.start);
      // The end is allowed although the range excludes it: the result is a caret position, and the
      // caret nearest to a box centre may be the one after its last character.
      EXPECT_LE(pos.offset, range.end);
    }
  }
  // A range spanning lines gives boxes on several lines.
  const auto multi = p->getBoxesForRange(10, 60);
  EXPECT_GT(multi.back().top, multi.front().top);
  // An empty range yields no boxes at all, not a box of zero width.
  EXPECT_TRUE(p->getBoxesForRange(5, 5).empty());
}

TEST(Paragraph, PositionsOutsideTheTextClampToTheEnds) {
  auto p = makeParagraph("hello world", {}, baseStyle(), 500);
  EXPECT_EQ(p->getPositionForOffset({-50, -50}).offset, 0);
  EXPECT_EQ(p->getPositionForOffset({5000, 5000}).offset, 11);
  // A box and its caret positions agree: the left edge of "world" is at offset 6.
  const auto box = p->getBoxesForRange(6, 11).front();
  // Half a pixel into the "w" is closer to its left edge than to its right, so the hit rounds down
  // to 6 instead of 7.
  EXPECT_EQ(p->getPositionForOffset({box.left + 0.5, box.top + 1}).offset, 6);
}

TEST(Paragraph, AffinityIsUpstreamAtTheEndOfAWrappedLine) {
  auto p = makeParagraph(kLorem, {}, baseStyle(), 200);
  const auto first = p->computeLineMetrics().front();
  // The point lies 500 pixels right of the first line's text, at the height of its baseline. The
  // offset found there is also where the second line starts, so only the upstream affinity says
  // that the caret stays on the upper line.
  const TextPosition end = p->getPositionForOffset({first.left + first.width + 500, first.baseline});
  EXPECT_EQ(end.offset, first.endIncludingNewline);
  EXPECT_EQ(end.affinity, TextAffinity::upstream);
  EXPECT_EQ(p->getPositionForOffset({0, first.baseline}).affinity, TextAffinity::downstream);
}

TEST(Paragraph, WordBoundaries) {
  auto p = makeParagraph("hello brave world");
  struct Case {
    int offset;
    TextRange expected;
  };
  // The words cover 0 to 5, 6 to 11 and 12 to 17. Offset 5 is the space, which forms a segment of
  // its own, and 17 is the end of the text, which still answers with the last word.
  for (const Case& c : {Case{0, {0, 5}}, Case{3, {0, 5}}, Case{6, {6, 11}}, Case{5, {5, 6}},
                        Case{17, {12, 17}}}) {
    EXPECT_EQ(p->getWordBoundary(c.offset), c.expected) << c.offset;
  }
}

TEST(Paragraph, IntrinsicWidths) {
  const double longWord = makeParagraph("bbbbbbbbbb")->maxIntrinsicWidth();
  // A width of 40 splits the long word across lines, which shows that the intrinsic widths depend
  // on the text and not on the current layout.
  auto p = makeParagraph("aa bbbbbbbbbb cc", {}, baseStyle(), 40);
  EXPECT_NEAR(p->minIntrinsicWidth(), longWord, 0.01);
  EXPECT_NEAR(p->maxIntrinsicWidth(), makeParagraph("aa bbbbbbbbbb cc")->longestLine(), 0.01);
  EXPECT_LT(p->minIntrinsicWidth(), p->maxIntrinsicWidth());
  // Laid out at its minimum intrinsic width, no word is broken: three lines.
  p->layout(p->minIntrinsicWidth());
  // The widest word fits exactly and fills its line, so "aa" and "cc" each need one of their own.
  // This also shows that a paragraph can be laid out again at another width.
  EXPECT_EQ(p->computeLineMetrics().size(), 3u);
}

TEST(Paragraph, InfiniteWidthBreaksOnlyAtHardBreaks) {
  auto p = makeParagraph(kLorem + "\nshort", {}, baseStyle(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(p->computeLineMetrics().size(), 2u);
  // An infinite layout width is not echoed back: width() becomes that of the longest line, which
  // equals the maximum intrinsic width as there are no soft breaks.
  EXPECT_NEAR(p->width(), p->maxIntrinsicWidth(), 1e-9);
}

TEST(Paragraph, PlaceholdersOccupyTheirBox) {
  ParagraphBuilder b({});
  b.pushStyle(baseStyle());
  b.addText("ab");
  // A baseline offset of 40 equal to the height puts the whole box above the baseline, so it
  // raises the line's ascent to 40 and adds nothing below. In the text it takes offset 2, which
  // moves "cd" to 3 to 5.
  b.addPlaceholder(50, 40, PlaceholderAlignment::baseline, 40);
  b.addText("cd");
  EXPECT_EQ(b.placeholderCount(), 1);
  auto p = b.build();
  p->layout(1000);
  const auto plain = makeParagraph("abcd");
  EXPECT_NEAR(p->maxIntrinsicWidth(), plain->maxIntrinsicWidth() + 50, 0.01);
  const auto boxes = p->getBoxesForRange(2, 3);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NEAR(boxes[0].right - boxes[0].left, 50, 0.01);
  const auto line = p->computeLineMetrics().front();
  EXPECT_NEAR(line.ascent, 40, 0.01);  // the box sits on the baseline and is taller than text
  EXPECT_EQ(line.endIndex, 5);          // the placeholder counts as one code unit
  EXPECT_EQ(p->getBoxesForRange(3, 5).size(), 1u);
}

TEST(Paragraph, LinesBreakAroundPlaceholders) {
  ParagraphBuilder b({});
  b.pushStyle(baseStyle());
  b.addText("aaaa");
  b.addPlaceholder(60, 10, PlaceholderAlignment::bottom);
  b.addText("bbbb");
  auto p = b.build();
  const double whole = [&] {
    // Metrics are 0 until the first layout, so a very wide one comes first to learn the unbroken
    // width.
    p->layout(1e6);
    return p->maxIntrinsicWidth();
  }();
  // Twenty pixels less is too narrow for everything, but less than "bbbb" takes up, so "aaaa" and
  // the box still fit. The break falls right after the placeholder at offset 4, without a space
  // there, so both lines meet at 5.
  p->layout(whole - 20);
  const auto lines = p->computeLineMetrics();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].endIndex, 5);
  EXPECT_EQ(lines[1].startIndex, 5);
}

TEST(Paragraph, EmptyTextHasTheHeightOfItsStyle) {
  ParagraphStyle ps;
  ps.fontFamily = "DejaVu Sans";
  ps.fontSize = 20;
  // No style is pushed, so the height has to come from the defaults in the paragraph style. They
  // match baseStyle(), which makes the one-character paragraph a fair comparison.
  ParagraphBuilder b(ps);
  auto empty = b.build();
  empty->layout(100);
  const auto oneLine = makeParagraph("x");
  EXPECT_GT(empty->height(), 0);
  EXPECT_NEAR(empty->height(), oneLine->height(), 1e-9);
  EXPECT_EQ(empty->computeLineMetrics().size(), 1u);

  // The first builder took its own copy of `ps`, so this change reaches only the second one. The
  // empty line becomes 2 times 20, or 40 pixels.
  ps.height = 2;
  ParagraphBuilder tall(ps);
  auto t = tall.build();
  t->layout(100);
  EXPECT_NEAR(t->height(), 40, 1e-6);
}

TEST(Paragraph, HeightMultiplierAndHeightBehaviour) {
  TextStyle s = baseStyle(20);
  s.height = 1.5;
  auto p = makeParagraph("one\ntwo", {}, s);
  auto lines = p->computeLineMetrics();
  ASSERT_EQ(lines.size(), 2u);
  // Line height is the multiple of the font size, not of the font's natural height: 1.5 times 20
  // is 30, and two lines make 60.
  EXPECT_NEAR(lines[0].height, 30, 1e-6);
  EXPECT_NEAR(p->height(), 60, 1e-6);

  ParagraphStyle ps;
  // Switching off both ends returns the first line's ascent and the last line's descent to the
  // font's own values. These are smaller than their share at 1.5, so the total drops below 60.
  ps.textHeightBehavior.applyHeightToFirstAscent = false;
  ps.textHeightBehavior.applyHeightToLastDescent = false;
  auto q = makeParagraph("one\ntwo", ps, s);
  const auto ql = q->computeLineMetrics();
  EXPECT_NEAR(ql[0].ascent, ql[0].unscaledAscent, 1e-9);
  EXPECT_LT(q->height(), 60);
}

TEST(Paragraph, StrutSetsAMinimumOrForcedLineHeight) {
  ParagraphStyle ps;
  StrutStyle strut;
  strut.fontFamily = "DejaVu Sans";
  strut.fontSize = 20;
  // The strut asks for 3 times 20, or 60 pixels, which wins over the much smaller 10 pixel text.
  strut.height = 3;
  ps.strutStyle = strut;
  auto p = makeParagraph("x", ps, baseStyle(10));
  EXPECT_NEAR(p->height(), 60, 1e-6);

  strut.height = 0.5;
  strut.forceStrutHeight = true;
  // The paragraph style holds a copy of the strut, so it must be assigned again after the edits.
  // Forced, the strut gives 0.5 times 20, or 10 pixels, even under 40 pixel text.
  ps.strutStyle = strut;
  auto forced = makeParagraph("x", ps, baseStyle(40));
  EXPECT_NEAR(forced->height(), 10, 1e-6);
}

TEST(Paragraph, AlignmentPlacesShortLines) {
  struct Case {
    TextAlign align;
    TextDirection direction;
    double expectedLeftFraction;  // of the free space
  };
  const double width = 300;
  const double natural = makeParagraph("short")->maxIntrinsicWidth();
  // The fraction is the share of free space left of the text. Start and end swap sides with the
  // direction, so start gives 0 in left-to-right text and 1 in right-to-left; left, right and
  // center are tried in left-to-right only.
  for (const Case& c : {Case{TextAlign::left, TextDirection::ltr, 0}, Case{TextAlign::right, TextDirection::ltr, 1},
                        Case{TextAlign::center, TextDirection::ltr, 0.5}, Case{TextAlign::start, TextDirection::ltr, 0},
                        Case{TextAlign::end, TextDirection::ltr, 1}, Case{TextAlign::start, TextDirection::rtl, 1},
                        Case{TextAlign::end, TextDirection::rtl, 0}}) {
    ParagraphStyle ps;
    ps.textAlign = c.align;
    ps.textDirection = c.direction;
    auto p = makeParagraph("short", ps, baseStyle(), width);
    EXPECT_NEAR(p->computeLineMetrics().front().left, (width - natural) * c.expectedLeftFraction, 0.05)
        << static_cast<int>(c.align) << " " << static_cast<int>(c.direction);
  }
}

TEST(Paragraph, JustifyFillsAllButTheLastLine) {
  ParagraphStyle ps;
  ps.textAlign = TextAlign::justify;
  auto p = makeParagraph(kLorem, ps, baseStyle(), 260);
  const auto lines = p->computeLineMetrics();
  ASSERT_GT(lines.size(), 2u);
  // The right edge of the first line's last word reaches the paragraph's right edge.
  const auto boxes = p->getBoxesForRange(lines[0].startIndex, lines[0].endExcludingWhitespace);
  EXPECT_NEAR(boxes.back().right, 260, 0.5);
  const auto last = p->getBoxesForRange(lines.back().startIndex, lines.back().endIndex);
  EXPECT_LT(last.back().right, 259);
}

TEST(Paragraph, NestedStylesInheritUnsetFields) {
  TextStyle outer = baseStyle(20);
  outer.letterSpacing = 3;
  TextStyle inner;
  inner.color = QColor(255, 0, 0);
  const TextStyle merged = inner.inheritingFrom(outer);
  EXPECT_EQ(merged.fontSize, 20);
  EXPECT_EQ(merged.letterSpacing, 3);
  EXPECT_EQ(merged.color, QColor(255, 0, 0));

  ParagraphBuilder b({});
  b.pushStyle(outer);
  b.addText("ab");
  b.pushStyle(inner);
  b.addText("cd");
  b.pop();
  b.pop();
  // Two pushes were already undone by two pops, so "ef" is added in the paragraph's root style.
  b.pop();  // an extra pop is harmless
  b.addText("ef");
  auto p = b.build();
  p->layout(1000);
  // Red is painted only where the inner run is.
  const QImage img = render(*p, 200, 40);
  const auto boxes = p->getBoxesForRange(2, 4);
  ASSERT_EQ(boxes.size(), 1u);
  // Rounding outwards to whole pixels keeps antialiased edge pixels of the red glyphs inside the
  // rectangle. The equal counts below then mean that no red lies anywhere else.
  const QRect inside = boxes[0].rect().toAlignedRect();
  auto red = [](QColor c) { return c.red() > 150 && c.green() < 100 && c.blue() < 100; };
  EXPECT_GT(countPixels(img, red, inside), 10);
  EXPECT_EQ(countPixels(img, red), countPixels(img, red, inside));
}

TEST(Paragraph, PaintsAtTheGivenOriginInTheTextColour) {
  TextStyle s = baseStyle();
  s.color = QColor(0, 0, 255);
  auto p = makeParagraph("Hello", {}, s);
  const QImage img = render(*p, 200, 80, {30, 20});
  auto blue = [](QColor c) { return c.blue() > 150 && c.red() < 100; };
  const QRect box = QRectF(30, 20, p->longestLine(), p->height()).toAlignedRect();
  EXPECT_GT(countPixels(img, blue, box), 20);
  // One pixel of margin allows for antialiasing and slight glyph overhang. Any more blue outside
  // would mean that the origin was not applied correctly.
  EXPECT_EQ(countPixels(img, blue), countPixels(img, blue, box.adjusted(-1, -1, 1, 1)));

  s.foreground = QColor(0, 160, 0);  // the foreground paint wins over the colour
  const QImage green = render(*makeParagraph("Hello", {}, s), 200, 80);
  EXPECT_EQ(countPixels(green, blue), 0);
  EXPECT_GT(countPixels(green, [](QColor c) { return c.green() > 100 && c.red() < 80 && c.blue() < 80; }), 20);
}

TEST(Paragraph, BackgroundFillsTheLineTallBoxes) {
  TextStyle s = baseStyle();
  s.background = QColor(255, 255, 0);
  auto p = makeParagraph("Hi there", {}, s);
  const QImage img = render(*p, 200, 60);
  const auto box = p->getBoxesForRange(0, 8).front();
  // One pixel in from the top left corner lies above the letters, so yellow there shows that the
  // fill is as tall as the line and not just as tall as the glyphs.
  const QColor inside = img.pixelColor(static_cast<int>(box.left) + 1, static_cast<int>(box.top) + 1);
  EXPECT_EQ(inside, QColor(255, 255, 0));
  EXPECT_EQ(img.pixelColor(static_cast<int>(box.right) + 3, 5), QColor(Qt::white));
}

TEST(Paragraph, ShadowsDrawOffsetAndBlurred) {
  TextStyle s = baseStyle(30);
  s.color = QColor(255, 255, 255, 0);  // invisible text: only the shadow shows
  // Moving the shadow down by 40 pixels, more than the 30 pixel font size, separates it from the
  // invisible text: rows 0 to 39 must stay clear of red and rows 40 to 119 must hold it.
  s.shadows = std::vector<TextShadow>{{QColor(255, 0, 0), QPointF(0, 40), 0}};
  auto sharp = makeParagraph("Shadow", {}, s);
  const QImage a = render(*sharp, 200, 120);
  auto reddish = [](QColor c) { return c.green() < 200 && c.red() > c.green() + 20; };
  EXPECT_EQ(countPixels(a, reddish, QRect(0, 0, 200, 40)), 0);
  EXPECT_GT(countPixels(a, reddish, QRect(0, 40, 200, 80)), 50);

  // A radius of 6 means a blur sigma of 6 * 0.57735 + 0.5, about 3.96 pixels.
  s.shadows = std::vector<TextShadow>{{QColor(255, 0, 0), QPointF(0, 40), 6}};
  const QImage b = render(*makeParagraph("Shadow", {}, s), 200, 120);
  // Blur spreads the shadow over more pixels, each fainter.
  EXPECT_GT(countPixels(b, reddish), countPixels(a, reddish));
  auto strong = [](QColor c) { return c.red() > 200 && c.green() < 40; };
  EXPECT_LT(countPixels(b, strong), countPixels(a, strong));
}

TEST(Paragraph, DecorationsDrawLines) {
  struct Case {
    int decoration;
    bool belowBaseline;
  };
  // Each decoration lies wholly on one side of the baseline. The text is transparent and the
  // decoration has its own black, so the line is the only ink in the image.
  for (const Case& c : {Case{TextDecoration::underline, true}, Case{TextDecoration::lineThrough, false},
                        Case{TextDecoration::overline, false}}) {
    TextStyle s = baseStyle(30);
    s.color = QColor(255, 255, 255, 0);
    s.decoration = c.decoration;
    s.decorationColor = QColor(0, 0, 0);
    s.decorationThickness = 2;
    auto p = makeParagraph("mmmm", {}, s);
    const QImage img = render(*p, 200, 60);
    const int baseline = static_cast<int>(p->alphabeticBaseline());
    // The two rectangles meet at the baseline row without sharing it: `above` ends at row baseline
    // - 1 and `below` starts at row baseline.
    const QRect below(0, baseline, 200, 60 - baseline), above(0, 0, 200, baseline);
    EXPECT_GT(countPixels(img, isInk, c.belowBaseline ? below : above), 50) << c.decoration;
    EXPECT_EQ(countPixels(img, isInk, c.belowBaseline ? above : below), 0) << c.decoration;
  }
}

TEST(Paragraph, LaysOutAndPaintsOnAWorkerThread) {
  auto work = [] {
    auto p = makeParagraph(kLorem, {}, baseStyle(), 220);
    return std::make_pair(p->height(), render(*p, 240, 200));
  };
  const auto here = work();
  // Each call builds its own paragraph, and result() blocks until the worker is done, so no
  // paragraph is used by two threads at once.
  const auto there = QtConcurrent::run(work).result();
  EXPECT_EQ(here.first, there.first);
  EXPECT_EQ(here.second, there.second);
  EXPECT_GT(countPixels(here.second, isInk), 100);
  // Laid out on a worker, painted and released here.
  std::shared_ptr<Paragraph> moved =
      QtConcurrent::run([] { return std::shared_ptr<Paragraph>(makeParagraph(kLorem, {}, baseStyle(), 220)); })
          .result();
  EXPECT_EQ(render(*moved, 240, 200), here.second);
  moved.reset();
}

TEST(Paragraph, ACloneIsLaidOutAndPaintsLikeTheOriginal) {
  ParagraphStyle ps;
  ps.maxLines = 3;
  ps.ellipsis = "...";
  ParagraphBuilder b(ps);
  b.pushStyle(baseStyle());
  b.addText("Clone ");
  b.addPlaceholder(30, 10, PlaceholderAlignment::middle);
  b.addText(kLorem);
  auto original = b.build();
  original->layout(230);
  auto copy = original->clone();
  original.reset();  // independent of the original
  // Builds the same content from scratch, since the original is gone and a builder can build only
  // once. Equal pixels then show that the clone kept its text, placeholder, limits and layout
  // width.
  auto reference = [&] {
    ParagraphBuilder r(ps);
    r.pushStyle(baseStyle());
    r.addText("Clone ");
    r.addPlaceholder(30, 10, PlaceholderAlignment::middle);
    r.addText(kLorem);
    auto p = r.build();
    p->layout(230);
    return p;
  }();
  EXPECT_EQ(copy->height(), reference->height());
  EXPECT_TRUE(copy->didExceedMaxLines());
  EXPECT_EQ(render(*copy, 260, 100), render(*reference, 260, 100));
}

TEST(Paragraph, RightToLeftRunsGiveRightToLeftBoxes) {
  ParagraphStyle ps;
  ps.textDirection = TextDirection::rtl;
  // The four Hebrew letters take two bytes each in UTF-8 but one UTF-16 unit, so they cover
  // offsets 0 to 4, the space is 4 and "abc" covers 5 to 8.
  auto p = makeParagraph("\u05e9\u05dc\u05d5\u05dd abc", ps, baseStyle(), 300);
  const auto hebrew = p->getBoxesForRange(0, 4);
  ASSERT_FALSE(hebrew.empty());
  EXPECT_EQ(hebrew.front().direction, TextDirection::rtl);
  const auto latin = p->getBoxesForRange(5, 8);
  ASSERT_FALSE(latin.empty());
  EXPECT_EQ(latin.front().direction, TextDirection::ltr);
  // Right-to-left paragraphs start at the right: the first word is rightmost.
  EXPECT_GT(hebrew.front().left, latin.front().left);
  EXPECT_NEAR(hebrew.front().right, 300, 0.5);
}

TEST(Paragraph, BaselinesOfTheFirstLine) {
  auto p = makeParagraph("Base\nline");
  const auto first = p->computeLineMetrics().front();
  EXPECT_NEAR(p->alphabeticBaseline(), first.baseline, 1e-9);
  // The ideographic baseline lies below the alphabetic one but not beneath the bottom of the first
  // line.
  EXPECT_GT(p->ideographicBaseline(), p->alphabeticBaseline());
  EXPECT_LE(p->ideographicBaseline(), first.height + 1e-9);
}

// A paragraph of tabs, letter spacing, a placeholder, a decoration and two lines at a font
// size, read back through every query: at a fractional size each figure lies between those
// of the whole sizes around it (unhinted glyphs scale linearly), so nothing is laid out at a
// rounded size or read back at the wrong scale.
struct FiguresAtSize {
  // Filled in a fixed order, so that the same index means the same figure at every size.
  std::vector<double> layout;  // positions and sizes in paragraph pixels
  QRect ink;                   // the painted glyphs
};

FiguresAtSize figuresAt(double size) {
  TextStyle s = baseStyle(size);
  s.letterSpacing = 1.5;
  s.decoration = TextDecoration::underline;
  ParagraphBuilder b({});
  b.pushStyle(s);
  // Offsets: the tab is 3, "stop" starts at 4, the space is 8, the placeholder 11, "cd" 12 and 13,
  // the line feed 14, and the second line starts at 15. The numbers in the loops below pick from
  // these.
  b.addText("Tab\tstop ab");
  b.addPlaceholder(50, 30, PlaceholderAlignment::baseline, 30);
  b.addText("cd\nsecond line");
  auto p = b.build();
  p->layout(1000);
  FiguresAtSize out;
  auto add = [&](std::initializer_list<double> values) { out.layout.insert(out.layout.end(), values); };
  add({p->maxIntrinsicWidth(), p->minIntrinsicWidth(), p->height(), p->alphabeticBaseline()});
  for (const auto& m : p->computeLineMetrics()) add({m.ascent, m.descent, m.width, m.left, m.baseline});
  for (const TextBox& box : p->getBoxesForRange(0, 28)) add({box.left, box.right, box.top, box.bottom});
  for (int offset : {3, 4, 8, 11, 12, 20}) {
    const QPointF caret = p->getOffsetForCaret({offset, TextAffinity::downstream});
    add({caret.x(), caret.y()});
  }
  for (int offset : {1, 4, 9, 11, 13, 20}) {
    const auto boxes = p->getBoxesForRange(offset, offset + 1);
    EXPECT_EQ(boxes.size(), 1u) << offset;
    // Avoids indexing an empty vector after the failed expectation.
    if (boxes.empty()) continue;
    add({boxes[0].left, boxes[0].right});
    // The point is a quarter of the way into the character, so the nearest caret is the one before
    // it: a box from 10 to 14 is probed at 11.
    const QPointF nearLeft(boxes[0].left * 0.75 + boxes[0].right * 0.25, boxes[0].rect().center().y());
    EXPECT_EQ(p->getPositionForOffset(nearLeft).offset, offset);
  }
  // The 10 pixel origin leaves room for ink that reaches past the paragraph's left or top edge.
  const QImage img = render(*p, 700, 200, {10, 10});
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (isInk(img.pixelColor(x, y))) out.ink |= QRect(x, y, 1, 1);
  return out;
}

TEST(Paragraph, FractionalFontSizesLayOutAndPaintAtTheirOwnSize) {
  for (const double size : {20.5, 20.25, 57.7}) {
    SCOPED_TRACE(size);
    // `t` is the fractional part that weighs the two whole sizes: at 20.25 a figure of 100 at size
    // 20 and 105 at 21 should be about 101.25. The placeholder and the letter spacing do not
    // change with the size, so interpolation leaves them as they are.
    const double below = std::floor(size), t = size - below;
    const FiguresAtSize low = figuresAt(below), high = figuresAt(below + 1), at = figuresAt(size);
    // These must be fatal, because the loop below reads all three vectors with one index.
    ASSERT_EQ(at.layout.size(), low.layout.size());
    ASSERT_EQ(at.layout.size(), high.layout.size());
    for (std::size_t i = 0; i < at.layout.size(); ++i)
      EXPECT_NEAR(at.layout[i], low.layout[i] + t * (high.layout[i] - low.layout[i]), 0.15) << "figure " << i;
    // Ink edges are whole pixels, so they are allowed a full pixel where the layout figures get
    // 0.15.
    auto between = [&](int a, int b, int v) { EXPECT_NEAR(v, a + t * (b - a), 1.0); };
    between(low.ink.left(), high.ink.left(), at.ink.left());
    between(low.ink.right(), high.ink.right(), at.ink.right());
    between(low.ink.top(), high.ink.top(), at.ink.top());
    between(low.ink.bottom(), high.ink.bottom(), at.ink.bottom());
  }
  // The widths grow with the size, not in whole-pixel steps.
  const double w100 = makeParagraph("Hello", {}, baseStyle(100))->maxIntrinsicWidth();
  const double w100q = makeParagraph("Hello", {}, baseStyle(100.25))->maxIntrinsicWidth();
  // The expected growth is a quarter of a percent: a width of 250 would gain 0.625 pixels, well
  // above the tolerance, so a size rounded to 100 would be noticed.
  EXPECT_NEAR(w100q, w100 * 100.25 / 100, 0.05);
}

}  // namespace
}  // namespace toolkit
