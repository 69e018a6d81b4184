// The focus overlay painted through the toolkit canvas into an image, checked at the
// places its geometry defines: ring, knob, crosshair, ruler, band, chevrons, pill, tags.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <limits>
#include <memory>

#include "app/ui/showcase/showcase_focus_overlay.h"
#include "app/ui/showcase/showcase_focus_painter.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {
namespace {

using toolkit::Offset;

constexpr int kGrey = 128;

// Centred on a pixel centre so that 1 px lines fall on whole pixel columns.
ShowcaseFocusPainter basePainter() {
  ShowcaseFocusPainter p;
  p.center = {200.5, 120.5};
  p.ringRadius = 40;
  p.fStop = 4;
  p.offsetM = 0;
  p.nearLabel = "Near";
  p.farLabel = "Far";
  return p;
}

QImage render(const ShowcaseFocusPainter& painter) {
  QImage image(400, 280, QImage::Format_RGBA8888_Premultiplied);
  image.fill(QColor(kGrey, kGrey, kGrey));
  {
    toolkit::Canvas canvas(image);
    painter.paint(canvas, {400, 280});
  }
  return image;
}

// The red channel of an opaque pixel (everything drawn is white, black or grey).
int level(const QImage& image, int x, int y) { return image.constScanLine(y)[x * 4]; }

// The grey background under a black fill of the given alpha.
int under(int alpha) { return static_cast<int>(std::lround(kGrey * (1 - alpha / 255.0))); }

int brightPixels(const QImage& image, const toolkit::Rect& r, int threshold = 200) {
  int n = 0;
  for (int y = static_cast<int>(std::ceil(r.top)); y < static_cast<int>(r.bottom); ++y)
    for (int x = static_cast<int>(std::ceil(r.left)); x < static_cast<int>(r.right); ++x)
      n += level(image, x, y) >= threshold;
  return n;
}

// The read-out's width and height, laid out as the painter lays it out.
std::pair<double, double> textSize(const std::string& text, double size, int weight) {
  toolkit::ParagraphBuilder b(toolkit::ParagraphStyle{});
  toolkit::TextStyle s;
  s.fontSize = size;
  s.fontWeight = weight;
  b.pushStyle(s);
  b.addText(text);
  auto para = b.build();
  para->layout(std::numeric_limits<double>::infinity());
  return {para->maxIntrinsicWidth(), para->height()};
}

TEST(ShowcaseFocusPainter, RingKnobCrosshairAndCentreDot) {
  const QImage img = render(basePainter());
  // Knob: a white disc of radius 6 at -45 degrees on the ring.
  const Offset knob = showcaseFocusKnob({200.5, 120.5}, 40);
  EXPECT_GE(level(img, int(knob.dx), int(knob.dy)), 250);
  EXPECT_GE(level(img, int(knob.dx) + 3, int(knob.dy) + 2), 250);
  // Ring: the white stroke crosses the pixel column 40 px left of the centre.
  EXPECT_GE(level(img, 160, 120), 235);
  // Crosshair arm from 4 to 13 px right of the centre, and none beyond it.
  EXPECT_GE(level(img, 208, 120), 235);
  EXPECT_LE(level(img, 218, 120), kGrey + 2);
  // Centre dot, then a gap in front of the arms.
  EXPECT_GE(level(img, 200, 120), 200);
  // Inside the ring, away from every mark, the frame shows through.
  EXPECT_NEAR(level(img, 180, 140), kGrey, 2);
  EXPECT_NEAR(level(img, 215, 135), kGrey, 2);
  // Outside the ring, above the ruler.
  EXPECT_NEAR(level(img, 140, 60), kGrey, 2);
}

TEST(ShowcaseFocusPainter, ActiveHandlesAreDrawnEmphasised) {
  ShowcaseFocusPainter p = basePainter();
  const Offset knob = showcaseFocusKnob(p.center, p.ringRadius);
  const int x = int(knob.dx + 6.5), y = int(knob.dy);  // about 6.7 px right of the knob's centre
  const QImage rest = render(p);
  EXPECT_LT(level(rest, x, y), kGrey + 10);
  p.activeHandle = ShowcaseFocusHandle::ring;
  const QImage ring = render(p);
  EXPECT_GT(level(ring, x, y), 170);  // the knob grows from 6 to 7 px
  // The ring's stroke widens from 1.5 to 2 px: more of the column beside its left point is lit.
  EXPECT_GT(level(ring, 159, 120), level(rest, 159, 120) + 15);
  // The crosshair arms widen too, and only while the crosshair is dragged.
  EXPECT_EQ(level(ring, 208, 119), level(rest, 208, 119));
  p.activeHandle = ShowcaseFocusHandle::crosshair;
  EXPECT_GT(level(render(p), 208, 119), level(rest, 208, 119) + 15);
}

TEST(ShowcaseFocusPainter, RulerTicksMarkerAndBackground) {
  ShowcaseFocusPainter p = basePainter();
  const toolkit::Rect r = showcaseFocusRulerRect(p.center, p.ringRadius);  // 110.5..290.5 x 176.5..192.5
  const QImage img = render(p);
  // Background between ticks, above the short ticks.
  EXPECT_NEAR(level(img, 215, 180), under(0x73), 3);
  // Zero tick and the value marker: white over the whole height at the centre column.
  for (int y = 180; y < 192; ++y) EXPECT_GE(level(img, 200, y), 240) << y;
  // The marker triangle above the ruler.
  EXPECT_GE(level(img, 200, int(r.top) - 2), 200);
  // Tick 5 (30 px right) is half tall: lit near the bottom, not near the top.
  EXPECT_GT(level(img, 230, 190), 200);
  EXPECT_NEAR(level(img, 230, 181), under(0x73), 3);
  // Tick 3 is short: lit only in the lowest quarter.
  EXPECT_GT(level(img, 218, 191), 200);
  EXPECT_NEAR(level(img, 218, 186), under(0x73), 3);
  // Tick 10 is 70 % tall.
  EXPECT_GT(level(img, 260, 183), 200);
  EXPECT_NEAR(level(img, 260, 179), under(0x73), 3);
  // Labels of ticks -10 and 10 sit right of their ticks; tick 5 has none.
  EXPECT_GT(brightPixels(img, toolkit::Rect::fromLTWH(262.5, 176.5, 14, 9), 160), 0);
  EXPECT_GT(brightPixels(img, toolkit::Rect::fromLTWH(142.5, 176.5, 16, 9), 160), 0);
  EXPECT_EQ(brightPixels(img, toolkit::Rect::fromLTWH(232.5, 176.5, 10, 6), 160), 0);

  p.activeHandle = ShowcaseFocusHandle::ruler;
  EXPECT_NEAR(level(render(p), 215, 180), under(0xA6), 3);
}

TEST(ShowcaseFocusPainter, TicksFollowTheOffsetAndTheFineStep) {
  ShowcaseFocusPainter p = basePainter();
  p.offsetM = 0.002;  // the zero tick moves two steps (12 px) left
  QImage img = render(p);
  for (int y = 180; y < 192; ++y) EXPECT_GE(level(img, 188, y), 240) << y;
  EXPECT_NEAR(level(img, 188 + 6 * 2, 180), 255, 3);  // the value marker stays at the centre

  p.offsetM = 0.0004;
  p.fine = true;  // 0.1 mm steps: zero tick 4 steps (24 px) left
  img = render(p);
  for (int y = 180; y < 192; ++y) EXPECT_GE(level(img, 176, y), 240) << y;
}

TEST(ShowcaseFocusPainter, DepthOfFieldBand) {
  ShowcaseFocusPainter p = basePainter();
  const toolkit::Rect r = showcaseFocusRulerRect(p.center, p.ringRadius);
  const int bandY = int(r.bottom + 4 + 2);  // the track's middle row
  // No band without both limits: the row shows the frame.
  EXPECT_NEAR(level(render(p), 250, bandY), kGrey, 2);

  p.nearOffsetM = -0.005;  // 30 px left of the centre
  p.farOffsetM = 0.005;    // 30 px right
  QImage img = render(p);
  EXPECT_GT(level(img, 200, bandY), 225);
  EXPECT_GT(level(img, 225, bandY), 225);
  EXPECT_NEAR(level(img, 250, bandY), under(0x59), 3);  // track only
  EXPECT_NEAR(level(img, 150, bandY), under(0x59), 3);
  EXPECT_NEAR(level(img, 294, 197), kGrey, 2);  // no chevrons
  EXPECT_NEAR(level(img, 106, 197), kGrey, 2);

  p.farOffsetM = std::numeric_limits<double>::infinity();
  p.nearOffsetM = -0.05;  // beyond the left end
  img = render(p);
  EXPECT_GT(level(img, 285, bandY), 225);  // to the ruler's right end
  EXPECT_GT(level(img, 115, bandY), 225);  // from its left end
  EXPECT_GT(level(img, 294, 197), kGrey + 40);  // right chevron at R.right + 2
  EXPECT_GT(level(img, 106, 197), kGrey + 40);  // left chevron at R.left - 2

  // A band narrower than 2 px is grown so that it stays visible.
  p.nearOffsetM = -0.00001;
  p.farOffsetM = 0.00001;
  EXPECT_GT(level(render(p), 200, bandY), 200);
}

TEST(ShowcaseFocusPainter, ReadoutPillAndTags) {
  ShowcaseFocusPainter p = basePainter();
  p.offsetM = 0.0015;
  p.fStop = 5.6;
  p.nearLabel = "N";  // short tags leave a gap beside the pill
  p.farLabel = "F";
  const toolkit::Rect r = showcaseFocusRulerRect(p.center, p.ringRadius);
  const auto [tw, th] = textSize(showcaseFStopLabel(5.6) + "  \u00B7  " + showcaseFocusOffsetLabel(0.0015), 11, 600);
  ASSERT_GT(tw, 20);
  const double y0 = r.bottom + 4;
  const toolkit::Rect pill = toolkit::Rect::fromCenter({200.5, y0 + 8 + th / 2 + 2}, tw + 12, th + 4);
  const QImage img = render(p);
  const int midY = int(pill.center().dy);
  // Pill fill left of the text, and white text inside it.
  EXPECT_NEAR(level(img, int(pill.left + 3), midY), under(0x8C), 3);
  EXPECT_NEAR(level(img, int(pill.right - 3), midY), under(0x8C), 3);
  EXPECT_GT(brightPixels(img, pill.deflate(1)), 10);
  // Just outside the pill the frame shows (the tags are further out).
  EXPECT_NEAR(level(img, int(pill.left - 3), midY), kGrey, 2);
  EXPECT_NEAR(level(img, int(pill.right + 3), midY), kGrey, 2);
  // Near tag from the ruler's left end, far tag ending at its right end.
  EXPECT_NEAR(level(img, int(r.left + 1), midY), under(0x8C), 3);
  EXPECT_NEAR(level(img, int(r.right - 2), midY), under(0x8C), 3);
  EXPECT_NEAR(level(img, int(r.left - 2), midY), kGrey, 2);
  EXPECT_NEAR(level(img, int(r.right + 2), midY), kGrey, 2);
}

TEST(ShowcaseFocusPainter, OffsetsOutsideTheRangeDrawAsTheirClampedValue) {
  ShowcaseFocusPainter p = basePainter();
  ShowcaseFocusPainter edge = basePainter();
  p.offsetM = 1e12;  // would otherwise ask for 10^15 ticks
  edge.offsetM = 0.5;
  EXPECT_EQ(render(p), render(edge));
  p.offsetM = -std::numeric_limits<double>::infinity();
  edge.offsetM = -0.5;
  EXPECT_EQ(render(p), render(edge));
  p.offsetM = std::numeric_limits<double>::quiet_NaN();
  edge.offsetM = 0;
  EXPECT_EQ(render(p), render(edge));
}

TEST(ShowcaseFocusPainter, ShouldRepaintWhenAnyFieldDiffers) {
  const ShowcaseFocusPainter a = basePainter();
  EXPECT_FALSE(a.shouldRepaint(basePainter()));
  using Change = void (*)(ShowcaseFocusPainter&);
  const Change changes[] = {
      [](ShowcaseFocusPainter& p) { p.offsetM = 0.001; },
      [](ShowcaseFocusPainter& p) { p.fine = true; },
      [](ShowcaseFocusPainter& p) { p.nearOffsetM = -0.01; },
      [](ShowcaseFocusPainter& p) { p.farOffsetM = 0.01; },
      [](ShowcaseFocusPainter& p) { p.nearLabel = "Nah"; },
      [](ShowcaseFocusPainter& p) { p.farLabel = "Fern"; },
      [](ShowcaseFocusPainter& p) { p.center = {201, 120.5}; },
      [](ShowcaseFocusPainter& p) { p.ringRadius = 41; },
      [](ShowcaseFocusPainter& p) { p.fStop = 5.6; },
      [](ShowcaseFocusPainter& p) { p.textStyle.fontFamily = "Serif"; },
      [](ShowcaseFocusPainter& p) { p.activeHandle = ShowcaseFocusHandle::crosshair; },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    ShowcaseFocusPainter b = basePainter();
    changes[i](b);
    EXPECT_TRUE(b.shouldRepaint(a)) << i;
    EXPECT_TRUE(a.shouldRepaint(b)) << i;
  }
  // A present limit differs from a missing one, equal present limits do not.
  ShowcaseFocusPainter b = basePainter(), c = basePainter();
  b.farOffsetM = c.farOffsetM = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(b.shouldRepaint(c));
}

}  // namespace
}  // namespace kestrune
