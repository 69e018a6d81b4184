#pragma once
// What the update service does: configures the updater once (listener, daily scheduled
// checks, the feed), wraps every updater call so a failure is only a debug line, logs the
// updater's events, explains an error with one feed diagnosis at a time, and shuts the
// application down in order before an installer runs.
#include <QCoroTask>

#include <functional>
#include <memory>
#include <string>

#include "app/online/update/auto_updater.h"

namespace kestrune {

class UpdateServiceImpl {
 public:
  static constexpr int kScheduledCheckSeconds = 86400;

  using FeedUrl = std::function<std::string()>;
  using Diagnose = std::function<QCoro::Task<std::string>(std::string url)>;
  using QuitStep = std::function<QCoro::Task<void>()>;

  struct Options {
    FeedUrl feedUrl;    // none: appFeedUrl
    Diagnose diagnose;  // none: diagnoseFeed
    QuitStep quit;      // none: QuitForUpdate::run with the window manager's close
  };

  // The program's: the updater of this platform.
  static UpdateServiceImpl& instance();
  // Tests: the instance uses `updater` from now on (none: a fresh platform updater) and is
  // not initialised.
  static void resetInstanceForTesting(std::shared_ptr<AutoUpdater> updater = nullptr, Options options = {});

  explicit UpdateServiceImpl(std::shared_ptr<AutoUpdater> updater, Options options = {});
  ~UpdateServiceImpl();
  UpdateServiceImpl(const UpdateServiceImpl&) = delete;
  UpdateServiceImpl& operator=(const UpdateServiceImpl&) = delete;

  QCoro::Task<void> init();
  QCoro::Task<void> checkForUpdates();
  QCoro::Task<void> setAutomaticChecks(bool enabled);
  bool available() const;

  bool initialised() const { return initialised_; }
  bool diagnosing() const { return diagnosing_; }
  // The updater's listener.
  void onEvent(const UpdaterEvent& event);

 private:
  // Initialises first when needed; false while no feed is configured.
  QCoro::Task<bool> configured();
  void onError(const std::optional<std::string>& detail);
  QCoro::Task<void> diagnose(std::string url);

  std::shared_ptr<AutoUpdater> updater_;
  Options options_;
  bool initialised_ = false;
  bool diagnosing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrune
