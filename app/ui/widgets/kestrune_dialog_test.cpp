/*
 * Opens real dialogs in a 900 x 700 test window, drives them with mouse and keys, and checks what
 * they answer and how the card is laid out. Most tests follow one path: detach a coroutine that
 * shows the dialog, call settle() so the layer appears, act on it through Fixture, then read the
 * Answer that record() filled. Layout tests measure widgets in the card's own coordinates. A
 * dialog that isn't closed by the behaviour under test is closed with escape() at the end, while
 * its window still exists.
 */
#include "app/ui/widgets/kestrune_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>

#include "app/services/platform/input_helpers.h"
#include "app/ui/widgets/kestrune_brand_text.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_quit_prompt.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/async/detach.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::testing::click;
using toolkit::testing::findByKey;

// Where a coroutine leaves its result. For a dialog T is itself optional, so value nests two
// levels: the outer one says that the task finished, the inner one is the answer, with nullopt for
// a dialog closed without a choice. That is why the tests write *answer->value.
template <typename T>
struct Answer {
  bool done = false;
  std::optional<T> value;
};

// The shared pointer is taken by value, so the coroutine frame keeps the Answer alive however long
// the dialog stays open. The value is written before done, so a test that sees done may read the
// value; if the task throws, done stays false.
template <typename T>
QCoro::Task<void> record(QCoro::Task<T> task, std::shared_ptr<Answer<T>> out) {
  out->value = co_await std::move(task);
  out->done = true;
}

// One window with its own clock. Tests that loop build a fresh one in each round, so no layer or
// focus carries over from the round before.
struct Fixture {
  testing::TestWindow window{QSize(900, 700)};
  toolkit::VirtualClock clock;
  // Needed after opening and after each input: the dialog reacts through coroutines and posted
  // events, so its state is only worth checking once these have run. The clock moves by 0 ms, so
  // no later time is reached.
  void settle() {
    clock.advance(0ms);
    QCoreApplication::processEvents();
  }
  // Searches the window afresh at each call, so a pointer from before a close isn't reused. Hidden
  // layers are skipped: a closed layer may still exist while it waits for deletion.
  KestruneDialogLayer* layer() const {
    for (auto* w : window.findChildren<QWidget*>()) {
      if (auto* l = dynamic_cast<KestruneDialogLayer*>(w); l && l->isVisible()) return l;
    }
    return nullptr;
  }
  QWidget* shell() const { return layer() ? layer()->shell() : nullptr; }
  // Null when no dialog shows as well as when the card lacks the key, so EXPECT_FALSE(f.key(...))
  // proves absence only while a layer is up.
  QWidget* key(const char* k) const { return shell() ? findByKey(shell(), k) : nullptr; }
  // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper; the
  // calling test goes on.
  void clickKey(const char* k) {
    QWidget* w = key(k);
    ASSERT_TRUE(w) << k;
    // The caption button inside an action fills it.
    if (auto* action = dynamic_cast<KestruneDialogButton*>(w)) w = action->button();
    click(w, QPoint(w->width() / 2, w->height() / 2));
    settle();
  }
  // The point lies well outside the centred card: one 420 px wide in a 900 px window begins at x =
  // 240.
  void clickBarrier() {
    click(layer(), QPoint(5, 5));
    settle();
  }
  // The key is sent to the layer itself, so the result doesn't depend on which widget has the
  // focus.
  void escape() {
    QTest::keyClick(layer(), Qt::Key_Escape);
    settle();
  }
};

