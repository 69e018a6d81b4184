// The backdrop and wallpaper panels end to end against a loopback stock backend: opening
// through the edit scope, seeding and storing the queries, picks that write one step, a
// photo downloaded once into the backdrop folder, a failed download's notice and a pick
// ignored while one downloads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>

#include "app/online/account/backend_config.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/ui/showcase/showcase_backdrop_panel.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/showcase/showcase_wallpaper_picker.h"
#include "app/ui/showcase/showcase_library_grid.h"
#include "app/ui/stock/stock_browser.h"
#include "app/ui/studio/picker/appicon_picker_panel.h"
#include "app/ui/studio/picker/preset_swatch_grid.h"
#include "app/ui/widgets/kestrune_floating_panel.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/testing/loopback_http_server.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using nlohmann::json;
using toolkit::testing::pumpUntil;
using toolkit::testing::ScriptedResponse;

// The kit's widgets have no meta-objects of their own: found by dynamic_cast.
template <typename T>
T* childOf(QWidget* root) {
  // The lookup in open() and in the tests may pass a shell that is not there. The root itself is
  // not examined, only its descendants at any depth, and the first match wins.
  if (!root) return nullptr;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (auto* found = dynamic_cast<T*>(w)) return found;
  }
  return nullptr;
}

// Runs the real panels inside one window, with folders, preferences and the stock backend replaced
// by local ones. Picks go through the edit scope into the history of session "s", which labels()
// reads back, while `queries` shows what reached the server.
class ShowcasePickerPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    // The replacements come before any panel is opened, so that downloads land under the temporary
    // folder and the queries in `prefs`.
    toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(root.path().toStdString()));
    toolkit::setPreferencesForTesting(prefs);
    setBackendSettingsForTesting(BackendSettings{server.url("/api"), "0123456789abcdef0123456789abcdef01234567", "", ""});
    KestruneFloatingPanel::resetForTesting();
    KestruneNoticeController::instance().resetForTesting();
    server.route("POST", "/api/functions/stockSearch", [this](const toolkit::testing::RecordedRequest& r) {
      const json p = toolkit::parseJsonText<json>(r.body);
      // Recorded in order of arrival, so a test can check both which searches were sent and how
      // many.
      queries.push_back(p.at("query"));
      json photos = json::array();
      // The order matters: tests take "good" as photos[0] and "bad" as photos[1].
      for (const char* id : {"good", "bad"}) {
        photos.push_back(json{{"id", id}, {"insertUrl", server.url(std::string("/full/") + id + ".jpg")}, {"authorName", "Ana"}});
      }
      ScriptedResponse answer;
      answer.body = json{{"result", {{"photos", photos}, {"page", 1}, {"hasMore", false}}}}.dump();
      return answer;
    });
    // The delay keeps the download running long enough for a second pick to meet a busy body.
    server.route("GET", "/full/good.jpg",
                 ScriptedResponse{.body = "jpegbytes", .contentType = "image/jpeg", .delay = std::chrono::milliseconds(50)});
    server.route("GET", "/full/bad.jpg", ScriptedResponse{.status = 404, .body = "no"});
    // Starts with an empty timeline rather than none, since commitShowcaseEdit() does nothing
    // without a showcase.
    studio().start({}, AppIconMaskKind::squircle, "doc", {.showcase = ShowcaseTimeline{}});
    context.appIconStudio = &studio();
    anchor = new QWidget;
    // The anchor is made a child of the scope, which is how the panels opened from it find the
    // history.
    scope = window.place(new ShowcaseEditScope(history(), context, anchor), QRect(0, 0, 900, 700));
  }
  void TearDown() override {
    // Panels close and posted events are delivered while the replaced folders and preferences are
    // still installed; only then are these withdrawn.
    KestruneFloatingPanel::resetForTesting();
    QCoreApplication::processEvents();
    setBackendSettingsForTesting(std::nullopt);
    toolkit::setPreferencesForTesting(nullptr);
    toolkit::setPlatformFoldersForTesting(nullptr);
  }
  AppIconStudioController& studio() { return container.notifier(appIconStudioProvider); }
  // Has to return the same manager on each call, as a test compares its address with the one the
  // panel's scope holds.
  HistoryManager& history() { return container.read(showcaseHistoriesProvider)->forSession("s"); }
  std::vector<std::string> labels() { return container.read(showcaseHistoryStateProvider).entryLabels; }
  ShowcaseTimeline showcase() { return *container.read(appIconStudioProvider).showcase; }
  // Opens a panel and returns its body, or null if no panel came up. The body is nested in the
  // panel's own scope, so it is searched for below the shell, after pending events have run.
  _ShowcasePickerPanelBody* open(bool wallpaper) {
    if (wallpaper) ShowcaseWallpaperPanel::show(anchor, &container);
    else ShowcaseBackdropPanel::show(anchor, &container);
    FloatingPanelShell* shell = KestruneFloatingPanel::openPanel(wallpaper ? "showcase-wallpaper" : "showcase-backdrop");
    if (!shell) return nullptr;
    QCoreApplication::processEvents();
    return childOf<_ShowcasePickerPanelBody>(shell);
  }
  StockSearchNotifier& search(bool wallpaper) {
    return container.notifier(wallpaper ? showcaseWallpaperSearchProvider : showcaseBackdropSearchProvider);
  }
  // Also true before a search has begun, so each wait pairs it with a check on the query, the
  // photos or the number of requests.
  bool idle(bool wallpaper) { return !search(wallpaper).state().isLoading; }

  // Members are destroyed in reverse order: the window with its scope and anchor goes first, then
  // the command context, the container and the server they rely on.
  QTemporaryDir root;
  std::shared_ptr<toolkit::InMemoryPreferences> prefs = std::make_shared<toolkit::InMemoryPreferences>();
  toolkit::testing::LoopbackHttpServer server;
  toolkit::ProviderContainer container;
  CommandContext context;
  kestrune::testing::TestWindow window{QSize(900, 700)};
  QWidget* anchor = nullptr;
  ShowcaseEditScope* scope = nullptr;
  std::vector<std::string> queries;
};

