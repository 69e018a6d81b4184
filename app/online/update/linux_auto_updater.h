#pragma once
// The updater of this platform. It never downloads, installs or runs anything: a check
// reads the feed (10 s, at most 1 MiB), takes its newest release and compares its build with
// the installed one, reporting "checking for an update", then "update available",
// "no update available" or "error". Scheduled checks run on its own timer. An interactive
// check also shows its outcome through the update notice sink.
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/online/update/appcast_latest.h"
#include "app/online/update/auto_updater.h"
#include "toolkit/async/timers.h"

namespace kestrune {

// The running build's number read as an integer (the package's build number), or none.
std::optional<std::int64_t> installedBuildNumber();

class LinuxAutoUpdater : public AutoUpdater {
 public:
  using InstalledBuild = std::function<std::optional<std::int64_t>()>;
  explicit LinuxAutoUpdater(InstalledBuild installedBuild = installedBuildNumber,
                            std::chrono::milliseconds fetchTimeout = kLatestReleaseTimeout);
  ~LinuxAutoUpdater() override;

  QCoro::Task<void> setListener(UpdaterListener listener) override;
  QCoro::Task<void> setFeedUrl(std::string url) override;
  QCoro::Task<void> setScheduledCheckInterval(int seconds) override;
  QCoro::Task<void> checkForUpdates() override;

  int scheduledCheckInterval() const { return intervalSeconds_; }
  bool scheduledChecksRunning() const { return timer_.isActive(); }

 private:
  QCoro::Task<void> check(bool interactive);
  void report(const UpdaterEvent& event, bool interactive);

  InstalledBuild installedBuild_;
  std::chrono::milliseconds fetchTimeout_;
  UpdaterListener listener_;
  std::string feedUrl_;
  int intervalSeconds_ = 0;
  toolkit::PeriodicTimer timer_;
  bool checking_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrune
