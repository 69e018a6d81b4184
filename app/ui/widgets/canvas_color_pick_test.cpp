/*
 * Drives canvas colour picks as a popover would: a run is started, fed colours or cancelled, and
 * its reports are compared with the expected fills. Popover owns one pick and records its
 * callbacks, while the fixture gives each test its own provider container, whose eyedropper
 * notifier is the state that competing picks share. Arming and previews show as soon as the call
 * returns, but a run ends from the event loop, so results are read after settle() or pumpUntil().
 * The last tests cover the page sampler, where picking is offered, and the button.
 */
#include "app/ui/widgets/canvas_color_pick.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/state/editor_document_notifier.h"
#include "app/ui/widgets/eyedropper_pick_button.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/kestrune_popover.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::click;
using toolkit::testing::grabImage;
using toolkit::testing::pixelNear;

FillStylePtr solid(std::uint32_t argb) { return std::make_shared<const SolidFill>(Color::fromArgb(argb)); }

std::shared_ptr<const GradientFill> threeStops() {
  return std::make_shared<const GradientFill>(
      GradientType::radial,
      std::vector<GradientStop>{{Color::fromArgb(0xFFFF0000), 0}, {Color::fromArgb(0xFF00FF00), 0.4},
                                {Color::fromArgb(0xFF0000FF), 1}},
      0.7);
}

// A resumed run may post further events, so one pass is not enough: five rounds let such chains
// finish before the checks.
void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// For a solid the index is ignored. The gradient has stops 0 to 2, so index 3 is already out of
// range and the gradient has to come back unchanged, while a missing index turns it into a solid.
TEST(FillStyleWithColor, Table) {
  const Color c = Color::fromArgb(0xFF123456);
  const auto g = threeStops();
  struct Case {
    const char* what;
    FillStylePtr fill;
    std::optional<int> index;
    FillStylePtr expected;
  };
  // Only the colour of stop 1 differs in this copy, so the expected gradient also proves that the
  // other stops stay as they were.
  std::vector<GradientStop> changed = g->stops;
  changed[1].color = c;
  const Case cases[] = {
      {"solid with an index", solid(0xFFFFFFFF), 1, solid(0xFF123456)},
      {"gradient without an index", g, std::nullopt, solid(0xFF123456)},
      {"gradient, stop 1", g, 1, std::make_shared<const GradientFill>(g->copyWith({.stops = changed}))},
      {"gradient, index at the end", g, 3, g},
      {"gradient, index past the end", g, 9, g},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const FillStylePtr out = fillStyleWithColor(k.fill, k.index, c);
    EXPECT_TRUE(fillStylesEqual(out, k.expected));
  }
  // The position of a recoloured stop is kept, and the gradient's geometry too.
  const FillStylePtr recoloured = fillStyleWithColor(g, 2, c);
  // The raw pointer borrows from recoloured, which has to stay alive for these checks. A null
  // result would mean that the gradient had become another kind of fill.
  const auto* out = dynamic_cast<const GradientFill*>(recoloured.get());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stops[2].position, 1);
  EXPECT_EQ(out->type, GradientType::radial);
  EXPECT_EQ(out->angle, 0.7);
}

// One popover's pick and what its run reported.
struct Popover {
  explicit Popover(FillStylePtr opening) : pick(std::move(opening)) {}
  PopoverCanvasPick pick;
  // Each entry pairs the reported fill with whether a colour was picked; false goes with a base
  // fill handed back after a cancel.
  std::vector<std::pair<FillStylePtr, bool>> results;
  std::vector<FillStylePtr> previews;
  bool finished = false;
  // Unlike finished, this is not reset by press(), so a test that pressed twice can wait until
  // both runs are over.
  int ended = 0;  // runs that have ended
  // Starts one run for each press, including the press that cancels. QCoro tasks start eagerly, so
  // the pick is already armed or disarmed when this returns, although the task is discarded. The
  // callbacks capture this, so a Popover has to outlive its runs.
  void press(toolkit::ProviderContainer& container, std::optional<int> stop = std::nullopt) {
    finished = false;
    (void)track(pick.run(
        container, [this](const FillStylePtr& f, bool picked) { results.emplace_back(f, picked); },
        [this](const FillStylePtr& f) { previews.push_back(f); }, stop));
  }
  // Taking the task by value keeps it in this coroutine's frame after press() has returned.
  QCoro::Task<void> track(QCoro::Task<void> run) {
    co_await std::move(run);
    finished = true;
    ++ended;
  }
};

struct CanvasPickTest : ::testing::Test {
  toolkit::ProviderContainer container;
  // The picks are run with the same container, so this is the notifier they arm.
  EyedropperPickNotifier& notifier() { return container.notifier(eyedropperPickActiveProvider); }
};

