/*
 * Checks the pop-up menu, from plain placement arithmetic up to whole menus driven by simulated
 * pointer and key input. The placement tests call computePlacement and MenuPositioner directly.
 * The menu tests use a fixture that opens a menu in a test window, moves a virtual clock and finds
 * panels by depth. A closed panel can linger as a hidden widget, so a level counts as open only
 * while its panel is visible. The task of each opened menu is wrapped to count completions, and
 * that count is read after settle() has delivered posted events.
 */
#include "app/ui/widgets/kestrune_menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/async/detach.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/widgets/overlay_host.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::testing::click;
using toolkit::testing::hover;
using toolkit::testing::leave;
using toolkit::testing::pixelNear;

// ---- placement ----

TEST(MenuPlacement, Table) {
  // With the 8 px margin, the lines a panel may touch but not pass are x = 792 and y = 592. A 200
  // x 100 panel therefore still fits with its corner at x = 592 or y = 492.
  const QSizeF screen(800, 600);
  const QSizeF panel(200, 100);
  struct Row {
    const char* name;
    MenuAnchor anchor;
    QSizeF panel;
    QPointF offset;
    MenuCorner corner;
  };
  using A = KestruneMenuAnchor;
  using C = MenuCorner;
  // The rows pair a value on the margin line with one a pixel past it, because the flip test is
  // strict. Gaps show in the offsets: 4 px below or above a rectangle (100 + 30 + 4 = 134), 2 px
  // beside it and 6 px up for rightStart (100 + 200 + 2 = 302, 100 - 6 = 94). Clamping runs after
  // the flip and leaves the corner alone: a 700 px panel at x = 150 flips to -550, lands at 8 and
  // still reports topRight.
  const Row rows[] = {
      {"point in the middle", MenuAnchor::atCursor({100, 100}), panel, {100, 100}, C::topLeft},
      {"point near the bottom right", MenuAnchor::atCursor({700, 550}), panel, {500, 450}, C::bottomRight},
      {"point: right edge on the margin line", MenuAnchor::atCursor({592, 100}), panel, {592, 100}, C::topLeft},
      {"point: one past the margin line", MenuAnchor::atCursor({593, 100}), panel, {393, 100}, C::topRight},
      {"point: bottom edge on the margin line", MenuAnchor::atCursor({100, 492}), panel, {100, 492}, C::topLeft},
      {"point: one past it", MenuAnchor::atCursor({100, 493}), panel, {100, 393}, C::bottomLeft},
      {"point flipped left past the screen", MenuAnchor::atCursor({150, 100}), QSizeF(700, 100), {8, 100},
       C::topRight},
      {"bottomStart", MenuAnchor::atRect({100, 100, 50, 30}, A::bottomStart), panel, {100, 134}, C::topLeft},
      {"bottomEnd", MenuAnchor::atRect({400, 100, 50, 30}, A::bottomEnd), panel, {250, 134}, C::topRight},
      {"bottomEnd clamped at the left", MenuAnchor::atRect({10, 100, 50, 30}, A::bottomEnd), panel, {8, 134},
       C::topRight},
      {"bottomStart reaching the margin line", MenuAnchor::atRect({100, 458, 50, 30}, A::bottomStart), panel,
       {100, 492}, C::topLeft},
      {"bottomStart one past it opens above", MenuAnchor::atRect({100, 459, 50, 30}, A::bottomStart), panel,
       {100, 355}, C::bottomLeft},
      {"bottomEnd opens above", MenuAnchor::atRect({400, 500, 50, 30}, A::bottomEnd), panel, {250, 396},
       C::bottomRight},
      {"rightStart", MenuAnchor::atRect({100, 100, 200, 36}, A::rightStart), panel, {302, 94}, C::topLeft},
      {"rightStart reaching the margin line", MenuAnchor::atRect({390, 100, 200, 36}, A::rightStart), panel,
       {592, 94}, C::topLeft},
      {"rightStart one past it opens left", MenuAnchor::atRect({391, 100, 200, 36}, A::rightStart), panel,
       {189, 94}, C::topRight},
      {"rightStart at the top is clamped", MenuAnchor::atRect({100, 0, 200, 36}, A::rightStart), panel, {302, 8},
       C::topLeft},
      {"oversized panel at a point", MenuAnchor::atCursor({300, 300}), QSizeF(900, 700), {8, 8}, C::bottomRight},
      {"oversized panel at a rectangle", MenuAnchor::atRect({100, 100, 50, 30}, A::bottomStart), QSizeF(900, 700),
       {8, 8}, C::bottomLeft},
  };
  for (const auto& r : rows) {
    const Placement p = computePlacement(r.anchor, r.panel, screen);
    // The row name is streamed into the failure text because the loop shares these two lines among
    // all the cases.
    EXPECT_EQ(p.offset, r.offset) << r.name;
    EXPECT_EQ(p.alignment, r.corner) << r.name;
  }
}