TEST_F(ShowcasePickerPanelTest, WithoutAScopeNothingOpensAndThePanelsHaveTheirIdsTitlesAndSizes) {
  QWidget outside;
  // No parent of this widget is a scope, so showPanel() returns before it builds anything.
  ShowcaseBackdropPanel::show(&outside, &container);
  EXPECT_EQ(KestruneFloatingPanel::openCount(), 0u);
  ASSERT_NE(open(false), nullptr);
  FloatingPanelShell* shell = KestruneFloatingPanel::openPanel("showcase-backdrop");
  EXPECT_EQ(shell->spec().title, "Backdrop");
  EXPECT_EQ(shell->spec().defaultWidth, 460);
  EXPECT_EQ(shell->spec().defaultHeight, 620);
  EXPECT_EQ(shell->spec().minWidth, 380);
  EXPECT_EQ(shell->spec().minHeight, 420);
  // The body sits in a scope of its own that records into the same history.
  auto* body = childOf<_ShowcasePickerPanelBody>(shell);
  ASSERT_NE(ShowcaseEditScope::maybeOf(body), nullptr);
  // Two scopes but one history: picks in the overlay become undo steps of the showcase the panel
  // was opened from.
  EXPECT_NE(ShowcaseEditScope::maybeOf(body), scope);
  EXPECT_EQ(&ShowcaseEditScope::maybeOf(body)->history(), &history());
  EXPECT_NE(body->body()->fileButton(), nullptr);
  ASSERT_NE(open(true), nullptr);
  EXPECT_EQ(KestruneFloatingPanel::openPanel("showcase-wallpaper")->spec().title, "Wallpaper");
  // The wallpaper panel never offers an image file.
  EXPECT_EQ(childOf<_ShowcasePickerPanelBody>(KestruneFloatingPanel::openPanel("showcase-wallpaper"))->body()->fileButton(),
            nullptr);
  ShowcaseBackdropPanel::close();
  EXPECT_EQ(KestruneFloatingPanel::openPanel("showcase-backdrop"), nullptr);
}

TEST_F(ShowcasePickerPanelTest, SearchesAreSeparateSeededOnceAndStoredAsTyped) {
  // The spaces show that seeding trims what was stored.
  prefs->setString(kShowcaseWallpaperQueryPreference, "  dunes ");
  open(false);
  ASSERT_TRUE(pumpUntil([&] { return !search(false).state().query.empty() && idle(false); }));
  EXPECT_EQ(search(false).state().query, "mesh gradient blur");  // nothing stored: the Mesh topic
  open(true);
  ASSERT_TRUE(pumpUntil([&] { return !search(true).state().query.empty() && idle(true); }));
  EXPECT_EQ(search(true).state().query, "dunes");  // seeded trimmed
  // One request per opened panel, each with its own query.
  EXPECT_EQ(queries, (std::vector<std::string>{"mesh gradient blur", "dunes"}));
  // A new query is stored (the search holds it trimmed); blanks never are.
  search(false).submit("sea ");
  // The third request is the submitted "sea "; waiting for the count avoids reading the state
  // before the search has started.
  ASSERT_TRUE(pumpUntil([&] { return idle(false) && queries.size() == 3; }));
  // The listener skips a query that trims to nothing, so "sea" stays stored.
  search(false).submit("   ");
  EXPECT_EQ(prefs->getString(kShowcaseBackdropQueryPreference), std::optional<std::string>("sea"));
  // No longer "  dunes ": seeding changed the query, and the listener stored it in its trimmed
  // form.
  EXPECT_EQ(prefs->getString(kShowcaseWallpaperQueryPreference), std::optional<std::string>("dunes"));
  // Opening again does not search again while results are there.
  KestruneFloatingPanel::resetForTesting();
  // The search state belongs to the container, not to the panel, so it survives the reset together
  // with its results.
  const auto before = queries.size();
  open(true);
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(queries.size(), before);
}

TEST_F(ShowcasePickerPanelTest, AColourIsOneBackdropStepAndTheCurrentFillFollowsTheShowcase) {
  auto* body = open(false);
  ASSERT_NE(body, nullptr);
  auto quick = body->body()->quickFills();
  ASSERT_EQ(quick.size(), 5u);
  toolkit::testing::click(quick[4], QPoint(10, 10));  // Black
  EXPECT_EQ(labels(), std::vector<std::string>{"Backdrop"});
  ASSERT_EQ(showcase().backdrop.size(), 1u);
  // The playhead is at 0 and the track was empty, so the pick leaves a single key at 0 ms.
  EXPECT_EQ(showcase().backdrop[0].tMs, 0);
  // Opaque black, with alpha in the top byte.
  EXPECT_EQ(showcase().backdrop[0].value.color, 0xFF000000u);
  // The swatches are fetched again rather than taken from `quick`, so the check does not rest on
  // pointers from before the pick.
  ASSERT_TRUE(pumpUntil([&] { return body->body()->quickFills().size() == 5 && body->body()->quickFills()[4]->selected(); }));
  // The same colour again records nothing.
  toolkit::testing::click(body->body()->quickFills()[4], QPoint(10, 10));
  // The edit returns an equal timeline, and commitShowcaseEdit() stops before it reaches the
  // history.
  EXPECT_EQ(labels().size(), 1u);
  // With a picture set there is no current fill.
  ShowcaseTimeline pictured = showcase();
  pictured.settings.backdropImage = "/x.jpg";
  // Sets the state directly, without an undo step. The black key is still in the track, but
  // refresh() lets the picture take precedence and marks no fill.
  studio().setShowcase(pictured);
  for (FillSwatch* s : body->body()->quickFills()) EXPECT_FALSE(s->selected());
}

