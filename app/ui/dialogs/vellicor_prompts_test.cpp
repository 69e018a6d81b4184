/*
 * Checks that each way out of the unsaved-changes dialog gives the right choice, and that each
 * notice callback shows its own kind. The prompt test leaves the coroutine running detached,
 * drives a virtual clock and clicks the dialog's widgets. The notice test reads back the shared
 * controller, which it resets before and after.
 */
#include "app/ui/dialogs/vellicor_prompts.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "app/ui/widgets/kestrune_brand_text.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/async/detach.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::testing::click;
using toolkit::testing::findByKey;

struct Answer {
  bool done = false;
  std::optional<VellicorUnsavedChoice> value;
};

// The shared Answer is held by the coroutine frame, and done tells a prompt that is still waiting
// from one that answered with an empty optional.
QCoro::Task<void> record(QCoro::Task<std::optional<VellicorUnsavedChoice>> task, std::shared_ptr<Answer> out) {
  out->value = co_await std::move(task);
  out->done = true;
}

TEST(VellicorPrompts, UnsavedChangesAnswersMapOneToOne) {
  struct Row {
    const char* key;
    std::optional<VellicorUnsavedChoice> expected;
  };
  const Row rows[] = {{"kestrune-dialog-action-0", VellicorUnsavedChoice::discard},
                      {"kestrune-dialog-action-1", VellicorUnsavedChoice::cancel},
                      {"kestrune-dialog-action-2", VellicorUnsavedChoice::save},
                      {"kestrune-dialog-close", VellicorUnsavedChoice::cancel}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    testing::TestWindow window{QSize(900, 700)};
    toolkit::VirtualClock clock;
    // Runs once so the dialog can appear, and again so the click can reach the waiting coroutine.
    auto settle = [&] {
      clock.advance(0ms);
      QCoreApplication::processEvents();
    };
    auto answer = std::make_shared<Answer>();
    toolkit::detach(record(askVellicorUnsaved(&window, "Launch"), answer), "unsaved");
    settle();
    auto* title = dynamic_cast<KestruneBrandText*>(findByKey(&window, "kestrune-dialog-title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Unsaved Changes");
    ASSERT_TRUE(findByKey(&window, "kestrune-dialog-message"));
    QWidget* w = findByKey(&window, r.key);
    ASSERT_TRUE(w);
    // The keyed widget of an action wraps the button that has to be clicked; the close control is
    // clicked itself.
    if (auto* action = dynamic_cast<KestruneDialogButton*>(w)) w = action->button();
    // Halving the size aims at the centre, clear of the edges.
    click(w, QPoint(w->width() / 2, w->height() / 2));
    settle();
    // Checked before the value, which is empty until the coroutine has resumed.
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value, r.expected);
  }
}

TEST(VellicorPrompts, NoticesOfEachKind) {
  KestruneNoticeController::instance().resetForTesting();
  const VellicorNotices notices = vellicorScreenNotices();
  notices.error("The project could not be saved.");
  notices.warning("a.png was not found and is not in the project.");
  notices.success("Saved - 101 MB with its media.");
  const std::vector<KestruneNotice> shown = KestruneNoticeController::instance().notices();  // newest first
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].kind, NoticeKind::success);
  EXPECT_EQ(shown[1].kind, NoticeKind::warning);
  EXPECT_EQ(shown[2].kind, NoticeKind::error);
  EXPECT_EQ(shown[2].text, "The project could not be saved.");
  KestruneNoticeController::instance().resetForTesting();
}

}  // namespace
}  // namespace kestrune