// The same size measured again must return false even on another screen, so an open panel does not
// jump when the window is resized. A new size is placed afresh on the screen passed with it: at
// 1600 x 1200 a 200 x 200 panel fits below and right of (700, 550), so the earlier flip is undone.
TEST(MenuPlacement, PositionerMovesOnlyForANewSize) {
  MenuPositioner pos(MenuAnchor::atCursor({700, 550}));
  EXPECT_FALSE(pos.placed());
  EXPECT_EQ(pos.offset(), QPointF(-10000, -10000));
  EXPECT_TRUE(pos.onSize({200, 100}, {800, 600}));
  EXPECT_EQ(pos.offset(), QPointF(500, 450));
  EXPECT_EQ(pos.alignment(), MenuCorner::bottomRight);
  EXPECT_FALSE(pos.onSize({200, 100}, {800, 600}));
  // A new screen size alone moves nothing.
  EXPECT_FALSE(pos.onSize({200, 100}, {1600, 1200}));
  EXPECT_EQ(pos.offset(), QPointF(500, 450));
  EXPECT_TRUE(pos.onSize({200, 200}, {1600, 1200}));
  EXPECT_EQ(pos.offset(), QPointF(700, 550));
  EXPECT_EQ(pos.alignment(), MenuCorner::topLeft);
}

// ---- menus ----

QCoro::Task<void> counting(QCoro::Task<void> task, std::shared_ptr<int> count) {
  // The count is a shared pointer held by the coroutine itself, so it stays valid if the fixture
  // goes away while a menu is still open.
  co_await std::move(task);
  ++*count;
}

KestruneMenuEntryPtr leaf(std::string label, std::function<void()> action = {}, bool enabled = true) {
  KestruneMenuItem i;
  i.label = std::move(label);
  i.onSelected = std::move(action);
  i.enabled = enabled;
  return menuItem(std::move(i));
}

// The item gets no action of its own: a non-empty submenu is what makes choosing it open a level.
KestruneMenuEntryPtr parent(std::string label, KestruneMenuEntries sub) {
  KestruneMenuItem i;
  i.label = std::move(label);
  i.submenu = std::move(sub);
  return menuItem(std::move(i));
}

struct KestruneMenuFixture {
  testing::TestWindow window;
  toolkit::VirtualClock clock;
  // Goes up by one each time a menu opened through open() completes; it stays 0 while the root
  // panel is up.
  std::shared_ptr<int> completions = std::make_shared<int>(0);

  explicit KestruneMenuFixture(QSize size = QSize(800, 600)) : window(size) {}

  void open(KestruneMenuEntries entries, QPoint at = QPoint(100, 100)) {
    // The task finishes only when the menu closes, so it is detached; waiting for it here would
    // keep the test from ever reaching the open menu. The point is given in window coordinates and
    // mapped, since showKestruneMenu takes a global one.
    toolkit::detach(counting(showKestruneMenu(&window, std::move(entries), window.mapToGlobal(at)), completions),
                    "test menu");
    settle();
  }
  // Time moves first and posted events are delivered second, so events posted by a timer that
  // fires during the advance are handled too. With 0 ms it only flushes events.
  void settle(std::chrono::milliseconds ms = 0ms) {
    clock.advance(ms);
    QCoreApplication::sendPostedEvents();
  }
  // The shown panel of a level.
  // The panels have no meta-object of their own: look them up by their C++ type.
  std::vector<KestruneMenuOverlay*> shownPanels() const {
    std::vector<KestruneMenuOverlay*> out;
    for (auto* w : window.findChildren<QWidget*>()) {
      // The visibility check leaves out panels that are closed but not yet destroyed, which are
      // still children of the window.
      if (auto* p = dynamic_cast<KestruneMenuOverlay*>(w); p && p->isVisible()) out.push_back(p);
    }
    return out;
  }
  // Returns null when no visible panel has this depth, which tests use to see that a submenu has
  // not opened. A pointer kept from an earlier call may refer to a panel that has since been
  // replaced.
  KestruneMenuOverlay* level(int depth) const {
    for (auto* p : shownPanels()) {
      if (p->depth() == depth) return p;
    }
    return nullptr;
  }
  int openLevels() const { return static_cast<int>(shownPanels().size()); }
  // The optional is dereferenced unchecked, so the panel must have an entry i. The point is in the
  // panel's own coordinates, as hover and click expect.
  QPoint rowCenter(KestruneMenuOverlay* panel, int i) const { return panel->rectForKey(QString("item-%1").arg(i))->center(); }
  void hoverRow(KestruneMenuOverlay* panel, int i) { hover(panel, rowCenter(panel, i)); }
  void tapRow(KestruneMenuOverlay* panel, int i) { click(panel, rowCenter(panel, i)); }
  void key(KestruneMenuOverlay* panel, Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(panel, k, mods); }
};

TEST(Menu, SubmenuOpensAfterTheHoverDelayAndLeafHoverCancelsOrCloses) {
  KestruneMenuFixture f;
  f.open({parent("Share", {leaf("Mail"), leaf("Link")}), leaf("Rename"), parent("Move", {leaf("Up")})});
  auto* root = f.level(0);
  ASSERT_TRUE(root);
  f.hoverRow(root, 0);
  // The submenu delay is 180 ms: at 179 only the root is open, and one more millisecond opens
  // level 1.
  f.settle(179ms);
  EXPECT_EQ(f.openLevels(), 1);
  f.settle(1ms);
  ASSERT_TRUE(f.level(1));
  EXPECT_EQ(f.level(1)->entries().size(), 2u);
  EXPECT_EQ(root->highlighted(), 0);
  // A leaf of the root closes the open submenu at once.
  leave(root);
  f.hoverRow(root, 1);
  // No time passes between the hover and this check, so closing a submenu has no delay, unlike
  // opening one.
  EXPECT_EQ(f.openLevels(), 1);
  EXPECT_EQ(root->highlighted(), 1);
  // Reaching a leaf within the delay cancels the pending submenu.
  leave(root);
  f.hoverRow(root, 2);
  // Row 2 is a parent, and 100 of its 180 ms pass before the pointer moves to a leaf. The 300 ms
  // that follow would be more than enough for a timer left running to open the submenu.
  f.settle(100ms);
  leave(root);
  f.hoverRow(root, 1);
  f.settle(300ms);
  EXPECT_EQ(f.openLevels(), 1);
  EXPECT_FALSE(root->hoverTimerActive());
}

TEST(Menu, TapOpensAtOnceAndReplacesWithAFreshSubmenu) {
  KestruneMenuFixture f;
  f.open({parent("Share", {leaf("Mail"), leaf("Link")}), leaf("Rename")});
  auto* root = f.level(0);
  f.tapRow(root, 0);
  auto* first = f.level(1);
  ASSERT_TRUE(first);
  // Opened against the row: 2 px right of it, 6 px above its top.
  const QRect row = root->rectForKey("item-0")->translated(root->pos());
  // The row rectangle was moved by the root's position into window coordinates, where panels are
  // placed. QRect::right() is the last pixel inside, so 1 is added to get the edge before the 2 px
  // gap.
  EXPECT_EQ(first->pos(), QPoint(row.right() + 1 + 2, row.top() - 6));
  f.tapRow(root, 0);
  auto* second = f.level(1);
  ASSERT_TRUE(second);
  // Comparing addresses proves a new panel because the first one is hidden but not yet destroyed,
  // so its address cannot have been reused.
  EXPECT_NE(first, second);
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(f.openLevels(), 2);

  // Back from the submenu onto its row: a fresh submenu 180 ms later, without its highlight.
  leave(root);
  f.hoverRow(second, 1);
  EXPECT_EQ(second->highlighted(), 1);
  leave(second);
  f.hoverRow(root, 0);
  f.settle(180ms);
  auto* third = f.level(1);
  ASSERT_TRUE(third);
  EXPECT_NE(third, second);
  EXPECT_FALSE(third->highlighted().has_value());
}

