/*
 * Checks the window title bar against a fake window manager and a test host window, down to single
 * pixels. The fixture installs the fake first, then builds bars that register with it as
 * listeners, and on the way out expects that no listener is left. Tests act through synthetic
 * pointer events or through the fake's own state changes, then read geometry, flags and grabbed
 * images back from the bar. Answers to the bar's queries arrive asynchronously, so events must be
 * pumped before they show. Theme and update environment live in the application-wide provider
 * container and outlast a test, so the tests that change them end by setting dark again or by
 * withdrawing the offer.
 */
#include "app/ui/window/kestrune_window_title_bar.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "app/state/update/update_available_provider.h"
#include "app/ui/menus/windows_menu_bar.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/async/clock.h"
#include "toolkit/plugins/window_manager.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::grabImage;
using toolkit::testing::hover;
using toolkit::testing::leave;
using toolkit::testing::pixelNear;

AppMenuEntries someMenus() {
  return {appMenu("Vellicor", {appMenuItem("About Vellicor", std::nullopt, [] {})}),
          appMenu("File", {appMenuItem("New", std::nullopt, [] {})}), appMenu("Edit", {appMenuItem("Undo")})};
}

// Keeps the fake and the host alive for one test. The destructor's body runs before the members
// are destroyed, so both can still be used there.
struct Fixture {
  std::shared_ptr<toolkit::FakeWindowManager> window = std::make_shared<toolkit::FakeWindowManager>();
  testing::TestWindow host{QSize(1200, 200)};
  Fixture() { toolkit::setWindowManager(window); }
  ~Fixture() {
    for (QObject* child : host.children()) {
      if (auto* bar = dynamic_cast<KestruneWindowTitleBar*>(child)) delete bar;
    }
    // EXPECT rather than ASSERT: a listener left behind is reported, but the global manager is
    // still reset below.
    EXPECT_EQ(window->listenerCount(), 0u) << "every bar removed its listener";
    toolkit::setWindowManager(nullptr);
  }
  // Bars made here have no update callback. Pumping the events lets the maximized query made on
  // mounting be answered before the test looks; a test that needs the unanswered state, or a
  // callback, builds its bar itself.
  KestruneWindowTitleBar* bar(int width, QWidget* title = nullptr) {
    auto* b = host.place(new KestruneWindowTitleBar(someMenus(), title), QRect(0, 0, width, 32));
    QCoreApplication::processEvents();
    return b;
  }
};

// The bar's panel colour over the test window's background.
QColor panelOver(const KestrunePalette& palette) {
  // A single pixel is enough: QPainter's default mode blends the panel colour over the opaque
  // backdrop by its alpha, giving the colour a grabbed image should show. The painter is ended
  // before the pixel is read back.
  QImage one(1, 1, QImage::Format_ARGB32);
  one.fill(toQColor(palette.background));
  QPainter painter(&one);
  painter.fillRect(QRect(0, 0, 1, 1), toQColor(KestruneDesignTokens::panelBackgroundOf(palette)));
  painter.end();
  return one.pixelColor(0, 0);
}

void setTheme(AppThemeId id) { toolkit::ProviderContainer::application().notifier(appThemeProvider).setState(id); }

TEST(WindowTitleBar, WideBarLaysOutMenusDragAreaAndCaptions) {
  Fixture f;
  auto* bar = f.bar(1000);
  const int menus = bar->menuBar()->sizeHint().width();
  ASSERT_GT(menus, 0);
  EXPECT_EQ(bar->height(), 32);
  EXPECT_EQ(bar->menuArea()->geometry(), QRect(0, 0, menus, 32)) << "the menus fit: as wide as they are";
  EXPECT_EQ(bar->captionButtons()->geometry(), QRect(1000 - 138, 0, 138, 32));
  EXPECT_EQ(bar->updateButton()->size(), QSize(0, 0)) << "no update offered";
  // The 12 px are the 6-px margins on both sides of the pill, kept even while the pill has no
  // width. Here the captions start at 862 and the drag area ends at 850.
  EXPECT_EQ(bar->dragArea()->geometry(), QRect(menus, 0, 1000 - 138 - 12 - menus, 32))
      << "the drag area takes the rest, 12 px before the caption buttons";
  const auto palette = testing::harnessPalette();
  // With no title view in the drag area, this point shows the bare panel.
  EXPECT_TRUE(pixelNear(grabImage(&f.host), QPoint(menus + 40, 3), panelOver(palette)));
  // The three buttons: minimize, maximize, close, 46 px each.
  const auto* c = bar->captionButtons();
  EXPECT_EQ(c->minimizeButton()->geometry(), QRect(0, 0, 46, 32));
  EXPECT_EQ(c->maximizeButton()->geometry(), QRect(46, 0, 46, 32));
  EXPECT_EQ(c->closeButton()->geometry(), QRect(92, 0, 46, 32));
  EXPECT_EQ(c->maximizeButton()->accessibleName(), "Maximize");
}

