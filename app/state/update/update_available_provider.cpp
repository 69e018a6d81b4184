/*
 * Compares the newest release in the feed with the installed build and publishes the outcome as an
 * async value: loading, a release or none, or a failure. The notifier's constructor starts the
 * check as a detached coroutine, which can outlive the notifier, so the two share a flag that the
 * destructor clears. The provider watches the environment and the auto-check setting; a change of
 * either makes a new notifier with a check of its own.
 */
#include "app/state/update/update_available_provider.h"

#include "app/online/update/linux_auto_updater.h"
#include "app/online/update/update_service.h"
#include "app/state/settings/update_prefs_provider.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/timers.h"
#include "toolkit/plugins/preferences.h"

namespace kestrune {

UpdateCheckEnv UpdateCheckEnv::live() {
  UpdateCheckEnv env;
  env.installedBuild = []() -> QCoro::Task<std::optional<std::int64_t>> { co_return installedBuildNumber(); };
  env.latestRelease = []() { return fetchLatestRelease(); };
  env.applyUpdate = []() { return UpdateService::instance().checkForUpdates(); };
  env.now = [] { return std::chrono::system_clock::now(); };
  return env;
}

const toolkit::StateProvider<UpdateCheckEnv> updateCheckEnvProvider(UpdateCheckEnv::live(), "updateCheckEnv");

UpdateAvailableNotifier::UpdateAvailableNotifier(UpdateCheckEnv env, bool automaticChecks)
    : StateNotifier(UpdateAvailability::loading()) {
  if (!automaticChecks) {
    setState(UpdateAvailability::data(std::nullopt));
    return;
  }
  // The coroutine gets its own share of the flag, so it can still read it after the notifier is
  // gone.
  toolkit::detach(check(this, alive_, std::move(env)), "update check");
}

UpdateAvailableNotifier::~UpdateAvailableNotifier() { *alive_ = false; }

QCoro::Task<void> UpdateAvailableNotifier::check(UpdateAvailableNotifier* self, std::shared_ptr<bool> alive,
                                                 UpdateCheckEnv env) {
  // Starts on the next turn: a build that a stored setting replaces at once fetches nothing.
  auto turning = toolkit::delay(std::chrono::milliseconds(0));
  co_await std::move(turning);
  // The flag has to be tested first: self may already be destroyed, and then calling mounted() on
  // it would be undefined behaviour.
  if (!*alive || !self->mounted()) co_return;
  UpdateAvailability result = UpdateAvailability::data(std::nullopt);
  try {
    // env is a by-value parameter and lives in the coroutine's frame, so the functions stay valid
    // across the awaits below.
    auto reading = env.installedBuild();
    const std::optional<std::int64_t> installed = co_await std::move(reading);
    if (installed && *alive && self->mounted()) {
      auto fetching = env.latestRelease();
      const std::optional<LatestRelease> latest = co_await std::move(fetching);
      // Strictly greater: installed 41 with 42 in the feed is an update, 42 with 42 is not.
      if (latest && latest->build > *installed) result = UpdateAvailability::data(latest);
    }
  } catch (const std::exception& e) {
    result = UpdateAvailability::failure(e.what());
  }
  if (*alive && self->mounted()) self->setState(std::move(result));
}

const toolkit::StateNotifierProvider<UpdateAvailableNotifier> updateAvailableProvider(
    [](toolkit::Ref& ref) {
      return std::make_unique<UpdateAvailableNotifier>(ref.watch(updateCheckEnvProvider), ref.watch(updateAutoCheckProvider));
    },
    "updateAvailable");

const toolkit::Provider<std::optional<std::int64_t>> updateCardDismissalProvider(
    [](toolkit::Ref&) -> std::optional<std::int64_t> {
      // An exception while reading the preference counts as no dismissed build.
      try {
        return toolkit::preferences().getInt(kUpdateDismissedBuildPreference);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    },
    "updateCardDismissal");

}  // namespace kestrune