TEST(Menu, KeyboardWrapsOverEnabledItemsOnly) {
  KestruneMenuFixture f;
  // Only entries 2 and 4 can be chosen; the header, the divider and the disabled items are stepped
  // over. Down therefore goes 2, 4 and back to 2, and Up from 2 wraps to 4.
  f.open({menuHeader("Edit"), leaf("Cut", {}, false), leaf("Copy"), menuDivider(), leaf("Paste"),
          leaf("Delete", {}, false)});
  auto* root = f.level(0);
  f.key(root, Qt::Key_Down);
  EXPECT_EQ(root->highlighted(), 2);
  f.key(root, Qt::Key_Down);
  EXPECT_EQ(root->highlighted(), 4);
  f.key(root, Qt::Key_Down);
  EXPECT_EQ(root->highlighted(), 2);
  f.key(root, Qt::Key_Up);
  EXPECT_EQ(root->highlighted(), 4);
  // Held keys repeat.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
  // QTest::keyClick sends no auto-repeat presses, so the event is built by hand with its last
  // argument set to true and sent straight to the panel.
  QApplication::sendEvent(root, &repeat);
  EXPECT_EQ(root->highlighted(), 2);
  // Keys with modifiers are not the menu's.
  f.key(root, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(root->highlighted(), 2);
  // Hovering a disabled row or a header moves nothing.
  f.hoverRow(root, 1);
  f.hoverRow(root, 0);
  EXPECT_EQ(root->highlighted(), 2);
}

TEST(Menu, FirstArrowUpReachesTheLastEnabledItem) {
  // With nothing highlighted, Up starts from the end. Entry 2 is disabled, so the search goes on
  // to entry 1.
  KestruneMenuFixture f;
  f.open({leaf("A"), leaf("B"), leaf("C", {}, false)});
  f.key(f.level(0), Qt::Key_Up);
  EXPECT_EQ(f.level(0)->highlighted(), 1);
}

TEST(Menu, PanelsWithNothingToChooseIgnoreTheKeys) {
  // Covers a list with no entries at all and one whose entries are all unselectable; both must
  // stay open and keep no highlight, whichever of these keys arrives.
  for (bool empty : {true, false}) {
    KestruneMenuFixture f;
    int ran = 0;
    KestruneMenuEntries entries;
    if (!empty) entries = {menuHeader("Nothing"), menuDivider(), leaf("Off", [&] { ++ran; }, false)};
    f.open(entries);
    auto* root = f.level(0);
    ASSERT_TRUE(root);
    if (empty) {
      // With no rows to measure, the width falls back to the lower limit, kMinWidth.
      EXPECT_EQ(root->width(), 200);
    }
    for (auto k : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return, Qt::Key_Space}) f.key(root, k);
    EXPECT_FALSE(root->highlighted().has_value());
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(f.openLevels(), 1);
  }
}

TEST(Menu, EscapeAndLeftCloseOneLevelEscapeInTheRootCloses) {
  KestruneMenuFixture f;
  f.open({parent("Share", {leaf("Mail"), parent("More", {leaf("Fax")})}), leaf("Rename")});
  auto* root = f.level(0);
  f.key(root, Qt::Key_Down);
  f.key(root, Qt::Key_Right);
  ASSERT_TRUE(f.level(1));
  EXPECT_FALSE(f.level(1)->highlighted().has_value());
  // Left in the root does nothing.
  f.key(root, Qt::Key_Left);
  EXPECT_EQ(f.openLevels(), 2);
  // The new submenu starts without a highlight, so Up reaches its last item, "More", and Return
  // opens that as level 2.
  f.key(f.level(1), Qt::Key_Up);
  f.key(f.level(1), Qt::Key_Return);  // opens "More"
  ASSERT_TRUE(f.level(2));
  f.key(f.level(2), Qt::Key_Left);
  EXPECT_EQ(f.openLevels(), 2);
  // Escape closes just the level that receives it while that level is a submenu, so the root stays
  // and the menu has not completed. Only Escape in the root ends it.
  f.key(f.level(1), Qt::Key_Escape);
  EXPECT_EQ(f.openLevels(), 1);
  f.settle();
  EXPECT_EQ(*f.completions, 0);
  f.key(root, Qt::Key_Escape);
  EXPECT_EQ(f.openLevels(), 0);
  f.settle();
  EXPECT_EQ(*f.completions, 1);
}

TEST(Menu, PressOutsideClosesAndStillReachesTheButtonBeneath) {
  KestruneMenuFixture f;
  auto* button = f.window.place(new QPushButton("Under"), QRect(500, 400, 100, 30));
  QSignalSpy clicked(button, &QPushButton::clicked);
  f.open({parent("Share", {leaf("Mail")}), leaf("Rename")});
  f.tapRow(f.level(0), 0);
  ASSERT_EQ(f.openLevels(), 2);
  // A press on a panel keeps the menu open.
  click(f.level(1), QPoint(5, 5));
  // The point (5, 5) falls within the 6 px padding, so it hits the panel but no row. A press on
  // the "Mail" row would have closed the menu by activating it.
  EXPECT_EQ(f.openLevels(), 2);
  click(button, QPoint(10, 10));
  EXPECT_EQ(f.openLevels(), 0);
  // The press that closes the menu must not be swallowed: the same click also counts as a full
  // click on the button beneath.
  EXPECT_EQ(clicked.count(), 1);
  f.settle();
  EXPECT_EQ(*f.completions, 1);
}

TEST(Menu, ActivationClosesEveryLevelBeforeTheActionAndCompletesOnce) {
  KestruneMenuFixture f;
  // Starts at -1 so that an action that never ran cannot be mistaken for one that saw 0 open
  // levels.
  int levelsSeen = -1;
  int ran = 0;
  // QPointer turns null when its widget is destroyed, so these tell a panel that is gone from one
  // that is merely hidden.
  std::vector<QPointer<KestruneMenuOverlay>> panels;
  f.open({parent("Share", {leaf("Mail", [&] {
                              ++ran;
                              levelsSeen = f.openLevels();
                            })}),
          leaf("Rename")});
  panels.push_back(f.level(0));
  f.tapRow(f.level(0), 0);
  panels.push_back(f.level(1));
  f.tapRow(f.level(1), 0);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(levelsSeen, 0);
  f.settle();
  // Outside a running event loop, a plain sendPostedEvents() leaves deferred deletions pending, so
  // settle() is not enough. Naming the event type carries them out before the pointers are
  // checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (auto& p : panels) EXPECT_TRUE(p.isNull());
  EXPECT_EQ(*f.completions, 1);
  // Nothing of the menu is left to react.
  click(&f.window, QPoint(700, 500));
  f.settle();
  EXPECT_EQ(*f.completions, 1);
  EXPECT_EQ(ran, 1);
}

TEST(Menu, EnterAndSpaceActivateTheHighlightedItem) {
  for (auto k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    KestruneMenuFixture f;
    int ran = 0;
    f.open({leaf("A", [&] { ++ran; }), leaf("B")});
    // Return without a highlight must neither run an action nor close the menu; the Down that
    // follows still needs the panel.
    f.key(f.level(0), Qt::Key_Return);  // nothing highlighted yet
    EXPECT_EQ(ran, 0);
    f.key(f.level(0), Qt::Key_Down);
    f.key(f.level(0), k);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(f.openLevels(), 0);
  }
}

