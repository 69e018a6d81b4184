/*
 * Drives the swatch button in an 800 x 600 test window with a provider container of its own, and
 * stands in for the canvas through fake pick completers. The base fixture collects what the two
 * callbacks deliver in changed and ended, so tests can check both the values and their order. The
 * canvas-pick fixture goes further: its setup clicks the swatch and the eyedropper and waits until
 * the pick is armed. The theme test works on the application's container instead, because the
 * popover's surface takes its palette from there.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/state/eyedropper_pick_state.h"
#include "app/state/recent_colors_state.h"
#include "app/ui/widgets/advanced_color_picker.h"
#include "app/ui/widgets/color_swatch_button.h"
#include "app/ui/widgets/eyedropper_pick_button.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/kestrune_popover.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/async/clock.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace toolkit::testing;
using namespace std::chrono_literals;

TEST(SwatchPlacement, LeftWhenThereIsRoomElseBelowAndWithinTheWindow) {
  struct Case {
    const char* name;
    QPointF anchor;
    double height;
    QPointF expected;
  } cases[] = {
      {"room on the left", {300, 50}, 800, {52, 50}},
      {"no room on the left", {200, 50}, 800, {200, 80}},
      {"just enough room", {256, 50}, 800, {8, 50}},
      {"near the bottom, left", {300, 700}, 800, {52, 400}},
      {"near the bottom, below", {100, 450}, 800, {100, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(colorPickerPlacement(c.anchor, c.height), c.expected);
  }
}

// Does nothing when a pick is armed; being installed is enough for the button to offer one.
struct ColorSwatchButtonFakeSampler : CanvasPickCompleter {
  void pickArmed(EyedropperPickNotifier&, const EditorDocumentState&) override {}
};

// Remembers the notifier of the pick it was told of; the test plays the canvas.
struct RecordingSampler : CanvasPickCompleter {
  void pickArmed(EyedropperPickNotifier& notifier, const EditorDocumentState&) override {
    armed = &notifier;
    ++arms;
  }
  // Not owned. It stays null until a pick has been armed, which is what the fixture's setup waits
  // for.
  EyedropperPickNotifier* armed = nullptr;
  int arms = 0;
};

std::string argbOf(const FillStylePtr& f) {
  const auto* s = dynamic_cast<const SolidFill*>(f.get());
  // A readable text instead of a null dereference, so that a fill of the wrong kind shows up as a
  // plain mismatch.
  if (!s) return "not solid";
  char buf[16];
  // Alpha comes first, so opaque green reads FF00FF00; eight digits and the terminator fit easily
  // in the 16 bytes.
  std::snprintf(buf, sizeof buf, "%08X", s->color.toArgb());
  return buf;
}

class SwatchButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Recent colours are kept in memory, so a test neither reads nor changes stored preferences.
    container.overrideWith(recentColorsProvider, [](toolkit::Ref&) {
      return std::make_unique<RecentColorsNotifier>(std::make_shared<toolkit::InMemoryPreferences>());
    });
  }
  ColorSwatchButton::Options options(FillStylePtr fill) {
    return {.fill = std::move(fill),
            .onChanged = [this](FillStylePtr f) { changed.push_back(f); },
            .onChangeEnd = [this](FillStylePtr f) { ended.push_back(f); },
            .anchor = nullptr};
  }
  // Declared before the window and therefore destroyed after it: the buttons in the window hold a
  // reference to this container.
  toolkit::ProviderContainer container;
  testing::TestWindow window{QSize(800, 600)};
  std::vector<FillStylePtr> changed, ended;
};

TEST_F(SwatchButtonTest, OpensThePickerBesideItsAnchorAndForwardsEdits) {
  auto* button = window.place(new ColorSwatchButton(options(std::make_shared<SolidFill>(Color::fromArgb(0xFFFF0000))),
                                                    nullptr, container),
                              QRect(400, 100, 24, 24));
  click(button, QPoint(12, 12));
  ASSERT_TRUE(button->controller() && button->controller()->isOpen());
  QWidget* entry = button->controller()->entry();
  // 400 - 240 - 8 = 152, level with the anchor's top at 100.
  EXPECT_EQ(entry->mapTo(&window, QPoint(0, 0)), QPoint(152, 100));
  ASSERT_NE(button->picker(), nullptr);
  button->picker()->applySolidColorInput(Color::fromArgb(0xFF00FF00));
  // A single typed colour counts as a change and as the end of the edit, so each callback runs
  // once.
  ASSERT_EQ(changed.size(), 1u);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_TRUE(fillStylesEqual(ended[0], std::make_shared<SolidFill>(Color::fromArgb(0xFF00FF00))));
  // A second click replaces the popover.
  auto first = button->controller();
  click(button, QPoint(12, 12));
  // The copy in first keeps the old controller alive after the button has let go of it, so its
  // state can still be asked.
  EXPECT_FALSE(first->isOpen());
  EXPECT_TRUE(button->controller()->isOpen());
}

// An owner that passes new options from inside the callbacks (a panel refreshing its row)
// replaces the running callback; the button runs a copy, so what the callback holds is
// still there when it carries on.
TEST_F(SwatchButtonTest, CallbacksThatReplaceTheOptionsFinishWithTheirOwnValues) {
  // Captured by reference and still null while the first options are built; the callbacks run only
  // after the assignment below.
  ColorSwatchButton* button = nullptr;
  std::vector<std::string> seen;
  // A std::function, so that the lambda can call itself: each callback installs options with fresh
  // callbacks made by the same function.
  std::function<ColorSwatchButton::Options(FillStylePtr)> optionsOf = [&](FillStylePtr fill) {
    const std::string label = "a label long enough to live on the heap, not in the string";
    return ColorSwatchButton::Options{.fill = fill,
                                      .onChanged =
                                          [&, label](FillStylePtr f) {
                                            // This replaces the very function that is running. The
                                            // label read on the next line lives in that function's
                                            // captures, so it survives only because the button
                                            // called a copy.
                                            button->setOptions(optionsOf(f));
                                            seen.push_back("changed " + label);
                                          },
                                      .onChangeEnd =
                                          [&, label](FillStylePtr f) {
                                            button->setOptions(optionsOf(f));
                                            seen.push_back("end " + label);
                                          },
                                      .anchor = nullptr};
  };
  button = window.place(new ColorSwatchButton(optionsOf(std::make_shared<SolidFill>(Color::fromArgb(0xFFFF0000))),
                                              nullptr, container),
                        QRect(400, 100, 24, 24));
  click(button, QPoint(12, 12));
  ASSERT_NE(button->picker(), nullptr);
  button->picker()->applySolidColorInput(Color::fromArgb(0xFF00FF00));
  const std::string label = "a label long enough to live on the heap, not in the string";
  // Both entries must arrive intact: onChangeEnd also has to run after onChanged has swapped the
  // options.
  EXPECT_EQ(seen, (std::vector<std::string>{"changed " + label, "end " + label}));
}

TEST_F(SwatchButtonTest, NoEyedropperWithoutACompleterOrInsideADialog) {
  // The same completer serves both halves of the test, so the dialog layer alone accounts for the
  // different answers.
  container.notifier(eyedropperPickActiveProvider).installCompleter(std::make_shared<ColorSwatchButtonFakeSampler>());
  auto* plain = window.place(new ColorSwatchButton(options(std::make_shared<SolidFill>(Color::fromArgb(0xFFFF0000))),
                                                   nullptr, container),
                             QRect(400, 100, 24, 24));
  plain->showColorPicker();
  EXPECT_TRUE(plain->offersCanvasPick());
  ASSERT_NE(plain->picker(), nullptr);
  EXPECT_NE(plain->picker()->pickButton(), nullptr);
  plain->controller()->dismiss();

  auto* layer = new KestruneDialogLayer(&window, true);
  layer->show();
  // The layer is the parent here, unlike the first button, which sits directly in the test window.
  auto* inDialog = new ColorSwatchButton(options(std::make_shared<SolidFill>(Color::fromArgb(0xFFFF0000))), layer,
                                         container);
  inDialog->setGeometry(300, 100, 24, 24);
  inDialog->show();
  inDialog->showColorPicker();
  EXPECT_FALSE(inDialog->offersCanvasPick());
  ASSERT_NE(inDialog->picker(), nullptr);
  EXPECT_EQ(inDialog->picker()->pickButton(), nullptr);
  // The button goes first, so that its destructor dismisses the popover while the layer still
  // exists.
  delete inDialog;
  layer->close();
  delete layer;
}

class SwatchCanvasPickTest : public SwatchButtonTest {
 protected:
  void SetUp() override {
    SwatchButtonTest::SetUp();
    // Installed before the click, because the button decides whether to offer a pick at the moment
    // it opens the popover.
    container.notifier(eyedropperPickActiveProvider).installCompleter(sampler);
    button = window.place(new ColorSwatchButton(options(std::make_shared<SolidFill>(Color::fromArgb(0xFFFF0000))),
                                                nullptr, container),
                          QRect(400, 100, 24, 24));
    click(button, QPoint(12, 12));
    // A fatal failure in SetUp skips the test body, so the tests can use the picker and
    // sampler->armed without checking them again.
    ASSERT_TRUE(button->offersCanvasPick());
    ASSERT_NE(button->picker(), nullptr);
    ASSERT_NE(button->picker()->pickButton(), nullptr);
    EyedropperPickButton* eyedropper = button->picker()->pickButton();
    click(eyedropper, eyedropper->rect().center());
    // The click starts a detached coroutine, so the events are pumped until the sampler has been
    // told of the pick.
    ASSERT_TRUE(toolkit::testing::pumpUntil([this] { return sampler->armed != nullptr; }));
  }
  std::vector<std::string> argbs(const std::vector<FillStylePtr>& fills) const {
    std::vector<std::string> out;
    for (const auto& f : fills) out.push_back(argbOf(f));
    return out;
  }
  // Shared with the container; the fixture keeps its own pointer to play the canvas with.
  std::shared_ptr<RecordingSampler> sampler = std::make_shared<RecordingSampler>();
  ColorSwatchButton* button = nullptr;
};

TEST_F(SwatchCanvasPickTest, PreviewsRebuildThePickerAndThePickedColourIsCommitted) {
  EXPECT_EQ(sampler->arms, 1);
  // A press elsewhere (on the canvas) keeps the popover open while the pick is armed.
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(700, 500));
  QApplication::processEvents();
  ASSERT_TRUE(button->controller()->isOpen());

  sampler->armed->preview(Color::fromArgb(0xFF00FF00));
  QApplication::processEvents();
  // A preview reaches onChanged alone, and ended stays empty until a colour is delivered.
  EXPECT_EQ(argbs(changed), std::vector<std::string>{"FF00FF00"});
  EXPECT_TRUE(ended.empty());
  // The picker learns of the preview through the listener on the pick's current fill, not through
  // the owner's options.
  EXPECT_EQ(button->picker()->currentColor().toArgb(), 0xFF00FF00u) << "the picker shows the preview";

  // True means that a pick was waiting for the colour. The delivery then runs onChanged and
  // onChangeEnd, so changed grows to two entries and ended gets its first.
  ASSERT_TRUE(sampler->armed->deliver(Color::fromArgb(0xFF0000FF)));
  QApplication::processEvents();
  EXPECT_EQ(argbs(changed), (std::vector<std::string>{"FF00FF00", "FF0000FF"}));
  EXPECT_EQ(argbs(ended), std::vector<std::string>{"FF0000FF"});
  EXPECT_EQ(button->picker()->currentColor().toArgb(), 0xFF0000FFu);
  // With the pick over, a press outside closes the popover again.
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(700, 500));
  QApplication::processEvents();
  // The pick is no longer armed, so keepOpen answers false and the same press that was ignored
  // before now closes the popover.
  EXPECT_FALSE(button->controller()->isOpen());
}

TEST_F(SwatchCanvasPickTest, APickWithoutAColourUndoesThePreviewsAndCommitsTheFillBeforeIt) {
  sampler->armed->preview(Color::fromArgb(0xFF00FF00));
  sampler->armed->preview(Color::fromArgb(0xFF00FFFF));
  QApplication::processEvents();
  // Ends the pick with no colour chosen. The red from before the pick comes back as a third change
  // after the two previews, and it is the one value committed.
  sampler->armed->complete();
  QApplication::processEvents();
  EXPECT_EQ(argbs(changed), (std::vector<std::string>{"FF00FF00", "FF00FFFF", "FFFF0000"}));
  EXPECT_EQ(argbs(ended), std::vector<std::string>{"FFFF0000"});
  EXPECT_EQ(button->picker()->currentColor().toArgb(), 0xFFFF0000u);
}

TEST_F(SwatchCanvasPickTest, ClosingThePopoverCancelsThePick) {
  button->controller()->dismiss();
  // Dismissing asks the pick to cancel soon, not at once, so the test pumps until the active state
  // has cleared.
  ASSERT_TRUE(toolkit::testing::pumpUntil([this] { return !container.read(eyedropperPickActiveProvider); }));
  EXPECT_FALSE(sampler->armed->deliver(Color::fromArgb(0xFF0000FF))) << "nothing is pending any more";
  QApplication::processEvents();
  // Ended without a colour: the fill before the pick is committed again.
  EXPECT_EQ(argbs(changed), std::vector<std::string>{"FFFF0000"});
  EXPECT_EQ(argbs(ended), std::vector<std::string>{"FFFF0000"});
}

TEST_F(SwatchButtonTest, TheSurfaceCastsAShadowThatPressesPassThrough) {
  auto* button = window.place(new ColorSwatchButton(options(std::make_shared<SolidFill>(Color::fromArgb(0xFFFF0000))),
                                                    nullptr, container),
                              QRect(400, 20, 24, 24));
  button->showColorPicker();
  QApplication::processEvents();
  QWidget* surface = window.findChild<QWidget*>("color-picker-surface");
  QWidget* shadow = window.findChild<QWidget*>("color-picker-shadow");
  ASSERT_TRUE(surface && shadow);
  const QRect card(surface->mapTo(&window, QPoint(0, 0)), surface->size());
  EXPECT_EQ(card.topLeft(), QPoint(152, 20));
  // The probes below reach 40 px under the card, so the window must go on beyond that; the button
  // sits at y = 20 to leave this room.
  ASSERT_LT(card.bottom() + 60, window.height()) << card.height();
  EXPECT_TRUE(shadow->isVisible());
  EXPECT_EQ(shadow->geometry(), card.adjusted(-24, -24, 24, 24));
  // Darker just under the card than the window around it, fading out within its room, and
  // deeper below the card than above it (the light comes from above).
  const QImage shot = grabImage(&window);
  const int x = card.center().x();
  // 40 px below the card lies outside the shadow's 24 px of room, so this is the bare window
  // colour to compare with.
  const QColor ground = shot.pixelColor(x, card.bottom() + 40);
  const QColor below = shot.pixelColor(x, card.bottom() + 4);
  const QColor above = shot.pixelColor(x, card.top() - 4);
  // The smallest difference of the three channels: a pixel counts as darker only when red, green
  // and blue have all dropped.
  auto darkerBy = [](QColor a, QColor b) { return std::min({b.red() - a.red(), b.green() - a.green(), b.blue() - a.blue()}); };
  EXPECT_GE(darkerBy(below, ground), 3) << below.name().toStdString() << " on " << ground.name().toStdString();
  // The shadows are offset downwards by 5, 8 and 3, which makes the lower edge darker than the
  // upper one.
  EXPECT_GT(darkerBy(below, ground), darkerBy(above, ground));
  // QRect::bottom() is the last row inside the card, so bottom + 24 is the shadow widget's last
  // row and bottom + 25 the first one outside it. The same holds for right().
  EXPECT_EQ(shot.pixelColor(x, card.bottom() + 25), ground) << "the shadow ends within its room";
  EXPECT_EQ(shot.pixelColor(card.right() + 25, card.center().y()), ground);
  // A press on the shadow is a press outside the popover: it closes, and the shadow goes.
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(x, card.bottom() + 4));
  QApplication::processEvents();
  EXPECT_FALSE(button->controller()->isOpen());
  EXPECT_FALSE(shadow->isVisible());
  QPointer<QWidget> gone(shadow);
  // Deferred deletions are delivered explicitly here. Several rounds are run because deleting one
  // widget can post the deletion of another, as the popover's entry does for its shadow.
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
}

TEST_F(SwatchButtonTest, TheSurfaceTakesANewThemesColourOver200Ms) {
  // Time moves only when the test advances it, so the tween can be looked at exactly halfway.
  toolkit::VirtualClock clock;
  auto* button = window.place(new ColorSwatchButton(options(std::make_shared<SolidFill>(Color::fromArgb(0xFFFF0000))),
                                                    nullptr, container),
                              QRect(400, 100, 24, 24));
  button->showColorPicker();
  QApplication::processEvents();
  QWidget* surface = window.findChild<QWidget*>("color-picker-surface");
  ASSERT_TRUE(surface);
  const QPoint padding(5, surface->height() / 2);  // inside the 12 px padding, clear of the corners
  // The surface's palette watcher is given no container, so the theme is switched in the
  // application's container and not in the fixture's.
  auto& themes = toolkit::ProviderContainer::application().notifier(appThemeProvider);
  const QColor dark = toQColor(toolkit::ProviderContainer::application().read(kestrunePaletteProvider).background);
  EXPECT_TRUE(pixelNear(grabImage(surface), padding, dark, 2));
  themes.setState(AppThemeId::light);
  const QColor light = toQColor(appThemeOption(AppThemeId::light).palette.background);
  // Makes the checks below meaningful: the midway colour can be more than 20 away from both ends
  // only if the ends are far apart.
  ASSERT_GT(colorDistance(dark, light), 100);
  // Half of the 200 ms. The easing curve is symmetric, so the colour is then about an even mix of
  // dark and light.
  clock.advance(100ms);
  const QColor midway = grabImage(surface).pixelColor(padding);
  EXPECT_GT(colorDistance(midway, dark), 20);
  EXPECT_GT(colorDistance(midway, light), 20);
  // 210 ms in total, just past the end of the tween.
  clock.advance(110ms);
  EXPECT_TRUE(pixelNear(grabImage(surface), padding, light, 2));
  // The theme is shared by the whole application, so going back also restores the colours the test
  // began with, besides checking a second tween.
  themes.setState(AppThemeId::dark);
  clock.advance(250ms);
  EXPECT_TRUE(pixelNear(grabImage(surface), padding, dark, 2));
}

TEST_F(SwatchButtonTest, RemovingTheButtonClosesThePopover) {
  auto* button = window.place(new ColorSwatchButton(options(std::make_shared<SolidFill>(Color::fromArgb(0xFFFF0000))),
                                                    nullptr, container),
                              QRect(400, 100, 24, 24));
  button->showColorPicker();
  // A copy of its own, because the button and its pointer are gone when the state is checked.
  auto controller = button->controller();
  ASSERT_TRUE(controller->isOpen());
  delete button;
  QApplication::processEvents();
  EXPECT_FALSE(controller->isOpen());
}

TEST_F(SwatchButtonTest, PaintsSolidAndGradientFills) {
  auto* solidButton = window.place(
      new ColorSwatchButton(options(std::make_shared<SolidFill>(Color::fromArgb(0xFF00FF00))), nullptr, container),
      QRect(10, 10, 24, 24));
  const QImage solidImage = grabImage(solidButton);
  EXPECT_LT(colorDistance(solidImage.pixelColor(12, 12), QColor(0, 255, 0)), 8);
  // A sweep: the colour at angle 0 (right of the centre) and at a half turn (left of it).
  const auto sweep = std::make_shared<GradientFill>(
      GradientType::sweep, std::vector<GradientStop>{{Color::fromArgb(0xFFFF0000), 0}, {Color::fromArgb(0xFF0000FF), 1}});
  auto* sweepButton = window.place(new ColorSwatchButton(options(sweep), nullptr, container), QRect(50, 10, 24, 24));
  const QImage sweepImage = grabImage(sweepButton);
  // The expected colours come from drawing the same gradient over the same 24 x 24 square, so the
  // test does not repeat the sweep's arithmetic.
  QImage reference(24, 24, QImage::Format_ARGB32_Premultiplied);
  reference.fill(Qt::transparent);
  {
    toolkit::Canvas canvas(reference);
    toolkit::Paint paint;
    paint.shader = sweep->toCanvasGradient(toolkit::Rect::fromLTWH(0, 0, 24, 24));
    canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, 24, 24), paint);
  }
  // The probes lie well inside the rounded clip. Row 13 on the right keeps just off the line at
  // angle 0, where the last stop meets the first and the colour jumps from blue to red.
  for (QPoint probe : {QPoint(18, 13), QPoint(5, 12), QPoint(12, 5)})
    EXPECT_LT(colorDistance(sweepImage.pixelColor(probe), reference.pixelColor(probe)), 12) << probe.x() << "," << probe.y();
  // Red just after angle 0 against a red and blue mix at the half turn; this rules out a flat
  // colour.
  EXPECT_GT(colorDistance(sweepImage.pixelColor(18, 13), sweepImage.pixelColor(5, 12)), 100);
}

}  // namespace
}  // namespace kestrune
