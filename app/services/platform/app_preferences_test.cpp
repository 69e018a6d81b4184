/*
 * Checks the app preferences notifier from what it is given to what it leaves behind. A test seeds
 * preference keys and files under data(), calls start() to build a container and pump until
 * loading is finished, then compares state(), the log and the files on disk. Seeding has to come
 * before the start() that should see it, so a test that changes stored data calls start() again,
 * as a relaunch would. The brand library cases also pin down when a save is refused, since a
 * library that could not be read must stay on disk as it was.
 */
#include "app/services/platform/app_preferences.h"

#include <gtest/gtest.h>

#include "app/core/json_file_store.h"
#include "app/core/storage_test_support.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using nlohmann::json;
using testing::await;
namespace fs = std::filesystem;

// A store whose writes all fail, to see that a lost write is reported.
class RefusingPreferences : public toolkit::MapPreferences {
 protected:
  bool persist(const Values&) override { return false; }
};

class AppPreferencesTest : public testing::StorageTest {
 protected:
  // May be called repeatedly in one test: the assignment drops the previous container, so the next
  // notifier loads afresh from the same stored data. Use the returned reference only until the
  // next start() or TearDown(). A load that never finishes is recorded as a failure, but the test
  // still goes on.
  AppPreferencesNotifier& start() {
    container_ = std::make_unique<toolkit::ProviderContainer>();
    auto& n = container_->notifier(appPreferencesProvider);
    EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return n.loadFinished(); }));
    return n;
  }
  AppPreferences state() { return container_->read(appPreferencesProvider); }
  void TearDown() override {
    // The container goes first, so the notifier is not left running while the base fixture takes
    // down the storage beneath it.
    container_.reset();
    testing::StorageTest::TearDown();
  }

  std::unique_ptr<toolkit::ProviderContainer> container_;
};

TEST_F(AppPreferencesTest, NothingStoredGivesDefaultsWithConsentResolvedAndSharingOff) {
  start();
  // Comparing the whole struct also catches a field that loading changed by mistake, not just the
  // three flags set here. Those flags are true although nothing was found: having nothing stored
  // counts as a finished load.
  AppPreferences expected;
  expected.consentResolved = true;
  expected.brandKitsLoaded = true;
  expected.watermarkPresetLoaded = true;
  EXPECT_EQ(state(), expected);
  EXPECT_FALSE(state().shareUsageData);
  EXPECT_EQ(state().checkerPresetId, "dark");
}

TEST_F(AppPreferencesTest, StoredFlagsAndCheckerPresetAreRead) {
  struct Case {
    std::string checker;
    std::string expected;
  };
  // A known id is kept and an unknown one falls back to "dark". The passes share one store, so
  // each overwrites the keys of the pass before and then loads with a new container.
  for (const Case& c : {Case{"mocha", "mocha"}, Case{"nothing-like-it", "dark"}, Case{"", "dark"}}) {
    prefs_->setString("kestrune_checker_preset_id", c.checker);
    prefs_->setBool("kestrune_invert_mouse_scroll", true);
    prefs_->setBool("kestrune_analytics_enabled", true);
    prefs_->setBool("kestrune_mcp_autostart", true);
    // Stored as false, unlike its neighbours, so a loader that ignored the stored value and
    // answered true would be caught.
    prefs_->setBool("kestrune_group_folder_icon", false);
    start();
    EXPECT_EQ(state().checkerPresetId, c.expected);
    EXPECT_TRUE(state().invertMouseScroll);
    EXPECT_TRUE(state().shareUsageData);
    EXPECT_TRUE(state().mcpAutoStart);
    EXPECT_TRUE(state().consentResolved);
    EXPECT_FALSE(state().showGroupFolderIcon);
  }
}

TEST_F(AppPreferencesTest, ProjectsFolderFromStoreAndFromLegacyPreference) {
  prefs_->setString("kestrune_projects_folder", "/home/me/Projects");
  start();
  EXPECT_EQ(state().projectsFolder, "/home/me/Projects");
  // With both sources present the file wins: "/srv/work" replaces the "/home/me/Projects" that the
  // preference supplied a moment ago.
  put(data() / "projects" / "folder.json", R"({"path":"/srv/work"})");
  start();
  EXPECT_EQ(state().projectsFolder, "/srv/work");
  // The file still decides when it names no folder, so the one given in the preference at the
  // start does not come back.
  put(data() / "projects" / "folder.json", R"({"path":""})");
  start();
  EXPECT_FALSE(state().projectsFolder);
}

TEST_F(AppPreferencesTest, LegacySingleKitMovesItsLogoAndIsWrittenToTheStore) {
  // The old form holds one kit without id or name, and its logo lies directly in the brand folder.
  // Loading has to supply both values and move the logo into a folder named after the new id.
  prefs_->setString("kestrune_brand_kit", R"({"accent":4294901760})");
  put(data() / "brand" / "logo.png", "PNGDATA");
  start();
  const AppPreferences p = state();
  ASSERT_TRUE(p.brandKitsLoaded);
  ASSERT_EQ(p.brandKits.kits.size(), 1u);
  // The id is made up during loading, so the test takes it from the state and uses it to find the
  // moved logo and the stored kit.
  const std::string id = p.brandKits.kits[0].id;
  EXPECT_EQ(p.brandKits.kits[0].name, "My Brand");
  EXPECT_EQ(p.brandKits.activeId, id);
  EXPECT_FALSE(fs::exists(data() / "brand" / "logo.png"));
  EXPECT_EQ(get(data() / "brand" / id / "logo.png"), "PNGDATA");
  ASSERT_EQ(p.brandLogoBytes.count(id), 1u);
  EXPECT_EQ(std::string(p.brandLogoBytes.at(id).begin(), p.brandLogoBytes.at(id).end()), "PNGDATA");
  // The test does not assume that the library is written by the time loading ends. It pumps until
  // the file exists and then lets the JSON store settle, so that parsing does not meet a write
  // still under way.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return fs::exists(data() / "brand" / "library.json"); }));
  await(JsonFileStore::settle());
  const json stored = toolkit::parseJsonText<json>(get(data() / "brand" / "library.json"));
  EXPECT_EQ(stored["kits"][0]["id"], id);
  EXPECT_EQ(stored["version"], 2);
}

TEST_F(AppPreferencesTest, UnreadableBrandStoreBlocksEverySave) {
  // Neither copy can serve: the main file is not JSON, and the backup parses but is an array
  // instead of an object.
  put(data() / "brand" / "library.json", "not json");
  put(data() / "brand" / "library.json.bak", "[]");
  auto& n = start();
  EXPECT_FALSE(state().brandKitsLoaded);
  // The library handed over is a usable one; the refusal comes from the failed load, not from its
  // content.
  BrandKitLibrary lib{{BrandKit{.id = "brand_1"}}, std::nullopt};
  EXPECT_FALSE(await(n.saveBrandLibrary(lib)));
  EXPECT_TRUE(logged("brand kits not loaded yet - refusing to overwrite the stored library"));
  EXPECT_EQ(get(data() / "brand" / "library.json"), "not json");
}