// How a confirm closes and what each entry point answers.
TEST(Dialog, ConfirmAnswersForEveryWayOfClosing) {
  enum How { confirm, cancel, closeButton, barrier, escape };
  // What both entry points must answer for the same gesture. They differ only where the user made
  // no choice: the nullable one gives nullopt, the plain one folds that into false, the same as
  // cancel.
  struct Row {
    How how;
    std::optional<bool> nullable;
    bool plain;
  };
  const Row rows[] = {
      {confirm, true, true},       {cancel, false, false},     {closeButton, std::nullopt, false},
      {barrier, std::nullopt, false}, {escape, std::nullopt, false},
  };
  for (const auto& r : rows) {
    // Five ways of closing times two entry points make ten dialogs.
    for (bool nullable : {true, false}) {
      Fixture f;
      auto n = std::make_shared<Answer<std::optional<bool>>>();
      auto b = std::make_shared<Answer<bool>>();
      if (nullable) {
        toolkit::detach(record(showKestruneConfirmNullable(&f.window, "Stop the export?", "It is half done.", "Stop",
                                                           "Keep exporting"),
                               n),
                        "confirm");
      } else {
        toolkit::detach(record(showKestruneConfirm(&f.window, "Stop the export?", "It is half done.", "Stop"), b),
                        "confirm");
      }
      f.settle();
      ASSERT_TRUE(f.layer());
      switch (r.how) {
        case confirm: f.clickKey("kestrune-dialog-action-1"); break;
        case cancel: f.clickKey("kestrune-dialog-action-0"); break;
        case closeButton: f.clickKey("kestrune-dialog-close"); break;
        case barrier: f.clickBarrier(); break;
        case escape: f.escape(); break;
      }
      // Checked before the answer: the layer must be out of sight by the time the caller resumes.
      EXPECT_FALSE(f.layer()) << r.how;
      if (nullable) {
        ASSERT_TRUE(n->done) << r.how;
        EXPECT_EQ(*n->value, r.nullable) << r.how;
      } else {
        ASSERT_TRUE(b->done) << r.how;
        EXPECT_EQ(*b->value, r.plain) << r.how;
      }
    }
  }
}

TEST(Dialog, ConfirmShowsCancelLeftAsSecondaryAndConfirmRightAsPrimary) {
  Fixture f;
  toolkit::detach(showKestruneConfirmNullable(&f.window, "Stop the export?", "It is half done.", "Stop", "Keep exporting"),
                  "confirm");
  f.settle();
  // The cast is unchecked, but a null pointer stays null through it, so the assertion below still
  // catches a missing button.
  auto* left = static_cast<KestruneDialogButton*>(f.key("kestrune-dialog-action-0"));
  auto* right = static_cast<KestruneDialogButton*>(f.key("kestrune-dialog-action-1"));
  ASSERT_TRUE(left && right);
  EXPECT_FALSE(left->primary());
  EXPECT_TRUE(right->primary());
  EXPECT_TRUE(dynamic_cast<KestruneSecondaryButton*>(left->button()));
  EXPECT_TRUE(dynamic_cast<KestruneCtaButton*>(right->button()));
  EXPECT_EQ(static_cast<KestruneCaptionButton*>(left->button())->options().label, "Keep exporting");
  EXPECT_EQ(static_cast<KestruneCaptionButton*>(right->button())->options().label, "Stop");
  EXPECT_LT(left->x(), right->x());
  // The card: 360 wide, centred.
  EXPECT_EQ(f.shell()->width(), 360);
  // Both widths are even, so the integer centres agree exactly: the card spans 270 to 629 and the
  // window 0 to 899, and both give 449.
  EXPECT_EQ(f.shell()->geometry().center().x(), f.window.rect().center().x());
  f.escape();
}

