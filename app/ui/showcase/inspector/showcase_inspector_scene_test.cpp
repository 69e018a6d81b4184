// The Color, Rim light, Fill light, Environment, Look and Templates cards of the inspector:
// their rows, the look rule and the one step of each edit.
#include <QTest>
#include <gtest/gtest.h>

#include "app/services/polyhaven/showcase_poly_haven_env_store.h"
#include "app/services/showcase/showcase_looks.h"
#include "app/services/showcase/showcase_template_library.h"
#include "app/ui/showcase/inspector/showcase_inspector_fixture_test.h"
#include "app/ui/showcase/showcase_environment_tile.h"
#include "app/ui/showcase/showcase_look_row.h"
#include "app/ui/showcase/showcase_templates_grid.h"
#include "app/ui/widgets/kestrune_dropdown.h"
#include "app/ui/widgets/kestrune_floating_panel.h"
#include "app/ui/widgets/kestrune_menu.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "toolkit/async/detach.h"
#include "toolkit/testing/loopback_http_server.h"
#include "toolkit/testing/test_support.h"
#include "app/ui/widgets/kestrune_switch.h"

namespace kestrune {
namespace {

using namespace inspector_testing;

// Drives the inspector's widgets as a user would and checks what the edit leaves in the timeline
// settings and in the list of step labels. A typical test prepares a timeline, passes it to make,
// opens the Scene tab, finds a row by its object name, acts on it and reads the settings again.
// The typing, clicking and menu helpers drain pending work before they return, so checks can
// follow directly. Provider overrides and changes to the starting timeline come before make. Pure
// rules of the inspector are tested without a window.
class ShowcaseInspectorSceneTest : public ShowcaseInspectorTest {
 protected:
  // Cards remade for a new shape go once their event is over; the rows looked up are the
  // ones shown now.
  template <typename W>
  W* find(const char* key) {
    // A null receiver makes Qt carry out the pending deletions of all objects. A widget pointer
    // kept from before an edit that remade its card can therefore dangle after the next find; look
    // it up again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ShowcaseInspectorTest::find<W>(key);
  }
  // Takes text in shown units, such as "90" for a contrast of 0.9. The double click opens the
  // editor and Return commits it. A failed ASSERT only leaves this helper, and the calling test
  // runs on.
  void type(const char* key, const QString& text) {
    auto* row = find<PropertyScrub>(key);
    ASSERT_NE(row, nullptr) << key;
    QTest::mouseDClick(row->scrub(), Qt::LeftButton);
    ASSERT_NE(row->scrub()->editor(), nullptr) << key;
    row->scrub()->editor()->setText(text);
    QTest::keyClick(row->scrub()->editor(), Qt::Key_Return);
    drain();
  }
  // A missing row gives NaN, which fails the near and equal checks of the callers instead of
  // crashing on a null pointer.
  double shown(const char* key) {
    auto* row = find<PropertyScrub>(key);
    return row ? row->scrub()->displayValue() : std::nan("");
  }
  void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    // Clicks at mid width but at most 10 pixels below the top: a widget of 200 by 100 is hit at
    // (100, 10), one 12 high at 6.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, std::min(w->height() / 2, 10)));
    drain();
  }
  // Menus are searched among all widgets of the window, and hidden overlays are skipped, so a menu
  // that has been closed is not taken for the open one.
  KestruneMenuOverlay* menu() {
    for (QWidget* w : window->findChildren<QWidget*>())
      if (auto* m = dynamic_cast<KestruneMenuOverlay*>(w); m && m->isVisible()) return m;
    return nullptr;
  }
  const KestruneMenuItem* menuItem(const std::string& label, int* index = nullptr) {
    KestruneMenuOverlay* m = menu();
    if (!m) return nullptr;
    for (std::size_t i = 0; i < m->entries().size(); ++i) {
      // Entries of other kinds give a null cast and are passed over, but they still count in the
      // index, which is the position that onItemTap takes.
      auto* item = dynamic_cast<const KestruneMenuItem*>(m->entries()[i].get());
      if (item && item->label == label) {
        if (index) *index = static_cast<int>(i);
        return item;
      }
    }
    return nullptr;
  }
  void tapMenu(const std::string& label) {
    int i = -1;
    // The label check also covers the menu itself: with no open menu the lookup returns null and
    // the ASSERT leaves before this call.
    ASSERT_NE(menuItem(label, &i), nullptr) << label;
    menu()->onItemTap(i);
    drain();
  }
  void openScene() {
    container->notifier(showcaseInspectorTabProvider).select(Tab::scene);
    drain();
  }
  const ShowcaseSettings& settings() {
    // The timeline is copied into a member so that the returned reference stays valid after the
    // call. The next call overwrites it, so copy a value that has to be compared across an edit.
    last_ = showcase();
    return last_.settings;
  }
  ShowcaseTimeline last_;
};

// ---- Color ---------------------------------------------------------------------------

TEST_F(ShowcaseInspectorSceneTest, EachGradeRowShowsAndStoresByItsFactor) {
  ShowcaseTimeline t = showcaseOn("phone");
  // The values after the tone mapper follow the order of the rows below. They differ from one
  // another, so a row bound to the wrong field would show the wrong number.
  t.settings.grade = ShowcaseGrade{ShowcaseToneMapper::filmic, 0.5, 1.2, 0.8, 0.3, -0.2, 0.1, -0.4, 0.25};
  make(t);
  openScene();
  // Exposure is shown as stored; the other rows show a hundredfold, so a contrast of 1.2 reads 120
  // and a typed 90 is stored as 0.9.
  struct Row {
    const char* key;
    double shownBefore;
    const char* typed;
    double ShowcaseGrade::*field;
    double stored;
  } rows[] = {
      {"showcase-grade-exposure", 0.5, "-1.2", &ShowcaseGrade::exposureEv, -1.2},
      {"showcase-grade-contrast", 120, "90", &ShowcaseGrade::contrast, 0.9},
      {"showcase-grade-saturation", 80, "150", &ShowcaseGrade::saturation, 1.5},
      {"showcase-grade-temperature", 30, "-100", &ShowcaseGrade::temperature, -1},
      {"showcase-grade-tint", -20, "55", &ShowcaseGrade::tint, 0.55},
      {"showcase-grade-shadows", 10, "70", &ShowcaseGrade::shadows, 0.5},  // clamped to 50
      {"showcase-grade-highlights", -40, "-5", &ShowcaseGrade::highlights, -0.05},
      {"showcase-grade-vignette", 25, "100", &ShowcaseGrade::vignette, 1},
  };
  std::size_t steps = 0;
  // The edits build on one another in a single grade, and the label count rises by exactly one for
  // each typed value.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_NEAR(shown(r.key), r.shownBefore, 1e-9);
    type(r.key, r.typed);
    ++steps;
    ASSERT_TRUE(settings().grade);
    EXPECT_NEAR((*settings().grade).*r.field, r.stored, 1e-9);
    EXPECT_EQ(labels().size(), steps);
  }
  EXPECT_EQ(labels().back(), "Color");
  auto* exposure = find<PropertyScrub>("showcase-grade-exposure");
  EXPECT_EQ(exposure->scrub()->options().suffix, "EV");
  EXPECT_EQ(exposure->scrub()->options().decimals, 1);
  EXPECT_EQ(find<PropertyScrub>("showcase-grade-contrast")->scrub()->options().min, 60);
  EXPECT_FALSE(find<PropertyScrub>("showcase-grade-tint")->scrub()->options().suffix);
}