TEST_F(AppPreferencesTest, MalformedBrandLibraryIsLoggedAndLeftOnDisk) {
  // This text parses as JSON but does not have the shape of a library, a different failure from
  // the unreadable file above.
  put(data() / "brand" / "library.json", R"({"kits":[{"accent":"#ff0000"}]})");
  auto& n = start();
  // Matched in two pieces, so the reason printed between the brackets can change without breaking
  // the test.
  EXPECT_TRUE(logged("brand library is malformed ("));
  EXPECT_TRUE(logged(") - left untouched on disk"));
  EXPECT_FALSE(state().brandKitsLoaded);
  // Saving an empty library normally removes the file, so this also shows that the refusal comes
  // before that removal.
  EXPECT_FALSE(await(n.saveBrandLibrary(BrandKitLibrary{})));
  EXPECT_EQ(get(data() / "brand" / "library.json"), R"({"kits":[{"accent":"#ff0000"}]})");
}

TEST_F(AppPreferencesTest, KitLogosAreReadAndAnUnsafeIdReachesNoOtherFolder) {
  // Used as a folder name, the second id would turn brand/../watermark/logo.png into
  // watermark/logo.png, a file that the test creates below. The kit itself must survive under
  // another id.
  put(data() / "brand" / "library.json",
      R"({"kits":[{"id":"brand_a"},{"id":"../watermark","name":"Evil"}],"activeId":"../watermark"})");
  put(data() / "brand" / "brand_a" / "logo.png", "A");
  put(data() / "watermark" / "logo.png", "SECRET");
  start();
  const AppPreferences p = state();
  ASSERT_EQ(p.brandKits.kits.size(), 2u);
  EXPECT_EQ(p.brandKits.kits[1].name, "Evil");
  EXPECT_NE(p.brandKits.kits[1].id, "../watermark");
  // The active id is rewritten together with the kit's id; otherwise it would point at a kit that
  // no longer exists.
  EXPECT_EQ(p.brandKits.activeId, p.brandKits.kits[1].id);
  ASSERT_EQ(p.brandLogoBytes.size(), 1u);
  EXPECT_EQ(p.brandLogoBytes.count("brand_a"), 1u);
}

TEST_F(AppPreferencesTest, SavingAnEmptyLibraryClearsTheStoreAndTheLegacyKey) {
  put(data() / "brand" / "library.json", R"({"kits":[{"id":"brand_a"}]})");
  auto& n = start();
  // Set after start(), so it is the save, and not the load, that has to remove the legacy key.
  prefs_->setString("kestrune_brand_kit", "{}");
  EXPECT_TRUE(await(n.saveBrandLibrary(BrandKitLibrary{})));
  EXPECT_FALSE(fs::exists(data() / "brand" / "library.json"));
  EXPECT_FALSE(prefs_->containsKey("kestrune_brand_kit"));
}

TEST_F(AppPreferencesTest, WatermarkPresetLoadsWithoutLogoWhenTheFileIsMissing) {
  // The preset names a logo, but no logo file exists yet. The id is dropped on loading, so the
  // preset does not refer to bytes that are not there.
  put(data() / "watermark" / "preset.json", R"({"enabled":true,"text":"(c) me","logoAssetId":"x"})");
  start();
  const AppPreferences p = state();
  EXPECT_TRUE(p.watermarkPresetLoaded);
  ASSERT_TRUE(p.watermarkPreset);
  EXPECT_EQ(p.watermarkPreset->text, "(c) me");
  EXPECT_FALSE(p.watermarkPreset->logoAssetId);
  EXPECT_FALSE(p.watermarkPresetLogoBytes);

  // The same preset.json is loaded again, now with the logo beside it: "LOGO" gives 4 bytes.
  put(data() / "watermark" / "preset_logo.png", "LOGO");
  start();
  ASSERT_TRUE(state().watermarkPresetLogoBytes);
  EXPECT_EQ(state().watermarkPresetLogoBytes->size(), 4u);
}

TEST_F(AppPreferencesTest, MalformedWatermarkPresetLeavesNone) {
  put(data() / "watermark" / "preset.json", R"({"enabled":"yes"})");
  start();
  // Unlike a malformed brand library, a malformed preset still counts as loaded, with no preset
  // set.
  EXPECT_TRUE(state().watermarkPresetLoaded);
  EXPECT_FALSE(state().watermarkPreset);
  EXPECT_TRUE(logged("watermark preset is malformed ("));
}

TEST_F(AppPreferencesTest, SettersChangeStateThenStoreTheFlag) {
  auto& n = start();
  EXPECT_TRUE(await(n.toggleShareUsageData()));
  EXPECT_TRUE(state().shareUsageData);
  EXPECT_EQ(prefs_->getBool("kestrune_analytics_enabled"), true);
  EXPECT_TRUE(await(n.setMcpAutoStart(true)));
  EXPECT_TRUE(state().mcpAutoStart);
  EXPECT_EQ(prefs_->getBool("kestrune_mcp_autostart"), true);
}

TEST_F(AppPreferencesTest, AFailedFlagWriteIsReported) {
  // Installed before start(), so loading and both setters meet the store that refuses writes.
  toolkit::setPreferencesForTesting(std::make_shared<RefusingPreferences>());
  auto& n = start();
  EXPECT_FALSE(await(n.setShareUsageData(true)));
  EXPECT_TRUE(state().shareUsageData);  // the choice holds for this run
  EXPECT_TRUE(logged("usage-data sharing could not be stored"));
  EXPECT_FALSE(await(n.setMcpAutoStart(true)));
  EXPECT_TRUE(logged("MCP auto-start could not be stored"));
}

TEST_F(AppPreferencesTest, CopyWithClearsOptionalFieldsOnlyWhenAsked) {
  AppPreferences p;
  p.projectsFolder = "/a";
  p.watermarkPresetLogoBytes = Bytes{1};
  EXPECT_EQ(p.copyWith({.mcpAutoStart = true}).projectsFolder, "/a");
  // The fields are optionals inside optionals: leaving one out keeps the old value, as "/a" above,
  // while passing an empty inner optional sets the field to none.
  const AppPreferences cleared =
      p.copyWith({.projectsFolder = std::optional<std::string>{}, .watermarkPresetLogoBytes = std::optional<Bytes>{}});
  EXPECT_FALSE(cleared.projectsFolder);
  EXPECT_FALSE(cleared.watermarkPresetLogoBytes);
}

TEST_F(AppPreferencesTest, BrandingStudioSwitchDefaultsOn) {
  await(BrandingStudio::load());
  EXPECT_TRUE(BrandingStudio::enabled());
  prefs_->setBool("kestrune_branding_studio", false);
  // The stored value has changed since the first load, so it is read again before enabled() is
  // asked.
  await(BrandingStudio::load());
  EXPECT_FALSE(BrandingStudio::enabled());
}

}  // namespace
}  // namespace kestrune
