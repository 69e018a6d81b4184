/*
 * Checks who takes an undo or redo, when the history steps and in what order, then tries the
 * liquify and layer style actions by themselves. The fixture fills a history with two commands
 * that write to a shared log, so the log shows what ran and the stack sizes show where the history
 * stands. Tests hold navigation back with a bake they complete themselves, and open sessions by
 * setting the provider's state directly. The bake registry and the panel closer outlive a test, so
 * teardown checks the one and resets the other.
 */
#include "app/state/session_undo_router.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands/base/counting_command_test.h"
#include "app/state/editor/runtime/floating_panels.h"
#include "app/state/editor/runtime/pending_bakes_registry.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/layer_style_actions.h"
#include "app/state/liquify_session_actions.h"
#include "app/state/liquify_session_provider.h"
#include "app/state/mask_refine_session_provider.h"
#include "toolkit/async/completer.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using testing_fixture::countingCommand;
using toolkit::testing::await;

// Lets the event loop run a few turns without waiting for anything in particular.
void spinEventLoop() {
  // Handling one event can post another, so a single pass would not be enough to show that a step
  // is really held back.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
  }
}

// Executes without trouble and fails on undo, so the error arises in the history step itself,
// after the waits of the navigation.
class ThrowingUndo : public Command {
 public:
  void execute(CommandContext&) override {}
  void undo(CommandContext&) override { throw std::runtime_error("undo failed"); }
  std::string label() const override { return "Broken"; }
};

class SessionUndoRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFloatingPanelCloser([this](const std::string& id) { closedPanels_.push_back(id); });
    history_.execute(countingCommand("Move", 0, &log_), context_);
    history_.execute(countingCommand("Resize", 0, &log_), context_);
    // Drops what the two executes logged, so a test sees just what its own requests run. The undo
    // stack keeps Resize on top of Move.
    log_.clear();
  }
  void TearDown() override {
    // The closer captures this fixture, so it has to be removed before the fixture is destroyed.
    setFloatingPanelCloser(nullptr);
    // A bake left pending here would hold up navigations in later tests.
    ASSERT_FALSE(PendingBakesRegistry::instance().hasPending());
  }

  std::size_t undoCount() const { return history_.undoStack().size(); }
  std::size_t redoCount() const { return history_.redoStack().size(); }

  toolkit::ProviderContainer container_;
  HistoryNotifier notifier_;
  // Constructed with notifier_, so it must be declared after it.
  HistoryManager history_{notifier_};
  CommandContext context_;
  std::vector<std::string> log_;
  std::vector<std::string> closedPanels_;
};

TEST_F(SessionUndoRouterTest, WithNothingPendingTheStepRunsOnlyAfterTheCallReturned) {
  // The coroutine starts at once but suspends before its step, so the call returns with both
  // commands still on the undo stack.
  QCoro::Task<void> undo = performUndo(container_, history_, context_);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(undoCount(), 2u);
  await(std::move(undo));
  EXPECT_EQ(log_, std::vector<std::string>{"undo Resize"});
  EXPECT_EQ(undoCount(), 1u);

  QCoro::Task<void> redo = performRedo(container_, history_, context_);
  EXPECT_EQ(redoCount(), 1u);
  await(std::move(redo));
  EXPECT_EQ(log_, (std::vector<std::string>{"undo Resize", "execute Resize"}));
  EXPECT_EQ(redoCount(), 0u);
}

TEST_F(SessionUndoRouterTest, APendingBakeDelaysTheStepUntilItCompletes) {
  toolkit::Completer<void> bake("test bake");
  PendingBakesRegistry::instance().add(bake.future(), "test bake");
  QCoro::Task<void> undo = performUndo(container_, history_, context_);
  // The event loop gets its turns here, so the pending bake is what keeps the step from running.
  spinEventLoop();
  EXPECT_TRUE(log_.empty());
  bake.complete();
  await(std::move(undo));
  EXPECT_EQ(log_, std::vector<std::string>{"undo Resize"});
}

TEST_F(SessionUndoRouterTest, AHistoryDroppedWhileItsStepWaitsForABakeIsNotStepped) {
  // As when the tab closes while its undo waits: the history goes with the tab, then the
  // bake ends and the waiting steps come.
  toolkit::Completer<void> bake("test bake");
  PendingBakesRegistry::instance().add(bake.future(), "test bake");
  // Kept apart from the manager, because its state is compared after the manager is gone.
  HistoryNotifier notifier;
  auto closing = std::make_unique<HistoryManager>(notifier);
  closing->execute(countingCommand("Crop", 0, &log_), context_);
  log_.clear();
  // Each waiting step holds the history's lifetime token next to a plain reference. After the
  // reset below the token has expired, and the step returns without using the reference.
  QCoro::Task<void> undo = performUndo(container_, *closing, context_);
  QCoro::Task<void> redo = performRedo(container_, *closing, context_);
  spinEventLoop();
  HistoryManager::disposeStacks(closing->exportStacks());  // as a closing tab drops its history
  closing->clearStacks();
  closing.reset();
  log_.clear();
  // Taken after the manager is destroyed, so a difference found later would come from the waiting
  // steps.
  const HistoryState published = notifier.state();
  bake.complete();
  await(std::move(undo));
  await(std::move(redo));
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(notifier.state(), published);
  // A history that lives on is still stepped after such a request.
  await(performUndo(container_, history_, context_));
  EXPECT_EQ(log_, std::vector<std::string>{"undo Resize"});
}

