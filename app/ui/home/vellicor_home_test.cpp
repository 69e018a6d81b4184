/*
 * Runs the application's page against a fake window manager, a recents store and a directory named
 * after the process, and scripted dialogs and prompts, so no window is closed and no question
 * reaches a user. A test sets up its answers and provider overrides, builds the page, and acts
 * through the page's methods, its menu actions or the fake window. Much of that work finishes
 * later on the event loop, so the tests pump until a condition holds before they read the page or
 * the provider container. The page refers to the container and hooks itself into process-wide
 * state, which is why several tests destroy it midway and look at what is left behind. Further
 * tests cover the file-opening service over an in-process messenger pair and the application
 * root's theme fade on a virtual clock.
 */
#include "app/ui/home/vellicor_home.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include <QApplication>
#include <QEvent>

#include "app/commands/appicon/appicon_commands.h"
#include "app/core/asset_bundle.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_preset.h"
#include "app/state/editor/runtime/editor_runtime.h"
#include "app/online/analytics/analytics_service.h"
#include "app/services/templates/appicon_builder.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/core/json_file_store.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/showcase/showcase_export_state.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/ui/showcase/showcase_preset_actions.h"
#include "app/state/project_notifier.h"
#include "app/ui/home/vellicor_app.h"
#include "app/ui/showcase/media/showcase_viewport_drop.h"
#include "app/ui/showcase/showcase_screen.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/modal_drop_scope.h"
#include "app/ui/menus/windows_menu_bar.h"
#include "app/ui/showcase/showcase_scene_access.h"
#include "app/ui/window/kestrune_window_title_bar.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/async/clock.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/widgets/testing/ui_testing.h"
#include "app/vellicor_app/file_open_service.h"
#include "toolkit/async/completer.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/plugins/window_manager.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// Cancels every dialog; a save dialog waits for `saveAnswer` while one is set.
struct NoDialogs final : VellicorFileDialogs {
  // Has to be set before the save is asked for, since an empty one cancels at once. Completing it
  // later with a path or with nullopt stands for the user's answer.
  std::optional<toolkit::Completer<std::optional<std::string>>> saveAnswer;
  QCoro::Task<std::optional<std::string>> pickSavePath(std::string) override {
    if (!saveAnswer) co_return std::nullopt;
    auto answered = saveAnswer->future();
    co_return co_await std::move(answered);
  }
  QCoro::Task<std::optional<std::string>> pickOpenPath() override { co_return std::nullopt; }
};

