/*
 * Checks how a language or region choice is resolved, stored and published. Plain tests cover name
 * lookups and the rule that turns a choice plus the system language into a dictionary. The fixture
 * tests drive AppLanguageNotifier with in-memory preferences and the repository's real dictionary,
 * then compare the notifier's state, the installed localization and the stored name. Installed
 * localization and the start-up choice outlive a single notifier, so the fixture puts both back
 * after each of its tests.
 */
#include "app/core/app_language.h"

#include <gtest/gtest.h>

#include "app/core/localization.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// The repository root holds assets/languages/vietnamese.json.
std::shared_ptr<const AssetBundle> repoBundle() {
  // The root may contain ".." because FileAssetBundle refuses climbing parts only in keys, not in
  // its own folder.
  return std::make_shared<FileAssetBundle>(std::string(VELLICOR_TESTDATA_DIR) + "/../../..");
}

class AppLanguageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Without this reset a Vietnamese dictionary installed by one test would still answer
    // localized() in the next, and the expectations of "en" would depend on test order.
    LocalizationService::install({nullptr, "en"});
    AppLanguageNotifier::setStartupChoice(AppLanguage::system);
  }
  toolkit::InMemoryPreferences prefs_;
};

TEST(ResolveAppLanguage, Table) {
  struct Case {
    AppLanguage language;
    std::string system;
    std::string code;
  };
  // An explicit choice ignores the system language. The system choice follows it only where a
  // dictionary option exists, so "fr" and an empty code both end at English.
  const Case cases[] = {
      {AppLanguage::english, "vi", "en"},   {AppLanguage::vietnamese, "en", "vi"},
      {AppLanguage::system, "vi", "vi"},    {AppLanguage::system, "en", "en"},
      {AppLanguage::system, "fr", "en"},    {AppLanguage::system, "", "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveAppLanguage(c.language, c.system).languageCode, c.code) << toString(c.language) << c.system;
  }
  EXPECT_EQ(appLanguageOptions()[1].label, "Tiếng Việt");
  EXPECT_EQ(appLanguageOptions()[1].asset, "assets/languages/vietnamese.json");
  EXPECT_EQ(toString(AppLanguage::system), "AppLanguage.system");
}

TEST_F(AppLanguageTest, StoredLanguageFallsBackToSystem) {
  EXPECT_EQ(readStoredAppLanguage(prefs_), AppLanguage::system);
  prefs_.setString(kAppLanguageKey, "vietnamese");
  EXPECT_EQ(readStoredAppLanguage(prefs_), AppLanguage::vietnamese);
  // A name that matches no choice reads as system, just like a missing one.
  prefs_.setString(kAppLanguageKey, "klingon");
  EXPECT_EQ(readStoredAppLanguage(prefs_), AppLanguage::system);
}

TEST_F(AppLanguageTest, NewestRequestWins) {
  AppLanguageNotifier notifier(repoBundle(), &prefs_);
  // Both requests are started before either is awaited, so they overlap. The second call raises
  // the serial to 2, and the Vietnamese request must then leave state, dictionary and preferences
  // alone, whichever finishes first.
  auto vietnamese = notifier.setLanguage(AppLanguage::vietnamese);
  auto english = notifier.setLanguage(AppLanguage::english);
  await(std::move(vietnamese));
  await(std::move(english));
  EXPECT_EQ(notifier.requestSerial(), 2);
  EXPECT_EQ(notifier.state(), AppLanguage::english);
  EXPECT_EQ(LocalizationService::languageCode(), "en");
  EXPECT_EQ(localized("System"), "System");
  EXPECT_EQ(prefs_.getString(kAppLanguageKey), "english");
}

TEST_F(AppLanguageTest, SwitchingInstallsTheDictionaryAndStoresTheChoice) {
  AppLanguageNotifier notifier(repoBundle(), &prefs_);
  await(notifier.setLanguage(AppLanguage::vietnamese));
  EXPECT_EQ(notifier.state(), AppLanguage::vietnamese);
  EXPECT_EQ(LocalizationService::languageCode(), "vi");
  EXPECT_EQ(localized("System"), "Hệ thống");
  EXPECT_EQ(prefs_.getString(kAppLanguageKey), "vietnamese");
}

TEST_F(AppLanguageTest, AMissingDictionaryStillSwitchesTheState) {
  // No asset can be read below this root, so loading the dictionary fails. The choice is still
  // taken and stored, while the installed language stays English.
  AppLanguageNotifier notifier(std::make_shared<FileAssetBundle>("/nonexistent"), &prefs_);
  await(notifier.setLanguage(AppLanguage::vietnamese));
  EXPECT_EQ(notifier.state(), AppLanguage::vietnamese);
  EXPECT_EQ(LocalizationService::languageCode(), "en");
  EXPECT_EQ(prefs_.getString(kAppLanguageKey), "vietnamese");
}

TEST_F(AppLanguageTest, ProvidersFollowTheChoice) {
  toolkit::ProviderContainer container;
  container.overrideWith(appLanguageBundleProvider,
                         [](toolkit::Ref&) { return repoBundle(); });
  EXPECT_EQ(container.read(appLanguageProvider), AppLanguage::system);
  auto& notifier = container.notifier(appLanguageProvider);
  toolkit::setPreferencesForTesting(std::make_shared<toolkit::InMemoryPreferences>());
  await(notifier.setLanguage(AppLanguage::vietnamese));
  EXPECT_EQ(container.read(backendLocaleProvider), "vi");
  EXPECT_EQ(container.read(resolvedLanguageProvider).language, AppLanguage::vietnamese);
  // A new system locale re-resolves a system choice.
  await(notifier.setLanguage(AppLanguage::system));
  container.notifier(systemLanguageProvider).setState("vi");
  EXPECT_EQ(container.read(backendLocaleProvider), "vi");
  // No option exists for "de", so the system choice resolves to English again and the backend
  // locale follows.
  container.notifier(systemLanguageProvider).setState("de");
  EXPECT_EQ(container.read(backendLocaleProvider), "en");
  toolkit::setPreferencesForTesting(nullptr);
}

TEST(ContentRegion, NamesAndNotifier) {
  EXPECT_EQ(contentRegionFromName(std::string("vietnam")), ContentRegion::vietnam);
  EXPECT_EQ(contentRegionFromName(std::string("mars")), ContentRegion::automatic);
  EXPECT_EQ(contentRegionFromName(std::nullopt), ContentRegion::automatic);
  EXPECT_EQ(toString(ContentRegion::international), "ContentRegion.international");
  EXPECT_EQ(toString(RegionPreview::off), "RegionPreview.off");

  toolkit::InMemoryPreferences prefs;
  prefs.setString(kContentRegionKey, "international");
  ContentRegionNotifier loaded(&prefs);
  // The stored region is read on a later turn of the event loop, so the state is still automatic
  // right after construction and changes only once events are pumped.
  EXPECT_EQ(loaded.state(), ContentRegion::automatic);
  EXPECT_TRUE(pumpUntil([&] { return loaded.state() == ContentRegion::international; }));

  ContentRegionNotifier seeded(&prefs);
  seeded.seed(ContentRegion::vietnam);
  // Running the pending events gives the deferred read its chance to overwrite the seed; checking
  // the state without this would prove nothing.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(seeded.state(), ContentRegion::vietnam);
}

}  // namespace
}  // namespace kestrune