TEST_F(ShowcaseInspectorSceneTest, AGradeBackToNeutralIsStoredAsNoneAndTheToneIsPicked) {
  ShowcaseTimeline t = showcaseOn("phone");
  // Contrast is the only value away from neutral, so typing 100, stored as 1, leaves nothing to
  // grade and the optional becomes empty.
  t.settings.grade = ShowcaseGrade{ShowcaseToneMapper::linear, 0, 1.1, 1, 0, 0, 0, 0, 0};
  make(t);
  openScene();
  type("showcase-grade-contrast", "100");
  EXPECT_FALSE(settings().grade);
  EXPECT_EQ(labels(), std::vector<std::string>{"Color"});

  auto* toneRow = find<PropertyRow>("showcase-grade-tone");
  ASSERT_NE(toneRow, nullptr);
  auto* tone = dynamic_cast<KestruneDropdown<ShowcaseToneMapper>*>(toneRow->child());
  ASSERT_NE(tone, nullptr);
  // With no grade stored the dropdown still has a value to show, the linear tone mapper.
  EXPECT_EQ(tone->value(), ShowcaseToneMapper::linear);
  click(tone->button());
  ASSERT_NE(menu(), nullptr);
  for (const char* label : {"Linear", "Filmic", "ACES", "AgX", "Neutral"}) EXPECT_NE(menuItem(label), nullptr) << label;
  tapMenu("AgX");
  // A tone mapper other than linear is enough to make the grade worth storing, although its
  // numbers are all neutral.
  ASSERT_TRUE(settings().grade);
  EXPECT_EQ(settings().grade->toneMapper, ShowcaseToneMapper::agx);
  // This is the dropdown found before the edit, so the row was refreshed in place.
  EXPECT_EQ(tone->value(), ShowcaseToneMapper::agx);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Color", "Color"}));
}

