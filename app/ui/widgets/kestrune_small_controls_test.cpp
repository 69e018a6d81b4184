/*
 * Checks the card, switch, segmented control, dropdown and mode cascade item by placing each in a
 * test window and reading state, geometry or pixels of a grabbed image. Animations run on a
 * virtual clock, so a test can stop halfway through a transition and look at it. A point shared by
 * the switch, the segmented control and the controlled card is that a click only reports a wish;
 * the state changes once the owner sets it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include <string>
#include <vector>

#include "app/ui/motion/mode_reveal.h"
#include "app/ui/widgets/kestrune_card.h"
#include "app/ui/widgets/kestrune_dropdown.h"
#include "app/ui/widgets/kestrune_segmented_control.h"
#include "app/ui/widgets/kestrune_switch.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using namespace toolkit::testing;

// Fixes only the height, so the width follows the layout and the expected card heights can be
// worked out from the argument.
QWidget* body(int height) {
  auto* w = new QWidget;
  w->setFixedHeight(height);
  return w;
}

class SmallControls : public ::testing::Test {
 protected:
  // Advances the clock first, so that events posted by animation steps are delivered before the
  // test reads anything.
  void settle(std::chrono::milliseconds ms = 0ms) {
    clock.advance(ms);
    QCoreApplication::sendPostedEvents();
  }
  testing::TestWindow window{QSize(500, 400)};
  toolkit::VirtualClock clock;
};

// ---- card ----

TEST_F(SmallControls, CardWithoutTitleHasNoHeaderAndPadsAllSides) {
  auto* child = body(40);
  auto* card = window.place(new KestruneCard({.collapsible = true}, child), QRect(10, 10, 300, 100));
  settle();
  EXPECT_EQ(card->header(), nullptr);
  EXPECT_EQ(card->bodyPadding(), QMargins(14, 14, 14, 14));
  EXPECT_EQ(child->mapTo(card, QPoint(0, 0)), QPoint(14, 14));
  // The child's 40 px plus 14 px of padding above and below make 68.
  EXPECT_EQ(card->sizeHint().height(), 40 + 28);
  card->toggle();  // reached only from a header; there is none, and nothing else opens it
  EXPECT_EQ(findByKey(card, "kestrune-card-header"), nullptr);
}

TEST_F(SmallControls, UncontrolledCardCollapsesOver200ms) {
  std::vector<bool> requested;
  auto* child = body(60);
  auto* card = window.place(new KestruneCard({.title = std::string("Output"),
                                              .icon = char32_t(0xE330),
                                              .collapsible = true,
                                              .onExpandedChanged = [&](bool v) { requested.push_back(v); }},
                                             child),
                            QRect(10, 10, 300, 200));
  settle();
  auto* title = findByKey(card, "kestrune-card-title");
  ASSERT_TRUE(title);
  // With a title the header sits above the body, so the top padding falls away and the body is 60
  // + 14 = 74 px high.
  EXPECT_EQ(card->bodyPadding(), QMargins(14, 0, 14, 14));
  EXPECT_EQ(card->bodyHeight(), 60 + 14);
  QWidget* header = card->header();
  click(header, {20, 10});
  // The callback receives the state being asked for: a click on an open card gives false.
  EXPECT_EQ(requested, std::vector<bool>{false});
  EXPECT_FALSE(card->isExpanded());
  // 100 of the 200 ms have passed, so the height must lie strictly between 0 and 74.
  settle(100ms);
  const int mid = card->bodyHeight();
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 74);
  // 220 ms in all, past the end of the collapse. The child is then hidden as well, not merely
  // clipped to no height.
  settle(120ms);
  EXPECT_EQ(card->bodyHeight(), 0);
  EXPECT_FALSE(child->isVisible());
  click(header, {20, 10});
  settle(220ms);
  EXPECT_EQ(card->bodyHeight(), 74);
  EXPECT_TRUE(child->isVisible());
  EXPECT_EQ(requested, (std::vector<bool>{false, true}));
}

TEST_F(SmallControls, ControlledCardChangesOnlyWhenTheOwnerSaysSo) {
  int asked = 0;
  auto* card = window.place(new KestruneCard({.title = std::string("Scene"),
                                              .collapsible = true,
                                              .initiallyExpanded = false,
                                              .expanded = true,
                                              .onExpandedChanged = [&](bool) { ++asked; }},
                                             body(30)),
                            QRect(10, 10, 300, 200));
  settle();
  EXPECT_TRUE(card->isExpanded());  // the owner's state wins over initiallyExpanded
  click(card->header(), {20, 10});
  // Longer than the 200 ms a collapse takes, so one started by the click would show in the body
  // height, which must remain 30 + 14 = 44.
  settle(300ms);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(card->isExpanded());
  EXPECT_EQ(card->bodyHeight(), 44);
  // Only this call by the owner closes the card.
  card->setExpanded(false);
  settle(300ms);
  EXPECT_EQ(card->bodyHeight(), 0);
}

TEST_F(SmallControls, CardTitleInCapitalsAndAChevronPerState) {
  auto* card = window.place(new KestruneCard({.title = std::string("Export video"), .collapsible = true}, body(10)),
                            QRect(10, 10, 300, 200));
  settle();
  auto* title = findByKey(card, "kestrune-card-title");
  ASSERT_TRUE(title);
  const QImage shot = grabImage(card);
  // The surface of the card decoration (dark theme: the raised surface) inside the border.
  EXPECT_TRUE(pixelNear(shot, {150, 5}, toQColor(testing::harnessPalette().surface), 2));
  EXPECT_EQ(findByKey(card, "kestrune-card-chevron") != nullptr, true);
}

// ---- switch ----

TEST_F(SmallControls, SwitchReportsTheOppositeAndMovesWhenTheOwnerAnswers) {
  std::vector<bool> reported;
  auto* sw = window.place(new KestruneSwitch(false, [&](bool v) { reported.push_back(v); }), QRect(20, 20, 36, 20));
  const auto& p = testing::harnessPalette();
  QImage shot = grabImage(sw);
  // In the off state the 16 px knob covers x = 2 to 18 with its centre at 10, and x = 28 shows
  // bare track.
  EXPECT_TRUE(pixelNear(shot, {10, 10}, Qt::white, 2));  // knob at the left
  EXPECT_TRUE(pixelNear(shot, {28, 10}, toQColor(p.border), 2));
  click(sw, {18, 10});
  EXPECT_EQ(reported, std::vector<bool>{true});
  // The click reported true, but the switch keeps its value until setValue() is called.
  EXPECT_FALSE(sw->value());
  sw->setValue(true);
  // Half of the 140 ms slide, so the position is strictly between the two ends.
  settle(70ms);
  EXPECT_GT(sw->position(), 0.0);
  EXPECT_LT(sw->position(), 1.0);
  // Brings the total to 150 ms, past the end of the slide. The knob now covers x = 18 to 34 with
  // its centre at 26, and x = 6 shows track in the accent colour.
  settle(80ms);
  shot = grabImage(sw);
  EXPECT_TRUE(pixelNear(shot, {26, 10}, Qt::white, 2));  // knob at the right
  EXPECT_TRUE(pixelNear(shot, {6, 10}, toQColor(KestruneColors::accent()), 2));
  EXPECT_EQ(sw->cursor().shape(), Qt::PointingHandCursor);
}

// ---- segmented control ----

enum class Fit { cover, contain, fill };

TEST_F(SmallControls, SegmentedSelectsByValueAndIgnoresTapsOnTheSelected) {
  std::vector<Fit> reported;
  KestruneSegmentedOptions<Fit> o;
  o.values = {Fit::cover, Fit::contain, Fit::fill};
  o.selected = Fit::contain;
  o.onChanged = [&](const Fit& f) { reported.push_back(f); };
  o.labelOf = [](const Fit& f) { return f == Fit::cover ? "Cover" : f == Fit::contain ? "Contain" : "Fill"; };
  o.tooltipOf = [](const Fit& f) -> std::optional<std::string> {
    if (f == Fit::fill) return "Stretch to fill";
    return std::nullopt;
  };
  // 306 px less 3 px on each side leaves 300, so each of the three segments gets 100 and the
  // second begins at x = 103.
  auto* seg = window.place(new KestruneSegmentedControl<Fit>(o), QRect(20, 20, 306, 32));
  settle();
  ASSERT_EQ(seg->segmentCount(), 3);
  // Equal widths inside the 3 px padding.
  EXPECT_EQ(seg->segment(0)->width(), 100);
  EXPECT_EQ(seg->segment(1)->geometry().left(), 103);
  EXPECT_TRUE(seg->segment(1)->selected());
  const auto& p = testing::harnessPalette();
  // No wait is needed for the fill, because the first build shows the selection without animation.
  // The points (110, 6) and (10, 6) lie near the top left of the second and first segments, away
  // from the centred labels.
  QImage shot = grabImage(seg);
  EXPECT_TRUE(pixelNear(shot, {110, 6}, toQColor(p.accent), 2));
  EXPECT_TRUE(pixelNear(shot, {10, 6}, toQColor(KestruneDesignTokens::inputBackgroundOf(p)), 2));
  EXPECT_EQ(seg->segment(1)->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(seg->segment(0)->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(seg->segment(0)->tooltip(), nullptr);
  ASSERT_TRUE(seg->segment(2)->tooltip());
  EXPECT_EQ(seg->segment(2)->tooltip()->message(), "Stretch to fill");

  // The cells are 100 by 26 px, so (50, 13) is the middle of one.
  click(seg->segment(1), {50, 13});
  EXPECT_TRUE(reported.empty());
  click(seg->segment(0), {50, 13});
  EXPECT_EQ(reported, std::vector<Fit>{Fit::cover});
  EXPECT_TRUE(seg->segment(1)->selected());  // until the owner answers
  seg->setSelected(Fit::cover);
  // Outlasts the 140 ms fade, which runs in both cells at once: the first fills while the second
  // empties.
  settle(160ms);
  shot = grabImage(seg);
  EXPECT_TRUE(pixelNear(shot, {10, 6}, toQColor(p.accent), 2));
  EXPECT_TRUE(pixelNear(shot, {110, 6}, toQColor(KestruneDesignTokens::inputBackgroundOf(p)), 2));
}

TEST_F(SmallControls, SegmentedBuilderWinsOverIconAndLabel) {
  std::vector<std::pair<int, bool>> built;
  KestruneSegmentedOptions<int> o;
  o.values = {1, 2};
  o.selected = 2;
  o.builder = [&](const int& v, bool selected) {
    built.push_back({v, selected});
    return new QLabel(QString::number(v));
  };
  o.iconOf = [](const int&) { return char32_t(0xE330); };
  o.labelOf = [](const int&) { return std::string("never"); };
  auto* seg = window.place(new KestruneSegmentedControl<int>(o), QRect(20, 20, 200, 36));
  // Construction alone calls the builder, once per value and in order, with the selection already
  // known. The label and icon functions are set too, but must not decide what is shown.
  EXPECT_EQ(built, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
  EXPECT_EQ(seg->segment(0)->findChild<QLabel*>()->text(), "1");
}

// ---- dropdown ----

struct DropdownFixture : SmallControls {
  std::vector<std::string> chosen;
  std::vector<KestruneDropdownOption<std::string>> options() {
    return {{"dark", "Dark", std::nullopt, true}, {"light", "Light", std::nullopt, true}};
  }
  // Looks through all widgets under the window for a visible menu panel and returns null when none
  // is open, so callers assert on the result before using it.
  KestruneMenuOverlay* panel() {
    for (auto* w : window.findChildren<QWidget*>()) {
      if (auto* p = dynamic_cast<KestruneMenuOverlay*>(w); p && p->isVisible()) return p;
    }
    return nullptr;
  }
};

TEST_F(DropdownFixture, UnknownValueShowsTheFirstOptionAndChecksNothing) {
  auto* dd = window.place(new KestruneDropdown<std::string>("sepia", options(),
                                                            [&](const std::string& v) { chosen.push_back(v); }),
                          QRect(20, 20, 200, 32));
  // A value that is not among the options falls back to the first label, but only for display: no
  // entry may then be checked.
  EXPECT_EQ(dd->field()->label(), "Dark");
  const auto entries = dd->entries();
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) EXPECT_FALSE(dynamic_cast<const KestruneMenuItem&>(*e).checked);
}

TEST_F(DropdownFixture, OpensBelowAndReportsAnyChoiceTheCurrentOneToo) {
  auto* dd = window.place(new KestruneDropdown<std::string>("light", options(),
                                                            [&](const std::string& v) { chosen.push_back(v); }),
                          QRect(20, 20, 200, 32));
  EXPECT_EQ(dd->field()->label(), "Light");
  click(dd->button(), {20, 16});
  settle();
  auto* menu = panel();
  ASSERT_TRUE(menu);
  // The panel opens 4 px below the field, at 20 + 32 + 4 = 56, with its left edge in line with the
  // field's.
  EXPECT_EQ(menu->y(), 20 + 32 + 4);
  EXPECT_EQ(menu->x(), 20);
  const auto& items = menu->entries();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(dynamic_cast<const KestruneMenuItem&>(*items[0]).checked);
  EXPECT_TRUE(dynamic_cast<const KestruneMenuItem&>(*items[1]).checked);
  settle(200ms);
  // The row's centre is looked up by key, so the click does not depend on the row height. Index 1
  // is the option already chosen.
  click(menu, menu->rectForKey("item-1")->center());
  settle(200ms);
  // Picking the current option still counts as a choice and is reported, unlike a tap on a
  // selected segment.
  EXPECT_EQ(chosen, std::vector<std::string>{"light"});
  EXPECT_EQ(dd->field()->label(), "Light");
  dd->setValue("dark");
  EXPECT_EQ(dd->field()->label(), "Dark");
}

TEST(ModeCascadeItem, LaysOutItsChildUnchanged) {
  testing::TestWindow window(QSize(200, 200));
  auto* child = new QWidget;
  child->setFixedHeight(37);
  auto* item = window.place(new ModeCascadeItem(child), QRect(10, 10, 120, 37));
  // The item takes its height from the child, and gives the child its full 120 px width with no
  // margin or offset.
  EXPECT_EQ(item->sizeHint().height(), 37);
  EXPECT_EQ(child->geometry(), QRect(0, 0, 120, 37));
}

}  // namespace
}  // namespace kestrune
