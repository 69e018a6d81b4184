/*
 * Tests the credit line with a recording launcher, so a click shows up as a URL in a list and no
 * browser opens. The drawing test grabs the widget and counts pixels close to the muted colour.
 */
#include "app/ui/hdri/poly_haven_credit.h"

#include <gtest/gtest.h>

#include <QImage>

#include "app/ui/widgets/testing/harness.h"
#include "toolkit/plugins/url_launcher.h"

namespace kestrune {
namespace {

class PolyHavenCreditTest : public ::testing::Test {
 protected:
  // The launcher is shared by the whole process, so TearDown has to put null back after each test.
  void SetUp() override { toolkit::setUrlLauncherForTesting(launcher_); }
  void TearDown() override { toolkit::setUrlLauncherForTesting(nullptr); }
  std::shared_ptr<toolkit::RecordingUrlLauncher> launcher_ = std::make_shared<toolkit::RecordingUrlLauncher>();
};

TEST_F(PolyHavenCreditTest, AClickOpensTheLibrarysSite) {
  testing::TestWindow window(QSize(300, 60));
  auto* credit = window.place(new PolyHavenCredit("HDRIs by Poly Haven - CC0"), QRect(10, 10, 200, 20));
  toolkit::testing::click(credit, QPoint(20, 10));
  EXPECT_EQ(launcher_->launched(), (std::vector<std::string>{"https://polyhaven.com"}));
  // A press that ends outside, or another button, is no click.
  toolkit::testing::press(credit, QPoint(20, 10));
  // The widget is 20 high, so y = 40 lies below it.
  toolkit::testing::release(credit, QPoint(20, 40));
  toolkit::testing::click(credit, QPoint(20, 10), Qt::RightButton);
  EXPECT_EQ(launcher_->launched().size(), 1u);
}

TEST_F(PolyHavenCreditTest, TheTextIsDrawnSmallInTheMutedColour) {
  testing::TestWindow window(QSize(300, 60));
  auto* credit = window.place(new PolyHavenCredit("HDRIs by Poly Haven - CC0"), QRect(10, 10, 200, 20));
  const QSize hint = credit->sizeHint();
  EXPECT_GT(hint.width(), 100);
  EXPECT_LT(hint.height(), 20);
  const QImage shot = credit->grab().toImage();
  const QColor muted = toQColor(testing::harnessPalette().textMuted);
  int inked = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      // Antialiasing blends glyph edges with the background, so near matches count: a channel 23
      // away passes, one 24 away does not.
      if (std::abs(c.red() - muted.red()) < 24 && std::abs(c.green() - muted.green()) < 24 &&
          std::abs(c.blue() - muted.blue()) < 24) {
        ++inked;
      }
    }
  }
  // A loose bound, as the exact count depends on the font.
  EXPECT_GT(inked, 20);
  EXPECT_EQ(credit->cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
}  // namespace kestrune