// The row is split into equal shares, and each button after the first gives up 8 px at its left
// for the gap. The first button is therefore 8 px wider than the others.
TEST(Dialog, ActionSharesAreEqualWithEightPixelGaps) {
  for (int n : {2, 3, 4}) {
    Fixture f;
    KestruneDialogOptions<int> options;
    options.width = 420;
    // The callbacks capture the scope by copy, because they run long after this builder and its
    // reference parameter are gone. Each action closes with its own index, which tells the test
    // which button was pressed.
    options.actions = [n](KestruneDialogScope<int>& d) {
      std::vector<KestruneDialogAction> out;
      for (int i = 0; i < n; ++i) out.push_back({"Action " + std::to_string(i), [d, i] { d.close(i); }, i == n - 1});
      return out;
    };
    auto answer = std::make_shared<Answer<std::optional<int>>>();
    toolkit::detach(record(showKestruneDialog<int>(
                               &f.window, "Choose", [](KestruneDialogScope<int>&) { return kestruneDialogMessage("Body"); },
                               options),
                           answer),
                    "dialog");
    f.settle();
    QWidget* row = f.key("kestrune-dialog-actions");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->width(), 420 - 48);
    // For three actions: 372 / 3 = 124, so the buttons start at 0, 132 and 256 and are 124, 116
    // and 116 wide. The last ends at 372, flush with the row.
    const double share = (420 - 48) / double(n);
    QWidget* first = f.key("kestrune-dialog-action-0");
    EXPECT_EQ(first->height(), 36);
    for (int i = 0; i < n; ++i) {
      // The temporary byte array lives until the end of the full expression, so the raw pointer is
      // valid during the call.
      QWidget* b = f.key(QString("kestrune-dialog-action-%1").arg(i).toUtf8().constData());
      EXPECT_NEAR(b->x(), i * share + (i > 0 ? 8 : 0), 1) << n << " " << i;
      EXPECT_NEAR(b->width(), share - (i > 0 ? 8 : 0), 1) << n << " " << i;
      if (i > 0) {
        EXPECT_NEAR(first->width() - b->width(), 8, 1);
      }
    }
    // Row padding: 24 at the sides, 20 below.
    EXPECT_EQ(row->mapTo(f.shell(), QPoint(0, 0)).x(), 24);
    // 36 is the height of the buttons, so what remains under them is the padding.
    EXPECT_EQ(f.shell()->height() - (row->mapTo(f.shell(), QPoint(0, 0)).y() + 36), 20);
    f.clickKey(QString("kestrune-dialog-action-%1").arg(n - 1).toUtf8().constData());
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(*answer->value, n - 1);
  }
}

TEST(Dialog, WithoutActionsTheBodyKeepsItsBottomPadding) {
  Fixture f;
  QWidget* body = nullptr;
  // The builder writes to a local by reference, which is fine as long as the dialog closes before
  // the test returns.
  toolkit::detach(showKestruneDialog<int>(&f.window, "About Kestrune",
                                          [&](KestruneDialogScope<int>&) {
                                            body = kestruneDialogMessage("Version 1");
                                            return body;
                                          }),
                  "dialog");
  f.settle();
  ASSERT_TRUE(body);
  EXPECT_FALSE(f.key("kestrune-dialog-actions"));
  // Mapped through the card because the body may sit inside other containers, where its own x and
  // y would mean something else.
  const QRect inShell(body->mapTo(f.shell(), QPoint(0, 0)), body->size());
  EXPECT_EQ(inShell.left(), 24);
  // QRect::right() and bottom() name the last pixel inside the rectangle, hence the + 1 before
  // measuring the gap.
  EXPECT_EQ(f.shell()->width() - (inShell.right() + 1), 24);
  EXPECT_EQ(f.shell()->height() - (inShell.bottom() + 1), 16);
  // Header: the close button 16 px from the right edge and 28 px square.
  QWidget* close = f.key("kestrune-dialog-close");
  EXPECT_EQ(close->size(), QSize(28, 28));
  EXPECT_EQ(f.shell()->width() - (close->mapTo(f.shell(), QPoint(0, 0)).x() + 28), 16);
  auto* title = static_cast<KestruneBrandText*>(f.key("kestrune-dialog-title"));
  EXPECT_EQ(title->mapTo(f.shell(), QPoint(0, 0)).x(), 24);
  EXPECT_EQ(title->mergedStyle().fontSize, 15);
  EXPECT_EQ(title->mergedStyle().fontWeight, 600);
  f.escape();
}

