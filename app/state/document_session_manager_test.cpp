/*
 * Drives the tab manager through a provider container and checks both sides of its bargain: what
 * the live providers show and what the tab records hold. The usual path is to open tabs, change
 * the live providers, then trigger a capture or a hydration by opening, closing or switching
 * pages, and compare the two. The fixture's container is fresh for a test, but the caches and
 * registries reached through instance() are process-wide, so tests clear them, use keys of their
 * own or drain them. Tabs of several pages are put in place by hand, because openSession makes
 * tabs of one page. A test that lends the manager a local history must take the pointer back
 * before that history goes out of scope.
 */
#include "app/state/document_session_manager.h"

#include <gtest/gtest.h>

#include "app/commands/base/counting_command_test.h"
#include "app/state/editor/runtime/floating_panels.h"
#include "app/state/editor/runtime/pending_bakes_registry.h"
#include "app/services/canvas/layer_entrance_controller.h"
#include "app/services/image/appicon_look_thumbnail_cache.h"
#include "app/services/image/appicon_preview_raster.h"
#include "app/services/image/compare_before_image_cache.h"
#include "app/services/image/editor_session_caches.h"
#include "app/services/image/image_layer_cache.h"
#include "app/services/mask/live_mask_stroke_cache.h"
#include "app/editor/canvas/canvas_pane_geometry.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "toolkit/raster/image_codec.h"
#include "app/services/image/watermark_logo_cache.h"
#include "app/services/platform/app_preferences.h"
#include "app/services/platform/mode_preferences.h"
#include "app/services/project/page_thumbnail_cache.h"
#include "app/services/smart_object/smart_object_raster_cache.h"
#include "app/core/storage_test_support.h"
#include "app/state/ai_action_state.h"
#include "app/state/appicon_reimagine_state.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/crop_state.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/expand_fill_provider.h"
#include "app/state/history_state.h"
#include "app/state/interaction_phase_provider.h"
#include "app/state/project_notifier.h"
#include "app/state/selection/selection_state.h"
#include "app/state/selection_deform_lift_provider.h"
#include "app/state/test_layers_test.h"
#include "app/state/viewport_state.h"
#include "toolkit/async/completer.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

EditorDocumentState named(const std::string& name) { return EditorDocumentState{}.copyWith({.name = name}); }

// The canvas size matters to the tests on page origins, which are computed from the widths and
// heights of the tab's pages.
EditorDocumentState sized(const std::string& name, double w, double h) {
  return EditorDocumentState{}.copyWith({.name = name, .canvasSize = CanvasSize{w, h}});
}

// Reads the number behind the first underscore, so an id such as "x_41" gives 41. With no
// underscore, find gives npos, npos + 1 wraps to 0 and the whole id is parsed. std::stoull throws
// when no digits follow, so a changed id format ends the test with an exception instead of a wrong
// number.
std::uint64_t counterOf(const std::string& id) { return std::stoull(id.substr(id.find('_') + 1)); }

// A bake whose end the test decides: the task stays pending until the completer is completed or
// given an error, which lets a test look at the manager while the registry still counts a running
// bake.
struct TestBake {
  toolkit::Completer<void> completer{"test bake"};
  QCoro::Task<void> task() { return completer.future(); }
};

// The manager and the providers are taken from one container, so a change made through a provider
// here is the same state the manager captures. Panel closes are recorded in closedPanels_ for the
// tests to compare.
class DocumentSessionManagerTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    testing::StorageTest::SetUp();
    // The closer is installed outside the fixture and captures this. A page load may call it too,
    // so tests that check for one particular close clear closedPanels_ right before the step they
    // are about.
    setFloatingPanelCloser([this](const std::string& id) { closedPanels_.push_back(id); });
  }
  void TearDown() override {
    // The recorded closer points into this fixture. It is replaced before the fixture is
    // destroyed, or a later close would write to a vector that no longer exists.
    setFloatingPanelCloser({});
    testing::StorageTest::TearDown();
  }

  DocumentSessionManager& sessions() { return container_.notifier(documentSessionManagerProvider); }
  // Hands back a reference to the current state and no snapshot. A test that compares before and
  // after has to copy the state first.
  const EditorDocumentState& live() { return container_.notifier(editorDocumentProvider).state(); }
  ProjectNotifier& project() { return container_.notifier(projectProvider); }
  ViewportNotifier& viewport() { return container_.notifier(viewportProvider); }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const DocumentSession& s : sessions().state().sessions) out.push_back(s.id);
    return out;
  }
  // A tab of the given pages, put in place as the active one and hydrated.
  void installSession(std::vector<PageState> pages, std::size_t activeIndex = 0) {
    // Replaces the whole list with this one tab, without capturing whichever tab was active. The
    // pages are moved into the session before the active id is read, so the id must come from
    // s.pages and not from the moved-from parameter. At least one page is needed, and activeIndex
    // must be below the page count.
    DocumentSession s;
    s.id = "tab";
    s.pages = std::move(pages);
    s.activePageId = s.pages[activeIndex].id;
    DocumentSessionList list;
    list.sessions.push_back(s);
    list.activeId = s.id;
    // The list is set first, so this tab is already the active one when hydrate writes its page
    // into the live providers. The push above copied the session, which leaves s whole for the
    // call.
    sessions().setState(list);
    sessions().hydrate(s, std::nullopt);
  }

  toolkit::ProviderContainer container_;
  std::vector<std::string> closedPanels_;
};