TEST(Menu, HighlightedRowIsPaintedInTheAccentAfterItsFade) {
  KestruneMenuFixture f;
  f.open({leaf("Alpha"), leaf("Beta"), leaf("Gamma")});
  auto* root = f.level(0);
  f.settle(200ms);  // entrance done
  f.key(root, Qt::Key_Down);
  f.settle(100ms);
  f.key(root, Qt::Key_Down);
  // Halfway through the 80 ms fade, row 1 is gaining the highlight while row 0 is still losing it.
  // The 60 ms added later bring the total to 100, past the end of both.
  f.settle(40ms);
  const double mid = root->highlightAmount(1);
  EXPECT_GT(mid, 0.0);
  EXPECT_LT(mid, 1.0);
  EXPECT_GT(root->highlightAmount(0), 0.0);  // fading out
  f.settle(60ms);
  EXPECT_EQ(root->highlightAmount(1), 1.0);
  EXPECT_EQ(root->highlightAmount(0), 0.0);
  const QImage img = toolkit::testing::grabImage(root);
  const QRect lit = *root->rectForKey("item-1");
  const QRect dark = *root->rectForKey("item-2");
  // Six pixels in from the right edge at mid-height is clear of the short label, so the probe
  // reads the row's background and not its text.
  const QPoint probe(lit.right() - 6, lit.center().y());
  EXPECT_TRUE(pixelNear(img, probe, QColor(0x8B, 0x5C, 0xF6), 3));
  EXPECT_TRUE(pixelNear(img, QPoint(dark.right() - 6, dark.center().y()), toQColor(testing::harnessPalette().surface), 3));
  // The label of the lit row is white: some pixel of it is near white.
  const QRect label = *root->rectForKey("item-1-label");
  // Text edges are blended, so any one bright pixel in the label's first 30 columns is enough. The
  // row colour cannot pass by itself: its lightness is (246 + 92) / 2 = 169, well under 230.
  bool white = false;
  for (int x = label.left(); x < label.left() + 30 && !white; ++x) {
    for (int y = label.top(); y <= label.bottom() && !white; ++y) white = img.pixelColor(x, y).lightness() > 230;
  }
  EXPECT_TRUE(white);
}

TEST(Menu, ColumnsAlignAcrossRows) {
  KestruneMenuFixture f;
  KestruneMenuItem checked;
  checked.label = "Grid";
  checked.checked = true;
  KestruneMenuItem withIcon;
  withIcon.label = "Rulers and guides";
  withIcon.icon = glyphs::kPhosphorInfo;
  withIcon.shortcut = "⌘R";
  KestruneMenuItem plain;
  plain.label = "Snap";
  plain.shortcut = "Shift+S";
  f.open({menuItem(checked), menuItem(withIcon), menuDivider(), menuItem(plain)});
  auto* root = f.level(0);
  // Entry 2 is the divider and is skipped. The other rows reserve each column that any item of the
  // panel uses, so "Grid" has icon and shortcut slots although it sets neither.
  for (int i : {0, 1, 3}) {
    const QString k = QString("item-%1").arg(i);
    ASSERT_TRUE(root->rectForKey(k + "-check")) << i;
    ASSERT_TRUE(root->rectForKey(k + "-icon")) << i;
    ASSERT_TRUE(root->rectForKey(k + "-shortcut")) << i;
    EXPECT_EQ(root->rectForKey(k + "-check")->width(), 16);
    EXPECT_EQ(root->rectForKey(k + "-check")->left(), root->rectForKey("item-0-check")->left());
    EXPECT_EQ(root->rectForKey(k + "-icon")->left(), root->rectForKey("item-0-icon")->left());
    EXPECT_EQ(root->rectForKey(k + "-label")->left(), root->rectForKey("item-0-label")->left());
    EXPECT_EQ(root->rectForKey(k + "-shortcut")->right(), root->rectForKey("item-0-shortcut")->right());
  }
  // Check slot, 8 px, icon slot, 10 px, then the label, after the 10 px row padding.
  const QRect row = *root->rectForKey("item-0");
  EXPECT_EQ(root->rectForKey("item-0-check")->left(), row.left() + 10);
  // The icon slot is 18 px wide, so the label starts 62 px into the row.
  EXPECT_EQ(root->rectForKey("item-0-label")->left(), row.left() + 10 + 16 + 8 + 18 + 10);
  EXPECT_EQ(row.height(), 36);
  EXPECT_FALSE(root->rectForKey("item-2-label"));  // the divider has no columns
}