// ---- the look rule and the Look card -------------------------------------------------

TEST_F(ShowcaseInspectorSceneTest, ALookIsOneStepAndAHandEditEndsItsMark) {
  make();
  const ShowcaseLook& golden = *showcaseLookById("golden_hour");
  auto* row = find<ShowcaseLookRow>("showcase-look-row");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->tiles().size(), 6u);
  // The order of the tiles is part of the check, not only which looks are offered.
  const char* order[] = {"neutral", "noir_red_rim", "cool_studio", "golden_hour", "teal_orange", "soft_daylight"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(row->tiles()[i]->objectName().toStdString(), std::string("showcase-look-") + order[i]);
  click(find<ShowcaseLookTile>("showcase-look-golden_hour"));
  EXPECT_EQ(labels(), std::vector<std::string>{"Look"});
  EXPECT_EQ(settings().lookId, std::optional<std::string>("golden_hour"));
  EXPECT_EQ(settings().light, golden.light);
  EXPECT_TRUE(find<ShowcaseLookTile>("showcase-look-golden_hour")->applied());

  openScene();
  // The look stores a saturation of 1.1, which the row shows as 110.
  EXPECT_NEAR(shown("showcase-grade-saturation"), 110, 1e-9);
  // One typed value is enough to drop the look's id, while the light and the rest of the grade
  // stay as the look set them.
  type("showcase-grade-exposure", "0.1");
  EXPECT_FALSE(settings().lookId);
  EXPECT_EQ(settings().grade->saturation, golden.grade.saturation);  // the look's other values stay
  EXPECT_EQ(settings().grade->toneMapper, ShowcaseToneMapper::filmic);
  EXPECT_EQ(settings().light, golden.light);
  for (ShowcaseLookTile* tile : find<ShowcaseLookRow>("showcase-look-row")->tiles()) EXPECT_FALSE(tile->applied());

  // Picking it again restores its values; Neutral clears all five.
  click(find<ShowcaseLookTile>("showcase-look-golden_hour"));
  // The whole grade is compared, so the exposure of 0.1 typed above has to be gone.
  EXPECT_EQ(settings().grade, golden.grade);
  click(find<ShowcaseLookTile>("showcase-look-neutral"));
  EXPECT_FALSE(settings().light);
  EXPECT_FALSE(settings().rimLight);
  EXPECT_FALSE(settings().fillLight);
  EXPECT_FALSE(settings().grade);
  EXPECT_FALSE(settings().envFill);
  // Neutral is marked as applied although it leaves all five values empty, so the mark cannot
  // depend on there being something stored.
  EXPECT_TRUE(find<ShowcaseLookTile>("showcase-look-neutral")->applied());
  EXPECT_EQ(labels(), (std::vector<std::string>{"Look", "Color", "Look", "Look"}));
}

