#include "toolkit/canvas/text_painter.h"

#include <gtest/gtest.h>

#include <QImage>

#include "toolkit/canvas/canvas.h"

namespace toolkit {
namespace {

TextStyle textPainterStyle(double size = 20) {
  TextStyle s;
  s.fontFamily = "DejaVu Sans";
  s.fontSize = size;
  s.color = QColor(0, 0, 0);
  return s;
}

TextSpan span(std::u16string text, TextStyle s = textPainterStyle()) {
  TextSpan root;
  root.style = s;
  root.text = std::move(text);
  return root;
}

QImage blankTextImage(int w, int h) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

int countWhere(const QImage& img, const std::function<bool(QColor)>& pred) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (pred(img.pixelColor(x, y))) ++n;
  return n;
}

TEST(TextSpan, BuildsNestedStylesAndJoinsItsText) {
  TextSpan root = span(u"ab");
  TextSpan child;
  child.style = TextStyle{};
  child.style->fontSize = 40;
  child.text = u"cd";
  root.children.push_back(child);
  root.children.push_back(TextSpan{std::nullopt, u"e", {}});
  EXPECT_EQ(root.toPlainText(), u"abcde");
  TextPainter painter(root);
  painter.layout();
  const auto lines = painter.computeLineMetrics();
  ASSERT_EQ(lines.size(), 1u);
  // The child's larger size makes the line taller than the root's alone.
  TextPainter small(span(u"abcde"));
  small.layout();
  EXPECT_GT(lines[0].height, small.computeLineMetrics()[0].height * 1.5);
}

TEST(TextPainter, LaysOutBetweenItsMinimumAndMaximumWidth) {
  TextPainter natural(span(u"hello"));
  natural.layout();
  const double w = natural.width();
  EXPECT_NEAR(w, natural.maxIntrinsicWidth(), 1e-9);
  TextPainter bounded(span(u"hello"), TextAlign::center);
  bounded.layout(0, 500);
  EXPECT_NEAR(bounded.width(), w, 1e-9);  // shrinks to the text
  TextPainter fixed(span(u"hello"), TextAlign::center);
  fixed.layout(500, 500);
  EXPECT_EQ(fixed.width(), 500);
  TextPainter wrapped(span(u"hello hello hello"));
  wrapped.layout(0, w * 1.5);
  EXPECT_EQ(wrapped.computeLineMetrics().size(), 3u);
  // Lines without text take their height from the root style.
  TextPainter empty(span(u"", textPainterStyle(40)));
  empty.layout();
  EXPECT_GT(empty.height(), 40);
}

TEST(TextPainter, UsesUtf16UnitsAsTheyAre) {
  // A lone surrogate stays one code unit, so offsets after it keep their place.
  const std::u16string text{u'a', char16_t(0xD800), u'b', u'c'};
  TextPainter painter(span(text));
  painter.layout();
  EXPECT_EQ(painter.plainText().size(), 4u);
  EXPECT_EQ(painter.getLineBoundary(0).end, 4);
}

TEST(TextPainter, BoxStylesAndCarets) {
  // Two lines: a short one and a long one, with a second style twice as large on line one.
  TextSpan root = span(u"ab ");
  TextSpan big;
  big.style = TextStyle{};
  big.style->fontSize = 40;
  big.text = u"C";
  root.children.push_back(big);
  root.children.push_back(TextSpan{std::nullopt, u"\nabcdefghijkl", {}});
  TextPainter painter(root);
  painter.layout();
  const auto lines = painter.computeLineMetrics();
  ASSERT_EQ(lines.size(), 2u);
  const auto tight = painter.getBoxesForSelection({0, 2}, BoxHeightStyle::tight);
  const auto max = painter.getBoxesForSelection({0, 2}, BoxHeightStyle::max);
  ASSERT_EQ(tight.size(), 1u);
  ASSERT_EQ(max.size(), 1u);
  EXPECT_GT(tight[0].top, max[0].top + 5);  // the small letters' own box is lower than the line
  EXPECT_NEAR(max[0].top, 0, 1e-9);
  EXPECT_NEAR(max[0].bottom, lines[0].height, 1e-9);
  // Max width pads a line the selection runs past to the widest line's right edge.
  const auto padded = painter.getBoxesForSelection({1, 7}, BoxHeightStyle::max, BoxWidthStyle::max);
  const auto plain = painter.getBoxesForSelection({1, 7}, BoxHeightStyle::max, BoxWidthStyle::tight);
  double paddedRight = 0, plainRight = 0;
  for (const auto& b : padded)
    if (b.top < lines[0].height) paddedRight = std::max(paddedRight, b.right);
  for (const auto& b : plain)
    if (b.top < lines[0].height) plainRight = std::max(plainRight, b.right);
  EXPECT_NEAR(paddedRight, lines[1].width, 1.0);
  EXPECT_LT(plainRight, paddedRight - 10);
  // Carets: downstream before a character, upstream after the one before it.
  const Offset start = painter.getOffsetForCaret({0, TextAffinity::downstream});
  EXPECT_NEAR(start.dx, 0, 1e-9);
  const Offset second = painter.getOffsetForCaret({5, TextAffinity::downstream});
  EXPECT_NEAR(second.dy, lines[1].baseline - lines[1].ascent, 1e-6);
  EXPECT_NEAR(second.dx, 0, 1e-9);
  const Offset endOfB = painter.getOffsetForCaret({2, TextAffinity::upstream});
  EXPECT_NEAR(endOfB.dx, tight[0].right, 0.5);
}

TEST(TextPainter, PaintsStrokedAndShadedForegroundPaints) {
  auto stroke = std::make_shared<Paint>(Color(0xFFFF0000));
  stroke->style = PaintingStyle::stroke;
  stroke->strokeWidth = 2;
  TextStyle outlined = textPainterStyle(60);
  outlined.foregroundPaint = stroke;
  TextPainter outline(span(u"O", outlined));
  outline.layout();
  QImage img = blankTextImage(80, 80);
  {
    Canvas canvas(img);
    outline.paint(canvas, {5, 0});
  }
  // An outlined O: red ink on the ring, nothing in its middle.
  EXPECT_GT(countWhere(img, [](QColor c) { return c.red() > 200 && c.alpha() > 200; }), 50);
  const auto box = outline.getBoxesForSelection({0, 1}).at(0);
  const QColor middle = img.pixelColor(int(5 + (box.left + box.right) / 2), int((box.top + box.bottom) / 2));
  EXPECT_LT(middle.alpha(), 20);

  auto shaded = std::make_shared<Paint>();
  shaded->shader = Shader::linear(Offset(0, 0), Offset(200, 0), {Color(0xFF0000FF), Color(0xFF00FF00)});
  TextStyle gradient = textPainterStyle(60);
  gradient.foregroundPaint = shaded;
  TextPainter filled(span(u"IIIIIIIIIIIIII", gradient));
  filled.layout();
  QImage img2 = blankTextImage(300, 80);
  {
    Canvas canvas(img2);
    filled.paint(canvas, {0, 0});
  }
  // Blue on the left, green on the right, only where glyphs are.
  int blueLeft = 0, greenRight = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 300; ++x) {
      const QColor c = img2.pixelColor(x, y);
      if (c.alpha() < 200) continue;
      if (x < 40 && c.blue() > c.green()) ++blueLeft;
      if (x > 140 && x < 200 && c.green() > c.blue()) ++greenRight;
    }
  }
  EXPECT_GT(blueLeft, 20);
  EXPECT_GT(greenRight, 20);
  EXPECT_LT(countWhere(img2, [](QColor c) { return c.alpha() > 0; }), 300 * 80 / 2);
}

}  // namespace
}  // namespace toolkit