TEST_F(DocumentSessionManagerTest, OpeningActivatesTheNewTabAndCapturesTheOldOne) {
  const std::string a = sessions().openSession(named("A"), std::string("/tmp/a.kestrune"), false);
  EXPECT_EQ(live().name, "A");
  EXPECT_EQ(project().state().filePath, std::optional<std::string>("/tmp/a.kestrune"));
  // Both changes go to the live side alone. They can reach A's record only through the capture
  // that has to run before B's document replaces them.
  container_.notifier(editorDocumentProvider).setName("A edited");
  project().markDirty();

  const std::string b = sessions().openSession(named("B"), std::nullopt, true, false);
  EXPECT_EQ(ids(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(sessions().activeSessionId(), b);
  EXPECT_EQ(live().name, "B");
  EXPECT_FALSE(project().state().filePath);
  EXPECT_TRUE(project().state().isDirty);
  // Without a capture on opening, this record would still say "A" and clean, as it was when the
  // tab was made.
  const DocumentSession& old = sessions().state().sessions.front();
  EXPECT_EQ(old.document().name, "A edited");
  EXPECT_TRUE(old.isDirty);
  EXPECT_EQ(old.filePath, std::optional<std::string>("/tmp/a.kestrune"));
}

TEST_F(DocumentSessionManagerTest, OpeningADocumentArmsTheEntranceOfItsLayers) {
  LayerEntranceController& entrance = LayerEntranceController::instance();
  // Three layers are enough to start an entrance and the single layer further down is not. The
  // entries are compared in order, so they must follow the order of the layer list.
  const LayerList three{testing::leaf("a"), testing::leaf("b"), testing::leaf("c")};
  sessions().openSession(EditorDocumentState{}.copyWith({.layers = three}), std::nullopt, true, false);
  std::vector<std::string> entered;
  for (const LayerEntranceEntry& entry : entrance.entries()) entered.push_back(entry.layerId);
  EXPECT_EQ(entered, (std::vector<std::string>{"a", "b", "c"}));

  // A document too small to animate finishes the entrance that was playing.
  sessions().openSession(EditorDocumentState{}.copyWith({.layers = LayerList{testing::leaf("x")}}), std::nullopt, true,
                         false);
  EXPECT_TRUE(entrance.entries().empty());
}

TEST_F(DocumentSessionManagerTest, TheSessionIdIsDrawnBeforeThePageId) {
  const std::string id = sessions().openSession(named("A"), std::nullopt, true, false);
  const DocumentSession& s = sessions().state().sessions.front();
  EXPECT_EQ(s.id, id);
  ASSERT_EQ(s.pages.size(), 1u);
  // Session and page ids draw from one counter, so a session numbered 7 must have a page numbered
  // 8. Drawing the page id first, or drawing another id between the two, breaks the sum.
  EXPECT_EQ(counterOf(s.pages[0].id), counterOf(id) + 1);
  EXPECT_EQ(s.pages[0].name, "Page 1");
  EXPECT_EQ(s.pages[0].lock, PageLock::none);
  EXPECT_EQ(sessions().activePageId(), s.pages[0].id);
}

TEST_F(DocumentSessionManagerTest, TheWatermarkPresetIsSeededOnlyOnANewDocumentWithoutOne) {
  auto& prefs = container_.notifier(appPreferencesProvider);
  // The preferences load asynchronously. The test waits for the end of the load before it sets its
  // own preset, so that the loaded values do not arrive on top of it.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return prefs.loadFinished(); }));
  WatermarkSettings preset;
  preset.enabled = true;
  preset.text = "(c) studio";
  const Bytes logo{1, 2, 3, 4};

  // Only the text is set and the enabled flag stays at its default. That is enough for the
  // document to count as having a watermark of its own, so the preset must not replace it.
  WatermarkSettings own;
  own.text = "mine";
  struct Case {
    const char* name;
    std::optional<std::string> path;
    bool seed;
    WatermarkSettings documentWatermark;
    bool presetEnabled;
    bool withLogo;
    bool seeded;
  };
  // Seeding needs four things at once: no file path, seeding asked for, a document without its own
  // watermark and an enabled preset. The first two rows meet them all, with and without a logo;
  // each of the others breaks exactly one.
  const Case cases[] = {
      {"pathless with logo", std::nullopt, true, {}, true, true, true},
      {"pathless without logo", std::nullopt, true, {}, true, false, true},
      {"with a path", std::string("/p/x.kestrune"), true, {}, true, true, false},
      {"seeding off", std::nullopt, false, {}, true, true, false},
      {"document has its own text", std::nullopt, true, own, true, true, false},
      {"preset disabled", std::nullopt, true, {}, false, true, false},
  };
  for (const Case& c : cases) {
    WatermarkSettings p = preset;
    p.enabled = c.presetEnabled;
    AppPreferencesChanges changes;
    changes.watermarkPreset = std::optional<WatermarkSettings>(p);
    // Both arms give a value to store, so a case without a logo clears the one left by the case
    // before. Otherwise "pathless without logo", which runs second, would still find the bytes of
    // the first case.
    changes.watermarkPresetLogoBytes = c.withLogo ? std::optional<Bytes>(logo) : std::optional<Bytes>();
    prefs.setState(prefs.state().copyWith(changes));
    // The tabs pile up from case to case. That does no harm to the check, because the newest tab
    // is the active one and live() shows its document.
    sessions().openSession(EditorDocumentState{}.copyWith({.watermark = c.documentWatermark}), c.path, true, c.seed);
    const WatermarkSettings& got = live().watermark;
    if (!c.seeded) {
      EXPECT_EQ(got, c.documentWatermark) << c.name;
      continue;
    }
    EXPECT_TRUE(got.enabled) << c.name;
    EXPECT_EQ(got.text, "(c) studio") << c.name;
    // The document carries an asset id and not the logo itself. The bytes must be in the logo
    // cache under that id, or the seeded watermark would point at nothing.
    if (c.withLogo) {
      ASSERT_TRUE(got.logoAssetId) << c.name;
      const WatermarkLogoCache::Bytes stored = WatermarkLogoCache::instance().bytesFor(*got.logoAssetId);
      ASSERT_TRUE(stored) << c.name;
      EXPECT_EQ(*stored, logo) << c.name;
    } else {
      EXPECT_FALSE(got.logoAssetId) << c.name;
    }
  }
}

TEST_F(DocumentSessionManagerTest, CaptureActiveNeedsATabAndChangesNothing) {
  // The exception is caught by hand because its text is checked as well as its type. The list must
  // still be empty afterwards, so the failed call may not leave a half-made tab behind.
  try {
    sessions().captureActive();
    FAIL() << "no throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(),
                 "ProjectPagesController.captureActive() called with no active document - a page-lifecycle command "
                 "must not dispatch without one.");
  }
  EXPECT_TRUE(sessions().state().isEmpty());

  sessions().openSession(named("A"), std::nullopt, true, false);
  const std::string pageId = *sessions().activePageId();
  container_.notifier(editorDocumentProvider).setName("A2");
  // Document, selection, crop and AI action live in separate providers. Each gets a value that a
  // new page does not have, so the capture is seen to read all four.
  container_.notifier(selectionProvider).setState(SelectionState{{"l1", "l2"}, std::string("l1"), std::nullopt});
  container_.notifier(cropStateProvider).setState(CropState{Rect{0, 0, 10, 10}, std::nullopt, 1.5});
  container_.notifier(aiActionStateProvider).restore(AiActionState{.isRunning = true});

  const PageState page = sessions().captureActive();
  EXPECT_EQ(page.id, pageId);
  EXPECT_EQ(page.document.name, "A2");
  EXPECT_EQ(page.selection.selectedIds.size(), 2u);
  EXPECT_EQ(page.crop.aspectRatio, std::optional<double>(1.5));
  EXPECT_TRUE(page.aiAction.isRunning);
  // The record stays as it was: the live providers hold the truth.
  EXPECT_EQ(sessions().state().sessions.front().document().name, "A");
}

TEST_F(DocumentSessionManagerTest, ACaptureTakesBackAReimaginePreviewFirst) {
  sessions().openSession(named("Icon"), std::nullopt, true, false);
  const std::string id = *sessions().activeSessionId();
  AppIconStudioController& studio = container_.notifier(appIconStudioProvider);
  studio.start(AppIconBorder::defaults(), AppIconMaskKind::squircle, id);

  auto glyph = std::make_shared<testing::TestLeaf>("glyph");
  auto glyphPreview = std::make_shared<testing::TestLeaf>("glyph");
  auto tile = std::make_shared<testing::TestGroup>("tile", LayerList{});
  std::const_pointer_cast<testing::TestGroup>(tile)->name = "Tile";
  container_.notifier(editorDocumentProvider).setState(live().copyWith({.layers = LayerList{tile, glyphPreview}}));
  // Three different masks tell the sources apart: the studio started with squircle, the preview
  // shows teardrop and the session's base design says circle. Finding circle after the capture
  // proves that the design came from the session's base.
  AppIconDesignState base;
  base.maskPreview = AppIconMaskKind::circle;
  AppIconDesignState alternative;
  alternative.maskPreview = AppIconMaskKind::teardrop;
  studio.setDesign(alternative);
  // The live document holds a tile and a second leaf that shares the id "glyph", while the
  // baseline holds the first leaf. The checks below compare pointers, so a layer that merely has
  // the same id does not pass.
  AppIconReimagineSession session;
  session.baseDesign = base;
  session.preview = alternative;
  session.baselineLayers = {glyph};
  container_.notifier(appIconReimagineProvider).setState(session);
  EXPECT_EQ(sessions().externalEditBlocked(), "an edit session is open on the canvas");
  closedPanels_.clear();  // the page load closed the layer-style panel

  // The preview is taken back before the page is read. In the other order the returned page would
  // hold the tile and the preview leaf, two layers instead of the one baseline layer.
  const PageState page = sessions().captureActive();
  ASSERT_EQ(page.document.layers.size(), 1u);
  EXPECT_EQ(page.document.layers[0], glyph);
  EXPECT_EQ(live().layers[0], glyph);
  EXPECT_EQ(studio.state().maskPreview, AppIconMaskKind::circle);
  EXPECT_FALSE(container_.notifier(appIconReimagineProvider).state());
  EXPECT_EQ(closedPanels_, std::vector<std::string>{"appicon-ai"});
}

TEST_F(DocumentSessionManagerTest, ASessionWithoutAPreviewOnlyEnds) {
  sessions().openSession(named("Icon"), std::nullopt, true, false);
  auto glyph = std::make_shared<testing::TestLeaf>("glyph");
  container_.notifier(editorDocumentProvider).setState(live().copyWith({.layers = LayerList{glyph}}));
  const EditorDocumentState before = live();
  AppIconReimagineSession session;
  // This leaf has the same id as the live one but is another object. With no preview set there is
  // nothing to take back, so the baseline must not be put into the document; if it were, the
  // comparison of the layers with the earlier copy would notice.
  session.baselineLayers = {std::make_shared<testing::TestLeaf>("glyph")};
  container_.notifier(appIconReimagineProvider).setState(session);
  closedPanels_.clear();
  sessions().cancelPreviewSessions();
  EXPECT_TRUE(live().layers.sameAs(before.layers));
  EXPECT_FALSE(container_.notifier(appIconReimagineProvider).state());
  EXPECT_EQ(closedPanels_, std::vector<std::string>{"appicon-ai"});
}

TEST_F(DocumentSessionManagerTest, WithNothingOpenTheCancelsAndCommitsChangeNothing) {
  sessions().openSession(named("A"), std::nullopt, true, false);
  int heard = 0;
  // Counts writes to the live document, and would also catch one that stores an equal value if the
  // notifier reports it. The subscription is held in sub so that it lasts to the end of the test.
  auto sub = container_.listen(editorDocumentProvider, [&](const EditorDocumentState&) { ++heard; });
  closedPanels_.clear();
  sessions().cancelPreviewSessions();
  EXPECT_FALSE(sessions().commitActiveTextureSessions());
  EXPECT_EQ(heard, 0);
  EXPECT_TRUE(closedPanels_.empty());
}

TEST_F(DocumentSessionManagerTest, PagesTravelBetweenTheRecordAndTheLiveProvidersOnAPageSwitch) {
  sessions().openSession(named("seed"), std::nullopt, false, false);  // builds the listeners
  PageState p1 = PageState::initial(sized("one", 1000, 500), "p1");
  PageState p2 = PageState::initial(sized("two", 2000, 800), "p2", {.lock = PageLock::content, .name = "Page 2"});
  p2 = p2.copyWith({.selection = SelectionState{{"x"}, std::nullopt, std::nullopt}});
  installSession({p1, p2});
  EXPECT_EQ(live().name, "one");
  EXPECT_EQ(sessions().pageLockOf("p2"), PageLock::content);
  EXPECT_EQ(sessions().pageLockOf("nope"), PageLock::none);

  // These edits are made on p1 while it is live. The switch to p2 must first store them in p1's
  // record and then load p2, or they would be overwritten; pages() is read afterwards to find them
  // there.
  container_.notifier(editorDocumentProvider).setName("one edited");
  container_.notifier(selectionProvider).setState(SelectionState{{"a"}, std::nullopt, std::nullopt});
  sessions().focusPageForHistory("p2");

  EXPECT_EQ(sessions().activePageId(), std::optional<std::string>("p2"));
  EXPECT_EQ(live().name, "two");
  EXPECT_EQ(container_.notifier(selectionProvider).state().selectedIds, (std::unordered_set<std::string>{"x"}));
  const std::vector<PageState> pages = sessions().pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].document.name, "one edited");
  EXPECT_EQ(pages[0].selection.selectedIds, (std::unordered_set<std::string>{"a"}));
  // Widths 1000 and 2000, heights 500 and 800: the second page sits at (0, 620).
  EXPECT_EQ(viewport().state().activePageOrigin.dx, 0);
  EXPECT_EQ(viewport().state().activePageOrigin.dy, 620);

  // Resizing the active page of a two-page tab moves nothing above it, but a resize of the
  // first page moves the second.
  sessions().focusPageForHistory("p1");
  // Page one is 1000 wide and the widest page is 2000, so it is centred at (2000 - 1000) / 2 =
  // 500. Being the first page, it starts at height 0.
  EXPECT_EQ(viewport().state().activePageOrigin.dx, 500);
  EXPECT_EQ(viewport().state().activePageOrigin.dy, 0);
  // At 3000 wide, page one becomes the widest page itself, and its x falls from 500 to (3000 -
  // 3000) / 2 = 0. This works only if the live canvas size takes part in the layout; the earlier
  // width of 1000 would leave x at 500.
  container_.notifier(editorDocumentProvider).setState(live().copyWith({.canvasSize = CanvasSize{3000, 500}}));
  EXPECT_EQ(viewport().state().activePageOrigin.dx, 0);
}

