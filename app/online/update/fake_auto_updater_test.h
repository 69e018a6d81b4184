#pragma once
// An updater for tests: records every call in order ("listener", "feed <url>",
// "interval <s>", "check"), can make one operation fail, and sends events on demand.
#include <stdexcept>
#include <string>
#include <vector>

#include "app/online/update/auto_updater.h"

namespace kestrune {

class FakeAutoUpdater : public AutoUpdater {
 public:
  QCoro::Task<void> setListener(UpdaterListener l) override {
    calls.push_back("listener");
    listener = std::move(l);
    co_return;
  }
  QCoro::Task<void> setFeedUrl(std::string url) override {
    calls.push_back("feed " + url);
    co_return;
  }
  QCoro::Task<void> setScheduledCheckInterval(int seconds) override {
    if (failing == "interval") throw std::runtime_error("updater is gone");
    calls.push_back("interval " + std::to_string(seconds));
    co_return;
  }
  QCoro::Task<void> checkForUpdates() override {
    if (failing == "check") throw std::runtime_error("no window");
    calls.push_back("check");
    co_return;
  }
  void send(UpdaterEvent event) const { listener(event); }

  std::vector<std::string> calls;
  UpdaterListener listener;
  std::string failing;  // "interval" or "check"
};

}  // namespace kestrune