TEST(Dialog, BleedShowsTheBodyAlone) {
  Fixture f;
  QWidget* body = nullptr;
  KestruneDialogOptions<int> options;
  options.bleed = true;
  options.width = 520;
  // An action is supplied on purpose: a bleed dialog must leave it out along with the header.
  options.actions = [](KestruneDialogScope<int>&) { return std::vector<KestruneDialogAction>{{"OK", [] {}, true}}; };
  toolkit::detach(showKestruneDialog<int>(&f.window, "Notices",
                                          [&](KestruneDialogScope<int>&) {
                                            body = new QWidget;
                                            body->setFixedHeight(300);
                                            return body;
                                          },
                                          options),
                  "dialog");
  f.settle();
  // The width comes from the options and the height from the body, with no padding on any side.
  EXPECT_EQ(body->geometry(), QRect(0, 0, 520, 300));
  EXPECT_FALSE(f.key("kestrune-dialog-close"));
  EXPECT_FALSE(f.key("kestrune-dialog-actions"));
  f.escape();
}

// A body that grows or shrinks while the dialog shows (a section that appears) gets a card
// of its new height, still centred and never taller than the window.
TEST(Dialog, TheCardFollowsABodyWhoseHeightChanges) {
  Fixture f;
  QWidget* body = nullptr;
  toolkit::detach(showKestruneDialog<int>(&f.window, "Grows",
                                          [&](KestruneDialogScope<int>&) {
                                            body = new QWidget;
                                            body->setFixedHeight(100);
                                            return body;
                                          }),
                  "dialog");
  f.settle();
  ASSERT_TRUE(body);
  // All of the card that isn't body, taken once at the starting height. It must stay the same for
  // every height tried below.
  const int chrome = f.shell()->height() - 100;
  // Grow, shrink, then outgrow the window: 2000 plus the chrome exceeds 700, so the card is
  // expected to stop at 700.
  for (int height : {300, 160, 2000}) {
    SCOPED_TRACE(height);
    body->setFixedHeight(height);
    f.settle();
    const int expected = std::min(height + chrome, f.window.height());
    EXPECT_EQ(f.shell()->height(), expected);
    EXPECT_EQ(f.shell()->geometry().center().y(), f.layer()->rect().center().y());
    // When the card is cut to the window, the body's height isn't checked.
    if (height + chrome <= f.window.height()) {
      EXPECT_EQ(body->height(), height);
    }
  }
  f.escape();
}

TEST(Dialog, EnterPressesNothingAndTheCardIsDrawn) {
  Fixture f;
  auto answer = std::make_shared<Answer<std::optional<bool>>>();
  toolkit::detach(record(showKestruneConfirmNullable(&f.window, "Delete?", "Gone for good.", "Delete", "Cancel"), answer),
                  "confirm");
  f.settle();
  // Qt reports the main Return key and the keypad Enter as two different keys, so both are tried.
  QTest::keyClick(f.layer(), Qt::Key_Return);
  QTest::keyClick(f.layer(), Qt::Key_Enter);
  f.settle();
  EXPECT_FALSE(answer->done);
  const auto& p = testing::harnessPalette();
  const QImage img = toolkit::testing::grabImage(&f.window);
  // Barrier: the window background under 50 % black.
  const QColor bg = toQColor(p.base);
  // Black at 50 % halves each channel, so 40 becomes 20. The tolerance of 2 covers rounding in the
  // blend.
  EXPECT_TRUE(toolkit::testing::pixelNear(img, {5, 5}, QColor(bg.red() / 2, bg.green() / 2, bg.blue() / 2), 2));
  // Card: the dialog background in its middle, left of the message.
  const QRect card = f.shell()->geometry();
  // 10 px from the left edge is inside the 24 px side padding, so no text can colour the sample.
  EXPECT_TRUE(toolkit::testing::pixelNear(img, {card.left() + 10, card.center().y()}, toQColor(p.background), 3));
  f.escape();
  ASSERT_TRUE(answer->done);
  EXPECT_EQ(*answer->value, std::nullopt);
}