// note() replaces the opening fill as the base, so the cancel reports 0xFF222222 and not
// 0xFF111111. The second press disarms at once, but the report waits for the event loop, and the
// two runs together give just one report.
TEST_F(CanvasPickTest, PressingTwiceArmsThenCancelsAndReportsTheBaseFill) {
  Popover a(solid(0xFF111111));
  a.pick.note(solid(0xFF222222));
  a.press(container);
  EXPECT_TRUE(a.pick.isArmed());
  EXPECT_TRUE(notifier().state());
  EXPECT_TRUE(fillStylesEqual(a.pick.current().value(), solid(0xFF222222)));  // the last reported fill
  a.press(container);
  EXPECT_FALSE(a.pick.isArmed());
  EXPECT_FALSE(notifier().state());
  settle();
  EXPECT_TRUE(a.finished);
  ASSERT_EQ(a.results.size(), 1u);
  EXPECT_TRUE(fillStylesEqual(a.results[0].first, solid(0xFF222222)));
  EXPECT_FALSE(a.results[0].second);
}

// Arming b takes the shared notifier over from a, so its state stays true while a is disarmed.
// Only a reports at that point, with its opening fill; b has to stay silent until its own cancel.
TEST_F(CanvasPickTest, AnotherPopoversPressEndsTheFirstPick) {
  Popover a(solid(0xFF111111)), b(solid(0xFF333333));
  a.press(container);
  b.press(container);
  EXPECT_FALSE(a.pick.isArmed());
  EXPECT_TRUE(b.pick.isArmed());
  EXPECT_TRUE(notifier().state());
  settle();
  ASSERT_EQ(a.results.size(), 1u);
  EXPECT_TRUE(fillStylesEqual(a.results[0].first, solid(0xFF111111)));
  EXPECT_TRUE(b.results.empty());
  b.pick.cancelSoon();
  EXPECT_TRUE(b.pick.isArmed());  // not before the next loop turn
  settle();
  EXPECT_FALSE(notifier().state());
  ASSERT_EQ(b.results.size(), 1u);
  EXPECT_FALSE(b.results[0].second);
}

// Disposing still lets the run finish and switches the notifier off, so nothing is left waiting,
// but the result callback is not called.
TEST_F(CanvasPickTest, ADisposedPickReportsNothing) {
  Popover a(solid(0xFF111111));
  a.press(container);
  a.pick.dispose();
  settle();
  EXPECT_FALSE(notifier().state());
  EXPECT_TRUE(a.finished);
  EXPECT_TRUE(a.results.empty());
}

// Here note() comes after the press, unlike in the cancel test above. Reporting the fill from
// before the run would overwrite the newer edit, so the run ends without a report.
TEST_F(CanvasPickTest, AnEditMadeWhileArmedIsNotUndoneByAPickWithoutColour) {
  Popover a(solid(0xFF111111));
  a.press(container);
  a.pick.note(solid(0xFF445566));  // the user changed the colour in the picker meanwhile
  a.press(container);
  settle();
  EXPECT_TRUE(a.finished);
  EXPECT_TRUE(a.results.empty());
  EXPECT_TRUE(fillStylesEqual(a.pick.latestFill(), solid(0xFF445566)));
  EXPECT_TRUE(fillStylesEqual(a.pick.current().value(), solid(0xFF445566)));
}

// Lets a test play the canvas: it keeps the notifier it was armed with, so that previews and the
// final colour can be sent by hand. The pointer is not owned and is valid only while the container
// lives.
struct FakeSampler : CanvasPickCompleter {
  int armed = 0;
  EyedropperPickNotifier* notifier = nullptr;
  void pickArmed(EyedropperPickNotifier& n, const EditorDocumentState&) override {
    ++armed;
    notifier = &n;
  }
};

TEST_F(CanvasPickTest, APickedColourRecolorsTheStopAndPreviewsFollowThePointer) {
  auto sampler = std::make_shared<FakeSampler>();
  notifier().installCompleter(sampler);
  Popover a(threeStops());
  int rebuilt = 0;
  a.pick.current().addListener([&](const FillStylePtr&) { ++rebuilt; });
  a.press(container, 0);
  ASSERT_EQ(sampler->armed, 1);
  // No settle() is needed before the checks, because a preview reaches the callback and current()
  // within this call.
  sampler->notifier->preview(Color::fromArgb(0xFFABCDEF));
  ASSERT_EQ(a.previews.size(), 1u);
  EXPECT_TRUE(fillStylesEqual(a.previews[0], fillStyleWithColor(threeStops(), 0, Color::fromArgb(0xFFABCDEF))));
  EXPECT_TRUE(fillStylesEqual(a.pick.current().value(), a.previews[0]));
  sampler->notifier->deliver(Color::fromArgb(0xFF0A0B0C));
  settle();
  ASSERT_EQ(a.results.size(), 1u);
  EXPECT_TRUE(a.results[0].second);
  const auto expected = fillStyleWithColor(threeStops(), 0, Color::fromArgb(0xFF0A0B0C));
  EXPECT_TRUE(fillStylesEqual(a.results[0].first, expected));
  EXPECT_TRUE(fillStylesEqual(a.pick.latestFill(), expected));
  EXPECT_EQ(rebuilt, 2);  // the preview, then the result
  // Without a colour a pick undoes its previews.
  a.press(container, 0);
  // The delivered fill has become the new base, so ending without a colour goes back from white to
  // that fill and not to the opening gradient.
  sampler->notifier->preview(Color::fromArgb(0xFFFFFFFF));
  notifier().complete();
  settle();
  ASSERT_EQ(a.results.size(), 2u);
  EXPECT_FALSE(a.results[1].second);
  EXPECT_TRUE(fillStylesEqual(a.pick.current().value(), expected));
}

