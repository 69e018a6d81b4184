/*
 * Checks a feed for a newer build and reports the result as events, without downloading or
 * installing. Manual and timed checks share one coroutine, which a flag keeps to a single run at a
 * time; it reads the feed, compares builds and hands one outcome to the listener. Manual checks
 * also pass that outcome as text to a process-wide notice sink. A shared alive flag tells timer
 * callbacks and resumed checks whether the updater still exists.
 */
#include "app/online/update/linux_auto_updater.h"

#include <charconv>
#include <mutex>

#include "app/online/update/feed_reader.h"
#include "toolkit/async/detach.h"
#include "toolkit/plugins/package_info.h"

namespace kestrune {

namespace {

struct NoticeSlot {
  std::mutex mutex;
  UpdateNoticeSink sink;
};

NoticeSlot& noticeSlot() {
  static NoticeSlot slot;
  return slot;
}

std::string outcomeText(const UpdaterEvent& event) {
  const std::string version = event.item ? event.item->version : std::string();
  switch (event.kind) {
    case UpdaterEventKind::updateAvailable:
      return "Update available: " + version;
    case UpdaterEventKind::updateNotAvailable:
      return "No update available.";
    case UpdaterEventKind::error:
      return "Update error: " + event.detail.value_or("(no detail from the updater)");
    default:
      // Kinds without a text give an empty string, which report() takes as nothing to show.
      return {};
  }
}

}  // namespace

void setUpdateNoticeSink(UpdateNoticeSink sink) {
  std::lock_guard lock(noticeSlot().mutex);
  noticeSlot().sink = std::move(sink);
}

void showUpdateNotice(const std::string& text, bool failed) {
  // The sink is copied under the lock and called after it is released, so a sink that installs
  // another one doesn't deadlock on the mutex.
  UpdateNoticeSink sink;
  {
    std::lock_guard lock(noticeSlot().mutex);
    sink = noticeSlot().sink;
  }
  if (sink) sink(text, failed);
}

std::optional<std::int64_t> installedBuildNumber() {
  const std::string text = toolkit::packageInfo().buildNumber;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "42" gives 42, while an empty text or "42-dev" gives none.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

LinuxAutoUpdater::LinuxAutoUpdater(InstalledBuild installedBuild, std::chrono::milliseconds fetchTimeout)
    : installedBuild_(std::move(installedBuild)), fetchTimeout_(fetchTimeout) {}

// Holders of the shared flag outlive this object and see false from here on.
LinuxAutoUpdater::~LinuxAutoUpdater() { *alive_ = false; }

QCoro::Task<void> LinuxAutoUpdater::setListener(UpdaterListener listener) {
  listener_ = std::move(listener);
  co_return;
}

QCoro::Task<void> LinuxAutoUpdater::setFeedUrl(std::string url) {
  feedUrl_ = std::move(url);
  co_return;
}

QCoro::Task<void> LinuxAutoUpdater::setScheduledCheckInterval(int seconds) {
  // A negative interval counts as 0 and stops the timer.
  intervalSeconds_ = seconds > 0 ? seconds : 0;
  if (intervalSeconds_ == 0) {
    timer_.stop();
    co_return;
  }
  // The flag is captured by value and tested before this is used.
  timer_.start(std::chrono::seconds(intervalSeconds_), [this, alive = alive_] {
    if (*alive) toolkit::detach(check(false), "scheduled update check");
  });
  co_return;
}

QCoro::Task<void> LinuxAutoUpdater::checkForUpdates() {
  auto checking = check(true);
  co_await std::move(checking);
}

void LinuxAutoUpdater::report(const UpdaterEvent& event, bool interactive) {
  if (listener_) listener_(event);
  if (interactive) {
    if (const std::string text = outcomeText(event); !text.empty()) {
      showUpdateNotice(text, event.kind == UpdaterEventKind::error);
    }
  }
}

QCoro::Task<void> LinuxAutoUpdater::check(bool interactive) {
  // One check at a time; one asked for while another runs is that one.
  if (checking_) co_return;
  // Set before the first suspension, so a check that starts during the download finds it and
  // returns.
  checking_ = true;
  // A copy in the coroutine's own frame, still readable after the updater is destroyed during the
  // download.
  const std::shared_ptr<bool> alive = alive_;
  report({UpdaterEventKind::checkingForUpdate}, false);
  // The outcome starts as an error, so the failing branches only fill in the detail.
  UpdaterEvent outcome{UpdaterEventKind::error};
  if (feedUrl_.empty()) {
    outcome.detail = "no update feed is set";
  } else {
    try {
      auto reading = readFeed(feedUrl_, fetchTimeout_);
      const FeedAnswer answer = co_await std::move(reading);
      // The updater may have gone while the feed was read, so this comes before any member is
      // touched.
      if (!*alive) co_return;
      const std::optional<std::int64_t> installed = installedBuild_ ? installedBuild_() : std::nullopt;
      const std::optional<LatestRelease> latest =
          answer.status == 200 ? parseLatestRelease(answer.body) : std::nullopt;
      if (answer.status != 200) {
        outcome.detail = "feed returned HTTP " + std::to_string(answer.status);
      } else if (!latest) {
        outcome.detail = "the feed offers no release";
      } else if (!installed) {
        outcome.detail = "the installed build has no build number";
      } else if (latest->build > *installed) {
        outcome = {UpdaterEventKind::updateAvailable, AppcastItem{latest->version}};
      } else {
        outcome = {UpdaterEventKind::updateNotAvailable};
      }
    } catch (const std::exception& e) {
      if (!*alive) co_return;
      outcome.detail = e.what();
    }
  }
  // Cleared before reporting, so a listener can start a new check from the event.
  checking_ = false;
  report(outcome, interactive);
}

}  // namespace kestrune