TEST(Menu, DisabledItemShowsItsHintButCannotBeChosen) {
  KestruneMenuFixture f;
  int ran = 0;
  KestruneMenuItem add;
  add.label = "Add to end";
  add.hint = "Video is at its longest";
  add.enabled = false;
  add.onSelected = [&] { ++ran; };
  f.open({menuItem(add), leaf("Other")});
  auto* root = f.level(0);
  ASSERT_TRUE(root->rectForKey("item-0-hint"));
  // A real width shows that the hint has room to be read and is not squeezed to nothing beside the
  // label.
  EXPECT_GT(root->rectForKey("item-0-hint")->width(), 50);
  f.hoverRow(root, 0);
  f.tapRow(root, 0);
  EXPECT_FALSE(root->highlighted().has_value());
  EXPECT_EQ(ran, 0);
  // A tap on a disabled row is still a press inside the panel, so it neither runs the action nor
  // closes the menu.
  EXPECT_EQ(f.openLevels(), 1);
  EXPECT_EQ(root->cursor().shape(), Qt::ArrowCursor);
  f.hoverRow(root, 1);
  EXPECT_EQ(root->cursor().shape(), Qt::PointingHandCursor);
}

TEST(Menu, WidthLimitsAndScrolling) {
  {
    KestruneMenuFixture f;
    f.open({leaf(std::string(200, 'W'))});
    // The long label asks for more than kMaxWidth, so the panel stops at 560.
    EXPECT_EQ(f.level(0)->width(), 560);
  }
  {
    KestruneMenuFixture f(QSize(300, 400));
    f.open({leaf(std::string(200, 'W'))});
    // In a narrow window the screen sets the limit instead: 300 less a margin of 8 on each side is
    // 284.
    EXPECT_EQ(f.level(0)->width(), 284);
  }
  KestruneMenuFixture f(QSize(800, 300));
  KestruneMenuEntries many;
  for (int i = 0; i < 20; ++i) many.push_back(leaf("Item " + std::to_string(i)));
  f.open(many, QPoint(50, 20));
  auto* root = f.level(0);
  // Twenty rows of 36 px need 720 px, but the window leaves 300 - 16 = 284, so the rows scroll.
  // From y = 20 the panel would end at 304, past 292; it flips to -264 and is clamped to 8.
  EXPECT_EQ(root->height(), 284);
  EXPECT_EQ(root->y(), 8);
  f.key(root, Qt::Key_Up);  // the last item, scrolled into view
  EXPECT_EQ(root->highlighted(), 19);
  EXPECT_GT(root->scrollOffset(), 0);
  const QRect last = *root->rectForKey("item-19");
  // The last row must end above the 7 px kept free at the panel's bottom, half of the 14 px a
  // panel adds to its rows.
  EXPECT_LE(last.bottom(), root->height() - 7);
  f.key(root, Qt::Key_Down);  // wraps to the first
  EXPECT_EQ(root->highlighted(), 0);
  EXPECT_EQ(root->scrollOffset(), 0);
}

TEST(Menu, FewerEntriesClearAHighlightPastTheEndAndMeasureAgain) {
  KestruneMenuFixture f;
  f.open({leaf("A"), leaf("B"), leaf("C")}, QPoint(100, 400));
  auto* root = f.level(0);
  f.key(root, Qt::Key_Up);
  ASSERT_EQ(root->highlighted(), 2);
  const QRect before = root->geometry();
  root->setEntries({leaf("A")});
  EXPECT_FALSE(root->highlighted().has_value());
  // One 36 px row plus 14 px of panel around it. The smaller size is placed again and still fits
  // below the point, so the top does not move.
  EXPECT_EQ(root->height(), 36 + 14);
  EXPECT_EQ(root->geometry().top(), before.top());  // still below the point
  EXPECT_EQ(before.top(), 400);
  root->setEntries({leaf("A"), leaf("B"), leaf("C"), leaf("D"), leaf("E")});
  // Five rows make 5 * 36 + 14 = 194 px, and 400 + 194 = 594 passes the line at 592. The panel
  // flips above the point and its bottom edge lands on 400.
  EXPECT_EQ(root->alignment(), MenuCorner::bottomLeft);  // now it opens up from the point
  EXPECT_EQ(root->geometry().bottom() + 1, 400);
}