TEST_F(DocumentSessionManagerTest, AHistoryFocusOnTheActiveOrAnUnknownPageOrWithoutATabChangesNothing) {
  sessions().focusPageForHistory("p1");
  EXPECT_TRUE(sessions().state().isEmpty());
  sessions().openSession(named("seed"), std::nullopt, false, false);
  installSession({PageState::initial(named("one"), "p1"), PageState::initial(named("two"), "p2")});
  // This name exists only in the live document. If focusing the page that is already active loaded
  // its record again, the name would go back to "one" and the edit would be lost.
  container_.notifier(editorDocumentProvider).setName("live");
  for (const char* page : {"p1", "unknown"}) {
    sessions().focusPageForHistory(page);
    EXPECT_EQ(sessions().activePageId(), std::optional<std::string>("p1")) << page;
    EXPECT_EQ(live().name, "live") << page;
  }
}

TEST_F(DocumentSessionManagerTest, PageOriginsFollowTheDisplayModeAndTheStudioSpread) {
  sessions().openSession(named("seed"), std::nullopt, false, false);
  installSession({PageState::initial(sized("one", 1000, 500), "p1"), PageState::initial(sized("two", 2000, 800), "p2")},
                 1);
  const std::vector<PageState> pages = sessions().pages();
  EXPECT_EQ(sessions().pageOriginRespectingStudioOrSinglePage(pages, "p2").dy, 620);
  // An id that is not among the pages falls back to height 0, whereas p2 is at 500 + 120 = 620.
  EXPECT_EQ(sessions().pageOriginRespectingStudioOrSinglePage(pages, "missing").dy, 0);

  container_.notifier(canvasDisplayModeProvider).setState(CanvasDisplayMode::singlePage);
  EXPECT_EQ(sessions().pageOriginRespectingStudioOrSinglePage(pages, "p2").dy, 0);
  // The mode goes back to scrolling before the spread is set, so the 0 that follows comes from the
  // spread and not from single-page mode. An empty spread is enough: it is its presence that
  // counts here.
  container_.notifier(canvasDisplayModeProvider).setState(CanvasDisplayMode::scrollAllPages);
  viewport().setState(viewport().state().copyWith({.studioSpread = std::make_shared<const StudioSpread>()}));
  EXPECT_EQ(sessions().pageOriginRespectingStudioOrSinglePage(pages, "p2").dy, 0);
  // The mode switch under a studio spread sets the origin directly.
  viewport().setActivePageOrigin(toolkit::Offset(7, 7));
  container_.notifier(canvasDisplayModeProvider).setState(CanvasDisplayMode::singlePage);
  EXPECT_EQ(viewport().state().activePageOrigin.dx, 0);
  EXPECT_EQ(viewport().state().activePageOrigin.dy, 0);
}

TEST_F(DocumentSessionManagerTest, AModeSwitchOnATabOfSeveralPagesMovesTheViewToThePage) {
  sessions().openSession(named("seed"), std::nullopt, false, false);
  installSession({PageState::initial(sized("one", 1000, 500), "p1"), PageState::initial(sized("two", 2000, 800), "p2")});
  sessions().focusPageForHistory("p2");
  ASSERT_EQ(viewport().state().activePageOrigin.dy, 620);
  container_.notifier(canvasDisplayModeProvider).setState(CanvasDisplayMode::singlePage);
  // Without a studio spread the origin may take some time to get from 620 to 0, so the test runs
  // the event loop until both coordinates are exactly 0, for three seconds at the longest.
  EXPECT_TRUE(toolkit::testing::pumpUntil([&] {
    const toolkit::Offset o = viewport().state().activePageOrigin;
    return o.dx == 0 && o.dy == 0;
  }, std::chrono::seconds(3)));
}

TEST_F(DocumentSessionManagerTest, AOnePageDocumentKeepsItsOriginOnResizeAndModeSwitch) {
  sessions().openSession(sized("A", 1920, 1080), std::nullopt, false, false);
  // A lone page is at (0, 0) whatever its size and in both display modes. The count must stay at
  // zero, so neither the resize nor the two switches may even notify the viewport's listeners.
  int heard = 0;
  auto sub = container_.listen(viewportProvider, [&](const ViewportState&) { ++heard; });
  container_.notifier(editorDocumentProvider).setState(live().copyWith({.canvasSize = CanvasSize{800, 600}}));
  container_.notifier(canvasDisplayModeProvider).setState(CanvasDisplayMode::singlePage);
  container_.notifier(canvasDisplayModeProvider).setState(CanvasDisplayMode::scrollAllPages);
  EXPECT_EQ(heard, 0);
}

TEST(StackedPageOriginsTest, PagesAreCentredOnTheWidestAndSpacedBy120) {
  struct Case {
    std::vector<CanvasSize> sizes;
    std::vector<toolkit::Offset> origins;
  };
  // In the last row the widest page is 300, so the x values are (300 - 100) / 2 = 100, 0 and (300
  // - 200) / 2 = 50. The heights add up as 0, then 10 + 120 = 130, then 130 + 20 + 120 = 270. No
  // pages give no origins.
  const Case cases[] = {
      {{}, {}},
      {{{1920, 1080}}, {{0, 0}}},
      {{{1000, 500}, {2000, 800}}, {{500, 0}, {0, 620}}},
      {{{100, 10}, {300, 20}, {200, 30}}, {{100, 0}, {0, 130}, {50, 270}}},
  };
  for (const Case& c : cases) {
    const std::vector<toolkit::Offset> got = stackedPageOrigins(c.sizes);
    ASSERT_EQ(got.size(), c.origins.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].dx, c.origins[i].dx) << i;
      EXPECT_EQ(got[i].dy, c.origins[i].dy) << i;
    }
  }
}

TEST_F(DocumentSessionManagerTest, DirtyMarksReachTheRightRecord) {
  const std::string a = sessions().openSession(named("A"), std::string("/a.kestrune"), false);
  const std::string b = sessions().openSession(named("B"), std::string("/b.kestrune"), false);

  // Counts changes of the list. An unknown id and a tab that is already dirty must not notify, and
  // marking an inactive tab must leave the project state alone, since that state belongs to the
  // active tab.
  int heard = 0;
  auto sub = container_.listen(documentSessionManagerProvider, [&](const DocumentSessionList&) { ++heard; });
  sessions().markSessionDirty("unknown");
  EXPECT_EQ(heard, 0);
  sessions().markSessionDirty(a);
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(sessions().byId(a)->isDirty);
  EXPECT_FALSE(project().state().isDirty);
  sessions().markSessionDirty(a);  // already dirty
  EXPECT_EQ(heard, 1);

  sessions().markSessionDirty(b);  // the active tab: through the project state
  EXPECT_TRUE(project().state().isDirty);
  EXPECT_TRUE(sessions().byId(b)->isDirty);  // pushed by the binding
}

TEST_F(DocumentSessionManagerTest, TheBindingFollowsTheProjectStateByValue) {
  sessions().openSession(named("A"), std::nullopt, true, false);
  const std::string id = *sessions().activeSessionId();
  int heard = 0;
  auto sub = container_.listen(documentSessionManagerProvider, [&](const DocumentSessionList&) { ++heard; });

  sessions().syncActiveBinding(project().state());  // equal in the five fields
  EXPECT_EQ(heard, 0);

  // Several fields change in one call and the list notifies once, so they reach the record
  // together and a listener sees no half-updated binding.
  project().restoreSession({.cloud = CloudBinding{{"project", "p-1"}}, .deviceId = std::string("dev"),
                            .filePath = std::string("/x.kestrune"), .isDirty = false});
  EXPECT_EQ(heard, 1);
  const DocumentSession* s = sessions().byId(id);
  EXPECT_EQ(s->cloudBinding, (CloudBinding{{"project", "p-1"}}));
  EXPECT_EQ(s->deviceId, std::optional<std::string>("dev"));
  EXPECT_EQ(s->filePath, std::optional<std::string>("/x.kestrune"));
  EXPECT_FALSE(s->isDirty);

  // The same values again (a new state, equal by value) push nothing.
  project().restoreSession({.cloud = CloudBinding{{"project", "p-1"}}, .deviceId = std::string("dev"),
                            .filePath = std::string("/x.kestrune"), .isDirty = false});
  EXPECT_EQ(heard, 1);
  // Saving to a path also drops the cloud binding and sets the time of the last save. The record
  // must follow in the cleared field as well as in the filled ones.
  project().markSaved("/y.kestrune", false);
  EXPECT_EQ(sessions().byId(id)->filePath, std::optional<std::string>("/y.kestrune"));
  EXPECT_FALSE(sessions().byId(id)->cloudBinding);
  EXPECT_TRUE(sessions().byId(id)->lastSavedAt);
}

TEST_F(DocumentSessionManagerTest, ReadOnlyOperationsWithoutATab) {
  EXPECT_FALSE(sessions().activeSessionId());
  EXPECT_FALSE(sessions().activePageId());
  EXPECT_TRUE(sessions().pages().empty());
  EXPECT_EQ(sessions().pageLockOf("p"), PageLock::none);
  EXPECT_EQ(sessions().byId("x"), nullptr);
}

TEST_F(DocumentSessionManagerTest, TheHistoryStacksMoveWithTheTab) {
  HistoryNotifier notifier;
  HistoryManager history(notifier);
  // The manager keeps a plain pointer to this local object, while the container that owns the
  // manager lives longer. It is therefore set back to nullptr as the last step of the test.
  sessions().historyManager = &history;
  CommandContext context;
  sessions().openSession(named("A"), std::nullopt, true, false);
  history.execute(std::make_shared<testing_fixture::CountingCommand>("first"), context);
  ASSERT_EQ(history.undoStack().size(), 1u);

  sessions().openSession(named("B"), std::nullopt, true, false);
  EXPECT_TRUE(history.undoStack().empty());
  // A's step has left the live history and now sits in A's record, the only place it is kept while
  // B is active. Closing B loads it back.
  EXPECT_EQ(sessions().state().sessions.front().history.undo.size(), 1u);

  const std::string b = *sessions().activeSessionId();
  await(sessions().closeTab(b));
  EXPECT_EQ(history.undoStack().size(), 1u);  // A's stacks are back
  sessions().historyManager = nullptr;
}