// The state shared by the page tests. The container is declared before the page, so the page's
// reference to it stays valid even if members are destroyed in the default order.
class HomeFixture : public ::testing::Test {
 protected:
  // The process id in both names keeps test runs going on at the same time from sharing recents or
  // project files. The body can use the fake window manager already, because members with their
  // own initialisers are made before it runs.
  HomeFixture() : store("vellicor-home-test-" + std::to_string(::getpid()), "recents.json") {
    toolkit::setWindowManager(window);
    // The hook is static, so each fixture installs its own, bound to its own counter. A quit that
    // gets through then shows as a higher count instead of a closed window.
    VellicorHome::destroyWindow = [this]() -> QCoro::Task<void> {
      ++destroyed;
      co_return;
    };
    dir = std::filesystem::temp_directory_path() / ("vellicor-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  ~HomeFixture() override {
    // The page goes first, while the container, the window manager and the store it was built with
    // are still there. Only then are the recents emptied, the fake manager taken out and the
    // directory removed.
    home.reset();
    await(VellicorRecents(store).load());
    await(store.clear());
    toolkit::setWindowManager(nullptr);
    std::filesystem::remove_all(dir);
  }

  // Provider overrides belong before this call, so that the page's constructor already sees them.
  // The returned reference is good until `home` is reset or replaced.
  VellicorHome& make() {
    VellicorHome::Options options;
    // Reads `answer` and `throwOnAsk` through the fixture when the prompt comes up, so a test can
    // change the reply between two close requests on the same page. The count rises before the
    // throw, so a prompt that fails is counted too.
    options.ask = [this](QWidget*, std::string) -> QCoro::Task<std::optional<VellicorUnsavedChoice>> {
      ++asked;
      // Thrown inside a coroutine, so the exception reaches the page where it awaits the prompt,
      // not where it calls it.
      if (throwOnAsk) throw std::runtime_error("the prompt broke");
      co_return answer;
    };
    options.dialogs = dialogs;
    options.recents = VellicorRecents(store);
    options.mediaDir = [d = dir]() -> QCoro::Task<std::filesystem::path> { co_return d; };
    home = std::make_unique<VellicorHome>(container, std::move(options));
    return *home;
  }

  std::shared_ptr<toolkit::FakeWindowManager> window = std::make_shared<toolkit::FakeWindowManager>();
  JsonFileStore store;
  toolkit::ProviderContainer container;
  std::unique_ptr<VellicorHome> home;
  std::filesystem::path dir;
  std::shared_ptr<NoDialogs> dialogs = std::make_shared<NoDialogs>();
  int destroyed = 0;
  int asked = 0;
  // With discard as the default, a test that doesn't care about the prompt is not held up by it.
  std::optional<VellicorUnsavedChoice> answer = VellicorUnsavedChoice::discard;
  bool throwOnAsk = false;
};

TEST_F(HomeFixture, InterceptsClosingAndTwoCloseRequestsEndInOneQuit) {
  VellicorHome& page = make();
  EXPECT_EQ(window->title(), "Vellicor");
  EXPECT_TRUE(window->isPreventClose());
  EXPECT_NE(page.titleBar(), nullptr);
  // Both requests are made before the test pumps the loop, so the second meets a quit flow that is
  // already being handled.
  window->requestClose();
  window->requestClose();
  ASSERT_TRUE(pumpUntil([&] { return destroyed > 0; }));
  // Waiting for the first destruction is not enough: a second quit could still be on its way.
  // Letting everything settle gives it time to show up in the count.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(destroyed, 1);
  // After a quit that went through the flag stays up; a cancelled one takes it down again, as the
  // next test shows.
  EXPECT_TRUE(page.closing());
}

TEST_F(HomeFixture, CancelKeepsTheWindowAndTheNextCloseRequestAsksAgain) {
  VellicorHome& page = make();
  await(page.project().newProject());
  // A fresh project is clean, so without this mark there would be nothing unsaved to ask about.
  container.notifier(projectProvider).markDirty();
  answer = VellicorUnsavedChoice::cancel;
  window->requestClose();
  // Both halves matter. The count rises as soon as the prompt is entered, while `closing()` falls
  // when the flow has ended; a request sent between the two would be ignored and the next wait
  // would fail.
  ASSERT_TRUE(pumpUntil([&] { return asked == 1 && !page.closing(); }));
  EXPECT_EQ(destroyed, 0);

  answer = std::nullopt;  // the prompt dismissed
  window->requestClose();
  ASSERT_TRUE(pumpUntil([&] { return asked == 2 && !page.closing(); }));
  EXPECT_EQ(destroyed, 0);

  answer = VellicorUnsavedChoice::discard;
  window->requestClose();
  ASSERT_TRUE(pumpUntil([&] { return destroyed == 1; }));
  // One prompt for each of the three requests: neither refusal cleared the dirty mark or left an
  // answer to be reused.
  EXPECT_EQ(asked, 3);
}

TEST_F(HomeFixture, AFailingSettleStepKeepsTheWindowAndALaterCloseIsHandled) {
  VellicorHome& page = make();
  await(page.project().newProject());
  container.notifier(projectProvider).markDirty();
  throwOnAsk = true;
  window->requestClose();
  // The exception leaves the quit flow halfway, so the flag has to be taken down on that path as
  // well. If it stayed up, each later request would count as a second one and the window could not
  // be closed.
  ASSERT_TRUE(pumpUntil([&] { return asked == 1 && !page.closing(); }));
  EXPECT_EQ(destroyed, 0);

  throwOnAsk = false;
  window->requestClose();
  ASSERT_TRUE(pumpUntil([&] { return destroyed == 1; }));
  EXPECT_EQ(asked, 2);
}

TEST_F(HomeFixture, AFileHandedOverDuringASaveOpensAfterTheSave) {
  VellicorHome& page = make();
  await(page.project().newProject());
  const std::string other = (dir / "other.vellicor").string();
  // Puts a real file on disk to hand over later. The new project after it has no path, so a path
  // seen further down can only come from the opening.
  ASSERT_TRUE(await(page.project().saveTo(other)));
  await(page.project().newProject());
  // The save waits in its dialog; the handed-over file waits behind it.
  dialogs->saveAnswer.emplace("save dialog");
  page.save();
  page.openPath(other, VellicorOpenSource::finder);
  // Everything that can run has run by now. The page is still busy and still without a path, which
  // shows that the opening did not overtake the save waiting in its dialog.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_FALSE(page.idle());
  EXPECT_FALSE(page.project().filePath());
  // The answer is a cancel, so the save writes nothing, yet the queue moves on: an action that
  // ends without success must not block the ones behind it.
  dialogs->saveAnswer->complete(std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return page.idle(); }));
  EXPECT_EQ(page.project().filePath(), other);
  // Opening what is open does nothing.
  page.openPath(other, VellicorOpenSource::finder);
  ASSERT_TRUE(pumpUntil([&] { return page.idle(); }));
  EXPECT_EQ(page.project().filePath(), other);
}

