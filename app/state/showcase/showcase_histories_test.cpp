/*
 * Checks the per-session histories in a real container, with commands that count how often they
 * are undone and released. Sessions are opened and closed by replacing the session list, which
 * drives the listener that drops managers, so retainOnly is tested through the same path the
 * application uses. Other tests cover the dirty mark, the state shared by the sessions and the
 * limits on steps and bytes.
 */
#include "app/state/showcase/showcase_histories.h"

#include <gtest/gtest.h>

#include "app/commands/base/counting_command_test.h"
#include "app/state/document_session_manager.h"
#include "app/state/project_notifier.h"

namespace kestrune {
namespace {

using testing_fixture::CountingCommand;
using testing_fixture::countingCommand;

// Stands for the document's own history state: a separate notifier of the same kind.
const toolkit::StateNotifierProvider<HistoryNotifier> documentHistoryStateProvider(
    [](toolkit::Ref&) { return std::make_unique<HistoryNotifier>(); }, "documentHistoryStateForTest");

// Each test starts with sessions "a" and "b" open and no manager for either. The histories come
// into being when a test first reads their provider.
class ShowcaseHistoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stateSub_ = container_.listen(showcaseHistoryStateProvider, [this](const HistoryState&) { ++publishes_; });
    openSessions({"a", "b"});
  }

  ShowcaseHistories& histories() { return *container_.read(showcaseHistoriesProvider); }
  HistoryState shared() { return container_.read(showcaseHistoryStateProvider); }
  bool dirty() { return container_.read(projectProvider).isDirty; }
  // Steps made while setting up leave the project dirty, so tests call this just before the action
  // whose effect on the flag they check.
  void markClean() { container_.notifier(projectProvider).setState(ProjectState{}); }
  void openSessions(const std::vector<std::string>& ids, std::optional<std::string> active = std::nullopt) {
    DocumentSessionList list;
    for (const auto& id : ids) list.sessions.push_back({id});
    // Without an explicit choice the last id becomes active, and an empty list has no active
    // session.
    list.activeId = active ? active : (ids.empty() ? std::nullopt : std::optional<std::string>(ids.back()));
    container_.notifier(documentSessionManagerProvider).setState(list);
  }
  // Executes a counting command in the given session and returns it, so that the test can read its
  // counters after the history has let go of it.
  std::shared_ptr<CountingCommand> step(const std::string& session, const std::string& label) {
    auto c = countingCommand(label);
    histories().forSession(session).execute(c, context_);
    return c;
  }

  toolkit::ProviderContainer container_;
  toolkit::Subscription stateSub_;
  int publishes_ = 0;
  CommandContext context_;
};

TEST_F(ShowcaseHistoriesTest, TheFirstEditOfASessionMakesItsManagerAndLaterOnesReuseIt) {
  EXPECT_FALSE(histories().has("a"));
  HistoryManager& first = histories().forSession("a");
  first.execute(countingCommand("one"), context_);
  HistoryManager& second = histories().forSession("a");
  // Equal addresses show that the second request found the existing manager and did not build
  // another.
  EXPECT_EQ(&first, &second);
  second.execute(countingCommand("two"), context_);
  EXPECT_EQ(second.undoStack().size(), 2u);
  EXPECT_EQ(histories().sessionIds(), std::vector<std::string>{"a"});
  EXPECT_EQ(container_.read(showcaseHistoriesProvider).get(), &histories());  // one for the app
}

struct DirtyCase {
  const char* name;
  std::function<void(HistoryManager&, CommandContext&)> op;
};

class ShowcaseHistoryDirtyTest : public ShowcaseHistoriesTest, public ::testing::WithParamInterface<DirtyCase> {};