TEST_F(DocumentSessionManagerTest, ClosingActivatesTheLeftNeighbourOrResets) {
  const std::string a = sessions().openSession(named("A"), std::string("/a.kestrune"), false);
  const std::string b = sessions().openSession(named("B"), std::nullopt, true);
  const std::string c = sessions().openSession(named("C"), std::string("/c.kestrune"), false);

  await(sessions().closeTab("unknown"));
  EXPECT_EQ(ids(), (std::vector<std::string>{a, b, c}));

  await(sessions().closeTab(a));  // inactive: the live providers stay
  EXPECT_EQ(sessions().activeSessionId(), c);
  EXPECT_EQ(live().name, "C");

  await(sessions().closeTab(c));  // active last: its left neighbour
  EXPECT_EQ(sessions().activeSessionId(), b);
  EXPECT_EQ(live().name, "B");
  // B was opened dirty and C clean, so the flag shows that B's binding came back along with its
  // document.
  EXPECT_TRUE(project().state().isDirty);

  await(sessions().closeTab(b));
  EXPECT_TRUE(sessions().state().isEmpty());
  EXPECT_EQ(live(), EditorDocumentState{});
  EXPECT_FALSE(project().state().filePath);
  EXPECT_FALSE(project().state().isDirty);
  EXPECT_FALSE(project().state().lastSavedAt);
}

// Opens three tabs with one command and one thumbnail each, closes one, and checks that the closed
// tab's command and thumbnail go while those of the other two survive.
TEST_F(DocumentSessionManagerTest, ClosingATabReleasesOnlyItsStacksAndThumbnails) {
  struct Case {
    int active;     // the tab made active before the close
    int closed;     // the tab closed
    int nextActive; // the tab active afterwards
  };
  // After A is closed as the active first tab, B is the new first one, hence 0, 0, 1. Closing an
  // active B or C goes one to the left, to A or B. In the last row an inactive tab closes and C
  // simply stays active.
  const std::vector<Case> cases = {{0, 0, 1}, {1, 1, 0}, {2, 2, 1}, {2, 0, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.closed);
    HistoryNotifier notifier;
    HistoryManager history(notifier);
    sessions().historyManager = &history;
    CommandContext context;
    PageThumbnailCache& thumbs = PageThumbnailCache::instance();
    thumbs.clear();
    std::vector<std::shared_ptr<testing_fixture::CountingCommand>> commands;
    std::vector<std::string> tab;
    for (const char* name : {"A", "B", "C"}) {
      tab.push_back(sessions().openSession(named(name), std::nullopt, true, false));
      commands.push_back(std::make_shared<testing_fixture::CountingCommand>(name));
      // The step is run while its own tab is active. Opening the next tab then moves it into this
      // tab's record, so each tab ends up with exactly one command.
      history.execute(commands.back(), context);
    }
    std::vector<std::string> page;
    for (const std::string& id : tab) {
      page.push_back(sessions().byId(id)->pages.front().id);
      thumbs.put(page.back(), toolkit::Image::fromPremultiplied(1, 1, {1, 2, 3, 4}));
    }
    if (k.active != 2) {
      // Make another tab active the way a tab switch does.
      DocumentSession leaving = sessions().captureSession(tab[2]);
      DocumentSessionList list = sessions().state();
      for (DocumentSession& s : list.sessions)
        if (s.id == tab[2]) s = leaving;
      list.activeId = tab[k.active];
      sessions().setState(list);
      sessions().hydrate(*sessions().byId(tab[k.active]), std::nullopt);
    }
    // The thumbnails were put in before the listener was added, so the count covers the close
    // alone. One close must give one notification.
    int heard = 0;
    const std::uint64_t listener = thumbs.addListener([&] { ++heard; });

    await(sessions().closeTab(tab[k.closed]));

    thumbs.removeListener(listener);
    EXPECT_EQ(sessions().activeSessionId(), tab[k.nextActive]);
    EXPECT_EQ(live().name, std::string(1, static_cast<char>('A' + k.nextActive)));
    EXPECT_EQ(heard, 1);
    // For the row 1, 1, 0 this means that B's thumbnail is gone and its command was released once,
    // while A and C keep theirs with a count of 0. The count also rules out a second release of
    // the same command.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(thumbs.contains(page[i]), i != k.closed) << i;
      EXPECT_EQ(commands[i]->counts.released, i == k.closed ? 1 : 0) << i;
    }
    EXPECT_EQ(history.undoStack().size(), 1u);  // the active tab's own step
    // One of the three tabs is already closed, so its id is skipped. The rest are closed while
    // this round's history still exists, which leaves the next round an empty list.
    for (const std::string& id : tab)
      if (sessions().byId(id) != nullptr) toolkit::testing::await(sessions().closeTab(id));
    sessions().historyManager = nullptr;
  }
  PageThumbnailCache::instance().clear();
}

TEST_F(DocumentSessionManagerTest, ClosingTheLastTabResetsEveryDocumentProvider) {
  HistoryNotifier notifier;
  HistoryManager history(notifier);
  sessions().historyManager = &history;
  CommandContext context;
  const std::string a = sessions().openSession(named("A"), std::string("/a.kestrune"), true, false);
  auto command = std::make_shared<testing_fixture::CountingCommand>("first");
  history.execute(command, context);
  // The phase and the zoom are moved off their defaults, or the reset could not be told from doing
  // nothing.
  container_.notifier(interactionPhaseProvider).setState(InteractionPhase::drawing);
  container_.notifier(viewportProvider).restore(ViewportState{}.copyWith({.zoom = 3.0}));
  // No page of the open tab has this id. Releasing just the closed tab's thumbnails would leave it
  // in place, so a size of 0 afterwards means that the whole cache was emptied.
  PageThumbnailCache::instance().put("some-other-page", toolkit::Image::fromPremultiplied(1, 1, {1, 2, 3, 4}));

  await(sessions().closeTab(a));

  EXPECT_TRUE(sessions().state().isEmpty());
  EXPECT_FALSE(sessions().activePageId());
  EXPECT_EQ(live().name, "Untitled");
  EXPECT_EQ(live().canvasSize.width, 1920);
  EXPECT_EQ(live().canvasSize.height, 1080);
  EXPECT_TRUE(live().layers.empty());
  EXPECT_TRUE(history.undoStack().empty());
  EXPECT_TRUE(history.redoStack().empty());
  EXPECT_EQ(command->counts.released, 1);
  EXPECT_FALSE(project().state().filePath);
  EXPECT_FALSE(project().state().isDirty);
  EXPECT_EQ(project().windowTitle(), ProjectNotifier::appTitle);
  EXPECT_EQ(container_.notifier(interactionPhaseProvider).state(), InteractionPhase::idle);
  EXPECT_EQ(container_.notifier(viewportProvider).state().zoom, 1.0);
  EXPECT_EQ(PageThumbnailCache::instance().size(), 0u);  // every document cache emptied
  sessions().historyManager = nullptr;
}

