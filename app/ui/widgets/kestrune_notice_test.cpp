/*
 * Drives the notice controller and its host on a virtual clock: a test shows notices, advances the
 * time by hand and then checks the controller's state or the host's widgets and pixels. The first
 * tests look at the controller alone, attaching a host only where lifetimes have to run, since
 * without one no tick timer runs. The later ones place a host in a test window and follow the
 * cards by the key made from the notice id. As the controller is one object for the whole process,
 * the fixture resets it around its tests.
 */
#include "app/ui/widgets/kestrune_notice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

#include <stdexcept>

#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/core/error_reporting.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::testing::rectOfKey;

KestruneNoticeController& controller() { return KestruneNoticeController::instance(); }

// The clock is a member, so it exists before SetUp and outlives TearDown, and both resets happen
// while it is in place. Resetting on both sides keeps notices left by a failed test away from the
// next one.
class NoticeTest : public ::testing::Test {
 protected:
  void SetUp() override { controller().resetForTesting(); }
  void TearDown() override { controller().resetForTesting(); }
  toolkit::VirtualClock clock;
};

// Each row is checked on both sides of its last tick. With 50 ticks the notice must still be there
// after 49 ticks (4.9 s) and be gone after the 50th (5 s).
TEST_F(NoticeTest, LifetimesByKindActionAndGivenDuration) {
  const NoticeAction act{"Undo", [] {}};
  struct Row {
    NoticeKind kind;
    bool action;
    std::optional<NoticeDuration> duration;
    int ticks;  // ticks until it leaves
  };
  // The rows with a duration show that it wins over the default: a warning with an action leaves
  // after 2 s, not 10 s. Lifetimes end on whole ticks, so 150 ms takes two (50 ms are left after
  // the first), and 0 ms still lasts until the first tick.
  const Row rows[] = {
      {NoticeKind::info, false, std::nullopt, 50},    {NoticeKind::success, false, std::nullopt, 50},
      {NoticeKind::warning, false, std::nullopt, 70}, {NoticeKind::error, false, std::nullopt, 100},
      {NoticeKind::info, true, std::nullopt, 100},    {NoticeKind::warning, true, 2s, 20},
      {NoticeKind::info, false, 0ms, 1},              {NoticeKind::info, false, 100ms, 1},
      {NoticeKind::info, false, 150ms, 2},
  };
  testing::TestWindow window;
  // The host has the window as its parent and also lives on the stack. Declared after the window,
  // it is destroyed first and leaves the window's child list; in the other order the window would
  // delete a stack object.
  KestruneNoticeHost host(nullptr, &window);
  for (const auto& r : rows) {
    // The rows share one text, so a notice left over from a failed row could be taken for a repeat
    // and refreshed instead of shown anew.
    controller().resetForTesting();
    const auto h = showKestruneNotice("Export cancelled",
                                      {r.action ? std::optional(act) : std::nullopt, r.duration, r.kind});
    clock.advance(100ms * (r.ticks - 1));
    EXPECT_TRUE(controller().isShown(h.id)) << int(r.kind) << " " << r.ticks;
    clock.advance(100ms);
    EXPECT_FALSE(controller().isShown(h.id)) << int(r.kind) << " " << r.ticks;
  }
  EXPECT_FALSE(controller().ticking());  // nothing left: the tick timer stops
}

TEST_F(NoticeTest, RepeatsKeepTheirIdAtMostThreeAndUnknownIdsChangeNothing) {
  auto& c = controller();
  int changes = 0;
  const int l = c.addListener([&] { ++changes; });
  const auto a = showKestruneNotice("Saved", {.kind = NoticeKind::success});
  const auto b = showKestruneNotice("Saved", {.kind = NoticeKind::info});  // another kind: another notice
  EXPECT_NE(a.id, b.id);
  const auto again = showKestruneNotice("Saved", {.duration = 3s, .kind = NoticeKind::success});
  EXPECT_EQ(again.id, a.id);
  ASSERT_EQ(c.notices().size(), 2u);
  EXPECT_EQ(c.notices().front().id, a.id);  // moved to the top
  EXPECT_EQ(c.remaining(a.id), NoticeDuration(3s));
  const auto d = showKestruneNotice("Three");
  const auto e = showKestruneNotice("Four");
  ASSERT_EQ(c.notices().size(), 3u);
  // Age here means place in the list, not the first show. The order was a, b after the repeat and
  // d, a, b after "Three", so "Four" drops b although a was created earlier.
  EXPECT_FALSE(c.isShown(b.id));  // the oldest was pushed out
  EXPECT_FALSE(c.remaining(b.id));
  EXPECT_EQ(c.notices().front().id, e.id);
  // Five shows give five calls: the repeat counts as a change, and pushing out b adds no call of
  // its own.
  EXPECT_EQ(changes, 5);
  c.close(12345);
  c.runAction(12345);
  c.runAction(d.id);  // no action: nothing happens
  EXPECT_TRUE(c.isShown(d.id));
  EXPECT_EQ(changes, 5);
  c.close(d.id);
  EXPECT_EQ(changes, 6);
  // The listener refers to the local counter, so it has to be removed before the test returns.
  c.removeListener(l);
}

