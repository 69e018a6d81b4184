// The showcase command bridge against the real studio, sessions and showcase histories.
#include "app/state/showcase/showcase_editor_bridge.h"

#include <gtest/gtest.h>

#include "app/services/showcase/showcase_timeline.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/project_notifier.h"
#include "app/state/showcase/showcase_histories.h"

namespace kestrune {
namespace {

// Only the duration is set, so two timelines made with different lengths compare unequal and the
// tests can tell which one is showing.
ShowcaseTimeline showcaseEditorBridgeTimelineOfLength(std::int64_t ms) {
  ShowcaseTimeline t;
  t.settings.durationMs = ms;
  return t;
}

// Runs the bridge in a container of its own with two open sessions. "b" is the active one, so "a"
// serves as the control that has to stay without a history.
class ShowcaseEditorBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DocumentSessionList list;
    list.sessions.push_back({"a"});
    list.sessions.push_back({"b"});
    list.activeId = "b";
    container_.notifier(documentSessionManagerProvider).setState(list);
    registerShowcaseEditorCommandBridge(container_);
  }
  // Looked up on each call and dereferenced at once, so the slot has to be filled first; SetUp
  // does that by registering the bridge.
  EditorCommandBridge& bridge() { return *container_.read(editorCommandBridgeProvider); }
  std::optional<ShowcaseTimeline> showcase() { return container_.read(appIconStudioProvider).showcase; }
  HistoryState history() { return container_.read(showcaseHistoryStateProvider); }

  toolkit::ProviderContainer container_;
};

// commitShowcase answers nullopt on success, while undoShowcase and redoShowcase answer the label
// of the step they moved over and nullopt at the end of the history.
TEST_F(ShowcaseEditorBridgeTest, CommitsAreStepsOfTheActiveSessionThatUndoAndRedoWalk) {
  ASSERT_NE(container_.read(editorCommandBridgeProvider), nullptr);
  const ShowcaseTimeline first = showcaseEditorBridgeTimelineOfLength(4000);
  const ShowcaseTimeline second = showcaseEditorBridgeTimelineOfLength(9000);
  EXPECT_EQ(bridge().commitShowcase(first, "Apply template"), std::nullopt);
  EXPECT_EQ(bridge().commitShowcase(second, "Showcase timeline"), std::nullopt);
  EXPECT_EQ(showcase(), second);
  EXPECT_EQ(history().entryLabels, (std::vector<std::string>{"Apply template", "Showcase timeline"}));
  EXPECT_TRUE(container_.read(projectProvider).isDirty);
  auto& histories = *container_.read(showcaseHistoriesProvider);
  EXPECT_EQ(histories.forSession("b").undoStack().size(), 2u);
  // The commits went to "b", and no manager was made for the inactive session along the way.
  EXPECT_FALSE(histories.has("a"));

  EXPECT_EQ(bridge().undoShowcase(), "Showcase timeline");
  EXPECT_EQ(showcase(), first);
  EXPECT_EQ(bridge().undoShowcase(), "Apply template");
  // The studio held no showcase before the first commit, so undoing that commit takes it back to
  // none, not to a default timeline.
  EXPECT_EQ(showcase(), std::nullopt);
  EXPECT_EQ(bridge().undoShowcase(), std::nullopt);
  EXPECT_EQ(bridge().redoShowcase(), "Apply template");
  EXPECT_EQ(showcase(), first);
  EXPECT_EQ(bridge().redoShowcase(), "Showcase timeline");
  EXPECT_EQ(showcase(), second);
  EXPECT_EQ(bridge().redoShowcase(), std::nullopt);
  // The index is 2 once both steps are applied again; the redo that found nothing left it there.
  EXPECT_EQ(history().currentIndex, 2);
}

TEST_F(ShowcaseEditorBridgeTest, WithoutADocumentNothingIsCommitted) {
  // Replacing the list with an empty one takes away the active session that SetUp made.
  container_.notifier(documentSessionManagerProvider).setState(DocumentSessionList{});
  // Here the returned string is the reason for the refusal, and the studio keeps its empty
  // showcase.
  EXPECT_EQ(bridge().commitShowcase(showcaseEditorBridgeTimelineOfLength(4000), "Apply template"), "no document is open");
  EXPECT_EQ(showcase(), std::nullopt);
  EXPECT_EQ(bridge().undoShowcase(), std::nullopt);
}

}  // namespace
}  // namespace kestrune
