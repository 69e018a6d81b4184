/*
 * Renders decorations into off-screen images and compares single pixels with expected colours, so
 * the tests need no window. The paint helper starts from opaque white, which makes an untouched
 * pixel recognisable and lets a shadow show as darkening. The shadow tests look at distance from
 * the box edge, then compare the cached nine-slice result with a shape blurred at full size. The
 * shadow cache is shared by the whole process, so the test that counts its entries empties it
 * first.
 */
#include "toolkit/widgets/decoration.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "toolkit/canvas/filters.h"
#include "toolkit/widgets/testing/ui_testing.h"

namespace {

using toolkit::testing::pixelNear;

QImage paint(QSize size, const toolkit::BoxDecoration& d, QRectF box) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter p(&img);
  toolkit::paintBoxDecoration(p, box, d);
  p.end();
  return img.convertToFormat(QImage::Format_ARGB32);
}

TEST(ShadowSigma, FollowsTheBlurRadius) {
  // Zero blur is a case of its own: the linear formula would give 0.5 here, not 0.
  EXPECT_DOUBLE_EQ(toolkit::shadowSigma(0), 0);
  EXPECT_NEAR(toolkit::shadowSigma(12), 0.57735 * 12 + 0.5, 1e-12);
}

TEST(BoxDecoration, PaintsFillBorderAndASoftOffsetShadow) {
  toolkit::BoxDecoration d;
  d.color = QColor(0, 0, 255);
  d.border = toolkit::BorderSide{QColor(255, 0, 0), 2};
  d.radius = 6;
  // The shadow box is the box moved down by 10, so it spans y 40 to 100. Row 92 lies 8 px inside
  // its lower edge and row 105 lies 5 px outside, with a sigma of about 5.1; row 5 is 35 px above
  // its top.
  d.shadows.push_back({QColor(0, 0, 0, 255), QPointF(0, 10), 8, 0});
  const QImage img = paint({200, 160}, d, QRectF(40, 30, 120, 60));
  EXPECT_TRUE(pixelNear(img, {100, 60}, QColor(0, 0, 255)));   // fill
  EXPECT_TRUE(pixelNear(img, {100, 30}, QColor(255, 0, 0)));   // border inside the box
  EXPECT_TRUE(pixelNear(img, {100, 5}, QColor(255, 255, 255)));  // far above: untouched
  // Below the box the offset shadow shows and fades with distance.
  const int near = img.pixelColor(100, 92).red();
  const int far = img.pixelColor(100, 105).red();
  EXPECT_LT(near, 200);
  EXPECT_GT(far, near);
  EXPECT_LT(far, 255);
}

TEST(ShadowCache, BlursOncePerShapeAndDrawsLargeBoxesFromNineSlices) {
  auto& cache = toolkit::ShadowCache::instance();
  cache.clear();
  toolkit::BoxDecoration d;
  d.radius = 8;
  d.shadows.push_back({QColor(0, 0, 0, 200), QPointF(0, 0), 10, 0});
  QImage small = paint({400, 400}, d, QRectF(100, 100, 200, 150));
  // Only the position differs, and position is not part of what the cache is asked for, so no
  // second entry appears.
  paint({400, 400}, d, QRectF(50, 50, 200, 150));
  EXPECT_EQ(cache.size(), 1u);  // the same shape again: from the cache

  // A nine-sliced shadow matches a shadow blurred at its full size.
  int margin = 0;
  QSize patchBox;
  const QImage& patch = cache.ninePatch(QSize(200, 150), 8, 10, 0, QColor(0, 0, 0, 200).rgba(), &margin, &patchBox);
  EXPECT_LT(patchBox.width(), 200);  // reduced to what the slices need
  EXPECT_EQ(patch.width(), patchBox.width() + 2 * margin);
  // The box covers x 100 to 300 and y 100 to 250. Four points lie 5 px outside the middle of each
  // edge, the fifth just outside the rounded corner.
  for (QPoint at : {QPoint(200, 95), QPoint(95, 175), QPoint(305, 175), QPoint(200, 255), QPoint(98, 98)}) {
    QImage full(400, 400, QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::white);
    {
      QPainter p(&full);
      p.setRenderHint(QPainter::Antialiasing);
      QImage shape(400, 400, QImage::Format_ARGB32_Premultiplied);
      shape.fill(Qt::transparent);
      QPainter sp(&shape);
      sp.setRenderHint(QPainter::Antialiasing);
      sp.setPen(Qt::NoPen);
      sp.setBrush(QColor(0, 0, 0, 200));
      sp.drawRoundedRect(QRectF(100, 100, 200, 150), 8, 8);
      sp.end();
      // The reference blurs the whole shape in one go with the same sigma, 0.57735 x 10 + 0.5 =
      // 6.27, on both axes.
      toolkit::gaussianBlur(shape, toolkit::shadowSigma(10), toolkit::shadowSigma(10));
      p.drawImage(0, 0, shape);
    }
    EXPECT_TRUE(pixelNear(small, at, full.convertToFormat(QImage::Format_ARGB32).pixelColor(at), 6))
        << "at " << at.x() << "," << at.y();
  }
}

TEST(Gradient, RunsAcrossTheBoxWithItsStops) {
  toolkit::BoxDecoration d;
  d.gradient = toolkit::LinearGradient{toolkit::LinearGradient::Direction::leftToRight,
                                       {QColor(255, 0, 0), QColor(0, 0, 255)}, {}};
  const QImage img = paint({100, 20}, d, QRectF(0, 0, 100, 20));
  // Colours are sampled at pixel centres: pixel 0 sits at 0.5% of the width and pixel 50 at 50.5%,
  // so none hits a stop exactly and a tolerance is needed.
  EXPECT_TRUE(pixelNear(img, {0, 10}, QColor(255, 0, 0), 6));
  EXPECT_TRUE(pixelNear(img, {99, 10}, QColor(0, 0, 255), 6));
  EXPECT_TRUE(pixelNear(img, {50, 10}, QColor(127, 0, 128), 6));
}

}  // namespace
