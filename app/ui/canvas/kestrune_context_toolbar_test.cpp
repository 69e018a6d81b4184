#include <gtest/gtest.h>

#include <QApplication>

#include "app/ui/canvas/kestrune_context_toolbar.h"
#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

using namespace toolkit::testing;

QWidget* item(int w) {
  auto* b = new QWidget;
  b->setFixedSize(w, 24);
  return b;
}

int leftIn(QWidget* w, QWidget* in) { return w->mapTo(in, QPoint(0, 0)).x(); }

TEST(ContextToolbar, OneGroupHasNoDividerAndFourPixelGaps) {
  testing::TestWindow window(QSize(400, 200));
  auto* a = item(20);
  auto* b = item(30);
  auto* c = item(10);
  auto* bar = window.placeAt(new KestruneContextToolbar({{a, b, c}}), QPoint(50, 50));
  QApplication::processEvents();
  EXPECT_EQ(bar->items().size(), 3u);
  EXPECT_EQ(leftIn(a, bar), 5);  // 1 px border, 4 px padding
  EXPECT_EQ(leftIn(b, bar), 5 + 20 + 4);
  EXPECT_EQ(leftIn(c, bar), 5 + 20 + 4 + 30 + 4);
  EXPECT_EQ(bar->width(), 5 + 20 + 4 + 30 + 4 + 10 + 5);  // as narrow as its content
  EXPECT_EQ(bar->height(), 42);                           // a glass box at least 40 high
}

TEST(ContextToolbar, GroupsAreSeparatedByDividers) {
  testing::TestWindow window(QSize(400, 200));
  auto* a = item(20);
  auto* b = item(20);
  auto* c = item(20);
  auto* d = item(20);
  auto* bar = window.placeAt(new KestruneContextToolbar({{a}, {b, c}, {d}}), QPoint(50, 50));
  QApplication::processEvents();
  ASSERT_EQ(bar->items().size(), 6u);
  auto* first = dynamic_cast<ContextToolbarGroupDivider*>(bar->items()[1]);
  auto* second = dynamic_cast<ContextToolbarGroupDivider*>(bar->items()[4]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(leftIn(first, bar), 25);
  EXPECT_EQ(leftIn(b, bar), 25 + 17);  // 8 px, the 1 px line, 8 px
  EXPECT_EQ(leftIn(c, bar), 25 + 17 + 20 + 4);
  EXPECT_EQ(leftIn(second, bar), 25 + 17 + 20 + 4 + 20);
  EXPECT_EQ(leftIn(d, bar), 25 + 17 + 20 + 4 + 20 + 17);
  // The line: 1 x 22 px in the border colour at 40 % over what lies beneath.
  const QImage shot = grabImage(first);
  EXPECT_GT(colorDistance(shot.pixelColor(8, 11), shot.pixelColor(4, 11)), 3);
  EXPECT_TRUE(pixelNear(shot, {7, 11}, shot.pixelColor(4, 11), 1));
  EXPECT_TRUE(pixelNear(shot, {9, 11}, shot.pixelColor(4, 11), 1));
  EXPECT_EQ(first->size(), QSize(17, 22));
}

TEST(ContextToolbar, PillSurfaceBorderAndShadowPerTheme) {
  testing::TestWindow window(QSize(400, 200));
  auto* bar = window.placeAt(new KestruneContextToolbar({{item(40)}}), QPoint(100, 50));
  QApplication::processEvents();
  const QImage shot = grabImage(&window);
  const QColor background = shot.pixelColor(5, 195);  // the window, far from the pill
  // Beneath the pill the shadow darkens the window; far away it does not.
  const QColor under = shot.pixelColor(bar->x() + bar->width() / 2, bar->geometry().bottom() + 6);
  EXPECT_LT(under.lightness(), background.lightness());
  EXPECT_TRUE(pixelNear(shot, {bar->x() + bar->width() / 2, bar->geometry().bottom() + 60}, background, 1));
  ASSERT_TRUE(bar->shadow());
  EXPECT_TRUE(bar->shadow()->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The glass inside is the raised surface at 82 % over the window (dark theme).
  EXPECT_GT(colorDistance(shot.pixelColor(bar->x() + 3, bar->y() + 30), background), 3);

  const auto dark = contextToolbarShadowOf(appThemeOption(AppThemeId::dark).palette);
  const auto light = contextToolbarShadowOf(appThemeOption(AppThemeId::light).palette);
  EXPECT_EQ(dark, (toolkit::BoxShadow{QColor::fromRgba(0x59000000), QPointF(0, 8), 24, 0}));
  EXPECT_EQ(light, (toolkit::BoxShadow{QColor::fromRgba(0x1F000000), QPointF(0, 4), 16, 0}));
  bar->hide();
  EXPECT_FALSE(bar->shadow()->isVisible());
}

}  // namespace
}  // namespace kestrune
