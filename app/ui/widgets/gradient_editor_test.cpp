/*
 * Drives the stop bar and the whole editor with simulated mouse events and checks what they
 * report, select and paint. Two small owners play the calling code: each stores a reported value,
 * logs an event and passes fresh options back, which the widgets need for a gesture to progress.
 * Logs are compared in full where the order of change, selection and end matters. Some editor
 * tests call a child's callback directly from its options in place of a mouse gesture.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <numbers>
#include <string>
#include <vector>

#include "app/ui/widgets/gradient_editor.h"
#include "app/ui/widgets/gradient_preset_palette.h"
#include "app/ui/widgets/scrub_input.h"
#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

using namespace toolkit::testing;

const Color kGradientEditorRed = Color::fromArgb(0xFFFF0000);
const Color kGreen = Color::fromArgb(0xFF00FF00);
const Color kGradientEditorBlue = Color::fromArgb(0xFF0000FF);

// Records what the bar reports and feeds changes back, as an owner does.
struct BarOwner {
  std::vector<GradientStop> stops;
  int selected = 0;
  std::vector<std::string> events;
  GradientStopBar* bar = nullptr;

  // The callbacks capture this, so the owner must stay where it is while the bar uses them. Those
  // for change and selection store the value before building new options, so that the bar gets the
  // updated state.
  GradientStopBar::Options options() {
    return {.stops = stops,
            .selectedIndex = selected,
            .onChanged =
                [this](std::vector<GradientStop> s) {
                  stops = std::move(s);
                  events.push_back("changed");
                  bar->setOptions(options());
                },
            .onSelect =
                [this](int i) {
                  selected = i;
                  events.push_back("select " + std::to_string(i));
                  bar->setOptions(options());
                },
            .onChangeEnd = [this] { events.push_back("end"); }};
  }
};

class StopBarTest : public ::testing::Test {
 protected:
  // The strip is 200 px wide (6 px in from each side of a 212 px bar).
  void make(std::vector<GradientStop> stops) {
    // A test can call make more than once. The old bar goes first, since its callbacks point at
    // the owner that is reset next; on the first call the pointer is null and delete does nothing.
    delete owner.bar;
    owner = BarOwner{};
    owner.stops = std::move(stops);
    owner.bar = window.place(new GradientStopBar({}), QRect(0, 0, 212, GradientStopBar::kHeight));
    owner.bar->setOptions(owner.options());
    QApplication::processEvents();
  }
  QPoint handleCentre(int i) { return owner.bar->rectForKey("stop-handle-" + QString::number(i))->center(); }
  // x counts from the strip's left edge, so x = 100 is position 0.5; y = 12 is the middle of the
  // 24 px strip.
  QPoint stripPoint(double x, int y = 12) { return QPoint(GradientStopBar::kInset + int(x), y); }
  // Two moves, halfway and then the full way. The bar counts travel from the press, so the steps
  // add up to the whole distance: for 41 px down, 20 and 21.
  void pan(int i, QPoint by) {
    const QPoint from = handleCentre(i);
    press(owner.bar, from);
    move(owner.bar, from + QPoint(by.x() / 2, by.y() / 2), Qt::LeftButton);
    move(owner.bar, from + by, Qt::LeftButton);
    release(owner.bar, from + by);
  }

  testing::TestWindow window;
  BarOwner owner;
};

// The middle stop sits at x = 100. At 109 the distance is 9, under the reach of 10, and selects;
// at 110 it is 10 and inserts at 110 / 200 = 0.55, index 2 after sorting.
TEST_F(StopBarTest, TapDistancesSelectOrInsert) {
  struct Case {
    const char* name;
    double x;
    bool inserts;
  } cases[] = {{"9 px from the stop selects it", 109, false}, {"10 px away inserts", 110, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make({{kGradientEditorRed, 0}, {kGradientEditorBlue, 0.5}, {kGreen, 1}});
    click(owner.bar, stripPoint(c.x));
    if (c.inserts) {
      ASSERT_EQ(owner.stops.size(), 4u);
      EXPECT_EQ(owner.events, (std::vector<std::string>{"changed", "select 2", "end"}));
      EXPECT_DOUBLE_EQ(owner.stops[2].position, 0.55);
    } else {
      EXPECT_EQ(owner.stops.size(), 3u);
      EXPECT_EQ(owner.events, (std::vector<std::string>{"select 1"}));
    }
  }
}

// The stops are given in reverse order. x = 50 is t = 0.25 from red to blue: red 0.75 * 255 =
// 191.25 gives hex BF, blue 63.75 rounds to hex 40.
TEST_F(StopBarTest, InsertionTakesTheInterpolatedColourAndSorts) {
  make({{kGradientEditorBlue, 1}, {kGradientEditorRed, 0}});
  click(owner.bar, stripPoint(50));
  ASSERT_EQ(owner.stops.size(), 3u);
  EXPECT_EQ(owner.stops[0].color, kGradientEditorRed);
  EXPECT_DOUBLE_EQ(owner.stops[1].position, 0.25);
  EXPECT_EQ(owner.stops[1].color.toArgb(), 0xFFBF0040u);
  EXPECT_EQ(owner.selected, 1);
  EXPECT_EQ(owner.stops[2].color, kGradientEditorBlue);
}

// The lowest stop is second in the list at 0.2, 40 px from the tap, so the tap inserts. At t = 0
// its colour holds, and the new stop sorts to index 0.
TEST_F(StopBarTest, InsertAtTheLeftEndTakesTheLowestColour) {
  make({{kGradientEditorBlue, 0.8}, {kGreen, 0.2}});
  click(owner.bar, stripPoint(0));
  ASSERT_EQ(owner.stops.size(), 3u);
  EXPECT_EQ(owner.stops[0].position, 0);
  EXPECT_EQ(owner.stops[0].color, kGreen);
  EXPECT_EQ(owner.selected, 0);
}

// t = 0.5 falls in the pair from red to green at fraction 1, before the green and blue pair is
// reached. The empty list gives opaque black, and t = -1 holds the first colour.
TEST(StopColour, SharedPositionTakesTheFirstOfTheTwo) {
  const std::vector<GradientStop> stops{{kGradientEditorRed, 0}, {kGreen, 0.5}, {kGradientEditorBlue, 0.5}, {kGradientEditorRed, 1}};
  EXPECT_EQ(interpolateStopColorAt(stops, 0.5), kGreen);
  EXPECT_EQ(interpolateStopColorAt({}, 0.5).toArgb(), 0xFF000000u);
  EXPECT_EQ(interpolateStopColorAt(stops, -1), kGradientEditorRed);
}

TEST_F(StopBarTest, TapBelowTheStripBetweenHandlesDoesNothing) {
  make({{kGradientEditorRed, 0}, {kGradientEditorBlue, 1}});
  click(owner.bar, stripPoint(100, 30));
  EXPECT_TRUE(owner.events.empty());
  EXPECT_EQ(owner.stops.size(), 2u);
}

// Distance counts in both directions, and 40 itself is not enough. In the last case two stops are
// already the minimum, so 60 px removes nothing. Pulling off index 2 of three clamps the selection
// to 1.
TEST_F(StopBarTest, PullOffNeedsMoreThanFortyPixelsAndThreeStops) {
  struct Case {
    const char* name;
    int stops;
    int handle;
    int dy;
    std::size_t left;
    int selected;
  } cases[] = {
      {"middle pulled down", 3, 1, 41, 2, 1},
      {"middle pulled up", 3, 1, -60, 2, 1},
      {"last pulled off", 3, 2, 60, 2, 1},
      {"exactly 40 px keeps it", 3, 1, 40, 3, 1},
      {"two stops are kept", 2, 1, 60, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GradientStop> stops{{kGradientEditorRed, 0}, {kGreen, 0.5}, {kGradientEditorBlue, 1}};
    if (c.stops == 2) stops = {{kGradientEditorRed, 0}, {kGradientEditorBlue, 1}};
    make(stops);
    pan(c.handle, QPoint(0, c.dy));
    EXPECT_EQ(owner.stops.size(), c.left);
    EXPECT_EQ(owner.selected, c.selected);
    ASSERT_FALSE(owner.events.empty());
    EXPECT_EQ(owner.events.back(), "end");
    EXPECT_EQ(std::count(owner.events.begin(), owner.events.end(), "end"), 1);
    EXPECT_FALSE(owner.bar->draggingIndex());
  }
}

// 100 px of 200 moves red from 0 to 0.5, past green at 0.25, and the list order stays. Had the bar
// sorted here, the dragged index would point at another stop.
TEST_F(StopBarTest, DraggingPastANeighbourKeepsTheOrder) {
  make({{kGradientEditorRed, 0}, {kGreen, 0.25}, {kGradientEditorBlue, 1}});
  pan(0, QPoint(100, 0));
  ASSERT_EQ(owner.stops.size(), 3u);
  EXPECT_EQ(owner.stops[0].color, kGradientEditorRed);
  EXPECT_NEAR(owner.stops[0].position, 0.5, 1e-9);
  EXPECT_EQ(owner.stops[1].color, kGreen);
  EXPECT_EQ(owner.events.front(), "select 0");
  // The next insertion sorts.
  owner.events.clear();
  click(owner.bar, stripPoint(180));
  EXPECT_EQ(owner.stops[0].color, kGreen);
  EXPECT_EQ(owner.stops[1].color, kGradientEditorRed);
}

// Movement must exceed 2 px to become a drag, so exactly 2 selects the handle and leaves its
// position alone.
TEST_F(StopBarTest, SmallMovementIsATap) {
  make({{kGradientEditorRed, 0}, {kGradientEditorBlue, 1}});
  const QPoint at = handleCentre(1);
  press(owner.bar, at);
  move(owner.bar, at + QPoint(2, 0), Qt::LeftButton);
  release(owner.bar, at + QPoint(2, 0));
  EXPECT_EQ(owner.events, (std::vector<std::string>{"select 1"}));
  EXPECT_EQ(owner.stops[1].position, 1);
}

// 0.9 + 80 / 200 would be 1.3; the first half of the move already reaches the limit of 1.
TEST_F(StopBarTest, DragClampsToTheStrip) {
  make({{kGradientEditorRed, 0}, {kGradientEditorBlue, 0.9}});
  pan(1, QPoint(80, 0));
  EXPECT_EQ(owner.stops[1].position, 1);
}

TEST_F(StopBarTest, HandlesAndSelectionArePainted) {
  make({{kGradientEditorRed, 0}, {kGradientEditorBlue, 0.5}, {kGreen, 1}});
  owner.selected = 1;
  owner.bar->setOptions(owner.options());
  const QImage img = grabImage(owner.bar);
  // The strip runs red to green through blue.
  EXPECT_LT(colorDistance(img.pixelColor(GradientStopBar::kInset + 2, 12), QColor(255, 0, 0)), 40);
  EXPECT_LT(colorDistance(img.pixelColor(GradientStopBar::kInset + 100, 12), QColor(0, 0, 255)), 40);
  // The selected handle's rim is the accent, an unselected one white, the fill the stop's.
  const QRect h1 = *owner.bar->rectForKey("stop-handle-1");
  const QRect h2 = *owner.bar->rectForKey("stop-handle-2");
  EXPECT_LT(colorDistance(img.pixelColor(h1.center().x(), h1.top() + 1), toQColor(KestruneColors::accent())), 60);
  EXPECT_LT(colorDistance(img.pixelColor(h1.center()), QColor(0, 0, 255)), 30);
  EXPECT_GT(img.pixelColor(h2.left() + 1, h2.center().y()).lightness(), 180);
}

// ---------------------------------------------------------------------------------------------

struct EditorOwner {
  GradientFill gradient{GradientType::linear, {{kGradientEditorRed, 0}, {kGreen, 0.5}, {kGradientEditorBlue, 1}}};
  std::vector<std::string> events;
  std::vector<std::pair<int, Color>> edits;
  GradientEditor* editor = nullptr;

  // No pick callback is set here. Swatch clicks are kept in edits, apart from events, so tests can
  // tell them from gradient changes.
  GradientEditor::Options options() {
    return {.gradient = gradient,
            .onChanged =
                [this](const GradientFill& g) {
                  gradient = g;
                  events.push_back("changed");
                  editor->setOptions(options());
                },
            .onChangeEnd = [this] { events.push_back("end"); },
            .onEditStopColor = [this](int i, const Color& c) { edits.emplace_back(i, c); }};
  }
};

class EditorTest : public ::testing::Test {
 protected:
  void make() {
    owner.editor = window.placeAt(new GradientEditor(owner.options()), QPoint(0, 0));
    owner.editor->setOptions(owner.options());
    QApplication::processEvents();
  }
  void clickIn(QWidget* w) { click(w, w->rect().center()); }
  // rectForKey answers in the editor's coordinates, while click takes those of the type row, so
  // the row's corner is subtracted.
  void clickType(const char* key) {
    QWidget* types = owner.editor->typeSelector();
    click(types, owner.editor->rectForKey(key)->center() - types->geometry().topLeft());
  }
  testing::TestWindow window{QSize(400, 800)};
  EditorOwner owner;
};

// Linear is already current, so its click logs nothing. The switch to radial must leave angle,
// centre and radius as they were; sweep then hides the radius but keeps the centre fields.
TEST_F(EditorTest, TypeChangeKeepsTheGeometryAndTheCurrentTypeDoesNothing) {
  owner.gradient = owner.gradient.copyWith({.angle = 1.0, .center = FillPoint{0.2, 0.3}, .radius = 0.7});
  make();
  clickType("gradient-type-linear");
  EXPECT_TRUE(owner.events.empty());
  clickType("gradient-type-radial");
  EXPECT_EQ(owner.events, (std::vector<std::string>{"changed", "end"}));
  EXPECT_EQ(owner.gradient.type, GradientType::radial);
  EXPECT_EQ(owner.gradient.angle, 1.0);
  EXPECT_EQ(owner.gradient.center, (FillPoint{0.2, 0.3}));
  EXPECT_EQ(owner.gradient.radius, 0.7);
  EXPECT_FALSE(owner.editor->angleField()->isVisibleTo(owner.editor));
  EXPECT_TRUE(owner.editor->radiusField()->isVisibleTo(owner.editor));
  clickType("gradient-type-sweep");
  EXPECT_FALSE(owner.editor->radiusField()->isVisibleTo(owner.editor));
  EXPECT_TRUE(owner.editor->centerXField()->isVisibleTo(owner.editor));
}

// -90 degrees wraps to 270, and 450 to 90.
TEST(EditorAngle, ShownThroughANonNegativeModulo) {
  EXPECT_NEAR(GradientEditor::displayAngle(-std::numbers::pi / 2), 270, 1e-9);
  EXPECT_NEAR(GradientEditor::displayAngle(5 * std::numbers::pi / 2), 90, 1e-9);
  EXPECT_NEAR(GradientEditor::displayAngle(0), 0, 1e-9);
}

TEST_F(EditorTest, FieldsShowTheGeometry) {
  owner.gradient = owner.gradient.copyWith({.type = GradientType::radial, .center = FillPoint{0.25, 0.75},
                                            .radius = 1.5});
  make();
  EXPECT_DOUBLE_EQ(owner.editor->centerXField()->displayValue(), 25);
  EXPECT_DOUBLE_EQ(owner.editor->centerYField()->displayValue(), 75);
  EXPECT_DOUBLE_EQ(owner.editor->radiusField()->displayValue(), 150);
  EXPECT_EQ(owner.editor->radiusField()->options().min, 1);
  EXPECT_EQ(owner.editor->radiusField()->options().max, 200);
}

// Deleting index 2 of three leaves two stops: the selection moves to 1 and the trash goes, since
// two is the minimum.
TEST_F(EditorTest, TrashOnlyAboveTwoStopsAndDeletionClampsTheSelection) {
  make();
  owner.editor->stopBar()->options().onSelect(2);
  ASSERT_TRUE(owner.editor->trashButton()->isVisibleTo(owner.editor));
  QWidget* trash = owner.editor->trashButton();
  click(trash, trash->rect().center() + QPoint(2, 0));
  EXPECT_EQ(owner.events, (std::vector<std::string>{"changed", "end"}));
  EXPECT_EQ(owner.gradient.stops.size(), 2u);
  EXPECT_EQ(owner.editor->selectedStop(), 1);
  EXPECT_FALSE(owner.editor->trashButton()->isVisibleTo(owner.editor));
}

// The click only hands index and colour to the owner; the gradient is not changed, so events stays
// empty.
TEST_F(EditorTest, SwatchOpensTheSelectedStopColour) {
  make();
  owner.editor->stopBar()->options().onSelect(1);
  clickIn(owner.editor->stopSwatch());
  ASSERT_EQ(owner.edits.size(), 1u);
  EXPECT_EQ(owner.edits[0].first, 1);
  EXPECT_EQ(owner.edits[0].second, kGreen);
  EXPECT_TRUE(owner.events.empty());
}

TEST_F(EditorTest, PositionChangesWithoutResorting) {
  make();
  owner.editor->stopBar()->options().onSelect(0);
  owner.editor->positionField()->options().onChanged(80);
  EXPECT_DOUBLE_EQ(owner.gradient.stops[0].position, 0.8);
  EXPECT_EQ(owner.gradient.stops[0].color, kGradientEditorRed);
  EXPECT_EQ(owner.gradient.stops[1].color, kGreen);
}

// Index 3 is valid for four stops. When two arrive it becomes 1, and the bar must get the clamped
// index as well.
TEST_F(EditorTest, SelectionIsClampedWhenFewerStopsArrive) {
  owner.gradient.stops.push_back({kGradientEditorRed, 0.75});
  make();
  owner.editor->stopBar()->options().onSelect(3);
  owner.gradient = owner.gradient.copyWith({.stops = std::vector<GradientStop>{{kGradientEditorRed, 0}, {kGradientEditorBlue, 1}}});
  owner.editor->setOptions(owner.options());
  EXPECT_EQ(owner.editor->selectedStop(), 1);
  EXPECT_EQ(owner.editor->stopBar()->options().selectedIndex, 1);
}

// Stop 2 is selected first so that the reset to 0 can be seen.
TEST_F(EditorTest, ChoosingAPaletteGradientSelectsTheFirstStop) {
  make();
  owner.editor->stopBar()->options().onSelect(2);
  // The palette's own choice path, as its swatches call it.
  GradientSwatch* swatch = nullptr;
  for (GradientSwatch* s : owner.editor->palette()->findChildren<GradientSwatch*>())
    if (s->isVisibleTo(owner.editor)) swatch = s;
  ASSERT_NE(swatch, nullptr);
  const GradientFill expected = swatch->gradient();
  clickIn(swatch);
  EXPECT_EQ(owner.editor->selectedStop(), 0);
  EXPECT_EQ(owner.gradient, expected);
  EXPECT_EQ(owner.events, (std::vector<std::string>{"changed", "end"}));
}

// Without stops the row that holds both the field and the swatch is hidden; two stops bring it
// back.
TEST_F(EditorTest, EmptyGradientShowsNoSelectedStopRow) {
  owner.gradient = GradientFill(GradientType::linear, {});
  make();
  EXPECT_FALSE(owner.editor->positionField()->isVisibleTo(owner.editor));
  EXPECT_FALSE(owner.editor->stopSwatch()->isVisibleTo(owner.editor));
  owner.gradient = GradientFill(GradientType::linear, {{kGradientEditorRed, 0}, {kGradientEditorBlue, 1}});
  owner.editor->setOptions(owner.options());
  EXPECT_TRUE(owner.editor->positionField()->isVisibleTo(owner.editor));
}

TEST_F(EditorTest, NoEyedropperWithoutAPickCallback) {
  make();
  EXPECT_EQ(owner.editor->pickButton(), nullptr);
}

}  // namespace
}  // namespace kestrune
