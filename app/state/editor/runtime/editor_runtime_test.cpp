// The editor runtime against the real state container: its history's hooks and context.
#include "app/state/editor/runtime/editor_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/storage_test_support.h"
#include "app/online/analytics/analytics_service.h"
#include "app/services/image/compare_before_image_cache.h"
#include "app/state/appicon_reimagine_state.h"
#include "app/state/compare_mode_provider.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor/runtime/floating_panels.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/generator_edit_session_provider.h"
#include "app/state/history_state.h"
#include "app/state/layer_style_edit_provider.h"
#include "app/state/project_notifier.h"
#include "app/state/selection/selection_target_layer_provider.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

// Renames the document; reported under a name of its choosing.
class RenameCommand final : public Command {
 public:
  // `to` becomes the document's name, while `name` is only what analyticsName() answers, so one
  // class can pose as several commands.
  RenameCommand(std::string to, std::string name) : to_(std::move(to)), name_(std::move(name)) {}
  void execute(CommandContext& context) override {
    // The old name has to be read before setName() overwrites it, since undo() has no other source
    // for it.
    from_ = context.document->state().name;
    context.document->setName(to_);
  }
  void undo(CommandContext& context) override { context.document->setName(from_); }
  std::string label() const override { return "Rename"; }
  std::string analyticsName() const override { return name_; }

 private:
  std::string to_, from_, name_;
};

// Sets the canvas size; the history sees the size change.
class ResizeCommand final : public Command {
 public:
  explicit ResizeCommand(CanvasSize to) : to_(to) {}
  void execute(CommandContext& context) override {
    // Taken from the document when the command runs, not when it is built, so undo() returns to
    // the size the command actually met.
    from_ = context.document->state().canvasSize;
    context.document->setState(context.document->state().copyWith({.canvasSize = to_}));
  }
  void undo(CommandContext& context) override {
    context.document->setState(context.document->state().copyWith({.canvasSize = from_}));
  }
  std::string label() const override { return "Resize"; }

 private:
  CanvasSize to_, from_;
};

// Keeps each reported name in call order, duplicates included, so a name reported twice would show
// in the comparison.
struct RecordingAnalytics final : AnalyticsService {
  std::vector<std::string> commands;
  void trackCommandUsed(const std::string& command) override { commands.push_back(command); }
};

// Each test gets a fresh container. The runtimes are locals of the test bodies and so are
// destroyed before the container, which has to outlive them.
class EditorRuntimeTest : public ::testing::Test {
 protected:
  toolkit::ProviderContainer container;
  std::vector<std::string> refusals;
};

// The open edit sessions of the editor and the panels that closed, with the real state
// holders.
class EditorRuntimeSessionsTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    testing::StorageTest::SetUp();
    // Records the ids instead of closing anything; their order is what the undo test compares.
    setFloatingPanelCloser([this](const std::string& id) { closed.push_back(id); });
    // The flag is read when the question is asked, so a test may change looksTabShown after SetUp.
    bindAppIconAiPanelShowsLooks([this] { return looksTabShown; });
  }
  // Both bindings capture this fixture, and the closer is held in a process-wide static. Left
  // bound, it would call into a destroyed fixture from a later test.
  void TearDown() override {
    bindAppIconAiPanelShowsLooks({});
    setFloatingPanelCloser({});
    testing::StorageTest::TearDown();
  }
  // Writes the three sessions straight into their providers, so no panel has to be opened for
  // them.
  void openEverySession() {
    container.notifier(layerStyleEditProvider).setState(LayerStyleEdit{"layer-1", nullptr});
    container.notifier(generatorEditSessionProvider).setState(GeneratorEditSession{"gen-1"});
    container.notifier(appIconReimagineProvider).setState(AppIconReimagineSession{});
  }

  toolkit::ProviderContainer container;
  std::vector<std::string> closed;
  bool looksTabShown = true;
};