TEST_F(HomeFixture, DropOpensTheFirstProjectFileAndIgnoresClaimedDragsAndOtherKinds) {
  VellicorHome& page = make();
  await(page.project().newProject());
  // The capitals are deliberate: the extension has to match whatever its case.
  const std::string first = (dir / "First.VELLICOR").string();
  const std::string second = (dir / "second.vellicor").string();
  ASSERT_TRUE(await(page.project().saveTo(second)));
  ASSERT_TRUE(await(page.project().saveTo(first)));
  await(page.project().newProject());
  ASSERT_FALSE(page.project().filePath());

  // A drop without a project file leaves the page idle and the open project as it was.
  page.onDrop({dir / "picture.png"});
  ASSERT_TRUE(pumpUntil([&] { return page.idle(); }));
  EXPECT_FALSE(page.project().filePath());

  {
    // While a claim is held the drop belongs to someone else. The same two paths would open a
    // project without it, so the claim alone makes the difference here.
    const ModalDropScope::Token claim = ModalDropScope::claim();
    page.onDrop({first, second});
    ASSERT_TRUE(pumpUntil([&] { return page.idle(); }));
    EXPECT_FALSE(page.project().filePath());
    ModalDropScope::release(claim);
  }

  // The picture is passed over instead of ending the search, and of the two projects the earlier
  // in the list wins: out of picture, first, second it is `first` that opens.
  page.onDrop({dir / "picture.png", first, second});
  ASSERT_TRUE(pumpUntil([&] { return page.idle() && page.project().filePath().has_value(); }));
  EXPECT_EQ(page.project().filePath(), first);
  // The recents are loaded by a coroutine of their own, so they may arrive after the page has gone
  // idle.
  ASSERT_TRUE(pumpUntil([&] { return !page.recentPaths().empty(); }));
  EXPECT_EQ(page.recentPaths().front(), first);
}

TEST_F(HomeFixture, AProjectDroppedOnTheShowcaseOpensWhileThePageLives) {
  VellicorHome& page = make();
  await(page.project().newProject());
  const std::string path = (dir / "dropped.vellicor").string();
  ASSERT_TRUE(await(page.project().saveTo(path)));
  await(page.project().newProject());
  // The result tells whether a handler took the path. The opening itself is queued on the page,
  // hence the wait that follows.
  ASSERT_TRUE(ShowcaseProjectDrop::open(path));
  ASSERT_TRUE(pumpUntil([&] { return page.idle() && page.project().filePath() == path; }));
  home.reset();
  EXPECT_FALSE(ShowcaseProjectDrop::open(path)) << "the hook goes with the page";
  // A hook set by someone else is left alone.
  std::vector<std::string> elsewhere;
  // This page installs its own handler, which the next line replaces. On its way out the page may
  // clear the hook only if it is still its own; otherwise it would cut off whoever set it later.
  make();
  ShowcaseProjectDrop::handler = [&](const std::string& p) { elsewhere.push_back(p); };
  home.reset();
  EXPECT_TRUE(ShowcaseProjectDrop::open(path));
  EXPECT_EQ(elsewhere.size(), 1u);
  // The handler refers to a local vector and the hook outlives this test, so it is cleared before
  // the vector goes.
  ShowcaseProjectDrop::handler = nullptr;
}

