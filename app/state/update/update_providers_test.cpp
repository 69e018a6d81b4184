/*
 * Runs the update providers against a fake environment and in-memory preferences, so that neither
 * the feed nor the user's settings are touched. The usual path puts the fake into the container,
 * listens to the offer, pumps until the check has left its loading state and then reads the offer.
 * Counters in the fake show which steps of the check ran, because an offer of none looks the same
 * whether the feed was read or not.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/state/settings/update_prefs_provider.h"
#include "app/state/update/app_update_provider.h"
#include "app/state/update/update_available_provider.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// Filled by position: installed build, release, then whether the feed fails. The counters are left
// out and start at 0, so assigning a new FakeEnv also resets them.
struct FakeEnv {
  std::optional<std::int64_t> installed;
  std::optional<LatestRelease> latest;
  bool failing = false;
  int installedReads = 0;
  int latestReads = 0;
  int applied = 0;

  // The functions capture this, so the fake must stay at its address for as long as a container
  // uses them. Assigning a new value to the fixture's fake keeps that address.
  UpdateCheckEnv env() {
    UpdateCheckEnv e;
    e.installedBuild = [this]() -> QCoro::Task<std::optional<std::int64_t>> {
      ++installedReads;
      co_return installed;
    };
    e.latestRelease = [this]() -> QCoro::Task<std::optional<LatestRelease>> {
      ++latestReads;
      // The counter has risen before the throw, so a failed read counts as a read. The exception
      // comes out where the check awaits the task, inside its try block.
      if (failing) throw std::runtime_error("feed unreachable");
      // A copy: what co_return is given is moved from.
      co_return std::optional<LatestRelease>(latest);
    };
    e.applyUpdate = [this]() -> QCoro::Task<void> {
      ++applied;
      co_return;
    };
    // A fixed point in time, the clock's epoch, so that no result depends on when the test runs.
    e.now = [] { return std::chrono::system_clock::time_point(); };
    return e;
  }
};

class UpdateProviders : public ::testing::Test {
 protected:
  // prefs is already constructed here, because members are initialised before the constructor's
  // body runs.
  UpdateProviders() { toolkit::setPreferencesForTesting(prefs); }
  ~UpdateProviders() override { toolkit::setPreferencesForTesting(nullptr); }

  // The offer once the check has settled.
  std::optional<AppUpdateOffer> settledOffer(toolkit::ProviderContainer& container) {
    // Done before the offer is first listened to, so the check is built with the fake and not with
    // the live environment.
    container.notifier(updateCheckEnvProvider).setState(fake.env());
    auto listening = container.listen(appUpdateProvider, [](const std::optional<AppUpdateOffer>&) {});
    // Waits for the check and not for an offer: while loading, the offer is none as well, which
    // would look like a settled result.
    EXPECT_TRUE(pumpUntil([&] { return !container.read(updateAvailableProvider).isLoading(); }));
    return container.read(appUpdateProvider);
  }

  std::shared_ptr<toolkit::InMemoryPreferences> prefs = std::make_shared<toolkit::InMemoryPreferences>();
  FakeEnv fake;
};

TEST_F(UpdateProviders, OfferOnlyABuildAboveTheInstalledOne) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> installed;
    std::optional<LatestRelease> latest;
    bool failing;
    std::optional<AppUpdateOffer> offer;
  };
  const std::vector<Case> cases = {
      {"newer build", 41, LatestRelease{"1.3.0", 42}, false, AppUpdateOffer{"1.3.0"}},
      {"same build", 42, LatestRelease{"1.3.0", 42}, false, std::nullopt},
      {"older build", 43, LatestRelease{"1.3.0", 42}, false, std::nullopt},
      {"installed build not a number", std::nullopt, LatestRelease{"1.3.0", 42}, false, std::nullopt},
      {"no release in the feed", 41, std::nullopt, false, std::nullopt},
      {"the feed failed", 41, std::nullopt, true, std::nullopt},
  };
  // Each case has a new container, so its check starts from loading and not from the result of the
  // case before.
  for (const Case& c : cases) {
    fake = FakeEnv{c.installed, c.latest, c.failing};
    toolkit::ProviderContainer container;
    EXPECT_EQ(settledOffer(container), c.offer) << c.what;
    // Without an installed build there is nothing to compare with, so the check ends before it
    // asks for a release.
    EXPECT_EQ(fake.latestReads, c.installed ? 1 : 0) << c.what << ": the feed is read only with an installed build";
  }
}

TEST_F(UpdateProviders, StoredAutoChecksOffMeanNoOfferAndNoFetch) {
  prefs->setBool(kUpdateAutoCheckPreference, false);
  fake = FakeEnv{41, LatestRelease{"1.3.0", 42}};
  toolkit::ProviderContainer container;
  EXPECT_TRUE(container.read(updateAutoCheckProvider)) << "true at once, before the stored value is read";
  EXPECT_EQ(settledOffer(container), std::nullopt);
  EXPECT_FALSE(container.read(updateAutoCheckProvider));
  // The check waits one turn before it reads anything. By then the stored setting has replaced the
  // first notifier, whose flag is false, so its coroutine returns early.
  EXPECT_EQ(fake.latestReads, 0) << "the first build, with the default, was replaced before it fetched";

  // Turned on again: evaluated again.
  container.notifier(updateAutoCheckProvider).setState(true);
  // Waiting for the offer itself works here, since none was offered before and a value can come
  // only from the new check.
  ASSERT_TRUE(pumpUntil([&] { return container.read(appUpdateProvider).has_value(); }));
  EXPECT_EQ(container.read(appUpdateProvider), AppUpdateOffer{"1.3.0"});
  EXPECT_EQ(fake.latestReads, 1);
}

TEST_F(UpdateProviders, TheDismissedBuildIsReadButChangesNoOffer) {
  fake = FakeEnv{41, LatestRelease{"1.3.0", 42}};
  {
    // The provider watches nothing and so does not notice a changed preference; each stored value
    // is read through a new container.
    toolkit::ProviderContainer container;
    EXPECT_EQ(container.read(updateCardDismissalProvider), std::nullopt);
  }
  prefs->setString(kUpdateDismissedBuildPreference, "forty-two");
  {
    toolkit::ProviderContainer container;
    EXPECT_EQ(container.read(updateCardDismissalProvider), std::nullopt) << "not a number";
  }
  prefs->setInt(kUpdateDismissedBuildPreference, 42);
  toolkit::ProviderContainer container;
  EXPECT_EQ(container.read(updateCardDismissalProvider), 42);
  // The dismissed build, 42, is the very one on offer, and it is still offered.
  EXPECT_EQ(settledOffer(container), AppUpdateOffer{"1.3.0"});
  EXPECT_EQ(prefs->getInt(kUpdateDismissedBuildPreference), 42) << "never written";
  EXPECT_EQ(container.read(webUpdateProvider), std::nullopt);
}

TEST_F(UpdateProviders, ApplyingAnUpdateRunsTheEnvironmentsApply) {
  toolkit::ProviderContainer container;
  container.notifier(updateCheckEnvProvider).setState(fake.env());
  await(applyAppUpdate(container));
  EXPECT_EQ(fake.applied, 1);
}

}  // namespace
}  // namespace kestrune