TEST_F(CanvasPickTest, ArmingAPickFlattensTheActivePageIntoTheSharedSampler) {
  EditorDocumentState page;
  page.canvasSize = {6, 4};
  page.isBackgroundTransparent = false;
  page.backgroundFill = solid(0xFF3366CC);
  container.notifier(editorDocumentProvider).setState(page);
  // This sampler lives outside the fixture's container and may have been refreshed before, so
  // generations are compared with the starting value and not with fixed numbers.
  CanvasColorSampler& sampler = TemporaryEyedropper::sharedSampler();
  const std::uint64_t before = sampler.generation();
  Popover a(solid(0xFF111111));
  a.press(container);
  EXPECT_EQ(sampler.generation(), before + 1);
  // The generation moves on as soon as the pick is armed, but the pixels arrive later. Until then
  // an older composite may still be there, hence the check of its own generation.
  ASSERT_TRUE(toolkit::testing::pumpUntil(
      [&] { return sampler.composite() && sampler.composite()->generation == before + 1; }));
  EXPECT_EQ(sampler.composite()->width, 6);
  EXPECT_EQ(sampler.composite()->height, 4);
  // The first four bytes are the top left pixel in RGBA order, so ARGB 0xFF3366CC reads as 0x33,
  // 0x66, 0xCC, 0xFF.
  EXPECT_EQ(std::vector<std::uint8_t>(sampler.composite()->rgba.begin(), sampler.composite()->rgba.begin() + 4),
            (std::vector<std::uint8_t>{0x33, 0x66, 0xCC, 0xFF}));
  a.press(container);  // the second press cancels and flattens nothing
  EXPECT_EQ(sampler.generation(), before + 1);
  // The cancelled run ends from the event loop: both end before their popover goes.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return a.ended == 2; }));
}

// The same plain widget goes from refused to accepted once a completer is installed, while the one
// inside the dialog layer stays refused even then.
TEST_F(CanvasPickTest, CanvasPickingIsOfferedOnlyWithAPickerAndOutsideDialogs) {
  testing::TestWindow window(QSize(400, 300));
  auto* plain = window.place(new QWidget, QRect(0, 0, 20, 20));
  auto* layer = new KestruneDialogLayer(&window, true);
  layer->show();
  auto* inDialog = new QWidget(layer);
  EXPECT_FALSE(canPickFromCanvasHere(plain, container));  // nothing completes picks in this edition
  notifier().installCompleter(std::make_shared<FakeSampler>());
  EXPECT_TRUE(canPickFromCanvasHere(plain, container));
  EXPECT_FALSE(canPickFromCanvasHere(inDialog, container));
  layer->close();
  delete layer;
}

TEST_F(CanvasPickTest, EyedropperButtonShowsTheArmedLookAndDropsThePopoverFieldFocus) {
  testing::TestWindow window(QSize(400, 300));
  int pressed = 0;
  auto* content = new QWidget;
  content->setFixedSize(200, 100);
  auto* layout = new QVBoxLayout(content);
  auto* field = new QLineEdit;
  auto* button = new EyedropperPickButton([&] { ++pressed; }, nullptr, container);
  layout->addWidget(field);
  layout->addWidget(button);
  auto popover = showKestrunePopover(content, &window, {.left = 20.0, .top = 20.0});
  settle();
  EXPECT_EQ(button->objectName(), "color-picker-eyedropper");
  EXPECT_EQ(button->size(), QSize(24, 24));
  EXPECT_EQ(button->tooltip()->message(), "Pick from canvas");
  const KestrunePalette& p = testing::harnessPalette();
  // Column 4 of the middle row reads the button's background and column 0 its border, which gets a
  // much wider tolerance.
  EXPECT_TRUE(pixelNear(grabImage(button), {4, 12}, toQColor(KestruneDesignTokens::inputBackgroundOf(p)), 3));
  EXPECT_TRUE(pixelNear(grabImage(button), {0, 12}, toQColor(p.border), 40));
  field->setFocus();
  // Asserted first, since the later check that focus is gone would prove nothing if the field had
  // never had it.
  ASSERT_TRUE(field->hasFocus());
  click(button, {12, 12});
  EXPECT_EQ(pressed, 1);
  EXPECT_FALSE(field->hasFocus());
  // Armed anywhere in the application: the accent look.
  Popover other(solid(0xFF000000));
  // The button's own callback only counts presses, so the accent look can come only from the
  // notifier that this unrelated pick arms.
  other.press(container);
  EXPECT_TRUE(button->armedLook());
  EXPECT_TRUE(pixelNear(grabImage(button), {4, 12}, toQColor(p.accent), 3));
  notifier().complete();
  EXPECT_FALSE(button->armedLook());
  // The look clears at once, but the run of other ends from the event loop and has to do so while
  // other still exists.
  settle();
  popover->dismiss();
}

}  // namespace
}  // namespace kestrune
