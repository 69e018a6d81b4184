// Paragraphs drawn through the canvas: directly, recorded shared and recorded as a clone.
#include <gtest/gtest.h>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

#ifdef TOOLKIT_CANVAS_HAS_PARAGRAPH

using namespace toolkit;

namespace {

// Layout runs before the paragraph is shared as const, so both tests draw one that is already laid
// out.
std::shared_ptr<const Paragraph> hello() {
  ParagraphStyle style;
  style.fontSize = 20;
  ParagraphBuilder b(style);
  TextStyle red;
  red.color = QColor(255, 0, 0);
  b.pushStyle(red);
  b.addText("Hello canvas");
  std::shared_ptr<Paragraph> p = b.build();
  p->layout(300);
  return p;
}

QImage blank() {
  QImage img(200, 60, QImage::Format_RGBA8888_Premultiplied);
  img.fill(0);
  return img;
}

// Counts pixels with non-zero alpha, the fourth byte of each RGBA8888 pixel, so faint antialiased
// edges count too.
int inkedPixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.constScanLine(y)[x * 4 + 3] > 0;
  return n;
}

// The argument's type picks the overload: `*p` makes a recording keep a clone, `p` keeps the
// shared paragraph. Translation and offset add up, putting the paragraph's origin at (12, 8).
void draw(Canvas& c, const std::shared_ptr<const Paragraph>& p, bool byReference) {
  c.translate(10, 5);
  if (byReference) c.drawParagraph(*p, {2, 3});
  else c.drawParagraph(p, {2, 3});
}

}  // namespace

TEST(CanvasParagraph, RecordingsReplayLikeDirectDrawing) {
  const auto p = hello();
  QImage direct = blank();
  {
    Canvas c(direct);
    draw(c, p, false);
  }
  // Without ink here, two blank images would compare equal below and prove nothing.
  ASSERT_GT(inkedPixels(direct), 50);
  for (bool byReference : {false, true}) {
    PictureRecorder rec;
    {
      Canvas c(rec);
      draw(c, p, byReference);
    }
    const Picture pic = rec.endRecording();
    EXPECT_EQ(pic.opNames(), (std::vector<std::string>{"translate", "drawParagraph"}));
    const Image img = pic.toImageSync(200, 60);
    int differing = 0;
    // Compares byte by byte, 800 (200 * 4) to a row; a channel may be off by up to 8.
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200 * 4; ++x)
        differing += std::abs(int(img.premultipliedData()[y * 800 + x]) - int(direct.constScanLine(y)[x])) > 8;
    EXPECT_EQ(differing, 0) << (byReference ? "clone" : "shared");
  }
}

TEST(CanvasParagraph, AntialiasedClipMasksText) {
  const auto p = hello();
  QImage img = blank();
  {
    Canvas c(img);
    Path left;
    left.addOval(Rect::fromLTWH(0, 0, 60, 60));
    c.clipPath(left);
    c.drawParagraph(p, {10, 10});
  }
  EXPECT_GT(inkedPixels(img), 20);
  // The oval ends at x = 60, so column 60 is left as slack and everything from 61 on must stay
  // fully transparent.
  for (int y = 0; y < 60; ++y)
    for (int x = 61; x < 200; ++x) ASSERT_EQ(img.constScanLine(y)[x * 4 + 3], 0) << x << "," << y;
}

#endif
