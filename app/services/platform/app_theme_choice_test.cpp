/*
 * Runs the theme notifier over in-memory stores, reading first and writing second. loadedFrom()
 * builds a notifier on a prepared store and pumps until its background read is over, so a store
 * must be filled before it is passed in. The tests then compare both the state and the stored
 * name.
 */
#include "app/services/platform/app_theme_choice.h"

#include <gtest/gtest.h>

#include "toolkit/plugins/preferences.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

class FailingPreferences : public toolkit::InMemoryPreferences {
 protected:
  // Makes a write count as failed, which setTheme should log without undoing the new state.
  bool persist(const Values&) override { return false; }
};

std::unique_ptr<AppThemeNotifier> loadedFrom(std::shared_ptr<toolkit::KeyValuePreferences> store) {
  auto n = std::make_unique<AppThemeNotifier>(store);
  EXPECT_EQ(n->state(), AppThemeId::classicDark);  // at once, before the preference is read
  EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return n->loaded(); }));
  return n;
}

TEST(AppTheme, StartsFromTheStoredThemeNameOrClassicDark) {
  struct Row {
    std::optional<std::string> stored;
    AppThemeId expected;
  };
  // Names match exactly, case included: "light" is found, while "Light" falls back just as the
  // unknown "solarized" does.
  const Row rows[] = {{std::nullopt, AppThemeId::classicDark},
                      {"light", AppThemeId::light},
                      {"paleSlate", AppThemeId::paleSlate},
                      {"Light", AppThemeId::classicDark},
                      {"solarized", AppThemeId::classicDark}};
  for (const auto& r : rows) {
    auto store = std::make_shared<toolkit::InMemoryPreferences>();
    // The first row leaves the key absent, and the last check then expects it still to be absent
    // after loading.
    if (r.stored) store->setString(kAppThemePreference, *r.stored);
    auto n = loadedFrom(store);
    EXPECT_EQ(n->state(), r.expected) << r.stored.value_or("(none)");
    // An unknown name is not rewritten.
    EXPECT_EQ(store->getString(kAppThemePreference), r.stored);
  }
}

TEST(AppTheme, SetThemeStoresOnlyAChange) {
  auto store = std::make_shared<toolkit::InMemoryPreferences>();
  auto n = loadedFrom(store);
  // classicDark is already the state, so setTheme returns before it reaches the store and the
  // default is not written.
  toolkit::testing::await(n->setTheme(AppThemeId::classicDark));
  EXPECT_FALSE(store->containsKey(kAppThemePreference));
  toolkit::testing::await(n->setTheme(AppThemeId::midnight));
  EXPECT_EQ(n->state(), AppThemeId::midnight);
  EXPECT_EQ(store->getString(kAppThemePreference), "midnight");

  // A failing store leaves the state as set and the application running.
  auto failing = std::make_shared<FailingPreferences>();
  auto f = loadedFrom(failing);
  toolkit::testing::await(f->setTheme(AppThemeId::sepia));
  EXPECT_EQ(f->state(), AppThemeId::sepia);
}

}  // namespace
}  // namespace kestrune
