/*
 * Drives the plane and the bars with synthetic mouse events and checks the values they report,
 * reads pixels of what they paint, counts their repaints and runs colours through the HSV
 * conversion. A Recorder collects what the callbacks deliver during a drag. The reported values
 * are not handed back to the controls, so each one depends on the position alone, with the plane's
 * hue and opacity still those of its constructor.
 */
#include "app/ui/widgets/color_plane_bars.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

#include "app/ui/widgets/testing/harness.h"

namespace kestrune::color_picker {
namespace {

using toolkit::testing::grabImage;
using toolkit::testing::move;
using toolkit::testing::pixelNear;
using toolkit::testing::press;
using toolkit::testing::release;

// What a control reported, in order: "start", "end" and each value.
struct Recorder {
  // Holds only the start and end marks; values go to the two lists below, so the order between a
  // mark and a value is not recorded.
  std::vector<std::string> events;
  std::vector<HsvColor> colours;
  std::vector<double> values;
  DragCallbacks callbacks() {
    // The callbacks point at this recorder, so it must stay in place for as long as the control
    // can be dragged.
    return {[this] { events.push_back("start"); }, [this] { events.push_back("end"); }};
  }
};

// Needs at least one point, in the control's own coordinates. The release adds no value, so four
// points give four values if the first move already passes the threshold: the press position and
// each move.
void drag(QWidget* w, const std::vector<QPoint>& path) {
  press(w, path.front());
  for (std::size_t i = 1; i < path.size(); ++i) move(w, path[i], Qt::LeftButton);
  release(w, path.back());
}

// update() only posts a paint request, and handling events can post more, so several rounds run
// before paint counts are read.
void colorPlaneBarsSettle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

TEST(ColorPlane, DragMapsToSaturationAndValueAndKeepsTheHue) {
  testing::TestWindow window(QSize(300, 200));
  Recorder r;
  auto* plane = window.place(
      new SaturationValueRect(HsvColor{200, 0.5, 0.5, 0.4}, [&](const HsvColor& c) { r.colours.push_back(c); },
                              r.callbacks()),
      QRect(10, 10, 240, 140));
  // Down past the bottom edge (value pinned at 0), then back up.
  drag(plane, {{120, 70}, {120, 75}, {120, 300}, {360, 35}});
  ASSERT_EQ(r.events, (std::vector<std::string>{"start", "end"}));
  ASSERT_EQ(r.colours.size(), 4u);  // the start position, then each movement
  // The press at (120, 70) is the middle of the 240 by 140 plane. Later y = 300 is pinned to value
  // 0; at the end x = 360 is pinned to saturation 1 and y = 35 gives 1 - 35/140 = 0.75.
  EXPECT_EQ(r.colours[0], (HsvColor{200, 0.5, 0.5, 0.4}));
  EXPECT_EQ(r.colours[2], (HsvColor{200, 0.5, 0.0, 0.4}));
  EXPECT_EQ(r.colours[3], (HsvColor{200, 1.0, 0.75, 0.4}));
  // A press that never moves past 2 px reports nothing.
  r.events.clear();
  r.colours.clear();
  drag(plane, {{50, 50}, {51, 51}, {51, 51}});
  EXPECT_TRUE(r.events.empty());
  EXPECT_TRUE(r.colours.empty());
}

TEST(ColorBars, DragMappingTable) {
  testing::TestWindow window(QSize(300, 100));
  Recorder hue, opacity;
  auto* hueBar = window.place(new HueBar(90, [&](double h) { hue.values.push_back(h); }, hue.callbacks()),
                              QRect(10, 10, 240, 14));
  auto* opacityBar = window.place(
      new OpacityBar(Color::fromArgb(0xFFFF0000), 0.5, [&](double o) { opacity.values.push_back(o); },
                     opacity.callbacks()),
      QRect(10, 40, 240, 14));
  struct Case {
    QWidget* control;
    Recorder* recorder;
    std::vector<QPoint> path;
    std::vector<double> expected;
  };
  // Positions scale by the 240 px width: 236 gives 236/240 * 360 = 354 on the hue bar, and 60
  // gives 0.25 on the opacity bar. Height is ignored, and -40 or 500 stop at the ends.
  const Case cases[] = {
      // Starting at the right end gives 360 (the same red as 0).
      {hueBar, &hue, {{240, 7}, {236, 7}}, {360, 354}},
      {hueBar, &hue, {{120, 7}, {-40, 7}, {60, 30}}, {180, 0, 90}},
      {opacityBar, &opacity, {{60, 7}, {65, 7}, {500, 0}, {-5, 7}}, {0.25, 65 / 240.0, 1, 0}},
  };
  for (const Case& c : cases) {
    c.recorder->values.clear();
    c.recorder->events.clear();
    drag(c.control, c.path);
    ASSERT_EQ(c.recorder->values.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(c.recorder->values[i], c.expected[i], 1e-9) << i;
    EXPECT_EQ(c.recorder->events, (std::vector<std::string>{"start", "end"}));
  }
  hue.values.clear();
  drag(hueBar, {{100, 7}, {100, 7}});
  EXPECT_TRUE(hue.values.empty());
}

TEST(ColorPlane, PaintsHueWhiteAndBlackRampsAndTheThumb) {
  testing::TestWindow window(QSize(300, 200));
  auto* plane = window.place(new SaturationValueRect(HsvColor{120, 0.5, 0.5, 1}, {}), QRect(0, 0, 240, 140));
  const QImage img = grabImage(plane);
  EXPECT_TRUE(pixelNear(img, {0, 0}, QColor(255, 255, 255), 4));
  EXPECT_TRUE(pixelNear(img, {239, 0}, QColor(0, 255, 0), 6));
  EXPECT_TRUE(pixelNear(img, {0, 139}, QColor(0, 0, 0), 4));
  EXPECT_TRUE(pixelNear(img, {239, 139}, QColor(0, 0, 0), 4));
  // The thumb ring at (120, 70): light where the plane is a dark green.
  const QColor ring = img.pixelColor(127, 70);
  EXPECT_GT(ring.red(), 150);
  EXPECT_GT(ring.blue(), 150);
  // Away from the thumb, saturation is about 0.63 and value 0.5, so the pixel is near red 47 and
  // green 127, well inside both limits.
  const QColor plain = img.pixelColor(150, 70);
  EXPECT_LT(plain.red(), 100);
  EXPECT_GT(plain.green(), plain.red() + 30);
}

TEST(ColorBars, HueEndsAreRedAndTheOpacityBarShowsTheCheckerboard) {
  testing::TestWindow window(QSize(300, 100));
  auto* hueBar = window.place(new HueBar(180, {}), QRect(0, 0, 240, 14));
  const QImage hue = grabImage(hueBar);
  // Pixel 3 is not pure red: its centre lies 3.5/40 of the way to yellow, which adds about 22 of
  // green and needs the tolerance of 24.
  EXPECT_TRUE(pixelNear(hue, {3, 7}, QColor(255, 0, 0), 24));
  EXPECT_TRUE(pixelNear(hue, {237, 7}, QColor(255, 0, 0), 24));
  EXPECT_TRUE(pixelNear(hue, {40, 7}, QColor(255, 255, 0), 8));
  // The thumb in the pure hue, ringed white.
  EXPECT_TRUE(pixelNear(hue, {120, 7}, QColor(0, 255, 255), 8));
  EXPECT_TRUE(pixelNear(hue, {127, 7}, QColor(255, 255, 255), 40));

  const KestrunePalette& p = testing::harnessPalette();
  auto* bar = window.place(new OpacityBar(Color::fromArgb(0xFFFF0000), 0, {}), QRect(0, 40, 240, 14));
  const QImage img = grabImage(bar);
  // Predicts red laid over a checker cell, with the opacity taken at the pixel's centre: x = 25
  // gives 25.5/240, about 0.106. It fits only pure red, as it adds that share to the red channel
  // alone.
  const auto blend = [&](const Color& checker, int x) {
    const double a = (x + 0.5) / 240;
    return QColor::fromRgbF(checker.r * (1 - a) + a, checker.g * (1 - a), checker.b * (1 - a));
  };
  // Cells of 4 px from the top left: even column + row in the first colour, odd in the second.
  EXPECT_TRUE(pixelNear(img, {25, 5}, blend(p.surface, 25), 4));  // column 6, row 1
  EXPECT_TRUE(pixelNear(img, {29, 5}, blend(p.border, 29), 4));   // column 7, row 1
  EXPECT_TRUE(pixelNear(img, {29, 9}, blend(p.surface, 29), 4));  // column 7, row 2
  // At opacity 0 the thumb sits at the left edge, its ring over the bare checkerboard.
  EXPECT_GT(img.pixelColor(7, 7).lightness(), 200);
  EXPECT_TRUE(pixelNear(img, {1, 7}, blend(p.surface, 1), 6));  // column 0, row 1
}

TEST(ColorControls, RepaintOnlyWhenWhatTheyShowChanged) {
  testing::TestWindow window(QSize(300, 220));
  auto* plane = window.place(new SaturationValueRect(HsvColor{10, 0.2, 0.3, 1}, {}), QRect(0, 0, 240, 140));
  auto* hue = window.place(new HueBar(10, {}), QRect(0, 150, 240, 14));
  auto* opacity = window.place(new OpacityBar(Color::fromArgb(0xFF00FF00), 0.5, {}), QRect(0, 170, 240, 14));
  // The first paints must be over before the counts are taken, or they would look like repaints
  // caused by the setters.
  colorPlaneBarsSettle();
  const int planePaints = plane->paintCount(), huePaints = hue->paintCount(), opacityPaints = opacity->paintCount();
  plane->setHsv(HsvColor{10, 0.2, 0.3, 0.1});  // only the opacity differs
  hue->setHue(10);
  opacity->setValues(Color::fromArgb(0xFF00FF00), 0.5);
  colorPlaneBarsSettle();
  EXPECT_EQ(plane->paintCount(), planePaints);
  EXPECT_EQ(hue->paintCount(), huePaints);
  EXPECT_EQ(opacity->paintCount(), opacityPaints);
  plane->setHsv(HsvColor{10, 0.2, 0.4, 0.1});
  hue->setHue(11);
  opacity->setValues(Color::fromArgb(0xFF00FF00), 0.6);
  colorPlaneBarsSettle();
  EXPECT_GT(plane->paintCount(), planePaints);
  EXPECT_GT(hue->paintCount(), huePaints);
  EXPECT_GT(opacity->paintCount(), opacityPaints);
}

TEST(HsvColor, ConversionsTable) {
  struct Case {
    std::uint32_t argb;
    HsvColor hsv;
  };
  // Each row is checked in both directions. Grey and black have no hue of their own and must come
  // out with hue 0 and saturation 0.
  const Case cases[] = {
      {0xFFFF0000, {0, 1, 1, 1}},   {0xFF00FF00, {120, 1, 1, 1}}, {0xFF0000FF, {240, 1, 1, 1}},
      {0xFF808080, {0, 0, 128 / 255.0, 1}}, {0xFF000000, {0, 0, 0, 1}}, {0x80FF00FF, {300, 1, 1, 128 / 255.0}},
  };
  for (const Case& c : cases) {
    const HsvColor hsv = HsvColor::fromColor(Color::fromArgb(c.argb));
    EXPECT_NEAR(hsv.hue, c.hsv.hue, 1e-9) << std::hex << c.argb;
    EXPECT_NEAR(hsv.saturation, c.hsv.saturation, 1e-9);
    EXPECT_NEAR(hsv.value, c.hsv.value, 1e-9);
    EXPECT_EQ(c.hsv.toColor().toArgb(), c.argb);
  }
  // Hue 360 is red again.
  EXPECT_EQ((HsvColor{360, 1, 1, 1}).toColor().toArgb(), 0xFFFF0000u);
}

}  // namespace
}  // namespace kestrune::color_picker
