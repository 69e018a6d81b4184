#pragma once
// The process-wide update service: configures the updater once, runs interactive checks
// and turns scheduled checks off. Its operations forward to UpdateServiceImpl::instance().
//
// The feed is the deployment setting "updateFeedUrl" (BackendSettings); while it is empty or
// not a permitted service address, update checks are off: nothing is configured or fetched.
#include <QCoroTask>

#include <string>

namespace kestrune {

// The configured feed URL when it may be reached, else empty.
std::string appFeedUrl();

class UpdateService {
 public:
  static UpdateService& instance();

  QCoro::Task<void> init();
  QCoro::Task<void> checkForUpdates();
  QCoro::Task<void> setAutomaticChecks(bool enabled);
  // Whether a feed is configured (the menu's check is offered only then).
  bool available() const;

 private:
  UpdateService() = default;
};

}  // namespace kestrune
