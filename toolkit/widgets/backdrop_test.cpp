#include "toolkit/widgets/backdrop.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include "toolkit/widgets/overlay_host.h"
#include "toolkit/widgets/testing/ui_testing.h"

namespace {

using namespace toolkit::testing;
using toolkit::blurredBackdrop;
using toolkit::renderBackdrop;

// Vertical black and white stripes, 4 px each.
class Stripes : public QWidget {
 public:
  using QWidget::QWidget;
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (int x = 0; x < width(); x += 8) {
      p.fillRect(x, 0, 4, height(), Qt::black);
      p.fillRect(x + 4, 0, 4, height(), Qt::white);
    }
  }
};

class Solid : public QWidget {
 public:
  Solid(QColor c, QWidget* parent = nullptr) : QWidget(parent), color_(c) {}
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }
  QColor color_;
};

TEST(Backdrop, RendersWhatLiesBelowTheSurfaceOnlyAndBlursIt) {
  QWidget window;
  window.resize(300, 200);
  auto* stripes = new Stripes(&window);
  stripes->setGeometry(0, 0, 300, 200);
  auto& host = toolkit::OverlayHost::of(&window);
  auto* surface = new Solid(Qt::red);
  host.insert(surface);
  surface->setGeometry(50, 50, 120, 60);
  auto* above = new Solid(Qt::green);  // a newer overlay entry over the surface
  host.insert(above);
  above->setGeometry(60, 60, 20, 20);
  window.show();

  const QImage sharp = renderBackdrop(surface, QRect(0, 0, 120, 60));
  ASSERT_EQ(sharp.size(), QSize(120, 60));
  const QImage sharp32 = sharp.convertToFormat(QImage::Format_ARGB32);
  // Stripes at window x = 50.. (black at 48..51, white at 52..55): neither the surface's red
  // nor the green entry above it is in the backdrop.
  EXPECT_TRUE(pixelNear(sharp32, {0, 10}, Qt::black));
  EXPECT_TRUE(pixelNear(sharp32, {3, 10}, Qt::white));
  EXPECT_TRUE(pixelNear(sharp32, {12, 12}, Qt::white));
  EXPECT_FALSE(blurred(sharp32, QRect(10, 10, 100, 40), 40));

  const QImage soft = blurredBackdrop(surface, QRect(0, 0, 120, 60), 10).convertToFormat(QImage::Format_ARGB32);
  EXPECT_TRUE(meanNear(soft, QRect(10, 10, 100, 40), QColor(128, 128, 128), 8));
  EXPECT_LT(largestStep(soft, QRect(10, 10, 100, 40)), 4);
}

TEST(PixelProbes, FailOnAWrongColourAndPassWithinTheTolerance) {
  QImage img(4, 4, QImage::Format_ARGB32);
  img.fill(QColor(100, 150, 200));
  EXPECT_TRUE(pixelNear(img, {1, 1}, QColor(102, 149, 200), 2));
  EXPECT_FALSE(pixelNear(img, {1, 1}, QColor(104, 150, 200), 2));
  EXPECT_FALSE(pixelNear(img, {1, 1}, QColor(100, 150, 200, 0), 2));  // alpha counts
  EXPECT_FALSE(pixelNear(img, {9, 9}, QColor(100, 150, 200)));         // outside the image
  EXPECT_FALSE(meanNear(img, QRect(0, 0, 4, 4), QColor(0, 0, 0)));
  EXPECT_FALSE(blurred(img, QRect(0, 0, 4, 4), 10));  // flat: nothing to call blurred
}

// A surface that paints its own backdrop, as a glass pill does.
class GlassLike : public QWidget {
 public:
  using QWidget::QWidget;
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter p(this);
    p.drawImage(0, 0, renderBackdrop(this, rect()));
  }
  int paints = 0;
};

TEST(Backdrop, ASurfaceInsideTheContentSeesItsAncestorsAndTheSiblingsBelowIt) {
  QWidget window;
  window.resize(300, 200);
  auto* screen = new Solid(Qt::blue, &window);  // the content, painting itself blue
  screen->setGeometry(0, 0, 300, 200);
  auto* below = new Solid(Qt::yellow, screen);  // a sibling under the surface
  below->setGeometry(100, 0, 200, 200);
  auto* surface = new GlassLike(screen);
  surface->setGeometry(80, 50, 60, 40);
  auto* above = new Solid(Qt::green, screen);  // a sibling over it
  above->setGeometry(130, 50, 10, 40);
  window.show();
  const QImage image = renderBackdrop(surface, surface->rect());
  EXPECT_TRUE(pixelNear(image, {5, 20}, Qt::blue, 0));     // the parent's own paint
  EXPECT_TRUE(pixelNear(image, {30, 20}, Qt::yellow, 0));  // the sibling below
  EXPECT_TRUE(pixelNear(image, {55, 20}, Qt::yellow, 0));  // not the sibling above
  // Painting the surface renders its backdrop once and never the surface itself.
  surface->paints = 0;
  const QImage shot = grabImage(&window);
  EXPECT_EQ(surface->paints, 1);
  EXPECT_TRUE(pixelNear(shot, {80 + 30, 50 + 20}, Qt::yellow, 0));
}

}  // namespace