// The sessions open after the runtime is made, so its hooks have to look them up when the command
// runs, not at creation.
TEST_F(EditorRuntimeSessionsTest, AnExecuteSettlesTheSessionsAndKeepsTheLayerStylePanelOpen) {
  auto runtime = EditorRuntime::create(container, {});
  EXPECT_EQ(runtime->commandContext().selectionTargetLayer, &container.notifier(selectionTargetLayerIdProvider));
  openEverySession();
  runtime->historyManager().execute(std::make_shared<RenameCommand>("Poster", "RenameCommand"),
                                    runtime->commandContext());
  EXPECT_TRUE(container.read(layerStyleEditProvider));         // committed, kept open
  EXPECT_FALSE(container.read(generatorEditSessionProvider));  // resolved for the foreign command
  EXPECT_TRUE(container.read(appIconReimagineProvider));       // only its preview is cancelled
  EXPECT_TRUE(closed.empty());
  EXPECT_EQ(container.read(editorDocumentProvider).name, "Poster");
}

TEST_F(EditorRuntimeSessionsTest, AnUndoEndsTheSessionsAndClosesTheirPanelsInOrder) {
  for (bool looks : {true, false}) {
    SCOPED_TRACE(looks);
    looksTabShown = looks;
    closed.clear();
    // Both passes share one container, and the first ends with a redo to "Poster". Without this
    // reset the second command would remember "Poster" as the old name, its undo would restore it,
    // and the name check below would fail.
    container.notifier(editorDocumentProvider).setName("Untitled");
    auto runtime = EditorRuntime::create(container, {});
    runtime->historyManager().execute(std::make_shared<RenameCommand>("Poster", "RenameCommand"),
                                      runtime->commandContext());
    // Opened only after the execute, which would itself have ended the generator session and left
    // the undo one panel fewer to close.
    openEverySession();
    runtime->historyManager().undo(runtime->commandContext());
    EXPECT_FALSE(container.read(layerStyleEditProvider));
    EXPECT_FALSE(container.read(generatorEditSessionProvider));
    EXPECT_FALSE(container.read(appIconReimagineProvider));
    // The looks flag decides about "appicon-ai" alone: when it is false the reimagine session
    // still ends, but no close is asked for its panel.
    const std::vector<std::string> expected =
        looks ? std::vector<std::string>{"appicon-ai", "generate", "layer-style"}
              : std::vector<std::string>{"generate", "layer-style"};
    EXPECT_EQ(closed, expected);
    EXPECT_NE(container.read(editorDocumentProvider).name, "Poster");
    // Nothing open: an undo closes no panel.
    closed.clear();
    // The undo above ended all three sessions, so this step finds none and the cleared list stays
    // empty.
    runtime->historyManager().redo(runtime->commandContext());
    EXPECT_TRUE(closed.empty());
  }
}

TEST_F(EditorRuntimeSessionsTest, ACanvasSizeChangeTakesTheActivePagesBeforeImageAfresh) {
  auto runtime = EditorRuntime::create(container, {});
  // No document open: nothing is captured and steps are untagged.
  runtime->historyManager().execute(std::make_shared<ResizeCommand>(CanvasSize{300, 200}), runtime->commandContext());
  EXPECT_FALSE(runtime->historyManager().undoStack().back().pageTag);

  DocumentSessionManager& sessions = container.notifier(documentSessionManagerProvider);
  EditorDocumentState document;
  document.canvasSize = {40, 30};
  const std::string session = sessions.openSession(document, std::nullopt, false, false);
  // The key joins the session with its active page, so it can be formed only once openSession()
  // has made a page active.
  const std::string key = CompareBeforeImageCache::keyFor(session, *sessions.activePageId());
  CompareBeforeImageCache& cache = CompareBeforeImageCache::instance();
  // 64 x 48 matches neither the 300 x 200 of the earlier step nor the 40 x 30 of the opened
  // document, so the sizes below can only come from a new capture.
  runtime->historyManager().execute(std::make_shared<ResizeCommand>(CanvasSize{64, 48}), runtime->commandContext());
  EXPECT_EQ(runtime->historyManager().undoStack().back().pageTag, sessions.activePageId());
  EXPECT_EQ(cache.sizeFor(key), (toolkit::Size{64, 48}));
  // The size is known as soon as execute() returns, but the image arrives later through the event
  // loop. The assertion stops the test here if it never comes, because the next line dereferences
  // it.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return cache.imageFor(key).has_value(); }));
  EXPECT_EQ(cache.imageFor(key)->width(), 64);

  // A remap record moves the stored images instead.
  const toolkit::Matrix4 shift = toolkit::Matrix4::translationValues(5, 0);
  container.notifier(compareModeProvider).followCanvasRemap(CanvasRemap{false, shift});
  EXPECT_EQ(cache.matrixFor(key), shift);
  // The second record is combined with the first, not put in its place: two shifts of 5 give a
  // shift of 10, which is shift * shift.
  container.notifier(compareModeProvider).followCanvasRemap(CanvasRemap{true, shift});
  EXPECT_EQ(cache.matrixFor(key), shift * shift);
  // The cache is shared by the process, so this session's entries would otherwise outlive the
  // test.
  cache.release(session);
}

