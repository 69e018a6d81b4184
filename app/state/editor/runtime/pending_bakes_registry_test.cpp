/*
 * Drives the registry with bakes that end by hand, so each test picks the order in which they
 * finish or fail while a waiter coroutine is suspended in awaitAll(). The registries are locals,
 * which keeps the process-wide one free of test bakes. The last two tests cover the floating panel
 * closer and the cancelling of a mask refine session.
 */
#include "app/state/editor/runtime/pending_bakes_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/state/editor/runtime/cancel_mask_refine_session.h"
#include "app/state/editor/runtime/floating_panels.h"
#include "app/state/editor/runtime/layer_style_panel.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/mask_refine_session_provider.h"
#include "toolkit/async/completer.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// Turns the loop a fixed number of times instead of waiting for a condition, because callers use
// it to show that something has not happened yet.
void spinEventLoop() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
  }
}

// Completes or fails when told.
struct TestBake {
  toolkit::Completer<void> completer{"test bake"};
  QCoro::Task<void> task() { return completer.future(); }
};

TEST(PendingBakesRegistryTest, AnEmptyRegistryCompletesAtOnce) {
  PendingBakesRegistry registry;
  EXPECT_FALSE(registry.hasPending());
  bool done = false;
  // Held in a local because a coroutine lambda reaches its captures through the closure object,
  // which must live until the coroutine ends.
  auto waiter = [&]() -> QCoro::Task<void> {
    QCoro::Task<void> all = registry.awaitAll();
    co_await std::move(all);
    done = true;
  };
  QCoro::Task<void> task = waiter();
  EXPECT_TRUE(done);  // no suspension at all
  await(std::move(task));
}

TEST(PendingBakesRegistryTest, WaitsForEveryBakePendingAtTheCallAndLeavesLaterOnesOut) {
  PendingBakesRegistry registry;
  TestBake a, b, later;
  registry.add(a.task(), "a");
  registry.add(b.task(), "b");
  EXPECT_TRUE(registry.hasPending());
  EXPECT_EQ(registry.pendingCount(), 2u);

  bool done = false;
  auto waiter = [&]() -> QCoro::Task<void> {
    QCoro::Task<void> all = registry.awaitAll();
    co_await std::move(all);
    done = true;
  };
  QCoro::Task<void> task = waiter();
  // The waiter has already run up to its first suspension and taken its snapshot of a and b, so
  // this bake is not in it.
  registry.add(later.task(), "later");
  // b ends while the waiter is suspended on a. Once a ends too, the waiter finds b done and passes
  // it without suspending again.
  b.completer.complete();
  spinEventLoop();
  EXPECT_FALSE(done);
  EXPECT_EQ(registry.pendingCount(), 2u);
  a.completer.complete();
  await(std::move(task));
  EXPECT_TRUE(done);
  EXPECT_EQ(registry.pendingCount(), 1u);  // "later" still runs
  later.completer.complete();
  spinEventLoop();
  EXPECT_FALSE(registry.hasPending());
}

TEST(PendingBakesRegistryTest, AFailureDoesNotEndTheWaitEarlyAndEndsItWithTheFirstFailure) {
  PendingBakesRegistry registry;
  TestBake a, b, c;
  registry.add(a.task(), "a");
  registry.add(b.task(), "b");
  registry.add(c.task(), "c");
  bool finished = false;
  std::string error;
  auto waiter = [&]() -> QCoro::Task<void> {
    try {
      QCoro::Task<void> all = registry.awaitAll();
      co_await std::move(all);
    } catch (const std::exception& e) {
      error = e.what();
    }
    finished = true;
  };
  QCoro::Task<void> task = waiter();
  // The failures come in the reverse of the order added. The waiter walks a, b, c and meets b's
  // error first, although c failed earlier.
  c.completer.completeError(std::make_exception_ptr(std::runtime_error("c failed")));
  b.completer.completeError(std::make_exception_ptr(std::runtime_error("b failed")));
  spinEventLoop();
  EXPECT_FALSE(finished);  // a still runs
  EXPECT_EQ(registry.pendingCount(), 1u);  // failed bakes left the set
  a.completer.complete();
  await(std::move(task));
  EXPECT_EQ(error, "b failed");  // the first in the order the bakes were added
}

TEST(PendingBakesRegistryTest, ABakeThatEndsAtOnceNeverStaysPending) {
  PendingBakesRegistry registry;
  // This lambda captures nothing, so its temporary closure may go before the task does.
  registry.add([]() -> QCoro::Task<void> { co_return; }(), "instant");
  EXPECT_FALSE(registry.hasPending());
  EXPECT_EQ(&PendingBakesRegistry::instance(), &PendingBakesRegistry::instance());
}

TEST(FloatingPanelsTest, LayerStylePanelClosesItsPanelThroughTheBoundCloser) {
  std::vector<std::string> closed;
  LayerStylePanel::close();  // nothing bound: nothing can be open
  setFloatingPanelCloser([&](const std::string& id) { closed.push_back(id); });
  LayerStylePanel::close();
  closeFloatingPanel("select_and_mask");
  // The closer refers to the local list, so it has to be unbound before the test returns; the
  // close after it must add no entry.
  setFloatingPanelCloser(nullptr);
  LayerStylePanel::close();
  EXPECT_EQ(closed, (std::vector<std::string>{"layer-style", "select_and_mask"}));
}

TEST(CancelMaskRefineSessionTest, RestoresTheDocumentFromBeforeTheSessionAndEndsIt) {
  toolkit::ProviderContainer c;
  auto& document = c.notifier(editorDocumentProvider);
  int documentChanges = 0;
  auto sub = c.listen(editorDocumentProvider, [&](const EditorDocumentState&) { ++documentChanges; });
  cancelMaskRefineSession(c);  // none open: nothing at all
  EXPECT_EQ(documentChanges, 0);

  // This state is never set on the document, so the name "Before" can come back only from the copy
  // held in the session.
  const EditorDocumentState before = document.state().copyWith({.name = "Before"});
  document.setState(before.copyWith({.name = "Refining"}));
  c.notifier(maskRefineSessionProvider).setState(MaskRefineSession{"layer", before});
  cancelMaskRefineSession(c);
  EXPECT_FALSE(c.read(maskRefineSessionProvider));
  EXPECT_EQ(c.read(editorDocumentProvider).name, "Before");
}

}  // namespace
}  // namespace kestrune