TEST_F(HomeFixture, AMovedRecentIsRemovedAndNothingElseChanges) {
  VellicorHome& page = make();
  const std::string gone = (dir / "gone.vellicor").string();
  // The path is written to the recents without a file ever being made for it, which is how a
  // project moved away since its last use looks to the page.
  await(VellicorRecents(store).add(gone));
  page.openPath(gone, VellicorOpenSource::recent);
  ASSERT_TRUE(pumpUntil([&] { return page.idle(); }));
  EXPECT_TRUE(await(VellicorRecents(store).load()).empty());
  EXPECT_FALSE(page.project().filePath());
}

// The item `label` of the menu `menu` (groups looked through), or null.
const AppMenuItem* findItem(const AppMenuEntries& entries, const std::string& menu, const std::string& label) {
  // A named std::function, because the search calls itself for nested groups. It goes depth first,
  // so an item inside a group is found before a later one beside that group. The pointer returned
  // points into `entries`, so callers keep the list in a variable for as long as they use the
  // item.
  std::function<const AppMenuItem*(const AppMenuEntries&)> inside = [&](const AppMenuEntries& list) -> const AppMenuItem* {
    for (const AppMenuEntryPtr& entry : list) {
      if (auto* item = dynamic_cast<const AppMenuItem*>(entry.get()); item && item->label == label) return item;
      if (auto* group = dynamic_cast<const AppMenuGroup*>(entry.get())) {
        if (const AppMenuItem* found = inside(group->entries)) return found;
      }
    }
    return nullptr;
  };
  for (const AppMenuEntryPtr& entry : entries) {
    // The first menu with the right title decides: when the item is not in it, the result is null
    // and later menus are not searched.
    if (auto* m = dynamic_cast<const AppMenu*>(entry.get()); m && m->label == menu) return inside(m->entries);
  }
  return nullptr;
}

// Everything but the length keeps its default, so 7000 gives a seven-second timeline that differs
// from a default one in its duration alone, unless that is the default already.
ShowcaseTimeline timelineOfLength(std::int64_t ms) {
  ShowcaseTimeline t;
  t.settings.durationMs = ms;
  return t;
}

TEST_F(HomeFixture, UndoAndRedoInTheMenusStepTheActiveSessionsShowcaseHistory) {
  VellicorHome& page = make();
  // No document: both items are off and undo does nothing.
  const AppMenuEntries none = page.titleBarMenus();
  ASSERT_NE(findItem(none, "Edit", "Undo"), nullptr);
  // An item that is off is still listed; it just has an empty action. That is why presence and
  // action are checked separately.
  EXPECT_FALSE(findItem(none, "Edit", "Undo")->action);
  page.stepShowcaseHistory();
  page.stepShowcaseHistory(true);

  await(page.project().newProject());
  const std::optional<std::string> session = container.read(documentSessionManagerProvider).activeId;
  ASSERT_TRUE(session);
  AppIconStudioController& studio = container.notifier(appIconStudioProvider);
  // The new project has settled once the host has seeded its starter showcase, whose backdrop
  // comes from the rendered icon; a seeding still on its way would land after the undo below
  // and take the place of the empty showcase that undo went back to.
  ASSERT_TRUE(pumpUntil([&] { return studio.state().showcase.has_value(); }));
  const std::optional<ShowcaseTimeline> before = studio.state().showcase;
  const ShowcaseTimeline after = timelineOfLength(7000);
  // The showcase has a history for each document session, apart from the editor's own. The command
  // goes into the one for the active session, where the menu items are expected to look.
  HistoryManager& history = container.read(showcaseHistoriesProvider)->forSession(*session);
  history.execute(std::make_shared<SetShowcaseTimelineCommand>(before, after, "Video length"),
                  page.runtime().commandContext());
  ASSERT_EQ(studio.state().showcase, after);

  // The entries are a snapshot of the state at the moment of the call, so they are fetched again
  // after each change: `none` would go on showing Undo as off.
  const AppMenuEntries one = page.titleBarMenus();
  ASSERT_TRUE(findItem(one, "Edit", "Undo")->action);
  EXPECT_FALSE(findItem(one, "Edit", "Redo")->action);
  findItem(one, "Edit", "Undo")->action();
  ASSERT_TRUE(pumpUntil([&] { return studio.state().showcase == before; }));
  // The document's own history was not touched.
  EXPECT_TRUE(page.runtime().historyManager().undoStack().empty());

  // With a single command in the history, one undo empties the undo side and fills the redo side,
  // so the two items swap.
  const AppMenuEntries back = page.titleBarMenus();
  EXPECT_FALSE(findItem(back, "Edit", "Undo")->action);
  ASSERT_TRUE(findItem(back, "Edit", "Redo")->action);
  findItem(back, "Edit", "Redo")->action();
  ASSERT_TRUE(pumpUntil([&] { return studio.state().showcase == after; }));
}