TEST_F(SessionUndoRouterTest, RequestsInQuickSuccessionStepInRequestOrder) {
  toolkit::Completer<void> bake("test bake");
  PendingBakesRegistry::instance().add(bake.future(), "test bake");
  // Each request takes the latest turn as its predecessor during the call itself, which fixes the
  // order before any of them can step.
  QCoro::Task<void> first = performUndo(container_, history_, context_);
  QCoro::Task<void> second = performUndo(container_, history_, context_);
  spinEventLoop();
  bake.complete();
  // A third one that arrives after the bake ended still waits for the two before it.
  QCoro::Task<void> third = performRedo(container_, history_, context_);
  // Awaiting the last request first shows that the order comes from the turns and not from the
  // awaits. The two undos empty the stack, then the redo executes Move, the command undone last.
  await(std::move(third));
  await(std::move(second));
  await(std::move(first));
  EXPECT_EQ(log_, (std::vector<std::string>{"undo Resize", "undo Move", "execute Move"}));
}

TEST_F(SessionUndoRouterTest, AnEmptyStackLeavesTheHistoryAsItIs) {
  HistoryNotifier notifier;
  HistoryManager empty(notifier);
  // No session is open, so both requests do reach the history, which has nothing to step.
  await(performUndo(container_, empty, context_));
  await(performRedo(container_, empty, context_));
  EXPECT_TRUE(empty.undoStack().empty());
  EXPECT_EQ(notifier.state(), HistoryState{});
}

TEST_F(SessionUndoRouterTest, AnErrorOfTheStepEndsTheTaskWithIt) {
  history_.execute(std::make_shared<ThrowingUndo>(), context_);
  QCoro::Task<void> undo = performUndo(container_, history_, context_);
  // The exception leaves step() inside the coroutine, is kept in the task and is thrown again
  // where the task is awaited.
  EXPECT_THROW(await(std::move(undo)), std::runtime_error);
  // The next request is not held up by the failed one.
  HistoryNotifier notifier;
  // The turn of the failed navigation was marked ended by the destructor of EndTurn as the
  // exception passed, so a new request finds nothing to wait for, even with another history.
  HistoryManager other(notifier);
  other.execute(countingCommand("Other", 0, &log_), context_);
  await(performUndo(container_, other, context_));
  EXPECT_EQ(log_.back(), "undo Other");
}

TEST_F(SessionUndoRouterTest, AnOpenLiquifySessionTakesUndoAndRedo) {
  auto& liquify = container_.notifier(liquifySessionProvider);
  // Two steps applied and none undone: the undo makes that 1 and 1, and the redo brings back 2 and
  // 0.
  liquify.setState(LiquifySession{"photo", 2, 0});

  QCoro::Task<void> undo = performUndo(container_, history_, context_);
  // Taken at once, inside the call.
  EXPECT_EQ(liquify.state(), (LiquifySession{"photo", 1, 1}));
  await(std::move(undo));
  await(performRedo(container_, history_, context_));
  EXPECT_EQ(liquify.state(), (LiquifySession{"photo", 2, 0}));
  // A history step would come only after the call, so the loop gets its turns before the log and
  // stacks are checked.
  spinEventLoop();
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(undoCount(), 2u);
  EXPECT_EQ(redoCount(), 0u);
}

TEST_F(SessionUndoRouterTest, ALiquifySessionWithNothingToTakeBackStillConsumesTheUndo) {
  container_.notifier(liquifySessionProvider).setState(LiquifySession{"photo", 0, 0});
  // The answer is true even with no applied steps; otherwise the undo would fall through to the
  // document history while the session is open.
  EXPECT_TRUE(undoActiveSession(container_));
  await(performUndo(container_, history_, context_));
  spinEventLoop();
  EXPECT_EQ(undoCount(), 2u);
  EXPECT_EQ(container_.read(liquifySessionProvider), (LiquifySession{"photo", 0, 0}));
}

TEST_F(SessionUndoRouterTest, UndoCancelsAnOpenMaskRefineSessionAndClosesItsPanel) {
  auto& document = container_.notifier(editorDocumentProvider);
  const EditorDocumentState before = document.state().copyWith({.name = "Before refine"});
  document.setState(before.copyWith({.name = "While refining"}));
  // The session carries the document from before refining, and cancelling puts it back in place of
  // the live one.
  container_.notifier(maskRefineSessionProvider).setState(MaskRefineSession{"photo", before});

  await(performUndo(container_, history_, context_));
  EXPECT_FALSE(container_.read(maskRefineSessionProvider));
  EXPECT_EQ(container_.read(editorDocumentProvider).name, "Before refine");
  EXPECT_EQ(closedPanels_, std::vector<std::string>{"select_and_mask"});
  spinEventLoop();
  EXPECT_EQ(undoCount(), 2u);
}