TEST(WindowTitleBar, NarrowBarShowsNoMenusButKeepsTheRest) {
  Fixture f;
  auto* bar = f.bar(200);
  // 200 - 138 for the captions - 120 kept free gives -58, so the strip gets no width at all.
  EXPECT_EQ(bar->menuArea()->width(), 0);
  EXPECT_FALSE(bar->menuArea()->isVisible());
  EXPECT_EQ(bar->dragArea()->geometry(), QRect(0, 0, 200 - 138 - 12, 32));
  EXPECT_EQ(bar->captionButtons()->x(), 62);
  // Wider than the menus need, less than they want: the strip is cut to W - 258.
  auto* mid = f.bar(300);
  // 300 - 138 - 120 = 42. The min covers menus that would be narrower than that.
  EXPECT_EQ(mid->menuArea()->width(), std::min(42, mid->menuBar()->sizeHint().width()));
  EXPECT_EQ(mid->menuBar()->width(), mid->menuBar()->sizeHint().width()) << "the menus keep their width and scroll";
  // The wheel moves the strip sideways, within its ends.
  QWidget* strip = mid->menuArea()->viewport();
  // The menu bar's left edge in the bar's coordinates: 0 when unscrolled, negative once the
  // content has moved left.
  const int before = mid->menuBar()->mapTo(mid, QPoint(0, 0)).x();
  toolkit::testing::wheel(strip, QPoint(10, 10), QPoint(0, -120));
  const int after = mid->menuBar()->mapTo(mid, QPoint(0, 0)).x();
  EXPECT_LT(after, before);
  // Far more notches than the strip needs, so the position must stop at the end. There the
  // content's right edge meets the strip's right edge.
  for (int i = 0; i < 20; ++i) toolkit::testing::wheel(strip, QPoint(10, 10), QPoint(0, -120));
  EXPECT_EQ(mid->menuBar()->mapTo(mid, QPoint(0, 0)).x() + mid->menuBar()->width(), mid->menuArea()->width())
      << "scrolled to the end, no further";
  for (int i = 0; i < 20; ++i) toolkit::testing::wheel(strip, QPoint(10, 10), QPoint(0, 120));
  EXPECT_EQ(mid->menuBar()->mapTo(mid, QPoint(0, 0)).x(), 0);
}

TEST(WindowTitleBar, CaptionHoverColoursInTwoThemes) {
  for (AppThemeId theme : {AppThemeId::dark, AppThemeId::light}) {
    setTheme(theme);
    const KestrunePalette palette = appThemeOption(theme).palette;
    Fixture f;
    auto* bar = f.bar(800);
    auto* close = bar->captionButtons()->closeButton();
    auto* minimize = bar->captionButtons()->minimizeButton();
    // Outside: transparent over the bar, glyph in the primary text colour.
    QImage idle = grabImage(&f.host);
    // The bar sits at the host's origin, so bar coordinates also index the host's image. The point
    // (3, 3) lies clear of the glyph: a 10 x 10 canvas centred in 46 x 32 starts at (18, 11).
    const QPoint closeAt = close->mapTo(bar, QPoint(3, 3));
    EXPECT_TRUE(pixelNear(idle, closeAt, panelOver(palette))) << appThemeName(theme);
    hover(close, QPoint(10, 10));
    EXPECT_TRUE(close->hovered());
    QImage hot = grabImage(close);
    EXPECT_TRUE(pixelNear(hot, QPoint(3, 3), QColor::fromRgba(0xFFC42B1C))) << appThemeName(theme);
    EXPECT_EQ(close->glyphColor(), QColor(Qt::white));
    // The cross's centre is white.
    EXPECT_TRUE(pixelNear(hot, QPoint(23, 16), QColor(Qt::white), 90)) << appThemeName(theme);
    leave(close);
    EXPECT_FALSE(close->hovered());
    hover(minimize, QPoint(10, 10));
    QImage min = grabImage(minimize);
    EXPECT_TRUE(pixelNear(min, QPoint(3, 3), toQColor(palette.border))) << appThemeName(theme);
    EXPECT_EQ(minimize->glyphColor(), toQColor(palette.textPrimary));
    leave(minimize);
  }
  // Later tests in the same process read this provider too.
  setTheme(AppThemeId::dark);
}

// The ink of a glyph drawn black on white on a 12 x 12 image, the canvas at (1, 1).
QImage glyphImage(CaptionGlyph glyph) {
  // The 10 x 10 canvas plus a 1-px margin on each side.
  QImage image(12, 12, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  CaptionGlyphPainter{glyph, Qt::black}.paint(painter, QPointF(1, 1));
  return image;
}
// Takes canvas coordinates and adds the 1-px margin. A pixel half covered by black has a grey of
// about 127 and counts as ink; one covered by a quarter, about 191, does not.
bool inked(const QImage& image, int x, int y) { return qGray(image.pixel(x + 1, y + 1)) < 160; }

TEST(CaptionGlyphs, StrokesFollowTheirCoordinates) {
  // maximize: the 1-px outline of (0.5, 0.5)-(9.5, 9.5) covers the edge pixels, none inside.
  const QImage max = glyphImage(CaptionGlyph::maximize);
  // A 1-px stroke centred on 0.5 spans 0 to 1 and fills pixel 0 exactly; centred on 9.5 it fills
  // pixel 9. Any offset would smear the outline over two pixels.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(inked(max, i, 0) && inked(max, i, 9) && inked(max, 0, i) && inked(max, 9, i)) << i;
  }
  for (int y = 1; y < 9; ++y)
    for (int x = 1; x < 9; ++x) EXPECT_FALSE(inked(max, x, y)) << x << "," << y;
  // minimize: one line across the middle and nothing above or below it.
  const QImage min = glyphImage(CaptionGlyph::minimize);
  // Image rows 5 and 6 are canvas rows 4 and 5. A line centred on y 5 half covers both, at a grey
  // of about 127, while one centred on 5.5 fills only the lower. Taking the darker row with a
  // limit of 200 accepts either.
  for (int x = 0; x < 10; ++x) EXPECT_LT(std::min(qGray(min.pixel(x + 1, 5)), qGray(min.pixel(x + 1, 6))), 200) << x;
  for (int x = 0; x < 10; ++x) EXPECT_FALSE(inked(min, x, 1) || inked(min, x, 8)) << x;
  // restore: the front window's left edge at x 0 from y 2.5 down, the back window's right
  // edge at x 9 down to y 7.5, and the front window's inside empty.
  const QImage rest = glyphImage(CaptionGlyph::restore);
  for (int y = 3; y < 10; ++y) EXPECT_TRUE(inked(rest, 0, y)) << y;
  for (int y = 0; y < 7; ++y) EXPECT_TRUE(inked(rest, 9, y)) << y;
  EXPECT_FALSE(inked(rest, 0, 0)) << "the front window starts 2.5 px down";
  EXPECT_FALSE(inked(rest, 9, 9)) << "the back window ends 2.5 px above the bottom";
  EXPECT_FALSE(inked(rest, 4, 6));
  // close: both diagonals, the edges' middles empty.
  const QImage cross = glyphImage(CaptionGlyph::close);
  // For i = 1 this reads (1, 1) and its mirror (8, 1). The outermost pixels are left out, as a
  // diagonal's end may cover them only partly.
  for (int i = 1; i < 9; ++i) EXPECT_TRUE(inked(cross, i, i) && inked(cross, 9 - i, i)) << i;
  EXPECT_FALSE(inked(cross, 5, 0) || inked(cross, 0, 5));
  // Repaints only when the glyph or the colour differ.
  const CaptionGlyphPainter a{CaptionGlyph::maximize, Qt::black};
  // The receiver is the new painter and the argument the old one. Each of the two cases below
  // differs in one field only, so both comparisons are tested on their own.
  EXPECT_FALSE(a.shouldRepaint(a));
  EXPECT_TRUE((CaptionGlyphPainter{CaptionGlyph::restore, Qt::black}).shouldRepaint(a));
  EXPECT_TRUE((CaptionGlyphPainter{CaptionGlyph::maximize, Qt::white}).shouldRepaint(a));
}