TEST_F(HomeFixture, EachNewProjectOpensTheStudioOnARandomIconOfItsOwn) {
  VellicorHome& page = make();
  std::vector<std::string> sessions;
  for (int round = 0; round < 2; ++round) {
    await(page.project().newProject());
    const std::optional<std::string> session = container.read(documentSessionManagerProvider).activeId;
    ASSERT_TRUE(session);
    const EditorDocumentState& icon = container.read(editorDocumentProvider);
    EXPECT_EQ(icon.name, "Untitled");
    EXPECT_EQ(icon.canvasSize, (CanvasSize{1024, 1024}));
    EXPECT_TRUE(findAppIconGroup(icon.layers, "Background")) << "round " << round;
    EXPECT_TRUE(findAppIconGroup(icon.layers, "Foreground")) << "round " << round;
    EXPECT_TRUE(container.read(appIconStudioProvider).isActiveOn(session));
    // Making the icon and opening the studio is part of creating the project and must not count as
    // a change by the user, or closing an untouched project would prompt.
    EXPECT_FALSE(page.project().isDirty());
    sessions.push_back(*session);
  }
  EXPECT_NE(sessions[0], sessions[1]);
  // The second project takes the place of the first session instead of joining it: two different
  // ids were seen, but one session is left.
  EXPECT_EQ(container.read(documentSessionManagerProvider).sessions.size(), 1u);
}

TEST_F(HomeFixture, ExportItemsNeedALiveViewportAndAnIdleExport) {
  VellicorHome& page = make();
  const AppMenuEntries menus = page.titleBarMenus();
  ASSERT_NE(findItem(menus, "File", "Export Video…"), nullptr);
  EXPECT_FALSE(findItem(menus, "File", "Export Video…")->action);
  // Without a registered viewport the export starts nothing.
  page.startShowcaseExport(ShowcaseExportKind::video);
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(container.read(showcaseExportProvider).phase, ShowcaseExportPhase::idle);
}

// The title bar's menus follow the live viewport: it registers after the page has built
// them (the first time File opens after a start), and it can go again.
TEST_F(HomeFixture, TheTitleBarsExportItemsFollowTheLiveViewportsRegistration) {
  ShowcaseLiveSceneRegistry& registry = ShowcaseLiveSceneRegistry::instance();
  // The registry is one instance for the whole process, so a viewport left by another test would
  // turn the export items on from the start.
  registry.set(nullptr);
  VellicorHome& page = make();
  // Looks at the menus the title bar is showing, not at a fresh `titleBarMenus()`. A fresh list
  // would be right even if the page never rebuilt its menus.
  const auto shown = [&page](const std::string& label) {
    const AppMenuItem* item = findItem(page.titleBar()->menuBar()->menus(), "File", label);
    return item && item->action;
  };
  ASSERT_FALSE(shown("Export Video…"));
  auto* live = reinterpret_cast<ShowcaseViewport*>(0x10);  // never called: the items are only built
  registry.set(live);
  EXPECT_TRUE(pumpUntil([&] { return shown("Export Video…") && shown("Save Frame…"); }));
  registry.clear(live);
  EXPECT_TRUE(pumpUntil([&] { return !shown("Export Video…") && !shown("Save Frame…"); }));
  // A page that has gone hears no more of it.
  home.reset();
  // A listener left behind would now be called for a page that is gone. Processing events
  // afterwards also runs a menu rebuild that such a call might have put off.
  registry.set(live);
  registry.clear(live);
  QCoreApplication::processEvents();
}

