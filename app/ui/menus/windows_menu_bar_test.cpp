/*
 * Checks how menu models become menu entries and that the bar's buttons open them. The conversion
 * tests need no window: they build small models with leaf(), convert them and compare labels,
 * dividers and flags. The last test places a bar in a window, clicks its first button, steps a
 * virtual clock and follows one tap through to the model's action.
 */
#include "app/ui/menus/windows_menu_bar.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "app/ui/widgets/testing/harness.h"
#include "toolkit/async/clock.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// Without further arguments this is an item with no action, which converts to a disabled one.
AppMenuEntryPtr leaf(std::string label, std::function<void()> action = {}, std::optional<bool> checked = {},
                     std::optional<SingleActivator> shortcut = {}) {
  return appMenuItem(std::move(label), shortcut, std::move(action), checked);
}

// "—" for a divider, the label otherwise.
std::vector<std::string> shape(const KestruneMenuEntries& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (e == menuDivider()) out.push_back("—");
    else out.push_back(dynamic_cast<const KestruneMenuItem&>(*e).label);
  }
  return out;
}

const KestruneMenuItem& itemAt(const KestruneMenuEntries& entries, size_t i) {
  // Both at() and the cast to a reference throw, so a wrong index or a divider fails the test
  // instead of being read as an item.
  return dynamic_cast<const KestruneMenuItem&>(*entries.at(i));
}

TEST(ConvertEntries, SectionsAreSeparatedByExactlyOneDivider) {
  auto run = [] {};
  struct Case {
    const char* name;
    AppMenuEntries entries;
    std::vector<std::string> want;
  };
  // In the row with a section of empty sections, the inner section converts to nothing, which
  // makes the outer one empty as well, so A comes first with no divider.
  const Case cases[] = {
      {"empty first section", {appMenuGroup({}), appMenuGroup({leaf("A", run)}), appMenuGroup({leaf("B", run)})},
       {"A", "—", "B"}},
      {"empty section between", {appMenuGroup({leaf("A", run)}), appMenuGroup({}), appMenuGroup({leaf("B", run)})},
       {"A", "—", "B"}},
      {"empty last section", {appMenuGroup({leaf("A", run)}), appMenuGroup({})}, {"A"}},
      {"loose items then a section", {leaf("A", run), appMenuGroup({leaf("B", run), leaf("C", run)})},
       {"A", "—", "B", "C"}},
      {"a section of empty sections", {appMenuGroup({appMenuGroup({})}), appMenuGroup({leaf("A", run)})}, {"A"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(shape(WindowsMenuBar::convertEntries(c.entries)), c.want) << c.name;
}

TEST(ConvertEntries, ItemsAreEnabledExactlyWhenTheyHaveAnAction) {
  int runs = 0;
  // Four flags follow the key; the expected text below shows the last three as Ctrl, Alt and
  // Shift.
  const SingleActivator exportImage{Qt::Key_W, false, true, true, true};
  const auto out = WindowsMenuBar::convertEntries({
      leaf("Plain", [&] { ++runs; }),
      leaf("No action"),
      leaf("Checked, no action", {}, true),
      leaf("Checked", [&] { ++runs; }, true),
      leaf("Unchecked flag", [&] { ++runs; }, false),
      leaf("Export", [&] { ++runs; }, {}, exportImage),
      appMenu("Sub", {leaf("Inner")}),
  });
  // The loop below indexes want by the size of out, so a longer result has to stop here.
  ASSERT_EQ(out.size(), 7u);
  struct Want {
    bool enabled, checked;
    std::optional<std::string> shortcut;
  };
  // The checked flag and the action are independent: the third item is checked yet disabled, and
  // the fifth, with an explicit false, looks like one that has no flag.
  const Want want[] = {{true, false, std::nullopt}, {false, false, std::nullopt}, {false, true, std::nullopt},
                       {true, true, std::nullopt},  {true, false, std::nullopt},  {true, false, "Ctrl+Alt+Shift+W"},
                       {true, false, std::nullopt}};
  for (size_t i = 0; i < out.size(); ++i) {
    const auto& item = itemAt(out, i);
    EXPECT_EQ(item.enabled, want[i].enabled) << item.label;
    EXPECT_EQ(item.checked, want[i].checked) << item.label;
    EXPECT_EQ(item.shortcut, want[i].shortcut) << item.label;
  }
  // A count of exactly one also shows that converting ran no action.
  itemAt(out, 0).onSelected();
  EXPECT_EQ(runs, 1) << "the item runs the model's action";
  // A submenu is enabled although everything inside it is disabled.
  const auto& sub = itemAt(out, 6);
  ASSERT_TRUE(sub.hasSubmenu());
  EXPECT_FALSE(itemAt(sub.submenu, 0).enabled);
}

TEST(ConvertEntries, ShortcutTextsShowMetaAsCtrl) {
  struct Case {
    SingleActivator key;
    const char* want;
  };
  // Each row sets the meta flag and not the control flag, yet the text says Ctrl.
  const Case cases[] = {
      {{Qt::Key_Comma, false, true}, "Ctrl+,"},
      {{Qt::Key_Q, false, true}, "Ctrl+Q"},
      {{Qt::Key_S, false, true, false, true}, "Ctrl+Shift+S"},
      {{Qt::Key_Z, false, true, false, true}, "Ctrl+Shift+Z"},
  };
  for (const Case& c : cases) {
    const auto out = WindowsMenuBar::convertEntries({leaf("x", [] {}, {}, c.key)});
    EXPECT_EQ(itemAt(out, 0).shortcut, std::optional<std::string>(c.want));
  }
}

TEST(WindowsMenuBar, EachButtonOpensItsMenuBuiltWhenItOpens) {
  testing::TestWindow window(QSize(600, 400));
  toolkit::VirtualClock clock;
  int saves = 0;
  auto* bar = window.place(new WindowsMenuBar({appMenu("File", {appMenuGroup({leaf("Save", [&] { ++saves; })}),
                                                                appMenuGroup({leaf("Close")})}),
                                               appMenu("Edit", {leaf("Undo")})}),
                           QRect(40, 0, 300, 24));
  KestruneMenuButton* file = bar->button(0);
  KestruneMenuButton* edit = bar->button(1);
  ASSERT_TRUE(file && edit);
  EXPECT_EQ(file->objectName(), "windows-menu-0");
  EXPECT_EQ(file->x(), 0);
  EXPECT_EQ(edit->x(), file->width()) << "side by side, as narrow as their labels";
  EXPECT_EQ(file->height(), 23) << "12 px at line height 1.2 with 4 px above and below";
  toolkit::testing::click(file, QPoint(5, 5));
  // The menu is looked for only after the clock has moved on and posted events have run, as
  // opening may wait on either.
  clock.advance(200ms);
  QCoreApplication::sendPostedEvents();
  KestruneMenuOverlay* panel = nullptr;
  for (auto* w : window.findChildren<QWidget*>()) {
    // A hidden overlay does not count as open.
    if (auto* p = dynamic_cast<KestruneMenuOverlay*>(w); p && p->isVisible()) panel = p;
  }
  ASSERT_TRUE(panel);
  EXPECT_EQ(shape(panel->entries()), (std::vector<std::string>{"Save", "—", "Close"}));
  EXPECT_EQ(panel->x(), file->mapTo(&window, QPoint(0, 0)).x()) << "below the button's start edge";
  // Save is entry 0 of the shape checked above.
  panel->onItemTap(0);
  clock.advance(200ms);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(saves, 1);
}

}  // namespace
}  // namespace kestrune
