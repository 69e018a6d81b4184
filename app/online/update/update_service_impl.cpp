/*
 * Sets up an updater on first use, passes checks and schedule changes to it, and reacts to its
 * events. Both public operations go through configured(), which runs the set-up if needed and
 * stops them when there is no feed. Events are logged; an error also starts a feed diagnosis, and
 * a quit event starts the shutdown sequence. Exceptions from the updater are logged rather than
 * passed on, and a shared alive flag guards callbacks that may arrive after the service is
 * destroyed.
 */
#include "app/online/update/update_service_impl.h"

#include <utility>

#include "app/core/log.h"
#include "app/online/update/appcast_diagnosis.h"
#include "app/online/update/linux_auto_updater.h"
#include "app/online/update/quit_for_update.h"
#include "app/online/update/update_service.h"
#include "toolkit/async/detach.h"
#include "toolkit/plugins/window_manager.h"

namespace kestrune {

namespace {

const Log& updateServiceImplLog() {
  static const Log l("update");
  return l;
}

// Never destroyed: the updater's timer must not be torn down after the event loop at exit.
UpdateServiceImpl*& instanceSlot() {
  static UpdateServiceImpl* slot = nullptr;
  return slot;
}

std::string versionOf(const UpdaterEvent& event) { return event.item ? event.item->version : std::string(); }

QCoro::Task<void> quitWithWindow() {
  auto quitting = QuitForUpdate::run(
      []() -> QCoro::Task<void> {
        toolkit::windowManager().close();
        co_return;
      },
      []() -> QCoro::Task<void> {
        // Although passed second, this runs before the close above, which the prevent-close
        // setting could otherwise hold back.
        toolkit::windowManager().setPreventClose(false);
        co_return;
      });
  co_await std::move(quitting);
}

}  // namespace

UpdateServiceImpl& UpdateServiceImpl::instance() {
  auto& slot = instanceSlot();
  // Created on first use with default options, so the feed address comes from the deployment
  // settings.
  if (!slot) slot = new UpdateServiceImpl(std::make_shared<LinuxAutoUpdater>());
  return *slot;
}

void UpdateServiceImpl::resetInstanceForTesting(std::shared_ptr<AutoUpdater> updater, Options options) {
  if (!updater) updater = std::make_shared<LinuxAutoUpdater>();
  // The new instance is in the slot before the old one is deleted, and a null updater has already
  // been replaced by the platform's own.
  delete std::exchange(instanceSlot(), new UpdateServiceImpl(std::move(updater), std::move(options)));
}

UpdateServiceImpl::UpdateServiceImpl(std::shared_ptr<AutoUpdater> updater, Options options)
    : updater_(std::move(updater)), options_(std::move(options)) {
  // Only options left empty get a default, so a test can replace the feed, the diagnosis or the
  // quit on its own.
  if (!options_.feedUrl) options_.feedUrl = [] { return appFeedUrl(); };
  if (!options_.diagnose) options_.diagnose = [](std::string url) { return diagnoseFeed(std::move(url)); };
  if (!options_.quit) options_.quit = quitWithWindow;
}

UpdateServiceImpl::~UpdateServiceImpl() { *alive_ = false; }

// Asks for the address on each call, so the answer follows the current setting rather than the one
// seen at set-up.
bool UpdateServiceImpl::available() const { return !options_.feedUrl().empty(); }

QCoro::Task<void> UpdateServiceImpl::init() {
  // The flag is set before the first suspension, so a second call returns at once, even while the
  // first is still setting up.
  if (initialised_) co_return;
  // A failed set-up is not tried again.
  initialised_ = true;
  const std::string url = options_.feedUrl();
  if (url.empty()) {
    updateServiceImplLog().info("UpdateService: no permitted update feed (\"updateFeedUrl\" is empty or not https) - update checks are off");
    co_return;
  }
  try {
    // The updater is shared and may outlive this service, so the listener tests its own copy of
    // the flag before using this.
    auto listening = updater_->setListener([this, alive = alive_](const UpdaterEvent& event) {
      if (*alive) onEvent(event);
    });
    co_await std::move(listening);
    auto scheduling = updater_->setScheduledCheckInterval(kScheduledCheckSeconds);
    co_await std::move(scheduling);
    // Comes last, so a failure in either earlier call leaves the updater without a feed address.
    auto feeding = updater_->setFeedUrl(url);
    co_await std::move(feeding);
  } catch (const std::exception& e) {
    updateServiceImplLog().debug(std::string("UpdateService.init failed: ") + e.what());
  }
}

QCoro::Task<bool> UpdateServiceImpl::configured() {
  if (!initialised_) {
    auto initialising = init();
    co_await std::move(initialising);
  }
  // True means a feed is configured, not that the set-up succeeded; init() logs its failures and
  // returns normally.
  co_return available();
}

QCoro::Task<void> UpdateServiceImpl::checkForUpdates() {
  try {
    auto configuring = configured();
    if (!co_await std::move(configuring)) co_return;
    auto checking = updater_->checkForUpdates();
    co_await std::move(checking);
  } catch (const std::exception& e) {
    updateServiceImplLog().debug(std::string("UpdateService.checkForUpdates failed: ") + e.what());
  }
}

QCoro::Task<void> UpdateServiceImpl::setAutomaticChecks(bool enabled) {
  try {
    auto configuring = configured();
    if (!co_await std::move(configuring)) co_return;
    // Zero stops the scheduled checks only; manual checks still work.
    auto scheduling = updater_->setScheduledCheckInterval(enabled ? kScheduledCheckSeconds : 0);
    co_await std::move(scheduling);
  } catch (const std::exception& e) {
    updateServiceImplLog().debug(std::string("UpdateService.setAutomaticChecks failed: ") + e.what());
  }
}

void UpdateServiceImpl::onEvent(const UpdaterEvent& event) {
  switch (event.kind) {
    case UpdaterEventKind::checkingForUpdate:
      updateServiceImplLog().debug("Checking for updates…");
      break;
    case UpdaterEventKind::updateAvailable:
      updateServiceImplLog().debug("Update available: " + versionOf(event));
      break;
    case UpdaterEventKind::updateNotAvailable:
      updateServiceImplLog().debug("No update available.");
      break;
    case UpdaterEventKind::updateDownloaded:
      updateServiceImplLog().debug("Update downloaded: " + versionOf(event));
      break;
    case UpdaterEventKind::beforeQuitForUpdate:
      updateServiceImplLog().debug("Quitting to install update: " + versionOf(event));
      // Event handling is synchronous, so the shutdown is started here and runs on by itself.
      toolkit::detach(options_.quit(), "quit for update");
      break;
    case UpdaterEventKind::error:
      onError(event.detail);
      break;
  }
}

void UpdateServiceImpl::onError(const std::optional<std::string>& detail) {
  updateServiceImplLog().debug("Update error: " + detail.value_or("(no detail from the updater)"));
  // One diagnosis at a time: errors that arrive while one is running are logged but start no
  // other.
  if (diagnosing_) return;
  diagnosing_ = true;
  toolkit::detach(diagnose(options_.feedUrl()), "feed diagnosis");
}

QCoro::Task<void> UpdateServiceImpl::diagnose(std::string url) {
  const std::shared_ptr<bool> alive = alive_;
  // The callable is copied into this coroutine's frame, so it outlives the service if that is
  // destroyed during the wait.
  Diagnose run = options_.diagnose;
  std::string line;
  try {
    auto diagnosing = run(std::move(url));
    line = "  feed check: " + co_await std::move(diagnosing);
  } catch (const std::exception& e) {
    line = std::string("  feed check failed: ") + e.what();
  }
  updateServiceImplLog().debug(line);
  // Reached after success and after a caught failure alike, so a later error can start a new
  // diagnosis; the member is touched only if the service still exists.
  if (*alive) diagnosing_ = false;
}

}  // namespace kestrune