TEST_F(EditorRuntimeTest, StepsRunOnTheContainersDocumentMarkTheProjectDirtyAndPublishTheHistory) {
  auto runtime = EditorRuntime::create(container, [this](const std::string& t) { refusals.push_back(t); });
  // Compared by address: commands must change the very notifier that the container's readers see.
  EXPECT_EQ(runtime->commandContext().document, &container.notifier(editorDocumentProvider));
  EXPECT_EQ(runtime->commandContext().appIconStudio != nullptr, true);
  // The dirty check after the execute proves something only if the project starts unmodified.
  ASSERT_FALSE(container.read(projectProvider).isDirty);

  runtime->historyManager().execute(std::make_shared<RenameCommand>("Poster", "RenameCommand"),
                                    runtime->commandContext());
  EXPECT_EQ(container.read(editorDocumentProvider).name, "Poster");
  EXPECT_TRUE(container.read(projectProvider).isDirty);
  EXPECT_TRUE(container.read(historyStateProvider).canUndo);

  runtime->historyManager().undo(runtime->commandContext());
  EXPECT_NE(container.read(editorDocumentProvider).name, "Poster");
  EXPECT_TRUE(container.read(historyStateProvider).canRedo);
  EXPECT_TRUE(refusals.empty());
}

TEST_F(EditorRuntimeTest, EachCommandNameIsReportedOncePerRuntime) {
  auto analytics = std::make_shared<RecordingAnalytics>();
  // Replaced before the runtime is made, so the recorder is found whether the service is read at
  // creation or at the first report.
  container.overrideWith(analyticsServiceProvider,
                         [analytics](toolkit::Ref&) -> std::shared_ptr<AnalyticsService> { return analytics; });
  auto runtime = EditorRuntime::create(container, {});
  HistoryManager& history = runtime->historyManager();
  // Five executes under two names; only the first use of each is reported, in the order of first
  // use.
  for (const char* name : {"RenameCommand", "MoveCommand", "RenameCommand", "MoveCommand", "RenameCommand"}) {
    history.execute(std::make_shared<RenameCommand>(name, name), runtime->commandContext());
  }
  EXPECT_EQ(analytics->commands, (std::vector<std::string>{"RenameCommand", "MoveCommand"}));
  // Another runtime reports afresh.
  auto second = EditorRuntime::create(container, {});
  // "MoveCommand" was already reported by the first runtime, which is still alive. Its return as a
  // third entry shows that the set of reported names belongs to the runtime, not to the process.
  second->historyManager().execute(std::make_shared<RenameCommand>("x", "MoveCommand"), second->commandContext());
  EXPECT_EQ(analytics->commands.back(), "MoveCommand");
  EXPECT_EQ(analytics->commands.size(), 3u);
}

TEST_F(EditorRuntimeTest, ARefusedStepReachesThePresenterAndChangesNothing) {
  auto runtime = EditorRuntime::create(container, [this](const std::string& t) { refusals.push_back(t); });
  // The refusal is static and so holds for every history in the process; it is taken back right
  // after the execute to keep it out of other tests.
  HistoryManager::setDesignRunRefusal([] { return std::optional<std::string>("A design run is working on this page."); });
  runtime->historyManager().execute(std::make_shared<RenameCommand>("Refused", "RenameCommand"),
                                    runtime->commandContext());
  HistoryManager::setDesignRunRefusal(nullptr);
  EXPECT_EQ(refusals, (std::vector<std::string>{"A design run is working on this page."}));
  EXPECT_NE(container.read(editorDocumentProvider).name, "Refused");
  // A refused step must not reach the hook that marks the project dirty, or the user would be left
  // with unsaved changes that do not exist.
  EXPECT_FALSE(container.read(projectProvider).isDirty);
}

}  // namespace
}  // namespace kestrune
