/*
 * Drives a property slider the way its owner would and compares the resulting call log, texts and
 * pixels with fixed expectations. Owner supplies the options, logs each callback as a line of text
 * and, while echo is on, writes a reported value back through setOptions, so the next event starts
 * from the new value. SliderTest places the slider in a window at a known size, which lets the
 * tests name track positions in pixels. The first two tests need no widget and check the
 * arithmetic alone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

#include "app/ui/widgets/property/property_slider.h"
#include "app/ui/widgets/testing/harness.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using namespace toolkit::testing;

TEST(SliderValues, FormatPositionAndMapping) {
  struct FormatCase {
    int decimals;
    double v;
    const char* shown;
  };
  // The text is rounded first and then tested for being whole: 2.999 with two digits becomes 3.00
  // and so shows as 3, and -0.001 must lose its sign as well as its digits. -4.25 is an exact tie
  // and has to round away from zero.
  for (const auto& c : std::vector<FormatCase>{{2, 3.1, "3.10"}, {2, 3.0, "3"}, {1, 12.0, "12"}, {1, 12.5, "12.5"},
                                               {0, 2.6, "3"}, {2, 2.999, "3"}, {2, -0.001, "0"}, {1, -4.25, "-4.3"}}) {
    EXPECT_EQ((SliderValues{0, 100, c.decimals, nullptr}.format(c.v)), c.shown) << c.v << " " << c.decimals;
  }
  // With max equal to min the fraction would divide by zero, so the position must be 0 for values
  // below, at and above the bound.
  const SliderValues flat{5, 5, 0, nullptr};
  for (double v : {-10.0, 5.0, 30.0}) EXPECT_EQ(flat.positionOf(v), 0.0);
  const SliderValues range{-50, 50, 0, nullptr};
  EXPECT_DOUBLE_EQ(range.positionOf(0), 0.5);
  EXPECT_DOUBLE_EQ(range.positionOf(80), 1.0);
  // 41 becomes round(4.1) * 10 + 5 = 45, which is in range.
  const SliderValues mapped{0, 100, 0, [](double v) { return std::round(v / 10) * 10 + 5; }};
  EXPECT_DOUBLE_EQ(mapped.mapped(41), 45);
  EXPECT_DOUBLE_EQ(mapped.mapped(99), 100);  // the mapper's 105 clamped
}

TEST(SliderValues, ActiveSegment) {
  // This track runs from x = 12 to 212, so an origin fraction of 0.5 lies at 112.
  const QRectF track(12, 14.5, 200, 3);
  EXPECT_EQ(sliderActiveRect(track, 62, std::nullopt), QRectF(12, 14.5, 50, 3));
  // An origin in the middle with the thumb left of it: from the thumb to the middle.
  EXPECT_EQ(sliderActiveRect(track, 62, 0.5), QRectF(62, 14.5, 50, 3));
  EXPECT_EQ(sliderActiveRect(track, 162, 0.5), QRectF(112, 14.5, 50, 3));
  // Thumb 500 and origin 1.7 both clamp to the right end at 212, which leaves a segment of zero
  // width there.
  EXPECT_EQ(sliderActiveRect(track, 500, 1.7), QRectF(212, 14.5, 0, 3));  // clamped to the track
}

// The callbacks capture this object, so it must stay in place while the slider can still report.
struct Owner {
  std::vector<std::string> calls;
  PropertySlider* slider = nullptr;
  PropertySliderOptions base;
  bool echo = true;

  static std::string num(double v) { return QString::number(v).toStdString(); }
  // Each call copies base afresh, so the options carry the last echoed value along with the
  // logging callbacks.
  PropertySliderOptions options() {
    PropertySliderOptions o = base;
    o.onChangeStart = [this](double v) { calls.push_back("start " + num(v)); };
    o.onChanged = [this](double v) {
      calls.push_back("changed " + num(v));
      if (echo) {
        base.value = v;
        // The slider is still inside its onChanged call here, so the tests also cover options that
        // arrive in the middle of a report.
        slider->setOptions(options());
      }
    };
    o.onChangeEnd = [this](double v) { calls.push_back("end " + num(v)); };
    return o;
  }
};

class SliderTest : public ::testing::Test {
 protected:
  // The base options must be stored before owner.options() reads them. The window is activated
  // because the typing tests depend on keyboard focus.
  PropertySlider* make(PropertySliderOptions base, int width = 286) {
    owner.base = std::move(base);
    owner.slider = window.place(new PropertySlider(owner.options()), QRect(10, 10, width, 32));
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return owner.slider;
  }
  // Call this after a click has opened the editor and before relying on its focus.
  void frames() {
    // A paint now (the platform would paint on its own frame timer), then what it queued.
    window.repaint();
    clock.advance(16ms);
    QApplication::processEvents();
  }
  testing::TestWindow window{QSize(400, 120)};
  toolkit::VirtualClock clock;
  Owner owner;
};

// The track of a 286 px slider with its 62 px field: 224 px wide, inset by 12: 12 .. 212.
TEST_F(SliderTest, PlainModeReportsEverySliderValue) {
  auto* s = make({.value = 50, .min = 0, .max = 200});
  EmissiveSlider* track = s->slider();
  EXPECT_EQ(track->width(), 224);
  EXPECT_EQ(track->trackRect(), QRectF(12, 14.5, 200, 3));
  EXPECT_DOUBLE_EQ(track->thumbX(), 62);
  press(track, {112, 16});  // a press jumps there and starts
  // Only y differs from the press, yet 100 is reported a second time: without a mapper, equal
  // values are not filtered out.
  move(track, {112, 10}, Qt::LeftButton);
  move(track, {162, 16}, Qt::LeftButton);
  release(track, {162, 16});
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"start 50", "changed 100", "changed 100", "changed 150", "end 150"}));
  EXPECT_DOUBLE_EQ(track->thumbX(), 162);
}

TEST_F(SliderTest, MappedModeReportsOnlyNewMappedValues) {
  auto* s = make({.value = 40, .min = 0, .max = 200, .valueMapper = [](double v) { return std::round(v / 10) * 10; }});
  EmissiveSlider* track = s->slider();
  // One pixel is one unit on this track, 200 units over 200 px, so x = 53 is 53 - 12 = 41.
  press(track, {53, 16});                  // 41 maps to 40, the value: no change reported
  move(track, {64, 16}, Qt::LeftButton);   // 52 -> 50
  move(track, {65, 16}, Qt::LeftButton);   // 53 -> 50 again: the value now
  release(track, {65, 16});
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"start 40", "changed 50", "end 50"}));
}

TEST_F(SliderTest, TypedCommitReportsOldThenNewAndClamps) {
  auto* s = make({.value = 40, .min = 0, .max = 100, .suffix = std::string(" % "), .decimals = 0});
  SliderValueField* field = s->valueField();
  EXPECT_EQ(field->size(), QSize(62, 32));
  EXPECT_EQ(field->displayText(), "40 %");  // the suffix trimmed
  click(field, {30, 16});
  ASSERT_TRUE(field->editing());
  frames();
  ASSERT_TRUE(field->editor()->hasFocus());
  EXPECT_EQ(field->editor()->selectedText(), "40");
  // Typing replaces the selected 40. The surviving 150 is above max and is clamped to 100 at the
  // commit, not while typing.
  QTest::keyClicks(field->editor(), "1x5-0");  // letters and (with min >= 0) the minus are dropped
  EXPECT_EQ(field->editor()->text(), "150");
  QTest::keyClick(field->editor(), Qt::Key_Return);
  EXPECT_FALSE(field->editing());
  // The start callback gets the value from before the edit, the other two get the clamped new one.
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"start 40", "changed 100", "end 100"}));
  EXPECT_EQ(field->displayText(), "100 %");

  owner.calls.clear();
  // The first text equals the current value and the second is not a number; both must close the
  // editor without a report.
  for (const char* text : {"100", "1.2.3"}) {
    click(field, {30, 16});
    field->editor()->setText(text);
    QTest::keyClick(field->editor(), Qt::Key_Return);
  }
  EXPECT_TRUE(owner.calls.empty());
  EXPECT_EQ(field->displayText(), "100 %");
}

TEST_F(SliderTest, EscapeDropsTheTextAndTheLaterFocusLossCommitsNothing) {
  auto* s = make({.value = 3, .min = -10, .max = 10, .decimals = 1});
  auto* other = window.place(new QPushButton("x"), QRect(320, 80, 40, 20));
  SliderValueField* field = s->valueField();
  click(field, {30, 16});
  frames();
  field->editor()->clear();
  QTest::keyClicks(field->editor(), "-4.5");  // the minus is typed where min < 0
  EXPECT_EQ(field->editor()->text(), "-4.5");
  QTest::keyClick(field->editor(), Qt::Key_Escape);
  EXPECT_FALSE(field->editing());
  // The editor has already closed, so this focus change must not bring back the dropped -4.5.
  other->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(owner.calls.empty());
  // Focus loss while typing commits.
  click(field, {30, 16});
  frames();
  field->editor()->setText("-4.5");
  other->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"start 3", "changed -4.5", "end -4.5"}));
}

TEST_F(SliderTest, TypedValuesPassTheMapper) {
  auto* s = make({.value = 10, .min = 0, .max = 100, .valueMapper = [](double v) { return v * 2; }});
  click(s->valueField(), {30, 16});
  // 30 is doubled to 60 and lies within range.
  s->valueField()->editor()->setText("30");
  QTest::keyClick(s->valueField()->editor(), Qt::Key_Return);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"start 10", "changed 60", "end 60"}));
  owner.calls.clear();
  click(s->valueField(), {30, 16});
  // 80 doubles to 160, so the result of 100 shows that the clamp comes after the mapper.
  s->valueField()->editor()->setText("80");
  QTest::keyClick(s->valueField()->editor(), Qt::Key_Return);
  EXPECT_EQ(owner.calls.back(), "end 100");
}

TEST_F(SliderTest, PaintsTheActiveSegmentKnobAndOrigin) {
  const auto& p = testing::harnessPalette();
  auto* s = make({.value = 50, .min = 0, .max = 200});
  QImage shot = grabImage(s->slider());
  const QColor inactive = toQColor(p.border);
  // The active segment shows the accent gradient (its left end is the first colour).
  EXPECT_LT(colorDistance(shot.pixelColor(14, 16), toQColor(p.accentGradient[0])), 40);
  EXPECT_TRUE(pixelNear(shot, {150, 16}, inactive, 3));
  EXPECT_TRUE(pixelNear(shot, {62, 16}, Qt::white, 3));  // the knob
  // The glow spills above and below the 3 px track.
  EXPECT_GT(colorDistance(shot.pixelColor(40, 12), toQColor(p.base)), 8);

  // The value -50 in -100..100 puts the thumb at a quarter of the track, x = 62, and the origin 0
  // at its middle, x = 112. The three pixels below lie left of, inside and right of that segment.
  PropertySliderOptions o = owner.options();
  o.min = -100;
  o.max = 100;
  o.value = -50;
  o.origin = 0.0;
  s->setOptions(o);
  shot = grabImage(s->slider());
  EXPECT_TRUE(pixelNear(shot, {30, 16}, inactive, 3));                     // left of the thumb
  EXPECT_GT(colorDistance(shot.pixelColor(80, 16), inactive), 40);         // thumb .. origin
  EXPECT_TRUE(pixelNear(shot, {150, 16}, inactive, 3));                    // right of the origin
}

TEST_F(SliderTest, HeaderShowsLabelAndTruncatedValue) {
  // The header cuts -2.7 to -2, where rounding would give -3, and joins the suffix without a
  // space.
  auto* s = make({.label = "Blur", .value = -2.7, .min = -5, .max = 5, .suffix = std::string("px"), .decimals = 0,
                  .showValueField = false, .showHeader = true});
  EXPECT_TRUE(s->header()->isVisibleTo(s));
  EXPECT_FALSE(s->valueField()->isVisibleTo(s));
  EXPECT_EQ(s->headerValueText(), "-2px");
  PropertySliderOptions o = owner.options();
  o.decimals = 2;
  s->setOptions(o);
  EXPECT_EQ(s->headerValueText(), "-2.70px");
}

}  // namespace
}  // namespace kestrune