TEST_F(HomeFixture, ThePresetItemsSaveAndOpenTheShowcaseWhileNothingIsBusy) {
  // The renderer is reported as unavailable, so the showcase screen can be built on a machine
  // without a usable GPU. The preset items have to work all the same.
  container.overrideWith(showcaseAvailabilityProvider, [](toolkit::Ref&) {
    return std::make_unique<ShowcaseAvailabilityNotifier>(
        toolkit::AsyncValue<ShowcaseRendererAvailability>::data(ShowcaseUnavailable{ShowcaseUnavailableReason::gpu}));
  });
  container.overrideWith(showcaseSceneCatalogProvider, [](toolkit::Ref&) {
    return toolkit::AsyncValue<ShowcaseAssetCatalog>::data(
        ShowcaseAssetCatalog::parse(rootAssetBundle()->loadString("assets/appicon_showcase/catalog.json")).value());
  });
  std::vector<std::string> savedTexts;
  std::optional<std::string> presetToOpen;
  // Stands in for the file dialogs: saving records the text and reports success, opening returns
  // whatever `presetToOpen` holds at that moment, which is why it can be filled in later.
  container.overrideWith(showcasePresetSeamsProvider, [&](toolkit::Ref&) {
    ShowcasePresetSeams seams;
    seams.save = [&](std::string, std::string text) -> QCoro::Task<bool> {
      savedTexts.push_back(std::move(text));
      co_return true;
    };
    // A copy: what co_return is given is moved from.
    seams.open = [&]() -> QCoro::Task<std::optional<std::string>> {
      co_return std::optional<std::string>(presetToOpen);
    };
    return seams;
  });
  VellicorHome& page = make();
  await(page.project().newProject());
  // The starter showcase is seeded some time after the project is made, and the saved text is
  // compared with it below, so it has to be there first.
  ASSERT_TRUE(pumpUntil([&] { return container.read(appIconStudioProvider).showcase.has_value(); }));
  ASSERT_NE(page.showcaseHost()->screen(), nullptr);
  const std::optional<ShowcaseTimeline> seeded = container.read(appIconStudioProvider).showcase;

  const AppMenuEntries menus = page.titleBarMenus();
  const AppMenuItem* save = findItem(menus, "File", "Save Preset…");
  const AppMenuItem* open = findItem(menus, "File", "Open Preset…");
  ASSERT_TRUE(save && open);
  ASSERT_TRUE(save->action) << "Save Preset… is enabled while nothing is busy";
  ASSERT_TRUE(open->action) << "Open Preset… is enabled while nothing is busy";

  save->action();
  ASSERT_TRUE(pumpUntil([&] { return !savedTexts.empty(); }));
  EXPECT_EQ(savedTexts.front(), encodeShowcasePreset(*seeded));

  ShowcaseTimeline longer = *seeded;
  // Two seconds more than the starter, so a starter of 5000 ms would become 7000. The opened
  // preset can then not be mistaken for the showcase that was already there.
  longer.settings.durationMs = seeded->settings.durationMs + 2000;
  presetToOpen = encodeShowcasePreset(longer);
  open->action();
  ASSERT_TRUE(pumpUntil([&] { return container.read(appIconStudioProvider).showcase == longer; }))
      << "the opened preset becomes the showcase";
  // Opening a preset is a single undoable step, and the seeding before it left no entry of its
  // own.
  EXPECT_EQ(container.read(showcaseHistoryStateProvider).entryLabels, std::vector<std::string>{"Open preset"});

  // While an export runs both are off.
  ASSERT_TRUE(container.notifier(showcaseExportProvider).begin(ShowcaseExportKind::video, 10));
  // Fetched again because the export has begun since `menus` was made; the older entries still
  // carry their actions.
  const AppMenuEntries busy = page.titleBarMenus();
  EXPECT_FALSE(findItem(busy, "File", "Save Preset…")->action);
  EXPECT_FALSE(findItem(busy, "File", "Open Preset…")->action);
}

TEST_F(HomeFixture, GivesTheEditorHistoryToTheSessionsAndTakesItBackWhenItGoes) {
  VellicorHome& page = make();
  EXPECT_EQ(container.notifier(documentSessionManagerProvider).historyManager, &page.runtime().historyManager());
  home.reset();
  // The session manager lives in the container and outlasts the page, while the history belongs to
  // the page's runtime. The pointer has to be taken back, or it would dangle.
  EXPECT_EQ(container.notifier(documentSessionManagerProvider).historyManager, nullptr);
}

