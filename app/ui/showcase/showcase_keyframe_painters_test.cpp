// The keyframe diamond and the export bar painted through the toolkit canvas into images.
#include "app/ui/showcase/showcase_keyframe_painters.h"

#include <gtest/gtest.h>

#include <QImage>

namespace kestrune {
namespace {

template <typename Painter>
QImage render(const Painter& painter, int w, int h) {
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  {
    toolkit::Canvas canvas(image);
    painter.paint(canvas, {double(w), double(h)});
  }
  return image;
}

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

TEST(ShowcaseDiamondPainter, TheShorterSideRulesAndTheDiamondIsCentred) {
  const ShowcaseDiamondPainter filled{toolkit::Color(0xFF3D7BFF), true};
  const QImage image = render(filled, 12, 20);
  // 12 px wide and tall around (6, 10): rows 4 to 16, columns 0 to 12.
  EXPECT_EQ(alphaAt(image, 6, 10), 255);
  EXPECT_EQ(QColor(image.pixel(6, 10)).blue(), 0xFF);
  EXPECT_GT(alphaAt(image, 6, 5), 0);
  EXPECT_GT(alphaAt(image, 6, 15), 0);
  EXPECT_GT(alphaAt(image, 1, 10), 0);
  EXPECT_GT(alphaAt(image, 10, 10), 0);
  for (const auto& [x, y] : {std::pair{6, 2}, std::pair{6, 17}, std::pair{1, 5}, std::pair{10, 15}, std::pair{11, 4}}) {
    EXPECT_EQ(alphaAt(image, x, y), 0) << x << ", " << y;
  }
  // The outline alone: the centre stays empty, the edges are drawn.
  const QImage outline = render(ShowcaseDiamondPainter{toolkit::Color(0xFF3D7BFF), false}, 12, 20);
  EXPECT_EQ(alphaAt(outline, 6, 10), 0);
  EXPECT_GT(alphaAt(outline, 9, 7), 0);
  EXPECT_GT(alphaAt(outline, 3, 13), 0);
}

TEST(ShowcaseBarPainter, TheTrackAloneAtZeroAndTheGradientSpanningTheWholeBar) {
  ShowcaseBarPainter bar;
  bar.trackColor = toolkit::Color(0xFF202020);
  bar.fill = {{toolkit::Color(0xFFFF0000), toolkit::Color(0xFF0000FF)}, {}};
  bar.fraction = 0;
  const QImage empty = render(bar, 100, 10);
  for (int x : {2, 50, 97}) EXPECT_EQ(QColor(empty.pixel(x, 5)), QColor(0x20, 0x20, 0x20)) << x;

  // A quarter: its middle shows the gradient's start (mostly red), and the rest the track.
  bar.fraction = 0.25;
  const QImage quarter = render(bar, 100, 10);
  const QColor early(quarter.pixel(12, 5));
  EXPECT_GT(early.red(), 200);
  EXPECT_LT(early.blue(), 50);
  EXPECT_EQ(QColor(quarter.pixel(60, 5)), QColor(0x20, 0x20, 0x20));

  // All of it: the full gradient, blue at the right end.
  bar.fraction = 1;
  const QImage full = render(bar, 100, 10);
  EXPECT_GT(QColor(full.pixel(96, 5)).blue(), 200);
  EXPECT_GT(QColor(full.pixel(3, 5)).red(), 200);
  // The capsule's rounded ends leave the corners clear.
  EXPECT_EQ(alphaAt(full, 0, 0), 0);
  EXPECT_EQ(alphaAt(full, 99, 9), 0);
}

TEST(ShowcaseKeyframePainters, RepaintOnlyWhenWhatTheyShowChanges) {
  const ShowcaseDiamondPainter d{toolkit::Color(0xFF112233), false};
  EXPECT_FALSE(d.shouldRepaint(d));
  EXPECT_TRUE(d.shouldRepaint({toolkit::Color(0xFF112234), false}));
  EXPECT_TRUE(d.shouldRepaint({toolkit::Color(0xFF112233), true}));

  const ShowcaseBarPainter b{0.5, toolkit::Color(0xFF000000), {{toolkit::Color(0xFFFFFFFF)}, {}}};
  EXPECT_FALSE(b.shouldRepaint(b));
  ShowcaseBarPainter other = b;
  other.fraction = 0.6;
  EXPECT_TRUE(b.shouldRepaint(other));
  other = b;
  other.trackColor = toolkit::Color(0xFF010101);
  EXPECT_TRUE(b.shouldRepaint(other));
  other = b;
  other.fill.stops = {0.0};
  EXPECT_TRUE(b.shouldRepaint(other));
}

}  // namespace
}  // namespace kestrune
