/*
 * Tests the scrub field on two levels. The value arithmetic and the text format are called
 * directly, with no widget. The other tests place a real field in a shown window, send it mouse
 * and key events, and mostly compare the strings that Owner logs from the callbacks, so both the
 * values and the order of calls are checked. Owner also plays the other side, passing new values
 * back through setOptions. Fades and the editor's delayed focus move with the fixture's virtual
 * clock.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "app/ui/widgets/scrub_input.h"
#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using namespace toolkit::testing;

// One row of the drag table. `linear` is the answer expected from resolveLinear and also the mode
// given to valueFromDrag, so a wrong choice and a wrong value fail separately.
struct DragCase {
  const char* name;
  ScrubRange range;
  ScrubLinearDrag mode;
  double trackWidth;
  double start;
  double distance;
  bool linear;
  double expected;
};

TEST(ScrubRange, DragMappingSnapAndClamp) {
  const std::vector<DragCase> cases = {
      // 1.8 units per pixel exceed the step: linear, one step per pixel.
      {"wide range auto linear", {0.0, 360.0, 1}, ScrubLinearDrag::automatic, 200, 0, 10, true, 10},
      {"wide range fine", {0.0, 360.0, 1}, ScrubLinearDrag::automatic, 200, 0, 1, true, 1},
      // 0.5 units per pixel: proportional.
      {"short range auto proportional", {0.0, 100.0, 1}, ScrubLinearDrag::automatic, 200, 0, 100, false, 50},
      {"never is proportional", {0.0, 360.0, 1}, ScrubLinearDrag::never, 200, 0, 100, false, 180},
      {"always is linear", {0.0, 100.0, 1}, ScrubLinearDrag::always, 200, 0, 100, true, 100},
      // Step 0 counts as 1 when choosing; 100/200 = 0.5 < 1.
      {"step 0 chooses with 1", {0.0, 100.0, 0}, ScrubLinearDrag::automatic, 200, 10, 20, false, 20},
      {"snap up", {0.0, 10.0, 0.5}, ScrubLinearDrag::always, 200, 1.26, 0, true, 1.5},
      {"snap down", {0.0, 10.0, 0.5}, ScrubLinearDrag::always, 200, 1.24, 0, true, 1.0},
      {"half rounds away from zero", {0.0, 10.0, 0.5}, ScrubLinearDrag::always, 200, 1.25, 0, true, 1.5},
      {"grid from min", {0.3, 10.0, 1}, ScrubLinearDrag::always, 200, 0.3, 2.4, true, 2.3},
      {"no min: grid from 0, no lower clamp", {std::nullopt, 10.0, 1}, ScrubLinearDrag::always, 200, -3.2, -10, true,
       -13},
      {"negative half away from zero", {std::nullopt, std::nullopt, 1}, ScrubLinearDrag::always, 200, -2.5, 0, true, -3},
      {"no max: linear and unbounded", {0.0, std::nullopt, 1}, ScrubLinearDrag::never, 200, 5, 1000, true, 1005},
      {"no max and step 0 cannot move", {0.0, std::nullopt, 0}, ScrubLinearDrag::automatic, 200, 5, 80, true, 5},
      {"clamped at max", {0.0, 100.0, 1}, ScrubLinearDrag::automatic, 200, 90, 100, false, 100},
      {"clamped at min", {0.0, 100.0, 1}, ScrubLinearDrag::automatic, 200, 10, -100, false, 0},
      {"empty range is linear", {5.0, 5.0, 1}, ScrubLinearDrag::never, 200, 5, 3, true, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.range.resolveLinear(c.mode, c.trackWidth), c.linear) << c.name;
    EXPECT_DOUBLE_EQ(c.range.valueFromDrag(c.start, c.distance, c.trackWidth, c.linear), c.expected) << c.name;
  }
  // Without max there is no fraction at all. A value past the end is held there: (25 - 10) / 10 =
  // 1.5 gives 1.0. A missing min counts as 0, so 5 of 20 is 0.25.
  EXPECT_FALSE((ScrubRange{0.0, std::nullopt, 1}.fractionOf(3)));
  EXPECT_DOUBLE_EQ(*(ScrubRange{10.0, 20.0, 1}.fractionOf(25)), 1.0);
  EXPECT_DOUBLE_EQ(*(ScrubRange{std::nullopt, 20.0, 1}.fractionOf(5)), 0.25);
}

// With 0 decimals the number is cut towards zero, not rounded: -2.7 gives -2. A cut -0.4 must read
// 0, with no minus sign left over.
TEST(ScrubRange, FormatValue) {
  EXPECT_EQ(scrubFormatValue(2.7, 0, std::nullopt), "2");
  EXPECT_EQ(scrubFormatValue(-2.7, 0, std::string("°")), "-2 °");
  EXPECT_EQ(scrubFormatValue(-0.4, 0, std::nullopt), "0");
  EXPECT_EQ(scrubFormatValue(3.14159, 2, std::string("EV")), "3.14 EV");
  EXPECT_EQ(scrubFormatValue(3, 1, std::nullopt), "3.0");
}

// A field with an owner that records the calls and, when told to, echoes every value back.
struct Owner {
  std::vector<std::string> calls;
  ScrubInput* field = nullptr;
  bool echo = false;
  ScrubInputOptions base;

  // Starts from a copy of `base` and puts its own three callbacks over whatever `base` holds. They
  // capture `this`, so an Owner has to stay at its address once its options are handed out.
  ScrubInputOptions options() {
    ScrubInputOptions o = base;
    o.onChangeStart = [this] { calls.push_back("start"); };
    o.onChanged = [this](double v) {
      calls.push_back("changed " + QString::number(v).toStdString());
      if (echo) setValue(v);
    };
    o.onChangeEnd = [this](double v) { calls.push_back("end " + QString::number(v).toStdString()); };
    return o;
  }
  void setValue(double v) {
    base.value = v;
    field->setOptions(options());
  }
};

class ScrubInputTest : public ::testing::Test {
 protected:
  // The default width of 209 px leaves a 200 px track, so drags give round numbers. The window
  // owns the field as its parent. The exposure check is an EXPECT because the fatal ASSERT macros
  // cannot be used in a function that returns a value.
  ScrubInput* make(ScrubInputOptions base, int width = 209) {
    owner.base = std::move(base);
    owner.field = window.place(new ScrubInput(owner.options()), QRect(20, 20, width, 32));
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return owner.field;
  }
  testing::TestWindow window{QSize(400, 120)};
  toolkit::VirtualClock clock;
  Owner owner;
};

// 360 / 200 = 1.8 units per pixel exceeds the step of 1, so the drag is linear. The first 10 px
// count in full, slop included: 0 + 10 = 10. The next 10 px with Shift add 1, giving 11: Shift
// scales the movement made while it is held, not the distance already covered.
TEST_F(ScrubInputTest, DragCountsFromThePressPointWithFineShift) {
  auto* f = make({.value = 0, .min = 0.0, .max = 360.0, .step = 1});
  press(f, {20, 16});
  move(f, {21, 16}, Qt::LeftButton);  // within the 2 px slop: nothing yet
  EXPECT_TRUE(owner.calls.empty());
  move(f, {30, 16}, Qt::LeftButton);  // the drag starts; 10 px from the press point
  EXPECT_TRUE(f->dragging());
  move(f, {30, 18}, Qt::LeftButton);                      // no horizontal move: reported again
  move(f, {40, 16}, Qt::LeftButton, Qt::ShiftModifier);  // 10 px at a tenth
  release(f, {40, 16});
  EXPECT_EQ(owner.calls,
            (std::vector<std::string>{"start", "changed 10", "changed 10", "changed 11", "end 11"}));
  EXPECT_FALSE(f->dragging());
  // The owner did not echo: the field shows its own value until the owner passes another.
  EXPECT_DOUBLE_EQ(f->displayValue(), 11);
  owner.setValue(40);
  EXPECT_DOUBLE_EQ(f->displayValue(), 40);
}

// 100 / 200 = 0.5 units per pixel is below the step, so the drag is proportional: 100 px are half
// the range, and 20 + 50 = 70.
TEST_F(ScrubInputTest, ProportionalDragStartsFromTheOwnersValue) {
  auto* f = make({.value = 20, .min = 0.0, .max = 100.0, .step = 1});
  press(f, {100, 16});
  move(f, {200, 16}, Qt::LeftButton);
  release(f, {200, 16});
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"start", "changed 70", "end 70"}));
}

// The 40 px drag works out 5 + 40 = 45 for the owner, but the field does not show that number: it
// stays with what the owner passed last, even after the release.
TEST_F(ScrubInputTest, FollowValueShowsTheOwnersValueDuringADrag) {
  auto* f = make({.value = 5, .min = 0.0, .max = 360.0, .step = 1, .followValue = true});
  press(f, {20, 16});
  move(f, {60, 16}, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(f->displayValue(), 5);  // the owner snaps or animates; it passed nothing new
  owner.setValue(30);
  EXPECT_DOUBLE_EQ(f->displayValue(), 30);
  release(f, {60, 16});
  EXPECT_DOUBLE_EQ(f->displayValue(), 30);
}

// The typed 2.7 is kept although the step is 5, and 500 is held at the max of 360. Closing the
// editor can also take its focus away, and focus loss commits too, so the exact list of calls
// checks that one edit reports once.
TEST_F(ScrubInputTest, TypedValuesCommitOnceClampedNotSnapped) {
  auto* f = make({.value = 10, .min = 0.0, .max = 360.0, .step = 5, .decimals = 0, .suffix = std::string("°")});
  doubleClick(f, {100, 16});
  ASSERT_TRUE(f->editing());
  QLineEdit* e = f->editor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text(), "10");  // without the suffix
  EXPECT_EQ(e->selectedText(), "10");
  QTest::keyClicks(e, "2a.7x");  // letters are dropped
  EXPECT_EQ(e->text(), "2.7");
  QTest::keyClick(e, Qt::Key_Return);
  EXPECT_FALSE(f->editing());
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"start", "changed 2.7", "end 2.7"}));
  EXPECT_DOUBLE_EQ(f->displayValue(), 2.7);
  EXPECT_FALSE(f->editor());

  owner.calls.clear();
  doubleClick(f, {100, 16});
  f->editor()->setText("500");
  QTest::keyClick(f->editor(), Qt::Key_Return);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"start", "changed 360", "end 360"}));
}

TEST_F(ScrubInputTest, AnOwnerMayHandNewOptionsFromInsideItsCallbacks) {
  auto* f = make({.value = 10, .min = 0.0, .max = 100.0, .step = 1});
  std::vector<std::string> heard;
  // Every callback replaces the field's options (and so itself), then reads what it captured.
  std::function<ScrubInputOptions(double)> next = [&](double value) {
    ScrubInputOptions o;
    o.value = value;
    o.min = 0.0;
    o.max = 100.0;
    const std::string label(48, 'x');  // on the heap, gone with the closure that holds it
    o.onChangeStart = [&, label] {
      f->setOptions(next(f->options().value));
      heard.push_back(label.substr(0, 1) + " start");
    };
    o.onChanged = [&, label](double v) {
      f->setOptions(next(v));
      heard.push_back(label.substr(0, 1) + " changed");
    };
    o.onChangeEnd = [&, label](double v) {
      f->setOptions(next(v));
      heard.push_back(label + " end");
    };
    return o;
  };
  f->setOptions(next(10));
  doubleClick(f, {100, 16});
  f->editor()->setText("42");
  QTest::keyClick(f->editor(), Qt::Key_Return);
  // The end callback logs the full 48 characters, so a closure destroyed while it runs can show up
  // as a damaged string.
  const std::string longEnd = std::string(48, 'x').append(" end");
  EXPECT_EQ(heard, (std::vector<std::string>{"x start", "x changed", longEnd}));
  heard.clear();
  press(f, {100, 16});
  move(f, {150, 16}, Qt::LeftButton);
  release(f, {150, 16});
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard.back(), longEnd);
}

// Return closes the editor for each text, yet nothing is reported: 10 is the current value, and
// the other three are not numbers. Start and end stay out too, so the owner gets no empty change.
TEST_F(ScrubInputTest, UnchangedUnreadableAndCancelledTextReportNothing) {
  auto* f = make({.value = 10, .min = 0.0, .max = 100.0, .step = 1});
  for (const char* text : {"10", "-", "1.2.3", ""}) {
    doubleClick(f, {100, 16});
    f->editor()->setText(text);
    QTest::keyClick(f->editor(), Qt::Key_Return);
    EXPECT_FALSE(f->editing()) << text;
  }
  EXPECT_TRUE(owner.calls.empty());

  doubleClick(f, {100, 16});
  f->editor()->setFocus();
  QApplication::processEvents();
  f->editor()->setText("42");
  QTest::keyClick(f->editor(), Qt::Key_Escape);
  EXPECT_FALSE(f->editing());
  auto* other = window.place(new QPushButton("x"), QRect(300, 80, 40, 20));
  other->setFocus();  // the focus loss after a cancel does not commit
  QApplication::processEvents();
  EXPECT_TRUE(owner.calls.empty());
  EXPECT_DOUBLE_EQ(f->displayValue(), 10);
}

TEST_F(ScrubInputTest, FocusLossAndAPressOutsideCommit) {
  auto* f = make({.value = 10, .min = 0.0, .max = 100.0, .step = 1});
  auto* other = window.place(new QPushButton("x"), QRect(300, 80, 40, 20));
  doubleClick(f, {100, 16});
  // After the next frame the text field takes the focus.
  window.repaint();  // a paint now (the platform would paint on its own frame timer)
  // One 16 ms frame lets the field's delayed focus request run; without the focus there would be
  // nothing to lose below.
  clock.advance(16ms);
  QApplication::processEvents();
  ASSERT_TRUE(f->editor()->hasFocus());
  f->editor()->setText("12");
  other->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"start", "changed 12", "end 12"}));

  owner.calls.clear();
  doubleClick(f, {100, 16});
  f->editor()->setText("13");
  press(&window, {5, 100});
  release(&window, {5, 100});
  EXPECT_FALSE(f->editing());
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"start", "changed 13", "end 13"}));
}

TEST_F(ScrubInputTest, FillWidthAndHandleDimming) {
  auto* f = make({.label = "Angle", .value = 50, .min = 0.0, .max = 100.0, .step = 1, .showLabel = false});
  const auto& p = testing::harnessPalette();
  ASSERT_TRUE(f->handleX());
  EXPECT_DOUBLE_EQ(*f->handleX(), 102);  // 0.5 x (209 - 9) + 2
  EXPECT_EQ(rectOfKey(f, "scrub-input-handle"), QRect(102, 7, 5, 18));
  const QImage shot = grabImage(f);
  const QColor inputBackground = toQColor(KestruneDesignTokens::inputBackgroundOf(p));
  // Inside the fill the accent gradient tints the background; right of the handle it does not.
  EXPECT_GT(colorDistance(shot.pixelColor(30, 16), inputBackground), 20);
  EXPECT_TRUE(pixelNear(shot, {130, 16}, inputBackground, 2));
  // The handle is drawn in the primary text colour.
  EXPECT_TRUE(pixelNear(shot, {104, 16}, toQColor(p.textPrimary), 6));
  EXPECT_DOUBLE_EQ(f->handleOpacity(), 1.0);

  // The left edge moves to 0.99 x 200 + 2 = 200, close to the end of the 209 px field. At 70 ms
  // the fade is under way; 100 ms more take it past its end at 140.
  owner.setValue(99);  // the handle runs under the value text: it fades to 0.3 over 140 ms
  clock.advance(70ms);
  EXPECT_GT(f->handleOpacity(), 0.3);
  EXPECT_LT(f->handleOpacity(), 1.0);
  clock.advance(100ms);
  EXPECT_DOUBLE_EQ(f->handleOpacity(), 0.3);

  // With the label shown, a handle at the start runs under the label.
  ScrubInputOptions o = owner.options();
  // At 2 the left edge is 0.02 x 200 + 2 = 6, far from the value text, so the label alone keeps
  // the handle dim. Hiding the label below restores full opacity at the same place.
  o.value = 2;
  o.showLabel = true;
  f->setOptions(o);
  clock.advance(200ms);
  EXPECT_DOUBLE_EQ(f->handleOpacity(), 0.3);
  EXPECT_GT(f->labelTextWidth(), 0);
  o.showLabel = false;
  f->setOptions(o);
  clock.advance(200ms);
  EXPECT_DOUBLE_EQ(f->handleOpacity(), 1.0);
}

TEST_F(ScrubInputTest, WithoutMaxThereIsNoFillNorHandle) {
  auto* f = make({.value = 50, .min = 0.0, .step = 1});
  EXPECT_FALSE(f->handleX());
  EXPECT_FALSE(rectOfKey(f, "scrub-input-handle"));
  const QImage shot = grabImage(f);
  const QColor inputBackground = toQColor(KestruneDesignTokens::inputBackgroundOf(testing::harnessPalette()));
  EXPECT_TRUE(pixelNear(shot, {30, 16}, inputBackground, 2));
  press(f, {20, 16});
  move(f, {120, 16}, Qt::LeftButton);
  release(f, {120, 16});
  EXPECT_EQ(owner.calls.back(), "end 150");  // linear: one step per pixel
}

TEST_F(ScrubInputTest, LabelTextIsCutToTheSpaceLeft) {
  auto* f = make({.label = "A very long caption that cannot fit", .value = 12345, .decimals = 2, .showLabel = true},
                 120);
  // At its limit of 120 - 28 = 92 px the value leaves the label 120 - 20 - 92 - 8 = 0 px, so the
  // label's bound does not go negative. The 1e-9 allows for floating-point rounding.
  const double value = f->valueTextWidth();
  EXPECT_LE(value, 120 - 28);
  EXPECT_LE(f->labelTextWidth(), 120 - 20 - value - 8 + 1e-9);
}

}  // namespace
}  // namespace kestrune