// Records what the page reports.
struct RecordingAnalytics final : AnalyticsService {
  // One text for each call, in the order of arrival, so a single comparison checks kind, value,
  // order and the absence of further reports.
  std::vector<std::string> events;
  void trackProjectSaved(std::int64_t mediaMb) override { events.push_back("saved " + std::to_string(mediaMb)); }
  void trackDocumentOpened(const std::string& source) override { events.push_back("opened " + source); }
};

TEST_F(HomeFixture, SavesAndOpensAreReportedToAnalytics) {
  auto analytics = std::make_shared<RecordingAnalytics>();
  container.overrideWith(analyticsServiceProvider,
                         [analytics](toolkit::Ref&) -> std::shared_ptr<AnalyticsService> { return analytics; });
  VellicorHome& page = make();
  await(page.project().newProject());
  const std::string path = (dir / "reported.vellicor").string();
  ASSERT_TRUE(await(page.project().saveTo(path)));
  await(page.project().newProject());
  page.onDrop({path});
  ASSERT_TRUE(pumpUntil([&] { return page.idle() && page.project().filePath() == path; }));
  // The project has no media, so the size is 0. The whole list is compared, which also shows that
  // the two new projects reported nothing.
  EXPECT_EQ(analytics->events, (std::vector<std::string>{"saved 0", "opened drop"}));
}

TEST_F(HomeFixture, TheRootFollowsThePaletteAccentFirstAndFadesTheThemeOver200Ms) {
  using namespace std::chrono_literals;
  // Keeps the theme chosen below out of the real preferences of whoever runs the test.
  toolkit::setPreferencesForTesting(std::make_shared<toolkit::InMemoryPreferences>());
  container.overrideWith(appThemeProvider, [](toolkit::Ref&) { return AppThemeNotifier::fixed(AppThemeId::classicDark); });
  // Made before the application root, so that the fade runs on this clock and moves when the test
  // advances it.
  toolkit::VirtualClock clock;
  QWidget content;
  VellicorApp* app = mountVellicorApp(content, nullptr, container);
  ASSERT_NE(app->home(), nullptr);
  EXPECT_NE(dynamic_cast<KestruneNoticeHost*>(app->home()->parentWidget()), nullptr) << "the notice host is around the page";
  const KestrunePalette& dark = appThemeOption(AppThemeId::classicDark).palette;
  const KestrunePalette& light = appThemeOption(AppThemeId::light).palette;
  EXPECT_EQ(app->shownTheme(), app->theme());
  EXPECT_EQ(app->palette().color(QPalette::Window).rgba(), dark.background.toArgb());

  await(container.notifier(appThemeProvider).setTheme(AppThemeId::light));
  // The accent colours follow before the theme is built, so the new theme's primary is theirs.
  EXPECT_EQ(KestruneColors::accent(), light.accent);
  EXPECT_EQ(app->theme().scheme.primary, light.accent);
  EXPECT_EQ(app->theme().brightness, Brightness::light);
  EXPECT_TRUE(app->fading());
  clock.advance(100ms);
  const double r = app->shownTheme().scaffoldBackground.r;
  // Half of the 200 ms has passed, and anything from 30 to 70 percent of the way is accepted, so
  // the easing curve is left open. Going from 0.1 to 0.9, red would have to lie between 0.34 and
  // 0.66. The bounds rely on the light background having more red than the dark one.
  EXPECT_GT(r, dark.background.r + 0.3 * (light.background.r - dark.background.r));
  EXPECT_LT(r, dark.background.r + 0.7 * (light.background.r - dark.background.r));
  // Brings the total to 220 ms, past the end of the fade, so the result does not hang on what
  // happens at exactly 200.
  clock.advance(120ms);
  EXPECT_FALSE(app->fading());
  EXPECT_EQ(app->shownTheme(), app->theme());
  EXPECT_EQ(app->palette().color(QPalette::Window).rgba(), light.background.toArgb());
  delete app;
  // The accent colours are shared by the whole process, so they are put back for the tests that
  // follow.
  KestruneColors::applyTheme(dark);
  toolkit::setPreferencesForTesting(nullptr);
}