TEST_F(ShowcaseInspectorSceneTest, AnUnknownStoredLookMarksNoTile) {
  ShowcaseTimeline t = showcaseOn("phone");
  // An id that no tile carries must be harmless: the row is still built and no tile claims the
  // mark.
  t.settings.lookId = "retired_look";
  make(t);
  auto* row = find<ShowcaseLookRow>("showcase-look-row");
  ASSERT_NE(row, nullptr);
  for (ShowcaseLookTile* tile : row->tiles()) {
    EXPECT_FALSE(tile->applied());
    // The thumbnails are decoded on a worker and arrive a little after the row is built.
    EXPECT_TRUE(toolkit::testing::pumpUntilCpuSpent([tile] { return tile->hasPicture(); })) << tile->look().id;
  }
  // Three to a row at (width - 16) / 3, 4:3 thumbnails.
  const int w = row->width();
  // Makes sure that the row has been laid out; the sizes below would mean little on a row without
  // a real width.
  ASSERT_GT(w, 100);
  // The 16 is two gaps of 8 between three tiles: a row 316 wide gives tiles of 100, the second
  // starting at 108. The fourth tile opens the second line, one tile height and a gap further
  // down.
  EXPECT_NEAR(row->tiles()[0]->width(), (w - 16) / 3.0, 1.0);
  EXPECT_NEAR(row->tiles()[1]->x(), (w - 16) / 3.0 + 8, 1.0);
  EXPECT_NEAR(row->tiles()[3]->y(), row->tiles()[0]->height() + 8, 1.0);
  EXPECT_NEAR(row->tiles()[0]->thumbnailRect().height(), row->tiles()[0]->width() * 0.75, 1e-9);
}

// ---- Rim light and Fill light --------------------------------------------------------

