#pragma once
// Whether the configured feed offers a build newer than the installed one, read once when
// first needed while automatic checks are on.
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/online/update/appcast_latest.h"
#include "toolkit/state/async_value.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// What the update providers depend on; tests put in their own.
struct UpdateCheckEnv {
  std::function<QCoro::Task<std::optional<std::int64_t>>()> installedBuild;
  std::function<QCoro::Task<std::optional<LatestRelease>>()> latestRelease;
  std::function<QCoro::Task<void>()> applyUpdate;
  std::function<std::chrono::system_clock::time_point()> now;

  // The package's build number, fetchLatestRelease(), UpdateService::checkForUpdates and
  // the system clock.
  static UpdateCheckEnv live();
};

extern const toolkit::StateProvider<UpdateCheckEnv> updateCheckEnvProvider;

using UpdateAvailability = toolkit::AsyncValue<std::optional<LatestRelease>>;

// Null while automatic checks are off, without an installed build number, without a
// release and when the release is not newer; a failure of the environment is an error.
// Built again (and read again) whenever the environment or the auto-check setting changes.
class UpdateAvailableNotifier : public toolkit::StateNotifier<UpdateAvailability> {
 public:
  UpdateAvailableNotifier(UpdateCheckEnv env, bool automaticChecks);
  ~UpdateAvailableNotifier() override;

 private:
  static QCoro::Task<void> check(UpdateAvailableNotifier* self, std::shared_ptr<bool> alive, UpdateCheckEnv env);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const toolkit::StateNotifierProvider<UpdateAvailableNotifier> updateAvailableProvider;

// The build whose update card the user dismissed (preference "kestrune_update_dismissed_build"),
// null when absent or not a number. Nothing in this edition writes it.
inline constexpr const char* kUpdateDismissedBuildPreference = "kestrune_update_dismissed_build";
extern const toolkit::Provider<std::optional<std::int64_t>> updateCardDismissalProvider;

}  // namespace kestrune
