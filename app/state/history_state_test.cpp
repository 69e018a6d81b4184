/*
 * Checks the summary that a HistoryManager publishes through historyStateProvider. The manager is
 * built on the container's notifier, commands run through it, and the summary is read back from
 * that same container. Each test makes its own container, so no history carries over between them.
 */
#include "app/state/history_state.h"

#include <gtest/gtest.h>

#include "app/commands/base/counting_command_test.h"
#include "app/commands/base/history_manager.h"
#include "app/state/showcase/showcase_histories.h"

namespace kestrune {
namespace {

using testing_fixture::countingCommand;

TEST(HistoryStateProviderTest, AFreshNotifierPublishesTheInitialState) {
  toolkit::ProviderContainer c;
  const HistoryState s = c.read(historyStateProvider);
  EXPECT_FALSE(s.canUndo);
  EXPECT_FALSE(s.canRedo);
  EXPECT_EQ(s.undoCount, 0);
  EXPECT_EQ(s.redoCount, 0);
  EXPECT_TRUE(s.entryLabels.empty());
  EXPECT_TRUE(s.entryPageIds.empty());
  EXPECT_EQ(s.currentIndex, 0);
  EXPECT_FALSE(s.pageStepsDropped);
}

TEST(HistoryStateProviderTest, ThreeStepsWithOneUndoneListTheUndoStepsThenTheUndoneOne) {
  toolkit::ProviderContainer c;
  HistoryManager history(c.notifier(historyStateProvider));
  std::string page = "page-0";
  // The callback captures page by reference, so assigning page between two commands changes the id
  // recorded for the later ones.
  history.currentPageTag = [&page] { return std::optional<std::string>(page); };
  CommandContext context;
  history.execute(countingCommand("Move"), context);
  page = "page-1";
  history.execute(countingCommand("Resize"), context);
  history.execute(countingCommand("Recolor"), context);
  // Three steps run and one is undone, which leaves undoCount 2, redoCount 1 and currentIndex 2;
  // "Recolor" keeps its place at the end of the labels.
  history.undo(context);

  const HistoryState s = c.read(historyStateProvider);
  EXPECT_TRUE(s.canUndo);
  EXPECT_TRUE(s.canRedo);
  EXPECT_EQ(s.undoCount, 2);
  EXPECT_EQ(s.redoCount, 1);
  EXPECT_EQ(s.currentIndex, 2);
  EXPECT_EQ(s.entryLabels, (std::vector<std::string>{"Move", "Resize", "Recolor"}));
  ASSERT_EQ(s.entryPageIds.size(), 3u);
  EXPECT_EQ(s.entryPageIds[0], "page-0");
  EXPECT_EQ(s.entryPageIds[1], "page-1");
}

TEST(HistoryStateProviderTest, TwoSyncsWithTheSameValuesGiveEqualStates) {
  toolkit::ProviderContainer c;
  auto& notifier = c.notifier(historyStateProvider);
  notifier.sync(true, false, 1, 0, {"Move"}, {std::string("p")}, 1, true);
  // This has to be a copy, so that the next sync cannot change the value it is compared with.
  const HistoryState first = notifier.state();
  notifier.sync(true, false, 1, 0, {"Move"}, {std::string("p")}, 1, true);
  EXPECT_EQ(notifier.state(), first);
  EXPECT_EQ(std::hash<HistoryState>{}(notifier.state()), std::hash<HistoryState>{}(first));
  // Only the page id differs here, "p" against none, and that alone must make the states unequal.
  notifier.sync(true, false, 1, 0, {"Move"}, {std::nullopt}, 1, true);
  EXPECT_NE(notifier.state(), first);
}

TEST(HistoryStateProviderTest, TheDocumentAndTheShowcaseHistoriesPublishApart) {
  toolkit::ProviderContainer c;
  HistoryManager history(c.notifier(historyStateProvider));
  CommandContext context;
  history.execute(countingCommand("Move"), context);
  EXPECT_TRUE(c.read(historyStateProvider).canUndo);
  EXPECT_FALSE(c.read(showcaseHistoryStateProvider).canUndo);
  EXPECT_NE(&c.notifier(historyStateProvider), &c.notifier(showcaseHistoryStateProvider));
}

}  // namespace
}  // namespace kestrune
