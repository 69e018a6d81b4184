#pragma once
// The updater the update service drives: it takes a listener, a feed URL and a
// scheduled-check interval, runs checks and reports what it finds as events. Each
// platform brings its own (see linux_auto_updater.h); tests use a fake.
#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>

namespace kestrune {

enum class UpdaterEventKind {
  error,
  checkingForUpdate,
  updateAvailable,
  updateNotAvailable,
  updateDownloaded,
  beforeQuitForUpdate,
};

// The feed item an event is about: its version text.
struct AppcastItem {
  std::string version;
  bool operator==(const AppcastItem&) const = default;
};

struct UpdaterEvent {
  UpdaterEventKind kind = UpdaterEventKind::error;
  std::optional<AppcastItem> item{};
  std::optional<std::string> detail{};  // errors only
  bool operator==(const UpdaterEvent&) const = default;
};

using UpdaterListener = std::function<void(const UpdaterEvent&)>;

class AutoUpdater {
 public:
  virtual ~AutoUpdater() = default;
  // Replaces the listener that hears every event.
  virtual QCoro::Task<void> setListener(UpdaterListener listener) = 0;
  virtual QCoro::Task<void> setFeedUrl(std::string url) = 0;
  // Seconds between scheduled checks; 0 turns them off.
  virtual QCoro::Task<void> setScheduledCheckInterval(int seconds) = 0;
  // An interactive check: its outcome is shown to the user.
  virtual QCoro::Task<void> checkForUpdates() = 0;
};

// Where an interactive check shows its outcome (installed by the shell; none: not shown);
// `failed` marks an error.
using UpdateNoticeSink = std::function<void(const std::string& text, bool failed)>;
void setUpdateNoticeSink(UpdateNoticeSink sink);
void showUpdateNotice(const std::string& text, bool failed);

}  // namespace kestrune