TEST_F(SessionUndoRouterTest, RedoWhileAMaskRefineSessionIsOpenChangesNothing) {
  // Puts Resize on the redo stack, so a redo that got past the session would have something to
  // execute.
  await(performUndo(container_, history_, context_));
  const EditorDocumentState live = container_.read(editorDocumentProvider).copyWith({.name = "Refining"});
  container_.notifier(editorDocumentProvider).setState(live);
  // The session holds a default document instead of the live one, so a redo that cancelled it
  // would show in the name checked below.
  container_.notifier(maskRefineSessionProvider).setState(MaskRefineSession{"photo", EditorDocumentState{}});

  await(performRedo(container_, history_, context_));
  spinEventLoop();
  EXPECT_TRUE(container_.read(maskRefineSessionProvider));
  EXPECT_EQ(container_.read(editorDocumentProvider).name, "Refining");
  EXPECT_TRUE(closedPanels_.empty());
  EXPECT_EQ(redoCount(), 1u);
  EXPECT_EQ(undoCount(), 1u);
}

TEST_F(SessionUndoRouterTest, ALiquifySessionIsAskedBeforeAMaskRefineSession) {
  container_.notifier(liquifySessionProvider).setState(LiquifySession{"photo", 1, 0});
  container_.notifier(maskRefineSessionProvider).setState(MaskRefineSession{"photo", EditorDocumentState{}});
  // undoActiveSession returns after the first session it finds, so one undo steps the liquify
  // session and leaves the mask refine session and its panel alone.
  EXPECT_TRUE(undoActiveSession(container_));
  EXPECT_TRUE(container_.read(maskRefineSessionProvider));
  EXPECT_TRUE(closedPanels_.empty());
  EXPECT_EQ(container_.read(liquifySessionProvider)->appliedSteps, 0);
}

TEST_F(SessionUndoRouterTest, WithoutSessionsNoSessionTakesTheStep) {
  EXPECT_FALSE(undoActiveSession(container_));
  EXPECT_FALSE(redoActiveSession(container_));
}

TEST(LiquifySessionActionsTest, ReturnAtOnceWithoutASessionAndAnswerFalse) {
  toolkit::ProviderContainer c;
  int heard = 0;
  // Counts the notifications, so the check for 0 shows that calls without a session do not even
  // publish an unchanged state.
  auto sub = c.listen(liquifySessionProvider, [&](const auto&) { ++heard; });
  EXPECT_FALSE(undoLiquifySession(c));
  EXPECT_FALSE(redoLiquifySession(c));
  commitLiquifySession(c);
  EXPECT_EQ(heard, 0);
  EXPECT_FALSE(c.notifier(liquifySessionProvider).stepHistory(true));

  // The result does not tell whether a step was taken, which is why undoActiveSession looks at the
  // provider and ignores it.
  c.notifier(liquifySessionProvider).setState(LiquifySession{"l", 1, 0});
  EXPECT_FALSE(undoLiquifySession(c));  // stepped, and still false
  EXPECT_EQ(c.read(liquifySessionProvider)->undoneSteps, 1);
  commitLiquifySession(c);
  EXPECT_FALSE(c.read(liquifySessionProvider));
}

TEST(LayerStyleActionsTest, CommitReturnsAtOnceWithoutAnEditAndKeepsItOpenOnlyWhenAsked) {
  toolkit::ProviderContainer c;
  int heard = 0;
  auto sub = c.listen(layerStyleEditProvider, [&](const auto&) { ++heard; });
  commitLayerStyleSession(c);
  commitLayerStyleSession(c, true);
  EXPECT_EQ(heard, 0);

  c.notifier(layerStyleEditProvider).setState(LayerStyleEdit{"l", nullptr});
  // With true the edit stays open after the commit; the plain call below closes it.
  commitLayerStyleSession(c, true);
  EXPECT_TRUE(c.read(layerStyleEditProvider));
  commitLayerStyleSession(c);
  EXPECT_FALSE(c.read(layerStyleEditProvider));
}

TEST(LayerStyleActionsTest, RestoreAndEndRestoresFirstThenEnds) {
  std::vector<std::string> steps;
  // Both callbacks write to one list, so the list gives the order in which they ran.
  auto restore = std::make_shared<const std::function<void()>>([&] { steps.push_back("restore"); });
  restoreAndEndLayerStyleSession([&] { steps.push_back("end"); }, LayerStyleEdit{"l", restore});
  EXPECT_EQ(steps, (std::vector<std::string>{"restore", "end"}));
  restoreAndEndLayerStyleSession([&] { steps.push_back("end"); }, LayerStyleEdit{"l", nullptr});
  EXPECT_EQ(steps.back(), "end");
}

}  // namespace
}  // namespace kestrune