TEST_F(NoticeTest, CountdownsNeedAHostAndStopWhilePaused) {
  auto& c = controller();
  // The 5 s that pass next are ten times this lifetime, yet the whole 500 ms are still left when
  // the host attaches: 200 ms run before the pause and 300 ms after it.
  const auto h = showKestruneNotice("Preparing video", {.duration = 500ms});
  clock.advance(5s);
  EXPECT_TRUE(c.isShown(h.id));  // no host: no countdown
  EXPECT_FALSE(c.ticking());
  {
    testing::TestWindow window;
    KestruneNoticeHost host(nullptr, &window);
    EXPECT_TRUE(c.ticking());
    clock.advance(200ms);
    EXPECT_EQ(c.remaining(h.id), NoticeDuration(300ms));
    c.pause();
    clock.advance(1s);
    EXPECT_EQ(c.remaining(h.id), NoticeDuration(300ms));  // paused ticks count nothing
    c.resume();
    clock.advance(300ms);
    EXPECT_FALSE(c.isShown(h.id));
  }
  showKestruneNotice("Later");
  EXPECT_FALSE(c.ticking());  // the last host went away
}

TEST_F(NoticeTest, AThrowingActionIsReportedAndTheNoticeIsClosed) {
  std::string context;
  // The handler writes to a local string, so the end of the test takes it out again.
  toolkit::setFrameworkErrorHandler([&](const toolkit::FrameworkErrorDetails& e) { context = e.context; });
  bool ran = false;
  const auto h = showKestruneNotice("Export failed - please try again.",
                                    {.action = NoticeAction{"Retry", [&] {
                                                              ran = true;
                                                              throw std::runtime_error("boom");
                                                            }},
                                     .kind = NoticeKind::error});
  EXPECT_NO_THROW(controller().runAction(h.id));
  EXPECT_TRUE(ran);
  EXPECT_EQ(context, "running a notice action");
  EXPECT_FALSE(controller().isShown(h.id));
  toolkit::setFrameworkErrorHandler(nullptr);
}

// The expected widths are the window's width less 32, held between 0 and 480: 300 gives 268, 20
// would give -12 and becomes 0, and 512 is the width at which the upper limit is just reached. The
// function is static, so neither fixture nor host is needed.
TEST(NoticeColumn, WidthFollowsTheWindow) {
  struct Row {
    double window, column;
  };
  for (const Row& r : {Row{300, 268}, Row{450, 418}, Row{1000, 480}, Row{20, 0}, Row{512, 480}}) {
    EXPECT_DOUBLE_EQ(KestruneNoticeHost::columnWidthFor(r.window), r.column) << r.window;
  }
}

// Vertical black and white stripes under the notices.
class Stripes : public QWidget {
 public:
  using QWidget::QWidget;
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Each period of 8 px is half black and half white, which makes the mean about 128, the grey
    // expected under the card later.
    for (int x = 0; x < width(); x += 8) {
      p.fillRect(x, 0, 4, height(), Qt::black);
      p.fillRect(x + 4, 0, 4, height(), Qt::white);
    }
  }
};

TEST_F(NoticeTest, CardsSlideInAndOutAtTheTopCentreOverABlurredBackdrop) {
  testing::TestWindow window(QSize(1000, 500));
  auto* host = window.place(new KestruneNoticeHost(new Stripes()), QRect(0, 0, 1000, 500));
  const auto h = showKestruneNotice("Export cancelled");
  const QString key = QString::fromStdString(KestruneNoticeHost::cardKey(h.id));
  EXPECT_EQ(key, QString("kestrune-notice-%1").arg(h.id));
  QWidget* column = host->column();
  ASSERT_TRUE(column->isVisible());
  clock.advance(140ms);
  // Taken 140 ms into the entrance; after another 140 ms the slot must have its full height, that
  // of the card plus the gap.
  const int halfway = column->height();
  clock.advance(140ms);
  const int full = column->height();
  EXPECT_GT(halfway, 0);
  EXPECT_LT(halfway, full);  // the slot grows while it comes in
  // The 480 px column is centred in the 1000 px window: (1000 - 480) / 2 = 260.
  EXPECT_EQ(column->geometry().left(), 260);
  EXPECT_EQ(column->width(), 480);
  EXPECT_EQ(column->geometry().top(), 12);
  auto card = rectOfKey(&window, key);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->height() + 8, full);  // the 8 px gap belongs to the slot
  // A screen reader reads the message off the card.
  EXPECT_EQ(toolkit::testing::findByKey(&window, key)->accessibleName(), "Export cancelled");

  // The card's fill is 92 % opaque over the stripes blurred with sigma 20: an even grey mix
  // where the sharp stripes would alternate.
  const QImage img = toolkit::testing::grabImage(&window);
  // Right of the text, where only the card's fill lies over the backdrop.
  const QRect inside(card->left() + 250, card->top() + 6, 150, card->height() - 12);
  EXPECT_TRUE(toolkit::testing::blurred(img, inside.adjusted(0, 0, 0, 0), 4, 0));
  const QColor surface = toQColor(testing::harnessPalette().surface);
  // The patch is 8 px wide, one full stripe period, so black and white weigh the same in the mean
  // wherever it starts.
  const QColor mean = toolkit::testing::meanColor(img, QRect(inside.left(), inside.top(), 8, 4));
  // The fill gives 92 % and the grey backdrop 8 %. A surface red of 200, for example, would give
  // 184 + 10.24, about 194.
  EXPECT_NEAR(mean.red(), surface.red() * 0.92 + 128 * 0.08, 6);

  // Pointer over the stack pauses every countdown; leaving resumes it.
  toolkit::testing::move(&window, card->center());
  EXPECT_TRUE(controller().paused());
  toolkit::testing::move(&window, QPoint(10, 400));
  EXPECT_FALSE(controller().paused());

  // Closing animates the card out over 200 ms, then the column is empty.
  controller().close(h.id);
  // The notice is already gone from the controller, but the host keeps its slot while it shrinks.
  // The two steps add up to 220 ms, just past the 200 ms of the animation.
  clock.advance(100ms);
  EXPECT_GT(column->height(), 1);
  EXPECT_LT(column->height(), full);
  clock.advance(120ms);
  EXPECT_TRUE(host->shownIds().empty());
}