TEST_F(ShowcaseInspectorSceneTest, TheSpotSwitchesSetTheDefaultsAndTheRowsWriteThem) {
  ShowcaseTimeline t = showcaseOn("phone");
  // A look is set beforehand so that the test can see the switch end its mark.
  t.settings.lookId = "cool_studio";
  make(t);
  openScene();
  // The card's advanced part is opened first, so the missing angle row just below is due to the
  // light being off.
  container->notifier(showcaseAdvancedOpenProvider).set(Card::rimLight, true);
  drain();
  EXPECT_EQ(find<PropertyScrub>("showcase-rim-angle"), nullptr);  // off: no rows
  auto* rim = find<KestruneSwitch>("showcase-rim-switch");
  ASSERT_NE(rim, nullptr);
  EXPECT_FALSE(rim->value());
  click(rim);
  ASSERT_TRUE(settings().rimLight);
  // The stored 400000 is what the Strength row shows as 400 k lm, a factor of 1000.
  EXPECT_EQ(*settings().rimLight, (ShowcaseSpotLight{180, 20, 1.5, 400000, 30, 0xFFFFFFFF}));
  EXPECT_FALSE(settings().lookId);
  EXPECT_EQ(labels(), std::vector<std::string>{"Rim light"});
  EXPECT_TRUE(find<KestruneSwitch>("showcase-rim-switch")->value());
  EXPECT_DOUBLE_EQ(shown("showcase-rim-strength"), 400);
  EXPECT_EQ(find<PropertyScrub>("showcase-rim-strength")->scrub()->options().suffix, "k lm");

  // Values outside a row's range are pulled to its limit: an angle of -200 becomes -180 and a cone
  // of 2 becomes 5.
  struct Row {
    const char* key;
    const char* typed;
    double ShowcaseSpotLight::*field;
    double stored;
  } rows[] = {
      {"showcase-rim-strength", "12.5", &ShowcaseSpotLight::intensity, 12500},  // typed: clamped, not snapped
      {"showcase-rim-angle", "-200", &ShowcaseSpotLight::yawDeg, -180},
      {"showcase-rim-elevation", "85", &ShowcaseSpotLight::elevationDeg, 85},
      {"showcase-rim-distance", "0.75", &ShowcaseSpotLight::distanceM, 0.75},
      {"showcase-rim-cone", "2", &ShowcaseSpotLight::coneDeg, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    type(r.key, r.typed);
    EXPECT_NEAR((*settings().rimLight).*r.field, r.stored, 1e-9);
    EXPECT_EQ(labels().back(), "Rim light");
  }
  // One step for the switch and one for each of the five typed rows.
  EXPECT_EQ(labels().size(), 6u);

  // Dragging Strength moves in steps of 5 k lm and is one step.
  auto* strength = find<PropertyScrub>("showcase-rim-strength");
  const ScrubInputOptions& o = strength->scrub()->options();
  // The drag is played through the row's own callbacks, with values in shown units. Both changes
  // lie between one start and one end, so they add a single label, and 810 ends up stored as
  // 810000.
  o.onChangeStart();
  o.onChanged(805);
  o.onChanged(810);
  o.onChangeEnd(810);
  drain();
  EXPECT_DOUBLE_EQ(settings().rimLight->intensity, 810000);
  EXPECT_EQ(labels().size(), 7u);

  click(find<KestruneSwitch>("showcase-rim-switch"));
  EXPECT_FALSE(settings().rimLight);
  EXPECT_EQ(labels().back(), "Rim light");

  container->notifier(showcaseAdvancedOpenProvider).set(Card::fillLight, true);
  drain();
  click(find<KestruneSwitch>("showcase-fill-switch"));
  ASSERT_TRUE(settings().fillLight);
  // Fill starts from the same distance, strength, cone and color as the rim light and differs in
  // its two angles, -70 and 10.
  EXPECT_EQ(*settings().fillLight, (ShowcaseSpotLight{-70, 10, 1.5, 400000, 30, 0xFFFFFFFF}));
  EXPECT_EQ(labels().back(), "Fill light");
}

TEST(ShowcaseInspectorLight, LightKeepsWhatIsNotReplaced) {
  const ShowcaseLightSetting light{30, 50, 50000, 8, 0xFFFFFFFF};
  // Only the named fields are replaced: the angles, softness and color come from the light passed
  // in.
  EXPECT_EQ(ShowcaseInspector::withLightChanges(light, {.intensity = 60000}), (ShowcaseLightSetting{30, 50, 60000, 8, 0xFFFFFFFF}));
  EXPECT_EQ(ShowcaseInspector::withLightChanges(light, {.color = 0xFF102030, .yaw = -10}),
            (ShowcaseLightSetting{-10, 50, 50000, 8, 0xFF102030}));
  ShowcaseSettings s;
  s.lookId = "neutral";
  // Passing settings through lit drops the look id even when it is the neutral look's.
  EXPECT_FALSE(ShowcaseInspector::lit(s).lookId);
  // A default grade is the neutral one, and withGrade stores it as no grade at all.
  EXPECT_FALSE(ShowcaseInspector::withGrade(s, ShowcaseGrade{}).grade);
}

// ---- Environment ---------------------------------------------------------------------

TEST(ShowcaseInspectorEnvironment, NameAndKeyColourComeFromTheRecordThenTheEntry) {
  ShowcasePolyHavenEnvRecord record;
  record.assetId = "dusk";
  record.name = "Dusk Harbour";
  // Two channels lie outside 0 to 1 on purpose: 1.4 is cut to FF and -0.2 to 00, while 0.5 rounds
  // to 80, giving FFFF8000 with full alpha.
  record.keyColor = {1.4, 0.5, -0.2};
  ShowcaseCatalogEntry entry = testing_fixture::fixtureEntry("studio_soft");
  const std::vector<ShowcasePolyHavenEnvRecord> records{record};
  // A library environment has no catalog entry, hence the null; it is found in the records by its
  // prefixed id.
  EXPECT_EQ(ShowcaseInspector::environmentName(nullptr, "ph:dusk", records), "Dusk Harbour");
  EXPECT_EQ(ShowcaseInspector::environmentKeyColor(nullptr, "ph:dusk", records), 0xFFFF8000u);
  EXPECT_EQ(ShowcaseInspector::environmentName(&entry, "studio_soft", records), showcaseEntryLabel(entry));
  ASSERT_TRUE(entry.keyLight);
  EXPECT_EQ(ShowcaseInspector::environmentKeyColor(&entry, "studio_soft", records), entry.keyLight->color);
  // With neither entry nor record the name falls back to the id without its prefix, and the color
  // to a fixed default.
  EXPECT_EQ(ShowcaseInspector::environmentName(nullptr, "ph:gone", {}), "gone");
  EXPECT_EQ(ShowcaseInspector::environmentKeyColor(nullptr, "ph:gone", {}), 0xFFE8E2D6u);
}

TEST_F(ShowcaseInspectorSceneTest, ThePreparingTileIgnoresClicksAndAFailedPreparationSaysSo) {
  // A library that cannot be reached: nothing listens on this loopback port.
  container->overrideWith(showcasePolyHavenEnvStoreProvider, [this](toolkit::Ref&) {
    PolyHavenClient::Options o;
    o.apiBase = "http://127.0.0.1:1";
    return std::make_shared<ShowcasePolyHavenEnvStore>(std::make_shared<PolyHavenClient>("1.0", o),
                                                       [this] { return folderOf(envFolder); });
  });
  ShowcaseTimeline t = showcaseOn("phone");
  t.settings.environmentId = "studio_soft";
  make(t);
  openScene();
  auto* tile = find<ShowcaseEnvironmentTile>("showcase-environment-browse");
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->name(), showcaseEntryLabel(testing_fixture::fixtureEntry("studio_soft")));
  EXPECT_EQ(tile->statusText(), "Browse the library");
  EXPECT_FALSE(tile->thumbnailUrl());  // the listing was never made

  // Sets the state directly, without a preparation running, to check the tile's text and its deaf
  // click on their own.
  inspector->setPreparingEnvironment(true);
  EXPECT_EQ(tile->statusText(), "Preparing...");
  click(tile);
  EXPECT_EQ(KestruneFloatingPanel::openPanel("hdri-browser"), nullptr);
  // Back to idle, so that the preparing state seen further down comes from the real call.
  inspector->setPreparingEnvironment(false);

  // The preparation fails and the environment stays.
  PolyHavenAsset asset;
  asset.id = "dusk";
  asset.name = "Dusk Harbour";
  // Started without waiting for it, because the checks that follow look at the state while the
  // preparation is still under way.
  toolkit::detach(inspector->useEnvironment(asset), "test");
  EXPECT_TRUE(inspector->preparingEnvironment());
  EXPECT_EQ(tile->statusText(), "Preparing...");
  // Runs the event loop until the failed request has ended the preparation; only then can the
  // outcome be checked.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return !inspector->preparingEnvironment(); }));
  EXPECT_EQ(settings().environmentId, "studio_soft");
  // A failed preparation must not leave an undo step behind.
  EXPECT_TRUE(labels().empty());
  bool noticed = false;
  // The controller is a shared instance and may hold other notices, so the whole list is searched
  // for the text.
  for (const auto& n : KestruneNoticeController::instance().notices())
    noticed = noticed || n.text == "Could not prepare Dusk Harbour.";
  EXPECT_TRUE(noticed);
}

TEST_F(ShowcaseInspectorSceneTest, APreparedEnvironmentIsSelectedAsOneStepAndListed) {
  // A loopback stand-in of the library: the asset's file list and its 1k HDR file.
  toolkit::testing::LoopbackHttpServer server;
  std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 8\n";
  // The header announces 4 lines of 8 pixels, so 32 pixels of four bytes have to follow.
  for (int i = 0; i < 32; ++i) hdr.append("\x80\x80\x80\x80", 4);
  // The file list points back at this same server, so both the list and the download stay on the
  // loopback address.
  const nlohmann::json files{{"hdri", {{"1k", {{"hdr", {{"url", server.url("/dl/dusk_1k.hdr")}}}}}}}};
  server.route("GET", "/files/dusk", toolkit::testing::ScriptedResponse{.body = files.dump()});
  server.route("GET", "/dl/dusk_1k.hdr", toolkit::testing::ScriptedResponse{.body = hdr});
  QTemporaryDir folder;
  envFolder = folder.path().toStdString();
  container->overrideWith(showcasePolyHavenEnvStoreProvider, [&](toolkit::Ref&) {
    PolyHavenClient::Options o;
    o.apiBase = server.baseUrl();
    return std::make_shared<ShowcasePolyHavenEnvStore>(
        std::make_shared<PolyHavenClient>("1.0", o), [this] { return folderOf(envFolder); },
        [](std::vector<std::uint8_t>) -> QCoro::Task<hdri::ShowcaseIblBake> {
          hdri::ShowcaseIblBake bake;
          bake.ktx = std::vector<std::uint8_t>(64, 3);
          bake.keyColor = {1.0, 0.5, 0.25};
          co_return bake;
        });
  });
  make();
  PolyHavenAsset asset;
  asset.id = "dusk";
  asset.name = "Dusk Harbour";
  // Waits for the whole preparation, unlike the failure test, which watches it while it runs.
  toolkit::testing::await(inspector->useEnvironment(asset));
  drain();
  EXPECT_FALSE(inspector->preparingEnvironment());
  EXPECT_EQ(labels(), std::vector<std::string>{"Environment"});
  EXPECT_EQ(settings().environmentId, "ph:dusk");
  // The installed list is read again: the tile names the prepared environment.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] {
    // The tile is looked up afresh on each poll, since the card may be remade while the list is
    // being read.
    auto* tile = find<ShowcaseEnvironmentTile>("showcase-environment-browse");
    return tile && tile->name() == "Dusk Harbour";
  }));
  // The fixed key color 1.0, 0.5, 0.25 becomes FF, 80 and 40; 0.25 of 255 is 63.75, rounded to 64.
  EXPECT_EQ(find<ShowcaseEnvironmentTile>("showcase-environment-browse")->keyColor(), 0xFFFF8040u);
  // A single undo has to bring back the environment the timeline started with.
  undo();
  EXPECT_EQ(showcase().settings.environmentId, showcaseOn("phone").settings.environmentId);
}