TEST(WindowTitleBar, TheMiddleButtonFollowsTheWindowsEvents) {
  Fixture f;
  f.window->systemSetMaximized(true);  // maximized before the bar mounts
  // Built without the fixture's helper, which would pump the events and hide the state before the
  // answer.
  auto* bar = new KestruneWindowTitleBar(someMenus(), nullptr);
  f.host.place(bar, QRect(0, 0, 800, 32));
  EXPECT_FALSE(bar->maximized()) << "false until the query answers";
  QCoreApplication::processEvents();
  EXPECT_TRUE(bar->maximized());
  auto* middle = bar->captionButtons()->maximizeButton();
  EXPECT_EQ(middle->glyph(), CaptionGlyph::restore);
  EXPECT_EQ(middle->accessibleName(), "Restore");
  // The desktop restores the window: no click in the bar.
  f.window->systemSetMaximized(false);
  EXPECT_EQ(middle->glyph(), CaptionGlyph::maximize);
  EXPECT_EQ(middle->accessibleName(), "Maximize");
  // Full screen changes nothing.
  const int rebuilds = bar->rebuilds();
  f.window->setFullScreen(true);
  f.window->setFullScreen(false);
  EXPECT_EQ(bar->rebuilds(), rebuilds);
  // The middle button asks, then acts.
  toolkit::testing::click(middle, QPoint(20, 16));
  EXPECT_TRUE(f.window->isMaximized());
  EXPECT_EQ(middle->glyph(), CaptionGlyph::restore);
  toolkit::testing::click(middle, QPoint(20, 16));
  EXPECT_FALSE(f.window->isMaximized());
  // A double click on the drag area toggles too.
  toolkit::testing::doubleClick(bar->dragArea(), QPoint(30, 16));
  EXPECT_TRUE(f.window->isMaximized());
  EXPECT_TRUE(bar->maximized());
  // Disposing removes the listener.
  EXPECT_EQ(f.window->listenerCount(), 1u);
  // A deleted widget leaves its parent's child list, so the fixture's destructor does not meet
  // this bar again.
  delete bar;
  EXPECT_EQ(f.window->listenerCount(), 0u);
  f.window->systemSetMaximized(false);  // nobody listens: nothing happens
}

TEST(WindowTitleBar, AnAnswerAfterDisposalIsDropped) {
  Fixture f;
  // Maximized, so that the late answer differs from the flag's initial false and would call for a
  // change.
  f.window->systemSetMaximized(true);
  auto* bar = new KestruneWindowTitleBar(someMenus(), nullptr);
  delete bar;  // before the mount-time query is answered
  // Delivers whatever is still pending. An answer that reached for the deleted bar would do so
  // here.
  QCoreApplication::processEvents();
  EXPECT_EQ(f.window->listenerCount(), 0u);
}