TEST(Menu, ContextMenuNearTheCornerGrowsFromItsFacingCorner) {
  KestruneMenuFixture f;
  f.open({leaf("A"), leaf("B")}, QPoint(790, 590));
  auto* root = f.level(0);
  EXPECT_EQ(root->alignment(), MenuCorner::bottomRight);
  // QRect::bottomRight() names the last pixel inside the panel, so one is added each way to
  // compare its outer corner with the point.
  EXPECT_EQ(root->geometry().bottomRight() + QPoint(1, 1), QPoint(790, 590));
  // No time has passed since opening, so the entrance has barely begun. Two steps of 60 ms make
  // exactly the 120 ms of kEntrance, where the progress must be 1.
  EXPECT_LT(root->entrance(), 0.1);
  f.settle(60ms);
  EXPECT_GT(root->entrance(), 0.3);
  EXPECT_LT(root->entrance(), 1.0);
  f.settle(60ms);
  EXPECT_EQ(root->entrance(), 1.0);
}

TEST(Menu, OpenMenuFollowsATheme) {
  KestruneMenuFixture f;
  f.open({leaf("A")});
  auto* root = f.level(0);
  f.settle(200ms);
  // Three pixels down is inside the top padding, above the first row, so the probe reads the
  // panel's surface colour.
  const QPoint probe(root->width() / 2, 3);
  EXPECT_TRUE(pixelNear(toolkit::testing::grabImage(root), probe, toQColor(testing::harnessPalette().surface), 3));
  auto& themes = toolkit::ProviderContainer::application().notifier(appThemeProvider);
  // The theme lives in the application-wide container, which outlasts this fixture, so the test
  // must put dark back at its end. The checks between are EXPECTs, which do not return early on
  // failure and so do not skip that.
  themes.setState(AppThemeId::light);
  const auto light = appThemeOption(AppThemeId::light).palette;
  EXPECT_TRUE(pixelNear(toolkit::testing::grabImage(root), probe, toQColor(light.surface), 3));
  themes.setState(AppThemeId::dark);
}

TEST(MenuButton, OpensBelowItselfWithItsTooltip) {
  KestruneMenuFixture f;
  int built = 0;
  auto* face = new QWidget;
  face->resize(80, 28);
  auto* button = f.window.place(new KestruneMenuButton(
                                    face,
                                    [&] {
                                      ++built;
                                      return KestruneMenuEntries{leaf("One"), leaf("Two")};
                                    },
                                    KestruneMenuAnchor::bottomEnd, std::string("Presets")),
                                QRect(400, 50, 80, 28));
  KestruneTooltip* tip = nullptr;
  for (auto* o : button->children()) {
    // The tooltip is found by its C++ type among the button's direct children.
    if (auto* t = dynamic_cast<KestruneTooltip*>(o)) tip = t;
  }
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->message(), "Presets");
  click(button, QPoint(10, 10));
  f.settle();
  auto* root = f.level(0);
  ASSERT_TRUE(root);
  EXPECT_EQ(built, 1);
  // The button covers x = 400 to 479, and bottomEnd lines the right edges up; right() gives the
  // last pixel inside.
  EXPECT_EQ(root->geometry().right(), 479);
  EXPECT_EQ(root->y(), 50 + 28 + 4);
  EXPECT_EQ(root->alignment(), MenuCorner::topRight);
  // Each opening builds the entries again.
  f.key(root, Qt::Key_Escape);
  click(button, QPoint(10, 10));
  f.settle();
  EXPECT_EQ(built, 2);
  // A hidden button opens nothing.
  f.key(f.level(0), Qt::Key_Escape);
  button->hide();
  // Waiting here also shows that open() completes by itself when no menu appears. The builder must
  // not run either, so the count stays at 2.
  toolkit::testing::await(button->open());
  EXPECT_EQ(f.openLevels(), 0);
  EXPECT_EQ(built, 2);
}

}  // namespace
}  // namespace kestrune
