/*
 * Exercises the kit's buttons in a test window: pointer input goes in, and pixels, cursor shapes,
 * sizes and callback counts are read back. Tests that depend on time create a VirtualClock and
 * step it, so fades, spinner frames and the copy reset are sampled at chosen moments. Colours are
 * compared by distance under a small limit, which leaves room for rounding. shot() crops the
 * window's image, so it suits checks where the background shows through; grabImage() on the button
 * serves the others.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>

#include "app/ui/canvas/kestrune_context_toolbar.h"
#include "app/ui/widgets/kestrune_accent_pill.h"
#include "app/ui/widgets/kestrune_copy_button.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using namespace toolkit::testing;

// What the window shows of `w` (its transparent parts show the window beneath).
QImage shot(QWidget* w) { return grabImage(w->window()).copy(QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size())); }

QColor blend(QColor top, double a, QColor under) {
  return QColor(int(std::lround(top.red() * a + under.red() * (1 - a))),
                int(std::lround(top.green() * a + under.green() * (1 - a))),
                int(std::lround(top.blue() * a + under.blue() * (1 - a))));
}

// One button goes through its states in order, and each step starts from the look the last one
// left, so the steps cannot be reordered freely.
TEST(CtaButton, LooksAtRestHoveredPressedAndDisabled) {
  testing::TestWindow window(QSize(400, 200));
  toolkit::VirtualClock clock;
  int taps = 0;
  auto* cta = window.place(new KestruneCtaButton({.label = "Export", .height = 32, .compact = true}),
                           QRect(50, 50, 160, 32));
  cta->setOnPressed([&] { ++taps; });
  const auto& p = testing::harnessPalette();
  const QColor background = toQColor(p.background);
  // A probe at the left end, below the sheen (past its 0.5 stop): the first gradient colour.
  const QPoint probe(3, 26);
  auto left = [&] { return shot(cta).pixelColor(probe); };
  EXPECT_LT(colorDistance(left(), toQColor(p.accentGradient[0])), 8);
  hover(cta, {20, 10});
  // The fade gets time to finish before the sample; an earlier one could catch a colour between
  // rest and hover.
  clock.advance(140ms);
  EXPECT_LT(colorDistance(left(), toQColor(KestruneLightFx::shiftLightness(p.accentGradient[0], 0.06))), 8);
  press(cta, {20, 10});
  clock.advance(90ms);
  // Pressed: 1 px down, so the top row shows what lies behind; darker colours.
  const QImage pressed = shot(cta);
  EXPECT_LT(colorDistance(pressed.pixelColor(80, 0), background), 12);
  // The drawing has moved down by 1 px, so the probe moves with it and reads the same spot of the
  // gradient.
  EXPECT_LT(colorDistance(pressed.pixelColor(probe + QPoint(0, 1)),
                          toQColor(KestruneLightFx::shiftLightness(p.accentGradient[0], -0.05))),
            8);
  release(cta, {20, 10});
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(cta->cursor().shape(), Qt::PointingHandCursor);

  cta->setOnPressed(nullptr);  // disabled: half opacity, arrow, no taps
  clock.advance(200ms);
  // At half opacity the gradient mixes evenly with the window's background, which is why the
  // expected colour is a blend.
  EXPECT_LT(colorDistance(left(), blend(toQColor(p.accentGradient[0]), 0.5, background)), 10);
  EXPECT_EQ(cta->cursor().shape(), Qt::ArrowCursor);
  click(cta, {20, 10});
  EXPECT_EQ(taps, 1);
}

TEST(CtaButton, BusyShowsASpinnerAndTakesNoTaps) {
  testing::TestWindow window(QSize(400, 200));
  toolkit::VirtualClock clock;
  int taps = 0;
  auto* cta = window.place(new KestruneCtaButton({.label = "Export video"}), QRect(50, 50, 200, 36));
  cta->setOnPressed([&] { ++taps; });
  cta->setBusy(true);
  // The callback is still set, so it is the busy state alone that blocks the action here.
  EXPECT_FALSE(cta->actionEnabled());
  EXPECT_EQ(cta->cursor().shape(), Qt::ArrowCursor);
  click(cta, {100, 18});
  EXPECT_EQ(taps, 0);
  // The spinner turns: two frames differ around the centre.
  const QImage a = grabImage(cta);
  clock.advance(300ms);
  const QImage b = grabImage(cta);
  bool moved = false;
  // The button is 200 x 36, so its centre is (100, 18) and the scan covers 20 x 20 px around it.
  // Both loops stop at the first clear change; going on would overwrite `moved` with the result of
  // a later pixel.
  for (int y = 8; y < 28 && !moved; ++y) {
    for (int x = 90; x < 110 && !moved; ++x) moved = colorDistance(a.pixelColor(x, y), b.pixelColor(x, y)) > 40;
  }
  EXPECT_TRUE(moved);
}

TEST(CtaButton, CompactIsAsWideAsItsContentOtherwiseItFillsTheRow) {
  testing::TestWindow window(QSize(600, 200));
  auto* row = window.place(new QWidget(), QRect(0, 0, 600, 50));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* compact = new KestruneCtaButton({.label = "Export", .compact = true});
  auto* wide = new KestruneCtaButton({.label = "Export"});
  layout->addWidget(compact);
  layout->addWidget(wide);
  // Lets pending layout work run, so that the widths read below are the final ones.
  QApplication::processEvents();
  const QFontMetricsF fm(uiFont(13, 600));
  // The label is measured in the font expected on the button; the 2 px of tolerance absorb
  // rounding.
  EXPECT_NEAR(compact->width(), fm.horizontalAdvance("Export") + 28, 2);
  // The compact button keeps to its content in the 600 px row, so the other one passes 400 only if
  // it takes up the rest.
  EXPECT_GT(wide->width(), 400);
}

TEST(SecondaryAndPill, OutlineFillsBusyPillKeepsItsLabel) {
  testing::TestWindow window(QSize(400, 200));
  toolkit::VirtualClock clock;
  const auto& p = testing::harnessPalette();
  auto* secondary = window.place(new KestruneSecondaryButton({.label = "Remove", .height = 28}), QRect(10, 10, 120, 28));
  secondary->setOnPressed([] {});
  // Sampled 4 px below the top edge, clear of the label in the middle.
  EXPECT_LT(colorDistance(grabImage(secondary).pixelColor(60, 4),
                          toQColor(KestruneDesignTokens::outlineFillOf(p, false, false))), 6);

  auto* pill = window.place(new KestruneAccentPill({.label = "Install"}), QRect(10, 60, 90, 28));
  pill->setOnPressed([] {});
  const QImage rest = shot(pill);
  // With the default options the pill starts at x 2 and its content at 2 + 12 = 14, so x 8 hits
  // bare fill.
  EXPECT_LT(colorDistance(rest.pixelColor(8, 4), toQColor(p.accent)), 6);
  EXPECT_LT(colorDistance(rest.pixelColor(0, 14), toQColor(p.background)), 6);  // the margin is outside the pill
  pill->setBusy(true);
  const QImage busy = shot(pill);
  // The label stays (white text pixels right of the spinner's place).
  int white = 0;
  // The spinner covers 14 to 27 and the label starts after a 6 px gap at 33, so a scan from 40
  // cannot count spinner pixels as text.
  for (int x = 40; x < 80; ++x) {
    for (int y = 6; y < 22; ++y) white += busy.pixelColor(x, y).lightness() > 110;  // white at half opacity
  }
  EXPECT_GT(white, 10);
  EXPECT_LT(colorDistance(busy.pixelColor(8, 4), blend(toQColor(p.accent), 0.5, toQColor(p.background))), 8);
}

// The taps fall at 0 and 600 ms. At 1400 ms a reset timed from the first tap would long have run,
// so a check still showing proves the restart; at 1500 ms, 900 after the second tap, it has to be
// gone.
TEST(CopyButton, CopiesAndShowsTheCheckUntil900MsAfterTheLastTap) {
  testing::TestWindow window(QSize(300, 200));
  toolkit::VirtualClock clock;
  auto* copy = window.place(new KestruneCopyButton("npx kestrune-mcp", "Copy", 28), QRect(20, 20, 28, 28));
  click(copy, {14, 14});
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "npx kestrune-mcp");
  EXPECT_TRUE(copy->copied());
  clock.advance(600ms);
  click(copy, {14, 14});
  clock.advance(800ms);
  EXPECT_TRUE(copy->copied());  // restarted by the second tap
  clock.advance(100ms);
  EXPECT_FALSE(copy->copied());
  EXPECT_EQ(copy->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(copy->tooltip()->message(), "Copy");
  delete copy;  // a pending reset dies with the button
  clock.advance(1s);
}

TEST(ToolbarIconButton, ActiveWinsOverHoverAndDisabledDims) {
  testing::TestWindow window(QSize(300, 200));
  toolkit::VirtualClock clock;
  const auto& p = testing::harnessPalette();
  int taps = 0;
  auto* button = window.place(new KestruneToolbarIconButton(glyphs::kPhosphorClose, "Loop", [&] { ++taps; }, true),
                              QRect(20, 20, 32, 32));
  hover(button, {16, 16});
  clock.advance(140ms);
  // The pointer is over the button, yet the active look holds: accent fill and white glyph.
  EXPECT_FALSE(button->effectiveHover());
  EXPECT_EQ(button->currentLook().content, QColor(Qt::white));
  EXPECT_LT(colorDistance(grabImage(button).pixelColor(3, 16), toQColor(p.accent)), 6);
  button->setActive(false);
  clock.advance(140ms);
  // The pointer has not moved since, so the hover held back by the active state has to take effect
  // without a new event.
  EXPECT_TRUE(button->effectiveHover());
  EXPECT_EQ(button->currentLook().content, toQColor(p.textPrimary));
  click(button, {16, 16});
  EXPECT_EQ(taps, 1);
  button->setOnPressed(nullptr);
  // Read with no clock step in between: the dimmed glyph colour is expected at once, not at the
  // end of a fade.
  EXPECT_EQ(button->currentLook().content, toQColor(atAlpha(p.textMuted, 0.4)));
  EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
  click(button, {16, 16});
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace kestrune