TEST(WindowTitleBar, MinimizeCloseAndDragGoToTheWindow) {
  Fixture f;
  auto* bar = f.bar(800);
  int closeRequests = 0;
  // With closing prevented, the click must end in the handler and leave the window open.
  f.window->setPreventClose(true);
  f.window->setCloseRequestHandler([&] { ++closeRequests; });
  toolkit::testing::click(bar->captionButtons()->minimizeButton(), QPoint(20, 16));
  EXPECT_EQ(f.window->minimizeCount(), 1);
  toolkit::testing::click(bar->captionButtons()->closeButton(), QPoint(20, 16));
  EXPECT_EQ(closeRequests, 1) << "close asks the window, whose owner intercepts it";
  EXPECT_FALSE(f.window->isClosed());
  // A press that drags moves the window; a press alone does not.
  QWidget* drag = bar->dragArea();
  toolkit::testing::press(drag, QPoint(20, 16));
  toolkit::testing::release(drag, QPoint(20, 16));
  EXPECT_EQ(f.window->dragCount(), 0);
  toolkit::testing::press(drag, QPoint(20, 16));
  // Two moves within one press, 20 px across in total, yet the count below is 1: a press starts
  // one window drag at most.
  toolkit::testing::move(drag, QPoint(30, 18), Qt::LeftButton);
  toolkit::testing::move(drag, QPoint(40, 18), Qt::LeftButton);
  toolkit::testing::release(drag, QPoint(40, 18));
  EXPECT_EQ(f.window->dragCount(), 1);
}

TEST(WindowTitleBar, TheUpdatePillShowsOnlyWhileAnUpdateIsOffered) {
  // The offer comes from the update check's environment: installed build 1, feed build 2.
  auto& env = toolkit::ProviderContainer::application().notifier(updateCheckEnvProvider);
  auto environment = [](std::optional<LatestRelease> latest) {
    UpdateCheckEnv e;
    e.installedBuild = []() -> QCoro::Task<std::optional<std::int64_t>> { co_return 1; };
    // The captured release lives in the lambda, not in the coroutine's frame, so it has to be read
    // before any suspension that could outlast the lambda.
    e.latestRelease = [latest]() -> QCoro::Task<std::optional<LatestRelease>> { co_return latest; };
    return e;
  };
  // Set before the bar exists, so that it starts without an offer.
  env.setState(environment(std::nullopt));
  Fixture f;
  int applied = 0;
  auto* bar = f.host.place(new KestruneWindowTitleBar(someMenus(), nullptr, [&] { ++applied; }), QRect(0, 0, 900, 32));
  EXPECT_EQ(bar->updateButton()->width(), 0);
  // Build 2 is newer than the installed 1. The check runs as a coroutine, so the pill appears only
  // after events have been pumped.
  env.setState(environment(LatestRelease{"2.4.0", 2}));
  auto* pill = bar->updateButton();
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return pill->width() > 0; }));
  ASSERT_GT(pill->width(), 20);
  EXPECT_EQ(pill->height(), 20);
  // QRect's right() is x + width - 1, hence the + 1. The captions start at 762, so the pill ends
  // at 756.
  EXPECT_EQ(pill->geometry().right() + 1 + 6, 900 - 138) << "6 px between the pill and the captions";
  EXPECT_EQ(bar->dragArea()->geometry().right() + 1 + 6, pill->x());
  ASSERT_TRUE(pill->tooltip());
  EXPECT_EQ(pill->tooltip()->message(), "Update to 2.4.0");
  const QImage image = grabImage(pill);
  EXPECT_TRUE(pixelNear(image, QPoint(4, 10), toQColor(KestruneColors::accent()), 3)) << "the accent pill";
  {
    // Virtual time makes the fade exact. 200 ms outlasts the 120-ms fade, so the opacity has
    // settled at 0.88; 60 ms after leaving it is halfway through, where only the bounds are
    // checked, not the curve.
    toolkit::VirtualClock clock;
    hover(pill, QPoint(5, 10));
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_NEAR(pill->opacity(), 0.88, 1e-6) << "dimmed while the pointer is over it";
    leave(pill);
    clock.advance(std::chrono::milliseconds(60));
    EXPECT_GT(pill->opacity(), 0.88);
    EXPECT_LT(pill->opacity(), 1.0) << "animated over 120 ms";
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_NEAR(pill->opacity(), 1.0, 1e-6);
  }
  toolkit::testing::click(pill, QPoint(5, 10));
  EXPECT_EQ(applied, 1);
  env.setState(environment(std::nullopt));
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return bar->updateButton()->width() == 0; }));
  // The pill has no width again and its two margins meet: the drag area ends at 750.
  EXPECT_EQ(bar->dragArea()->geometry().right() + 1 + 12, 900 - 138);
}

}  // namespace
}  // namespace kestrune
