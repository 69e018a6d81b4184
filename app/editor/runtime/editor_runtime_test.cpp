// The editor runtime against the real state container: its history's hooks and context.
#include "app/editor/runtime/editor_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/analytics/analytics_service.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/history_state.h"
#include "app/state/project_notifier.h"

namespace kestrune {
namespace {

// Renames the document; reported under a name of its choosing.
class RenameCommand final : public Command {
 public:
  // Both arguments are taken by value and moved into the members, so a test can pass literals and
  // reuse one command class under many reported names.
  RenameCommand(std::string to, std::string name) : to_(std::move(to)), name_(std::move(name)) {}
  void execute(CommandContext& context) override {
    // The old name is captured at execution time, so undo restores whatever the document was
    // called just before this step. Undo therefore relies on execute having run first.
    from_ = context.document->state().name;
    context.document->setName(to_);
  }
  void undo(CommandContext& context) override { context.document->setName(from_); }
  std::string label() const override { return "Rename"; }
  std::string analyticsName() const override { return name_; }

 private:
  std::string to_, from_, name_;
};

// Stands in for the analytics service and keeps the reported names in call order, duplicates
// included, so a missing or repeated report shows up in the vector.
struct RecordingAnalytics final : AnalyticsService {
  std::vector<std::string> commands;
  void trackCommandUsed(const std::string& command) override { commands.push_back(command); }
};

class EditorRuntimeTest : public ::testing::Test {
 protected:
  toolkit::ProviderContainer container;
  std::vector<std::string> refusals;
};

TEST_F(EditorRuntimeTest, StepsRunOnTheContainersDocumentMarkTheProjectDirtyAndPublishTheHistory) {
  auto runtime = EditorRuntime::create(container, [this](const std::string& t) { refusals.push_back(t); });
  // Compares addresses: commands must edit the container's own notifier, otherwise the reads
  // through the container below would not see their changes.
  EXPECT_EQ(runtime->commandContext().document, &container.notifier(editorDocumentProvider));
  EXPECT_EQ(runtime->commandContext().appIconStudio != nullptr, true);
  // Establishes the clean starting state, without which the later dirty check would prove nothing;
  // ASSERT stops the test here if it fails.
  ASSERT_FALSE(container.read(projectProvider).isDirty);

  runtime->historyManager().execute(std::make_shared<RenameCommand>("Poster", "RenameCommand"),
                                    runtime->commandContext());
  EXPECT_EQ(container.read(editorDocumentProvider).name, "Poster");
  EXPECT_TRUE(container.read(projectProvider).isDirty);
  EXPECT_TRUE(container.read(historyStateProvider).canUndo);

  runtime->historyManager().undo(runtime->commandContext());
  // Only the departure from "Poster" is checked, so the test does not depend on the default
  // document name.
  EXPECT_NE(container.read(editorDocumentProvider).name, "Poster");
  EXPECT_TRUE(container.read(historyStateProvider).canRedo);
  EXPECT_TRUE(refusals.empty());
}

TEST_F(EditorRuntimeTest, EachCommandNameIsReportedOncePerRuntime) {
  auto analytics = std::make_shared<RecordingAnalytics>();
  // The override is in place before either runtime is created, so both report to the same
  // recorder.
  container.overrideWith(analyticsServiceProvider,
                         [analytics](toolkit::Ref&) -> std::shared_ptr<AnalyticsService> { return analytics; });
  auto runtime = EditorRuntime::create(container, {});
  HistoryManager& history = runtime->historyManager();
  for (const char* name : {"RenameCommand", "MoveCommand", "RenameCommand", "MoveCommand", "RenameCommand"}) {
    // The name serves as both new title and reported name. Five executions with two distinct names
    // should leave two reports, in order of first use.
    history.execute(std::make_shared<RenameCommand>(name, name), runtime->commandContext());
  }
  EXPECT_EQ(analytics->commands, (std::vector<std::string>{"RenameCommand", "MoveCommand"}));
  // Another runtime reports afresh.
  auto second = EditorRuntime::create(container, {});
  second->historyManager().execute(std::make_shared<RenameCommand>("x", "MoveCommand"), second->commandContext());
  EXPECT_EQ(analytics->commands.back(), "MoveCommand");
  // The last entry was "MoveCommand" even before this execution, so it is the growth from two to
  // three that proves the second runtime reported again.
  EXPECT_EQ(analytics->commands.size(), 3u);
}

TEST_F(EditorRuntimeTest, ARefusedStepReachesThePresenterAndChangesNothing) {
  auto runtime = EditorRuntime::create(container, [this](const std::string& t) { refusals.push_back(t); });
  // The refusal hook is set through the class, not through this runtime's history, so it has to be
  // cleared again below or it would outlast the test.
  HistoryManager::setDesignRunRefusal([] { return std::optional<std::string>("A design run is working on this page."); });
  runtime->historyManager().execute(std::make_shared<RenameCommand>("Refused", "RenameCommand"),
                                    runtime->commandContext());
  HistoryManager::setDesignRunRefusal(nullptr);
  EXPECT_EQ(refusals, (std::vector<std::string>{"A design run is working on this page."}));
  EXPECT_NE(container.read(editorDocumentProvider).name, "Refused");
  EXPECT_FALSE(container.read(projectProvider).isDirty);
}

}  // namespace
}  // namespace kestrune