TEST(FileOpenService, DeliversInitialTextsInOrderThenHandedOverOnes) {
  auto [app, platform] = toolkit::InProcessMessenger::createPair("app", "platform");
  toolkit::MethodChannel(*platform, "kestrune/fileopen")
      .setMethodCallHandler([](toolkit::MethodCall call, toolkit::MethodResult result) {
        if (call.method != "getInitialFiles") return result.notImplemented();
        // Mixes usable paths with an empty text and a number, both of which have to be dropped
        // without losing what comes after them. The picture is delivered as well: the service does
        // not judge by extension.
        result.success(toolkit::EncodableList{std::string("/a.vellicor"), std::string(), 5, std::string("/b.png")});
      });
  std::vector<std::string> got;
  FileOpenService service(*app, [&](const std::string& path) { got.push_back(path); });
  await(service.start());
  EXPECT_TRUE(service.started());
  EXPECT_EQ(got, (std::vector<std::string>{"/a.vellicor", "/b.png"}));
  // Sent from the platform's end of the pair, the way the executable hands over a file while the
  // application is running.
  await(toolkit::MethodChannel(*platform, "kestrune/fileopen").invokeMethod("onOpenFile", std::string("/c.vellicor")));
  EXPECT_EQ(got.back(), "/c.vellicor");
}

TEST(FileOpenService, WithoutAnAnswerOpensNothing) {
  auto [app, platform] = toolkit::InProcessMessenger::createPair("app", "platform");
  std::vector<std::string> got;
  FileOpenService service(*app, [&](const std::string& path) { got.push_back(path); });
  // No handler is set on the platform's side, so the question about initial files gets no list.
  // Starting must still finish and deliver nothing.
  await(service.start());
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

TEST_F(HomeFixture, TheShowcaseScreenShowsUnderTheTitleBarOnceAProjectIsOpen) {
  container.overrideWith(showcaseAvailabilityProvider, [](toolkit::Ref&) {
    return std::make_unique<ShowcaseAvailabilityNotifier>(
        toolkit::AsyncValue<ShowcaseRendererAvailability>::data(ShowcaseUnavailable{ShowcaseUnavailableReason::gpu}));
  });
  VellicorHome& page = make();
  ASSERT_NE(page.showcaseHost(), nullptr);
  EXPECT_EQ(page.showcaseHost()->parentWidget(), page.showcaseArea());
  // The host is there from the start, but its screen waits for a project.
  EXPECT_EQ(page.showcaseHost()->screen(), nullptr);
  await(page.project().newProject());
  ASSERT_TRUE(pumpUntil([&] { return page.showcaseHost()->screen() != nullptr; }));
  EXPECT_TRUE(toolkit::testing::findByKey(page.showcaseHost(), "showcase-preset-menu"));
  // A project dropped on the viewport goes to this page while it lives.
  EXPECT_TRUE(ShowcaseProjectDrop::handler);
  home.reset();
  EXPECT_FALSE(ShowcaseProjectDrop::handler);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// Goes through every widget in the application, hidden and parentless ones included, so an old
// screen that was merely detached from the page still counts.
int liveShowcaseScreens() {
  int count = 0;
  for (QWidget* w : QApplication::allWidgets())
    if (dynamic_cast<ShowcaseScreen*>(w)) ++count;
  return count;
}

TEST_F(HomeFixture, ANewProjectReplacesTheShowcaseScreenAndTheOldOneGoes) {
  container.overrideWith(showcaseAvailabilityProvider, [](toolkit::Ref&) {
    return std::make_unique<ShowcaseAvailabilityNotifier>(
        toolkit::AsyncValue<ShowcaseRendererAvailability>::data(ShowcaseUnavailable{ShowcaseUnavailableReason::gpu}));
  });
  VellicorHome& page = make();
  for (int round = 0; round < 3; ++round) {
    await(page.project().newProject());
    ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
    // A widget released with `deleteLater` lives until its deferred delete event is delivered,
    // which pumping events does not guarantee. Sending those events here means that a screen still
    // counted below is really being kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(page.showcaseHost()->screen(), nullptr) << "round " << round;
    // Checked in each round, so screens that pile up show at the second project, where the count
    // would be 2.
    EXPECT_EQ(liveShowcaseScreens(), 1) << "round " << round;
  }
}

}  // namespace
}  // namespace kestrune
