// The studio's commands run through a session's showcase history against the real studio.
#include <gtest/gtest.h>

#include "app/commands/appicon/appicon_commands.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/project_notifier.h"
#include "app/state/showcase/showcase_histories.h"

namespace kestrune {
namespace {

// Only the length is set, so timelines made with different lengths differ in that one setting.
ShowcaseTimeline timelineOfLength(std::int64_t ms) {
  ShowcaseTimeline t;
  t.settings.durationMs = ms;
  return t;
}

class StudioCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    studio_ = &container_.notifier(appIconStudioProvider);
    context_.appIconStudio = studio_;
    // Counts the studio's publishes, which lets a test show that a command left it alone even
    // where the state would look the same.
    sub_ = container_.listen(appIconStudioProvider, [this](const AppIconStudioState&) { ++studioPublishes_; });
  }
  HistoryManager& history() { return container_.read(showcaseHistoriesProvider)->forSession("s"); }

  // Declared before sub_ and so destroyed after it; studio_ points into the container and is valid
  // only as long as it lives.
  toolkit::ProviderContainer container_;
  AppIconStudioController* studio_ = nullptr;
  CommandContext context_;
  toolkit::Subscription sub_;
  int studioPublishes_ = 0;
};

TEST_F(StudioCommandsTest, SetShowcaseTimelineSetsTheNewTimelineAndUndoTheOld) {
  const ShowcaseTimeline before = timelineOfLength(3000);
  const ShowcaseTimeline after = timelineOfLength(9000);
  // Set directly and not through a command, so the history is still empty and afterwards lists
  // just the one label.
  studio_->setShowcase(before);
  auto command = std::make_shared<SetShowcaseTimelineCommand>(before, after, "Video length");
  history().execute(command, context_);
  EXPECT_EQ(container_.read(appIconStudioProvider).showcase, after);
  EXPECT_EQ(container_.read(showcaseHistoryStateProvider).entryLabels, std::vector<std::string>{"Video length"});
  // Running a showcase command through the session's history also marks the project as changed.
  EXPECT_TRUE(container_.read(projectProvider).isDirty);
  history().undo(context_);
  EXPECT_EQ(container_.read(appIconStudioProvider).showcase, before);
  history().redo(context_);
  EXPECT_EQ(container_.read(appIconStudioProvider).showcase, after);
  EXPECT_EQ(command->analyticsName(), "SetShowcaseTimelineCommand");
  EXPECT_EQ(command->estimatedBytes(), 0);
}

// The command's old value is nullopt, so undo has to remove the showcase and not put a default one
// in its place. The command is run directly here, without a history.
TEST_F(StudioCommandsTest, UndoOfTheFirstShowcaseClearsIt) {
  SetShowcaseTimelineCommand command(std::nullopt, timelineOfLength(4000), "Apply template");
  command.execute(context_);
  EXPECT_TRUE(container_.read(appIconStudioProvider).showcase);
  command.undo(context_);
  EXPECT_FALSE(container_.read(appIconStudioProvider).showcase);
}

TEST_F(StudioCommandsTest, SetAppIconBriefSetsAndRestoresTheBrief) {
  const AppIconBrief before = container_.read(appIconStudioProvider).brief;
  // Only the name changes in the copy; the comparison of whole briefs after undo also covers the
  // fields that were not meant to change.
  const AppIconBrief after = before.copyWith({.name = std::string("Kestrel")});
  SetAppIconBriefCommand command(before, after, "App name");
  command.execute(context_);
  EXPECT_EQ(container_.read(appIconStudioProvider).brief.name(), "Kestrel");
  command.undo(context_);
  EXPECT_EQ(container_.read(appIconStudioProvider).brief, before);
  EXPECT_EQ(command.label(), "App name");
  EXPECT_EQ(command.analyticsName(), "SetAppIconBriefCommand");
}

TEST_F(StudioCommandsTest, WithoutAStudioInTheContextBothCommandsDoNothing) {
  CommandContext empty;
  // Taken after SetUp, so publishes caused by the setup do not count.
  const int before = studioPublishes_;
  SetShowcaseTimelineCommand timeline(std::nullopt, timelineOfLength(4000), "x");
  timeline.execute(empty);
  timeline.undo(empty);
  SetAppIconBriefCommand brief(AppIconBrief{}, AppIconBrief{}.copyWith({.name = std::string("A")}), "y");
  brief.execute(empty);
  brief.undo(empty);
  EXPECT_EQ(studioPublishes_, before);
  EXPECT_FALSE(container_.read(appIconStudioProvider).showcase);
}

}  // namespace
}  // namespace kestrune