TEST_F(NoticeTest, AFourthNoticePushesOutTheOldestAndRepeatsKeepTheirCard) {
  testing::TestWindow window(QSize(800, 500));
  auto* host = window.place(new KestruneNoticeHost(), QRect(0, 0, 800, 500));
  const auto a = showKestruneNotice("One");
  const auto b = showKestruneNotice("Two");
  const auto c = showKestruneNotice("Three");
  clock.advance(300ms);
  QWidget* cardA = toolkit::testing::findByKey(&window, QString::fromStdString(KestruneNoticeHost::cardKey(a.id)));
  ASSERT_TRUE(cardA);
  const auto again = showKestruneNotice("One");  // same card, moved to the top
  EXPECT_EQ(again.id, a.id);
  // Compares widget pointers: the repeat must reuse the existing card, not build a new one under
  // the same key.
  EXPECT_EQ(toolkit::testing::findByKey(&window, QString::fromStdString(KestruneNoticeHost::cardKey(a.id))), cardA);
  EXPECT_EQ(host->shownIds(), (std::vector<int>{a.id, c.id, b.id}));
  const auto d = showKestruneNotice("Four");
  // The controller now holds three notices, while the host still lists four until b's card has
  // left. The next 300 ms cover that animation and stay far below the 5 s lifetimes of the others.
  EXPECT_EQ(host->shownIds(), (std::vector<int>{d.id, a.id, c.id, b.id}));  // b is leaving
  clock.advance(300ms);
  EXPECT_EQ(host->shownIds(), (std::vector<int>{d.id, a.id, c.id}));
}

TEST_F(NoticeTest, CloseButtonShowsOnHoverOrWithAnActionAndClosesTheNotice) {
  testing::TestWindow window(QSize(800, 500));
  window.place(new KestruneNoticeHost(), QRect(0, 0, 800, 500));
  bool acted = false;
  const auto plain = showKestruneNotice("Plain");
  const auto withAction = showKestruneNotice("Undo it", {.action = NoticeAction{"Undo", [&] { acted = true; }}});
  clock.advance(300ms);
  QWidget* plainCard = toolkit::testing::findByKey(&window, QString::fromStdString(KestruneNoticeHost::cardKey(plain.id)));
  QWidget* actionCard =
      toolkit::testing::findByKey(&window, QString::fromStdString(KestruneNoticeHost::cardKey(withAction.id)));
  ASSERT_TRUE(plainCard && actionCard);
  auto buttons = [](QWidget* card) { return card->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly); };
  // The close glyph area of the plain card is empty until the pointer is over the card.
  QWidget* close = buttons(plainCard).front();
  // The square starts 5 px inside the button and is 14 px wide, so its middle is (12, 12), the
  // point clicked below.
  const QRect closeArea(close->mapTo(&window, QPoint(5, 5)), QSize(14, 14));
  const QColor before = toolkit::testing::meanColor(toolkit::testing::grabImage(&window), closeArea);
  toolkit::testing::hover(plainCard, {20, 20});
  const QColor after = toolkit::testing::meanColor(toolkit::testing::grabImage(&window), closeArea);
  EXPECT_GT(toolkit::testing::colorDistance(before, after), 10);
  toolkit::testing::click(close, {12, 12});
  EXPECT_FALSE(controller().isShown(plain.id));

  // The action button runs the action and closes its notice.
  QWidget* action = nullptr;
  // This card has an action button besides its close button, so the search goes by accessible name
  // and does not depend on child order.
  for (QWidget* w : buttons(actionCard)) {
    if (w->accessibleName() == "Undo") action = w;
  }
  ASSERT_TRUE(action);
  EXPECT_EQ(action->cursor().shape(), Qt::PointingHandCursor);
  toolkit::testing::click(action, {5, 5});
  EXPECT_TRUE(acted);
  EXPECT_FALSE(controller().isShown(withAction.id));
}

}  // namespace
}  // namespace kestrune