TEST_F(DocumentSessionManagerTest, ClosingATabReleasesItsLookThumbnailsAndTheLastClearsThePreview) {
  AppIconLookThumbnailCache& looks = AppIconLookThumbnailCache::instance();
  looks.clear();
  const std::string a = sessions().openSession(named("A"), std::nullopt, false);
  const std::string b = sessions().openSession(named("B"), std::nullopt, false);
  const toolkit::Image look = toolkit::Image::fromPremultiplied(1, 1, {1, 2, 3, 4});
  // Both tabs use the layer id "l1", so only the session part of the key separates the entries. A
  // release that went by layer id would take B's look away when A closes.
  looks.put(AppIconLookThumbnailCache::keyFor(a, "l1"), {look});
  looks.put(AppIconLookThumbnailCache::keyFor(b, "l1"), {look});
  AppIconPreviewRaster::instance().set(look, b, toolkit::Size(1, 1));

  await(sessions().closeTab(a));
  EXPECT_FALSE(looks.contains(AppIconLookThumbnailCache::keyFor(a, "l1")));
  EXPECT_TRUE(looks.contains(AppIconLookThumbnailCache::keyFor(b, "l1")));
  EXPECT_TRUE(AppIconPreviewRaster::instance().raster());

  await(sessions().closeTab(b));
  EXPECT_EQ(looks.size(), 0u);
  EXPECT_FALSE(AppIconPreviewRaster::instance().raster());
}

TEST_F(DocumentSessionManagerTest, AClosedDocumentLeavesNoRastersAndTheLastCloseEmptiesTheCaches) {
  toolkit::RgbaImage pixels(4, 3);
  pixels.fill({200, 40, 40, 255});
  const ImageBytes png = std::make_shared<const std::vector<std::uint8_t>>(toolkit::encodePng(pixels));
  auto image = [&](const std::string& id) {
    return std::make_shared<const ImageLayer>(LayerCommon{.id = id, .bounds = {0, 0, 4, 3}}, png, 4, 3, "p.png",
                                              ImageLayerFields{});
  };
  // One image sits at the top level and one inside a group, so releasing the closed document's
  // rasters has to go down into the children of groups. A walk over the top level alone would
  // leave "inner" in the cache.
  const EditorLayerPtr group =
      std::make_shared<const GroupLayer>(LayerCommon{.id = "folder"}, GroupFields{.children = LayerList{image("inner")}});
  EditorDocumentState photo = sized("Photo", 8, 6);
  photo = photo.copyWith({.layers = LayerList{image("photo"), group}});
  ImageLayerCache& images = ImageLayerCache::instance();
  CompareBeforeImageCache& before = CompareBeforeImageCache::instance();

  // Showing the page takes its "before" image, which paints (and so decodes) its images.
  const std::string a = sessions().openSession(photo, std::nullopt, false, false);
  const std::string keyA = CompareBeforeImageCache::keyFor(a, *sessions().activePageId());
  // The image is made asynchronously, so the test waits for it. Its width of 8 is that of the
  // canvas and not the 4 of the image layer, which shows that the whole page was painted.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return before.imageFor(keyA).has_value(); }));
  EXPECT_EQ(before.imageFor(keyA)->width(), 8);
  EXPECT_TRUE(images.contains("photo"));
  EXPECT_TRUE(images.contains("inner"));

  // The next tab opens in the pane that shows it, at that pane's size.
  const std::string b = sessions().openSession(sized("Other", 8, 6), std::nullopt, false, false);
  // The pane is bound to tab a and given a size of 640 by 480, which paneSizeFor must return. It
  // is removed again because the pane geometry outlives this test.
  CanvasPaneGeometry::instance().setPaneSession("main", a);
  CanvasPaneGeometry::instance().setPaneRect("main", toolkit::Rect::fromLTWH(0, 0, 640, 480));
  EXPECT_EQ(sessions().paneSizeFor(a), (toolkit::Size{640, 480}));
  CanvasPaneGeometry::instance().removePane("main");
  // This key belongs to neither document. It must outlive the close of a while another tab is
  // still open, and go with the last close, which empties the cache as a whole.
  images.put("elsewhere", toolkit::Image::fromPremultiplied(1, 1, {1, 2, 3, 4}));

  await(sessions().closeTab(a));
  EXPECT_FALSE(images.contains("photo"));
  EXPECT_FALSE(images.contains("inner"));
  EXPECT_FALSE(before.hasCapture(keyA));
  EXPECT_TRUE(images.contains("elsewhere"));

  const toolkit::Image held = toolkit::Image::fromPremultiplied(1, 1, {1, 2, 3, 4});
  // The entries below belong to no layer of the remaining tab. They can disappear only if the last
  // close clears each of these caches entirely.
  LiveImageReplaceCache::instance().put("elsewhere", held);
  DepthSessionCache::instance().put("elsewhere", DepthSessionEntry{held});
  SmartObjectRasterCache::instance().put("elsewhere", held, 1, nullptr);

  await(sessions().closeTab(b));
  EXPECT_FALSE(images.contains("elsewhere"));
  EXPECT_EQ(PageThumbnailCache::instance().size(), 0u);
  EXPECT_FALSE(LiveImageReplaceCache::instance().renderImage("elsewhere"));
  EXPECT_EQ(DepthSessionCache::instance().size(), 0u);
  EXPECT_FALSE(SmartObjectRasterCache::instance().get("elsewhere"));
}

TEST_F(DocumentSessionManagerTest, ShowingAPageDropsTheQuickMasksLiveStrokes) {
  LiveMaskStrokeCache& strokes = LiveMaskStrokeCache::instance();
  // The same strokes are stored under the quick mask's key and under a layer's key. Loading a page
  // must drop the first and leave the second, so clearing the whole stroke cache would fail here.
  const std::vector<LiveMaskStrokeGroup> stroke{LiveMaskStrokeGroup{{{1, 1}, {3, 2}}, 4}};
  strokes.setStrokes(kQuickMaskStrokeKey, stroke);
  strokes.setStrokes("layer-9", stroke);
  (void)sessions().openSession(named("A"), std::nullopt, false, false);
  EXPECT_FALSE(strokes.contains(kQuickMaskStrokeKey));
  EXPECT_TRUE(strokes.contains("layer-9"));
  strokes.clear();
}

TEST_F(DocumentSessionManagerTest, ClosingTheActiveFirstTabActivatesTheNewFirst) {
  const std::string a = sessions().openSession(named("A"), std::nullopt, false);
  const std::string b = sessions().openSession(named("B"), std::nullopt, false);
  DocumentSessionList list = sessions().state();
  list.activeId = a;
  sessions().setState(list);
  // The first tab has no left neighbour. Once it is removed, B moves to index 0 and is the one to
  // activate.
  await(sessions().closeTab(a));
  EXPECT_EQ(sessions().activeSessionId(), b);
  EXPECT_EQ(live().name, "B");
}

TEST_F(DocumentSessionManagerTest, ATabClosesAfterTheRunningBakesEvenWhenOneFails) {
  const std::string a = sessions().openSession(named("A"), std::nullopt, true, false);
  TestBake failing;
  PendingBakesRegistry::instance().add(failing.task(), "failing");
  bool closed = false;
  // The coroutine uses the captures through the lambda object, so the lambda has a name and
  // outlives the suspended call. Called as a temporary, it would be gone by the time the coroutine
  // resumes and sets closed.
  auto closing = [&]() -> QCoro::Task<void> {
    auto task = sessions().closeTab(a);
    co_await std::move(task);
    closed = true;
  };
  auto running = closing();
  // Everything that can run has run by now, and the tab must still be in the list. The close
  // therefore waits for the bake before it removes anything, not merely before it returns.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_FALSE(closed);  // waits for the bake
  EXPECT_EQ(ids(), std::vector<std::string>{a});
  // A failed bake ends the wait just as a finished one does. The error must not come out of
  // closeTab, where it would leave the tab open; it goes to the log.
  failing.completer.completeError(std::make_exception_ptr(std::runtime_error("encoder gone")));
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return closed; }));
  EXPECT_TRUE(sessions().state().isEmpty());
  EXPECT_TRUE(logged("encoder gone"));
}

TEST_F(DocumentSessionManagerTest, OutsideEditsAreRefusedWithTheFirstReason) {
  // The values stand in the order in which the reasons win, with the two AI conditions sharing one
  // reason. An open document, when it is required, is asked for before all of them.
  enum Condition { phase, aiRun, expandFill, bake, lift, reimagine };
  struct Case {
    bool tabOpen;
    bool requireDocument;
    std::vector<Condition> conditions;
    std::optional<std::string> reason;
  };
  // The rows with several conditions list them from weakest to strongest, so the answer depends on
  // the order of the checks and not on the order of setting. With phase, expandFill, bake, lift
  // and reimagine all present the gesture wins; without the first two it is the bake. The last row
  // needs no document, yet the other checks still apply and the lift comes before the reimagine
  // session.
  const Case cases[] = {
      {false, true, {}, "no document is open"},
      {false, false, {}, std::nullopt},
      {false, true, {reimagine}, "no document is open"},
      {true, true, {}, std::nullopt},
      {true, true, {phase}, "the user is mid-gesture on the canvas"},
      {true, true, {aiRun}, "an AI generation is running"},
      {true, true, {expandFill}, "an AI generation is running"},
      {true, true, {bake}, "a brush stroke is still encoding"},
      {true, true, {lift}, "a selection deform lift is open"},
      {true, true, {reimagine}, "an edit session is open on the canvas"},
      {true, true, {reimagine, lift, bake, expandFill, phase}, "the user is mid-gesture on the canvas"},
      {true, true, {reimagine, lift, bake}, "a brush stroke is still encoding"},
      {false, false, {reimagine, lift}, "a selection deform lift is open"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh container per case keeps the conditions of one row out of the next. The bakes are
    // registered process-wide and need the clean-up at the end of the loop instead.
    toolkit::ProviderContainer container;
    DocumentSessionManager& m = container.notifier(documentSessionManagerProvider);
    if (c.tabOpen) m.openSession(named("A"), std::nullopt, true, false);
    TestBake pending;
    for (Condition k : c.conditions) {
      switch (k) {
        case phase: container.notifier(interactionPhaseProvider).setState(InteractionPhase::drawing); break;
        case aiRun: container.notifier(aiActionStateProvider).restore(AiActionState{.isRunning = true}); break;
        case expandFill:
          {
            ExpandFillState generating = ExpandFillState::idle();
            generating.phase = ExpandFillPhase::generating;
            container.notifier(expandFillProvider).setState(generating);
          }
          break;
        case bake: PendingBakesRegistry::instance().add(pending.task(), "test"); break;
        case lift: container.notifier(selectionDeformLiftProvider).setState(SelectionDeformLiftSession{"l", {}}); break;
        case reimagine: container.notifier(appIconReimagineProvider).setState(AppIconReimagineSession{}); break;
      }
    }
    EXPECT_EQ(m.externalEditBlocked(c.requireDocument), c.reason) << "case " << n;
    const bool reimagineOpen = std::find(c.conditions.begin(), c.conditions.end(), reimagine) != c.conditions.end();
    const bool liftOpen = std::find(c.conditions.begin(), c.conditions.end(), lift) != c.conditions.end();
    // Only the lift and the reimagine session count as open previews. A gesture, an AI run or a
    // pending bake blocks outside edits but must not be reported here.
    EXPECT_EQ(m.hasActivePreviewSession(), reimagineOpen || liftOpen) << "case " << n;
    // The registry is shared between the cases, so the bake is ended and the loop waits until none
    // is pending. Otherwise the next row would be refused because of a stroke it never set.
    // Completing it is harmless in rows that did not register it.
    pending.completer.complete();
    ASSERT_TRUE(toolkit::testing::pumpUntil([] { return !PendingBakesRegistry::instance().hasPending(); }));
    ++n;
  }
}

}  // namespace
}  // namespace kestrune