TEST(Dialog, TheDialogTrackerCountsEachOpenDialogUntilItCloses) {
  Fixture f;
  // The counters are static and shared by the whole test process, so the test compares with the
  // values found at the start and doesn't assume zero.
  const size_t before = ModalDialogTracker::openDialogs();
  const int64_t revision = ModalDialogTracker::revision();
  auto first = std::make_shared<Answer<bool>>();
  toolkit::detach(record(showKestruneConfirm(&f.window, "Replace the file?", "It exists.", "Replace", "Cancel"), first),
                  "confirm");
  f.settle();
  EXPECT_EQ(ModalDialogTracker::openDialogs(), before + 1);
  EXPECT_GT(ModalDialogTracker::revision(), revision);
  f.escape();
  ASSERT_TRUE(first->done);
  EXPECT_EQ(ModalDialogTracker::openDialogs(), before);
  // A layer that goes without being closed is counted out too.
  auto* layer = new KestruneDialogLayer(&f.window, true);
  EXPECT_EQ(ModalDialogTracker::openDialogs(), before + 1);
  // Deleted directly, without any close, so only the layer's destruction can bring the count back
  // down.
  delete layer;
  EXPECT_EQ(ModalDialogTracker::openDialogs(), before);
}

TEST(Dialog, FocusReturnsAfterClosing) {
  Fixture f;
  auto* field = f.window.place(new QLineEdit, QRect(10, 10, 200, 30));
  // Qt reports a focus widget only inside the active window, so the window is activated before the
  // field asks for focus. The field must have it before the dialog opens, or there is nothing to
  // return to.
  f.window.activateWindow();
  field->setFocus();
  toolkit::detach(showKestruneConfirm(&f.window, "Sure?", "Yes.", "OK"), "confirm");
  f.settle();
  EXPECT_EQ(QApplication::focusWidget(), f.layer());
  f.escape();
  // processEvents() may leave objects marked by deleteLater() alive. Sending these events now
  // makes sure the focus is read after the old layer is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST(QuitPrompt, AnswersAndIgnoresTheBarrier) {
  enum How { discard, cancel, save, closeButton, escape };
  struct Row {
    How how;
    std::optional<QuitChoice> expected;
  };
  // Closing by the button or by Escape gives nullopt and not QuitChoice::cancel, so a caller can
  // tell the two apart.
  const Row rows[] = {{discard, QuitChoice::discard},
                      {cancel, QuitChoice::cancel},
                      {save, QuitChoice::save},
                      {closeButton, std::nullopt},
                      {escape, std::nullopt}};
  for (const auto& r : rows) {
    Fixture f;
    auto answer = std::make_shared<Answer<std::optional<QuitChoice>>>();
    toolkit::detach(record(showKestruneQuitPrompt(&f.window, "Save changes?", "Your project has unsaved changes."), answer),
                    "quit");
    f.settle();
    EXPECT_EQ(f.shell()->width(), 420);
    const char* labels[] = {"Don't Save", "Cancel", "Save"};
    for (int i = 0; i < 3; ++i) {
      auto* b = static_cast<KestruneDialogButton*>(f.key(QString("kestrune-dialog-action-%1").arg(i).toUtf8().constData()));
      ASSERT_TRUE(b);
      EXPECT_EQ(static_cast<KestruneCaptionButton*>(b->button())->options().label, labels[i]);
      // Only the last button, Save, is primary.
      EXPECT_EQ(b->primary(), i == 2);
    }
    // Clicked in every round before the real gesture: the prompt must stay open and unanswered,
    // and must still respond to the way of closing tried next.
    f.clickBarrier();
    EXPECT_TRUE(f.layer());
    EXPECT_FALSE(answer->done);
    switch (r.how) {
      case discard: f.clickKey("kestrune-dialog-action-0"); break;
      case cancel: f.clickKey("kestrune-dialog-action-1"); break;
      case save: f.clickKey("kestrune-dialog-action-2"); break;
      case closeButton: f.clickKey("kestrune-dialog-close"); break;
      case escape: f.escape(); break;
    }
    ASSERT_TRUE(answer->done) << r.how;
    EXPECT_EQ(*answer->value, r.expected) << r.how;
    EXPECT_FALSE(f.layer());
  }
}

}  // namespace
}  // namespace kestrune