// ---- Templates -----------------------------------------------------------------------

std::vector<std::string> idsOf(const std::vector<ShowcaseTemplate>& list) {
  std::vector<std::string> ids;
  for (const auto& t : list) ids.push_back(t.id);
  return ids;
}

TEST_F(ShowcaseInspectorSceneTest, TheGridListsTheTemplatesOfTheDevice) {
  struct Case {
    const char* device;
    bool foldable, laptopOnly;
  } cases[] = {{"phone", false, false}, {"fold", true, false}, {"macbook_pro", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    make(showcaseOn(c.device));
    auto* grid = find<ShowcaseTemplatesGrid>("showcase-templates-grid");
    ASSERT_NE(grid, nullptr);
    const auto ids = idsOf(grid->listed());
    // An empty list would let the loop over the ids below pass without checking anything.
    ASSERT_FALSE(ids.empty());
    const bool hasUnfold = std::find(ids.begin(), ids.end(), "unfold_reveal") != ids.end();
    EXPECT_EQ(hasUnfold, c.foldable);
    // Comparing the two truths checks both directions: the laptop lists nothing but "macbook_"
    // templates, and the other two devices list none of them.
    for (const auto& id : ids) EXPECT_EQ(id.rfind("macbook_", 0) == 0, c.laptopOnly) << id;
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "android_profile"), ids.end());
    EXPECT_EQ(grid->tiles().size(), ids.size());
    // Two to a row, 16:9 previews.
    ShowcaseTemplateTile* first = grid->tiles()[0];
    // One gap of 8 between two tiles: a grid 308 wide gives tiles of 150.
    EXPECT_NEAR(first->width(), (grid->width() - 8) / 2.0, 1.0);
    EXPECT_NEAR(first->previewRect().height(), first->width() * 9.0 / 16.0, 1e-9);
    EXPECT_TRUE(toolkit::testing::pumpUntilCpuSpent([first] { return first->hasPicture(); })) << first->templateValue().id;
  }
}

TEST_F(ShowcaseInspectorSceneTest, WithMediaShownTheScreenFramingTemplatesComeFirst) {
  ShowcaseTimeline t = showcaseOn("phone");
  t.settings.screen = VideoScreen{"/clips/demo.mp4", 0, ShowcaseClipEnd::loop};
  make(t);
  auto* grid = find<ShowcaseTemplatesGrid>("showcase-templates-grid");
  ASSERT_NE(grid, nullptr);
  const auto& list = grid->listed();
  // Counts the unbroken run of screen-framing templates at the head of the list; the loop below
  // then requires that none comes later.
  std::size_t framing = 0;
  while (framing < list.size() && list[framing].focusesScreen()) ++framing;
  // Both groups have to be present, otherwise the order check would hold for a list that was not
  // sorted at all.
  ASSERT_GT(framing, 0u);
  ASSERT_LT(framing, list.size());
  for (std::size_t i = framing; i < list.size(); ++i) EXPECT_FALSE(list[i].focusesScreen()) << list[i].id;
}

TEST_F(ShowcaseInspectorSceneTest, ReplaceWhilePlayingSeeksToZeroAndPlaysOnAndTheTileIsSelected) {
  make(showcaseOn("phone", 10000));
  auto* grid = find<ShowcaseTemplatesGrid>("showcase-templates-grid");
  ASSERT_NE(grid, nullptr);
  // Kept as a copy, so the later comparisons do not depend on the grid's list staying the same
  // after the template is applied.
  const ShowcaseTemplate tpl = grid->listed().at(1);
  // The playhead is moved away from zero first, so that finding it at 0 afterwards shows that
  // applying the template sought there.
  workspace().seek(2000, showcase());
  workspace().play();
  click(find<ShowcaseTemplateTile>(ShowcaseTemplatesGrid::tileKey(tpl.id).c_str()));
  EXPECT_EQ(labels(), std::vector<std::string>{"Apply template"});
  EXPECT_EQ(settings().templateId, std::optional<std::string>(tpl.id));
  EXPECT_EQ(settings().durationMs, tpl.timeline.settings.durationMs);
  EXPECT_EQ(container->read(showcaseWorkspaceProvider).playheadMs, 0);
  EXPECT_TRUE(container->read(showcaseWorkspaceProvider).playing);
  // Looked up again by its key rather than through a kept pointer, since tiles may be remade when
  // a template is applied.
  EXPECT_TRUE(find<ShowcaseTemplateTile>(ShowcaseTemplatesGrid::tileKey(tpl.id).c_str())->selected());
  workspace().pause();
}

TEST_F(ShowcaseInspectorSceneTest, ATemplateAppliedWhileAPictureShowsLooksAtTheScreen) {
  const ShowcaseTemplate* dock = nullptr;
  // The library is held in a local because the pointer to the chosen template points into it.
  const auto library = showcaseTemplateLibrary();
  for (const ShowcaseTemplate& tpl : library)
    if (tpl.id == "dock_push_in") dock = &tpl;
  ASSERT_NE(dock, nullptr);
  auto anchors = [](const ShowcaseTimeline& t) {
    std::vector<ShowcaseAnchor> out;
    for (const auto& key : t.orbit) out.push_back(key.value.anchor);
    return out;
  };
  // The template itself looks at the icon dock, so the picture case can only pass if applying it
  // changes the anchors.
  ASSERT_EQ(anchors(dock->timeline).front(), ShowcaseAnchor::iconDock);
  struct Case {
    const char* name;
    ShowcaseScreenSource screen;
    ShowcaseAnchor expected;
  } cases[] = {{"home screen", AppIconScreen{}, ShowcaseAnchor::iconDock},
               {"picture", PictureScreen{"/shots/a.png"}, ShowcaseAnchor::deviceScreen}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowcaseTimeline t = showcaseOn("phone");
    t.settings.screen = c.screen;
    make(t);
    applyShowcaseTemplate(*container, inspector, *dock);
    drain();
    for (ShowcaseAnchor a : anchors(showcase())) EXPECT_EQ(a, c.expected);
  }
}

TEST_F(ShowcaseInspectorSceneTest, AddToEndIsOfferedJustUnderTheLongestLength) {
  // Leaves 100 ms below the longest length of 30000, the narrow case in which adding is still
  // allowed.
  make(showcaseOn("phone", 29900));
  auto* grid = find<ShowcaseTemplatesGrid>("showcase-templates-grid");
  ASSERT_NE(grid, nullptr);
  const ShowcaseTemplate tpl = grid->listed().at(0);
  workspace().seek(1000, showcase());
  click(find<QWidget>(ShowcaseTemplatesGrid::menuKey(tpl.id).c_str()));
  ASSERT_NE(menu(), nullptr);
  const KestruneMenuItem* add = menuItem("Add to end");
  ASSERT_NE(add, nullptr);
  EXPECT_TRUE(add->enabled);
  EXPECT_NE(menuItem("Replace"), nullptr);
  tapMenu("Add to end");
  EXPECT_EQ(labels(), std::vector<std::string>{"Add template"});
  // The added template does not get its full length: the total stops at 30000.
  EXPECT_EQ(settings().durationMs, 30000);
  EXPECT_EQ(container->read(showcaseWorkspaceProvider).playheadMs, 1000);  // append keeps the playhead

  // At the longest length the item is disabled with its note (the secondary click opens it too).
  ShowcaseTemplateTile* tile = find<ShowcaseTemplateTile>(ShowcaseTemplatesGrid::tileKey(tpl.id).c_str());
  QTest::mouseClick(tile, Qt::RightButton, {}, QPoint(10, 10));
  drain();
  // The item is fetched again because the earlier pointer belongs to the menu that has closed.
  add = menuItem("Add to end");
  ASSERT_NE(add, nullptr);
  // The item stays in the menu with a hint that gives the reason, rather than disappearing.
  EXPECT_FALSE(add->enabled);
  EXPECT_EQ(add->hint, std::optional<std::string>("Video is at its longest"));
  EXPECT_TRUE(grid->atLongest());
}

}  // namespace
}  // namespace kestrune