TEST_F(ShowcasePickerPanelTest, AStockPhotoDownloadsOnceAndAPickWhileBusyOrAFailureWritesNothing) {
  auto* body = open(true);
  ASSERT_NE(body, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return idle(true) && search(true).state().photos.size() == 2; }));
  const StockPhoto good = search(true).state().photos[0];
  const StockPhoto bad = search(true).state().photos[1];
  // A wallpaper fill first: a photo keeps it stored.
  toolkit::testing::click(body->body()->quickFills()[0], QPoint(10, 10));
  body->stock(good);
  // Holds right after the call, because stock() sets the flag before it starts the coroutine.
  EXPECT_TRUE(body->busy());
  EXPECT_FALSE(body->body()->veil()->isHidden());
  body->stock(bad);  // ignored while busy
  ASSERT_TRUE(pumpUntil([&] { return !body->busy(); }));
  // The expected place is under the temporary folder's application support, with the photo's id in
  // the file name.
  const std::filesystem::path file = std::filesystem::path(root.path().toStdString()) / "applicationSupport" /
                                     "appicon_backdrops" / "unsplash-good.jpg";
  EXPECT_EQ(showcase().settings.wallpaperImage, std::optional<std::string>(file.string()));
  EXPECT_TRUE(showcase().settings.wallpaperFill);
  // One step for the fill and one for the photo; the pick made while busy left no trace, as the
  // request counts below confirm.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Wallpaper", "Wallpaper"}));
  EXPECT_EQ(server.requestCount("/full/good.jpg"), 1u);
  EXPECT_EQ(server.requestCount("/full/bad.jpg"), 0u);
  // Again: the file in the folder is used without a request.
  body->stock(good);
  ASSERT_TRUE(pumpUntil([&] { return !body->busy(); }));
  EXPECT_EQ(server.requestCount("/full/good.jpg"), 1u);
  // A failed download says so and writes nothing.
  body->stock(bad);
  ASSERT_TRUE(pumpUntil([&] { return !body->busy(); }));
  // Still two steps. Picking the same photo again gave an equal timeline, and the failed download
  // never reached a commit.
  EXPECT_EQ(labels().size(), 2u);
  const auto notices = KestruneNoticeController::instance().notices();
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices[0].text, "Couldn't download that photo. Try another.");
}

TEST_F(ShowcasePickerPanelTest, TheWallpaperPickerLeadsWithTheDefaultWallpaperAndOneStepClearsBoth) {
  auto* picker = window.place(new ShowcaseWallpaperPicker(&container), QRect(0, 0, 354, 200));
  // The picker needs the scope among its parents for its picks to be recorded. Changing the parent
  // hides a widget in Qt, so it has to be shown again.
  picker->setParent(anchor);
  picker->show();
  ASSERT_NE(picker->grid(), nullptr);
  EXPECT_EQ(picker->grid()->shownKeys().front(), "showcase-wallpaper-default");
  // With neither a fill nor a picture set, the default tile is the selected one.
  EXPECT_EQ(picker->grid()->selectedKeys(), std::vector<std::string>{"showcase-wallpaper-default"});
  const auto strip = showcaseStripPresets();
  toolkit::testing::click(toolkit::testing::findByKey(picker, QString::fromStdString("showcase-wallpaper-preset-" + strip[0].name)),
                          QPoint(10, 10));
  EXPECT_EQ(picker->grid()->selectedKeys(), std::vector<std::string>{"showcase-wallpaper-preset-" + strip[0].name});
  ShowcaseTimeline both = showcase();
  // Put straight into the state beside the preset's fill, so that the next click has both to
  // clear.
  both.settings.wallpaperImage = "/w.jpg";
  studio().setShowcase(both);
  toolkit::testing::click(toolkit::testing::findByKey(picker, "showcase-wallpaper-default"), QPoint(10, 10));
  EXPECT_FALSE(showcase().settings.wallpaperFill);
  EXPECT_FALSE(showcase().settings.wallpaperImage);
  // The preset and the return to the default are one step each; the picture set directly added
  // none, and clearing two settings did not take two.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Wallpaper", "Wallpaper"}));
}

TEST_F(ShowcasePickerPanelTest, TheBodyClosesWhenTheStudioStops) {
  ASSERT_NE(open(false), nullptr);
  AppIconStudioState stopped = container.read(appIconStudioProvider);
  // Only this flag changes and the showcase stays in the state, so the closing is due to the flag
  // alone.
  stopped.active = false;
  studio().setState(stopped);
  QCoreApplication::processEvents();
  EXPECT_EQ(KestruneFloatingPanel::openPanel("showcase-backdrop"), nullptr);
}

// The note is a static function of the flag, so this needs neither the fixture nor a panel.
TEST(ShowcaseBackdropNote, AGradeThatIsNotNeutralAddsASecondLine) {
  EXPECT_EQ(_ShowcasePickerPanelBody::backdropNote(true),
            "The picture is framed as the video is; the light and the floor shadow stay on it.");
  EXPECT_EQ(_ShowcasePickerPanelBody::backdropNote(false),
            "The picture is framed as the video is; the light and the floor shadow stay on it.\n"
            "Under the colour grade the backdrop does not keep the colour you pick.");
}

}  // namespace
}  // namespace kestrune