// Two steps and one undo leave "x" to undo and "y" to redo, so each of the three operations has
// something to act on. An undo or redo with an empty stack would prove nothing about the dirty
// mark.
TEST_P(ShowcaseHistoryDirtyTest, EveryStepUndoAndRedoMarksTheProjectDirty) {
  HistoryManager& m = histories().forSession("a");
  m.execute(countingCommand("x"), context_);
  m.execute(countingCommand("y"), context_);
  m.undo(context_);
  // The preparation has marked the project dirty already, so it is cleaned here to let the
  // operation under test account for the mark.
  markClean();
  GetParam().op(m, context_);
  EXPECT_TRUE(dirty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowcaseHistoryDirtyTest,
    ::testing::Values(DirtyCase{"execute", [](auto& m, auto& c) { m.execute(countingCommand("z"), c); }},
                      DirtyCase{"undo", [](auto& m, auto& c) { m.undo(c); }},
                      DirtyCase{"redo", [](auto& m, auto& c) { m.redo(c); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Closing "a" releases a1 and a2 once each, while b1 on the undo stack and b2 on the redo stack of
// "b" stay unreleased.
TEST_F(ShowcaseHistoriesTest, ClosingASessionReleasesExactlyItsCommandsAndLeavesTheProjectClean) {
  auto a1 = step("a", "a1");
  auto a2 = step("a", "a2");
  auto b1 = step("b", "b1");
  auto b2 = step("b", "b2");
  histories().forSession("b").undo(context_);  // b2 waits on b's redo stack
  HistoryManager& kept = histories().forSession("b");
  const auto keptUndo = kept.undoStack().size();
  const auto keptRedo = kept.redoStack().size();
  markClean();

  openSessions({"b"});  // "a" closed
  // Holds because retainOnly clears the change hook before it empties the manager.
  EXPECT_FALSE(dirty());
  EXPECT_FALSE(histories().has("a"));
  EXPECT_EQ(a1->counts.released, 1);
  EXPECT_EQ(a2->counts.released, 1);
  EXPECT_EQ(a1->counts.undone + a2->counts.undone, 0);  // released, never undone
  EXPECT_EQ(b1->counts.released + b2->counts.released, 0);
  EXPECT_EQ(&histories().forSession("b"), &kept);
  EXPECT_EQ(kept.undoStack().size(), keptUndo);
  EXPECT_EQ(kept.redoStack().size(), keptRedo);
  // The shared state shows the dropped, empty history until the active one steps again.
  EXPECT_FALSE(shared().canUndo);
  EXPECT_FALSE(shared().canRedo);
  // Redoing b2 puts it back beside b1, and the publish that follows replaces the empty state with
  // the two undoable steps of "b".
  kept.redo(context_);
  EXPECT_EQ(shared().undoCount, 2);
}

TEST_F(ShowcaseHistoriesTest, ADroppedManagerIsEmptiedWithItsTrimmedPages) {
  HistoryManager& a = histories().forSession("a");
  std::vector<std::shared_ptr<CountingCommand>> steps;
  // One step more than a page may hold, so the loop itself causes a single trim.
  for (int i = 0; i < HistoryManager::maxStepsPerPage + 1; ++i) steps.push_back(step("a", std::to_string(i)));
  // The step past the limit trims the oldest.
  EXPECT_EQ(steps.front()->counts.released, 1);
  EXPECT_EQ(steps[1]->counts.released, 0);
  EXPECT_EQ(a.undoStack().size(), static_cast<std::size_t>(HistoryManager::maxStepsPerPage));
  EXPECT_TRUE(shared().pageStepsDropped);
  EXPECT_FALSE(a.trimmedTags().empty());
  markClean();
  openSessions({"b"});
  // The oldest step was released by the trim and must not be released again on closing, so its
  // count stays at 1 like the others.
  for (const auto& s : steps) EXPECT_EQ(s->counts.released, 1);
  // The flag for dropped steps has to go as well, since the published state must equal a fresh one
  // in every field.
  EXPECT_EQ(shared(), HistoryState{});
  EXPECT_FALSE(dirty());
}

TEST_F(ShowcaseHistoriesTest, ListChangesThatCloseNoSessionDropNothing) {
  step("a", "a1");
  step("b", "b1");
  // forSession does not consult the session list, so an id that was never opened gets a manager
  // too.
  histories().forSession("never-open");  // asked for, not in the list
  // The list is published again with the same two ids, so the set handed to retainOnly still
  // covers both managers under test.
  openSessions({"a", "b"}, std::string("a"));  // only the active tab changed
  EXPECT_TRUE(histories().has("a"));
  EXPECT_TRUE(histories().has("b"));
  openSessions({"a", "b", "c"});  // one opened
  EXPECT_TRUE(histories().has("a"));
  EXPECT_TRUE(histories().has("b"));
}

TEST_F(ShowcaseHistoriesTest, ASessionThatIsNeverClosedKeepsItsManager) {
  auto a1 = step("a", "a1");
  HistoryManager* a = &histories().forSession("a");
  // Each round swaps one neighbour for another, n0 then n1 then n2, while "a" stays listed
  // throughout.
  for (int i = 0; i < 3; ++i) openSessions({"a", "b", "n" + std::to_string(i)});
  EXPECT_EQ(&histories().forSession("a"), a);
  EXPECT_EQ(a1->counts.released, 0);
}

TEST_F(ShowcaseHistoriesTest, TheShowcaseStateIsKeptApartFromTheDocumentHistory) {
  // Same manager class, but publishing into another notifier, so the two histories can meet only
  // if the showcase ones write to the wrong state.
  HistoryManager document(container_.notifier(documentHistoryStateProvider));
  document.execute(countingCommand("layer"), context_);
  EXPECT_FALSE(shared().canUndo);
  step("a", "camera");
  EXPECT_EQ(shared().entryLabels, std::vector<std::string>{"camera"});
  EXPECT_EQ(container_.read(documentHistoryStateProvider).entryLabels, std::vector<std::string>{"layer"});
  // Both sessions publish into the one showcase state: it shows the last one to publish.
  step("b", "light");
  EXPECT_EQ(shared().entryLabels, std::vector<std::string>{"light"});
}

TEST_F(ShowcaseHistoriesTest, ManagersHaveTheHistoryLimits) {
  HistoryManager& a = histories().forSession("a");
  // The factory installs the change hook and nothing else, so the page tag and page lock hooks
  // stay empty.
  EXPECT_FALSE(a.currentPageTag);
  EXPECT_FALSE(a.pageLockFor);
  auto heavy1 = countingCommand("h1", HistoryManager::maxBytes);
  auto heavy2 = countingCommand("h2", HistoryManager::maxBytes);
  a.execute(heavy1, context_);
  // Each command weighs the whole byte limit, so the second brings the total to twice that.
  // Releasing the older one brings it back to exactly the limit, which is allowed, and the newer
  // one stays.
  a.execute(heavy2, context_);
  EXPECT_EQ(heavy1->counts.released, 1);  // 805,306,368 bytes over both stacks
  EXPECT_EQ(heavy2->counts.released, 0);
}

}  // namespace
}  // namespace kestrune
