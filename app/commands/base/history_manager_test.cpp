/*
 * Drives HistoryManager with counting commands and checks the order of calls, the counters and the
 * summary read back through a provider container. The fixture connects one manager to the
 * container's notifier, and its run helper records a labelled command that writes to the shared
 * log. Tests install only the hooks they need, as lambdas over local variables, so switching pages
 * is a plain assignment to a string. The last two tests need no manager: one compares notifier
 * states and their hashes, the other checks the default command name.
 */
#include "app/commands/base/history_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "app/commands/base/counting_command_test.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {
namespace {

using testing_fixture::CountingCommand;
using testing_fixture::countingCommand;

const toolkit::StateNotifierProvider<HistoryNotifier> testHistoryStateProvider(
    [](toolkit::Ref&) { return std::make_unique<HistoryNotifier>(); }, "testHistoryState");

class HistoryManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The design-run hook is process-wide, so it is cleared before and after a test; one left
    // behind would refuse commands in the tests that follow.
    HistoryManager::setDesignRunRefusal(nullptr);
    // Counts state notifications, which lets a test prove that a failed or empty step published
    // nothing.
    sub_ = container_.listen(testHistoryStateProvider, [this](const HistoryState&) { ++publishes_; });
    history_ = std::make_unique<HistoryManager>(container_.notifier(testHistoryStateProvider));
  }
  void TearDown() override { HistoryManager::setDesignRunRefusal(nullptr); }

  HistoryState state() { return container_.read(testHistoryStateProvider); }
  // Returns the command so that its counters can be checked after the history has dropped its own
  // reference.
  std::shared_ptr<CountingCommand> run(const std::string& label, std::int64_t bytes = 0) {
    auto c = countingCommand(label, bytes, &log_);
    history_->execute(c, context_);
    return c;
  }

  // Declared before the subscription and the manager, so it is destroyed after both; the manager
  // holds a reference to a notifier obtained from this container.
  toolkit::ProviderContainer container_;
  toolkit::Subscription sub_;
  int publishes_ = 0;
  std::unique_ptr<HistoryManager> history_;
  CommandContext context_;
  std::vector<std::string> log_;
};

TEST_F(HistoryManagerTest, ExecuteUndoRedoMoveStepsAndPublishTheSummary) {
  int changed = 0;
  history_->onChanged = [&] { ++changed; };
  auto a = run("A");
  auto b = run("B");
  auto c = run("C");
  history_->undo(context_);
  EXPECT_EQ(c->counts.undone, 1);
  HistoryState s = state();
  EXPECT_TRUE(s.canUndo);
  EXPECT_TRUE(s.canRedo);
  EXPECT_EQ(s.undoCount, 2);
  EXPECT_EQ(s.redoCount, 1);
  // Two steps are applied, so the index 2 points at C, the step that redo would run next.
  EXPECT_EQ(s.currentIndex, 2);
  EXPECT_EQ(s.entryLabels, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(s.entryPageIds.size(), 3u);
  // Three executes and one undo, with one onChanged for each.
  EXPECT_EQ(changed, 4);

  history_->undo(context_);
  history_->redo(context_);
  // Redo calls execute again, so B has run twice: once when recorded and once here.
  EXPECT_EQ(b->counts.executed, 2);
  EXPECT_EQ(state().entryLabels, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(state().undoCount, 2);
  EXPECT_EQ(changed, 6);
  EXPECT_EQ(a->counts.released + b->counts.released + c->counts.released, 0);
}

TEST_F(HistoryManagerTest, UndoAndRedoOnEmptyStacksOnlyRunTheBeforeHook) {
  int before = 0;
  int changed = 0;
  history_->beforeUndoRedo = [&] { ++before; };
  history_->onChanged = [&] { ++changed; };
  history_->undo(context_);
  history_->redo(context_);
  // The hook runs before the stack is checked for steps, so both calls reach it although neither
  // finds one.
  EXPECT_EQ(before, 2);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(publishes_, 0);
}

TEST_F(HistoryManagerTest, HooksOfAnAcceptedExecuteRunInOrder) {
  history_->beforeExecute = [&] { log_.push_back("beforeExecute"); };
  history_->onChanged = [&] { log_.push_back("onChanged"); };
  history_->afterExecute = [&](Command& c) { log_.push_back("afterExecute " + c.label()); };
  run("A");
  // onChanged comes before afterExecute, so the summary is already up to date when afterExecute
  // sees the command.
  EXPECT_EQ(log_, (std::vector<std::string>{"beforeExecute", "execute A", "onChanged", "afterExecute A"}));
}

TEST_F(HistoryManagerTest, NewStepAfterTwoUndosReleasesBothRedoCommandsInOrder) {
  run("A");
  auto b = run("B");
  auto c = run("C");
  history_->undo(context_);
  history_->undo(context_);
  // Drops the entries of the setup, leaving only what the new step causes.
  log_.clear();
  run("D");
  EXPECT_EQ(b->counts.released, 1);
  EXPECT_EQ(c->counts.released, 1);
  // The redo list holds C then B (B is next to redo); release follows list order.
  EXPECT_EQ(log_, (std::vector<std::string>{"execute D", "release C", "release B"}));
  EXPECT_EQ(state().entryLabels, (std::vector<std::string>{"A", "D"}));
  EXPECT_FALSE(state().canRedo);
}

TEST_F(HistoryManagerTest, AThrowingCommandLeavesBothStacksAndReachesTheCaller) {
  run("A");
  run("B");
  history_->undo(context_);
  int before = 0;
  history_->beforeExecute = [&] { ++before; };
  auto bad = countingCommand("bad");
  bad->throwOnExecute = true;
  const int published = publishes_;
  EXPECT_THROW(history_->execute(bad, context_), std::runtime_error);
  // The hook runs before the command, so it has fired even though the command then fails.
  EXPECT_EQ(before, 1);
  // The history did not take the command over, so it does not release it; the caller still holds
  // it.
  EXPECT_EQ(bad->counts.released, 0);
  EXPECT_EQ(history_->undoStack().size(), 1u);
  // B is still there to redo, because the redo stack is discarded only after a successful execute.
  EXPECT_EQ(history_->redoStack().size(), 1u);
  EXPECT_EQ(publishes_, published);
}

// One row of the refusal table; an empty refusal means that the command is expected to be
// accepted.
struct RefusalCase {
  const char* name;
  bool designRun;
  std::optional<PageLock> lock;
  std::optional<std::string> refusal;
};

class HistoryRefusalTest : public HistoryManagerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HistoryRefusalTest, RefusedCommandIsReleasedAndReachesNoStack) {
  const RefusalCase& rc = GetParam();
  // A and B are recorded before the page hooks are installed, so they carry no tag and meet no
  // lock.
  run("A");
  run("B");
  history_->undo(context_);  // B waits on the redo stack
  history_->currentPageTag = [] { return std::optional<std::string>("page-1"); };
  history_->pageLockFor = [&](const std::string& tag) -> std::optional<PageLock> {
    EXPECT_EQ(tag, "page-1");
    return rc.lock;
  };
  if (rc.designRun) {
    HistoryManager::setDesignRunRefusal([] { return std::optional<std::string>("AI is designing this page"); });
  }
  std::vector<std::string> refusals;
  history_->onRefused = [&](const std::string& text) { refusals.push_back(text); };
  int before = 0;
  history_->beforeExecute = [&] { ++before; };

  auto c = countingCommand("C", 0, &log_);
  log_.clear();
  history_->execute(c, context_);
  if (rc.refusal) {
    EXPECT_EQ(refusals, std::vector<std::string>{*rc.refusal});
    EXPECT_EQ(c->counts.executed, 0);
    EXPECT_EQ(c->counts.released, 1);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(history_->undoStack().size(), 1u);
    // ASSERT rather than EXPECT, because the next line indexes the stack and must not run on an
    // empty one.
    ASSERT_EQ(history_->redoStack().size(), 1u);
    EXPECT_EQ(history_->redoStack()[0].command->label(), "B");
  } else {
    EXPECT_TRUE(refusals.empty());
    EXPECT_EQ(c->counts.executed, 1);
    EXPECT_EQ(history_->undoStack().back().pageTag, std::optional<std::string>("page-1"));
    // Accepting C discards B, the opposite of the refused case, where B must survive.
    EXPECT_TRUE(history_->redoStack().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryRefusalTest,
    ::testing::Values(RefusalCase{"unlocked", false, std::nullopt, std::nullopt},
                      RefusalCase{"lockNone", false, PageLock::none, std::nullopt},
                      RefusalCase{"lockContent", false, PageLock::content,
                                  std::string("Only images can be replaced on this page")},
                      RefusalCase{"lockAll", false, PageLock::all, std::string("Page is locked - unlock it to edit")},
                      RefusalCase{"designRun", true, std::nullopt, std::string("AI is designing this page")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryManagerTest, DesignRunRefusesUndoAndRedoWithoutTheBeforeHook) {
  run("A");
  history_->undo(context_);
  int before = 0;
  std::vector<std::string> refusals;
  history_->beforeUndoRedo = [&] { ++before; };
  history_->onRefused = [&](const std::string& t) { refusals.push_back(t); };
  HistoryManager::setDesignRunRefusal([] { return std::optional<std::string>("busy"); });
  // A sits on the redo stack, so this call would move it if it were not refused; the undo stack is
  // empty, yet undo is refused as well, since the lock is asked first.
  history_->redo(context_);
  history_->undo(context_);
  EXPECT_EQ(refusals, (std::vector<std::string>{"busy", "busy"}));
  EXPECT_EQ(before, 0);
  EXPECT_EQ(history_->redoStack().size(), 1u);
}

TEST_F(HistoryManagerTest, PageLockNeverBlocksUndoOrRedo) {
  run("A");
  history_->currentPageTag = [] { return std::optional<std::string>("p"); };
  // Even the strictest lock is consulted only by execute; step does not ask pageLockFor.
  history_->pageLockFor = [](const std::string&) { return std::optional<PageLock>(PageLock::all); };
  history_->undo(context_);
  EXPECT_EQ(history_->redoStack().size(), 1u);
  history_->redo(context_);
  EXPECT_EQ(history_->undoStack().size(), 1u);
}

TEST_F(HistoryManagerTest, The201stStepOfAPageDropsItsOldestAndMarksThePage) {
  std::string page = "p1";
  history_->currentPageTag = [&] { return std::optional<std::string>(page); };
  std::vector<std::shared_ptr<CountingCommand>> p1;
  // Exactly 200 steps fill the page without exceeding its limit, so nothing is dropped yet.
  for (int i = 0; i < 200; ++i) p1.push_back(run("p1-" + std::to_string(i)));
  page = "p2";
  auto p2 = run("p2-0");
  page = "p1";
  EXPECT_FALSE(state().pageStepsDropped);
  // Page p1 now has 201 steps, one over the limit, so p1-0 goes; the p2 step lies in another
  // bucket and does not count towards it.
  p1.push_back(run("p1-200"));
  EXPECT_EQ(p1[0]->counts.released, 1);
  EXPECT_EQ(p1[1]->counts.released, 0);
  EXPECT_EQ(p2->counts.released, 0);
  // 200 steps of p1 and one of p2.
  EXPECT_EQ(history_->undoStack().size(), 201u);
  EXPECT_EQ(history_->undoStack().front().command->label(), "p1-1");
  EXPECT_TRUE(history_->trimmedTags().count(std::optional<std::string>("p1")));
  EXPECT_TRUE(state().pageStepsDropped);
  // The flag follows the current page.
  page = "p2";
  // Undoes p1-200, the newest step, while p2 stays current because no focusPage hook is set; the
  // summary is therefore published for p2, which has lost nothing.
  history_->undo(context_);
  EXPECT_FALSE(state().pageStepsDropped);
}

TEST_F(HistoryManagerTest, WithoutAPageTagHookTwoHundredStepsIsTheWholeHistory) {
  std::vector<std::shared_ptr<CountingCommand>> all;
  for (int i = 0; i < 201; ++i) all.push_back(run(std::to_string(i)));
  EXPECT_EQ(history_->undoStack().size(), 200u);
  EXPECT_EQ(all[0]->counts.released, 1);
  EXPECT_EQ(all[1]->counts.released, 0);
  // Without a hook the tag is empty both when trimming and when publishing, so the empty bucket is
  // the one marked and the one looked up.
  EXPECT_TRUE(state().pageStepsDropped);
  EXPECT_EQ(state().entryLabels.front(), "1");
  EXPECT_FALSE(history_->undoStack().front().pageTag.has_value());
}

TEST_F(HistoryManagerTest, ByteBudgetDropsOlderStepsThenRedoFromTheFarEndButNoPagesNewest) {
  // Matches the tag of the tail step, so undoing it involves no page switch.
  history_->currentPageTag = [] { return std::optional<std::string>("p3"); };
  auto step = [&](const std::string& label, const std::string& page, std::int64_t bytes) {
    return HistoryEntry{countingCommand(label, bytes, &log_), page};
  };
  constexpr std::int64_t huge = HistoryManager::maxBytes;
  HistoryStacks stacks;
  // The two huge steps alone are twice the budget, and each is the newest of its page once the
  // tail is undone, so neither can be evicted.
  stacks.undo = {step("old1", "p1", 10), step("old2", "p2", 10), step("big1", "p1", huge), step("big2", "p2", huge),
                 step("tail", "p3", 0)};
  stacks.redo = {step("rFar", "p3", 10), step("rNear", "p3", 10)};
  history_->importStacks(stacks);  // importing trims nothing
  EXPECT_TRUE(log_.empty());

  history_->undo(context_);  // tail joins the redo stack; the trim runs over budget
  // The total starts at twice the budget plus 40. Dropping old1 and old2 leaves 20 too many beside
  // the huge steps, and removing the redo steps from the front leaves exactly twice the budget, so
  // even the step just undone goes.
  EXPECT_EQ(log_, (std::vector<std::string>{"undo tail", "release old1", "release old2", "release rFar",
                                            "release rNear", "release tail"}));
  ASSERT_EQ(history_->undoStack().size(), 2u);
  EXPECT_EQ(history_->undoStack()[0].command->label(), "big1");
  EXPECT_EQ(history_->undoStack()[1].command->label(), "big2");
  EXPECT_TRUE(history_->redoStack().empty());
  // Undo evictions mark their pages; redo removals mark none.
  EXPECT_EQ(history_->trimmedTags(),
            (std::set<std::optional<std::string>>{std::string("p1"), std::string("p2")}));
}

TEST_F(HistoryManagerTest, UndoOfAStepOfAnotherPageFocusesThatPageFirst) {
  std::string page = "p1";
  history_->currentPageTag = [&] { return std::optional<std::string>(page); };
  run("on p1");
  page = "p2";
  history_->focusPage = [&](const std::string& tag) {
    log_.push_back("focus " + tag);
    // Behaves like a real page switch, so the later redo finds the page already current.
    page = tag;
  };
  log_.clear();
  history_->undo(context_);
  EXPECT_EQ(log_, (std::vector<std::string>{"focus p1", "undo on p1"}));
  log_.clear();
  history_->redo(context_);  // same page now: no focus
  EXPECT_EQ(log_, (std::vector<std::string>{"execute on p1"}));
}

TEST_F(HistoryManagerTest, ExportThenImportRestoresTheSummaryWithoutOnChanged) {
  run("A");
  run("B");
  history_->undo(context_);
  const HistoryState before = state();
  const HistoryStacks saved = history_->exportStacks();
  // Importing empty stacks clears the summary, so the later comparison proves that the import
  // restored it.
  history_->importStacks(HistoryStacks::empty());
  EXPECT_FALSE(state().canUndo);
  int changed = 0;
  history_->onChanged = [&] { ++changed; };
  history_->importStacks(saved);
  // The dropped-steps flag matches too, because importing leaves the trimmed buckets alone.
  EXPECT_EQ(state(), before);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(saved.undo[0].command->label(), "A");
  for (const auto& e : saved.undo) EXPECT_EQ(static_cast<CountingCommand&>(*e.command).counts.released, 0);
}

TEST_F(HistoryManagerTest, DisposeStacksReleasesUndoThenRedoInListOrderAndKeepsTheLists) {
  run("A");
  run("B");
  run("C");
  history_->undo(context_);
  log_.clear();
  const HistoryStacks stacks = history_->exportStacks();
  HistoryManager::disposeStacks(stacks);
  // The undo list is A, B and the redo list is C, which gives this order.
  EXPECT_EQ(log_, (std::vector<std::string>{"release A", "release B", "release C"}));
  EXPECT_EQ(stacks.undo.size(), 2u);
  // disposeStacks worked on an exported copy, so the manager still lists the released steps until
  // clearStacks is called.
  EXPECT_EQ(history_->undoStack().size(), 2u);
}

TEST_F(HistoryManagerTest, CanvasResizeIsReportedOnlyWhenTrackedAndTheSizeChanged) {
  CommandContext::CanvasExtent size{100, 100};
  context_.canvasSize = [&] { return std::optional<CommandContext::CanvasExtent>(size); };
  // Changes the local size that the context's canvasSize reads. The size to return to is taken at
  // construction, so the command must be built just before it runs.
  struct Resizer : CountingCommand {
    Resizer(CommandContext::CanvasExtent& s, CommandContext::CanvasExtent to)
        : CountingCommand("resize"), size(s), to(to), from(s) {}
    void execute(CommandContext& c) override {
      CountingCommand::execute(c);
      size = to;
    }
    void undo(CommandContext& c) override {
      CountingCommand::undo(c);
      size = from;
    }
    CommandContext::CanvasExtent& size;
    CommandContext::CanvasExtent to, from;
  };
  // Untracked: no hook, nothing to report.
  history_->execute(std::make_shared<Resizer>(size, CommandContext::CanvasExtent{200, 100}), context_);
  int resized = 0;
  history_->onCanvasResized = [&](const std::optional<CanvasRemap>& remap) {
    EXPECT_FALSE(remap.has_value());
    ++resized;
  };
  // Goes from 200 by 100 back to 100 by 100, with the hook now installed.
  history_->undo(context_);
  EXPECT_EQ(resized, 1);
  run("no size change");
  EXPECT_EQ(resized, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Only the width turns NaN; the size before was 100 by 100.
  history_->execute(std::make_shared<Resizer>(size, CommandContext::CanvasExtent{nan, 100}), context_);
  EXPECT_EQ(resized, 2);
  run("still NaN");  // NaN never equals itself, so it counts as changed
  EXPECT_EQ(resized, 3);
}

TEST(HistoryStateTest, FreshNotifierAndEqualSyncs) {
  toolkit::ProviderContainer container;
  const HistoryState fresh = container.read(testHistoryStateProvider);
  EXPECT_FALSE(fresh.canUndo);
  EXPECT_FALSE(fresh.canRedo);
  EXPECT_EQ(fresh.undoCount, 0);
  EXPECT_EQ(fresh.redoCount, 0);
  EXPECT_TRUE(fresh.entryLabels.empty());
  EXPECT_TRUE(fresh.entryPageIds.empty());
  EXPECT_EQ(fresh.currentIndex, 0);
  EXPECT_FALSE(fresh.pageStepsDropped);

  HistoryNotifier a;
  HistoryNotifier b;
  a.sync(true, false, 1, 0, {"x"}, {std::string("p")}, 1, false);
  b.sync(true, false, 1, 0, {"x"}, {std::string("p")}, 1, false);
  EXPECT_EQ(a.state(), b.state());
  // Equal states must hash alike for std::hash to be usable in unordered containers.
  EXPECT_EQ(std::hash<HistoryState>{}(a.state()), std::hash<HistoryState>{}(b.state()));
  // Only the page id differs, so equality has to tell a missing id from "p".
  b.sync(true, false, 1, 0, {"x"}, {std::nullopt}, 1, false);
  EXPECT_FALSE(a.state() == b.state());
}

TEST(CommandTest, AnalyticsNameIsTheTypeName) {
  // The class lives in a nested namespace, so this also checks that the qualifiers are cut off.
  EXPECT_EQ(CountingCommand("x").analyticsName(), "CountingCommand");
}

}  // namespace
}  // namespace kestrune
