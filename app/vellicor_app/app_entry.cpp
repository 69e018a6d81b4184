#include "app/vellicor_app/app_entry.h"

#include <stdexcept>

#include "app/core/device_capabilities.h"
#include "app/services/account/backend_config.h"
#include "app/services/analytics/boot_clock_io.h"
#include "app/services/export/native_video_decoder.h"
#include "app/services/export/native_video_encoder.h"
#include "app/state/analytics/analytics_provider.h"
#include "app/state/community/community_providers.h"
#include "app/vellicor_app/vellicor_mcp_tools.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "toolkit/async/detach.h"
#include "app/services/platform/mode_preferences.h"
#include "app/vellicor_app/image_format_support.h"
#include "app/services/window/window_state_service.h"
#include "toolkit/async/timers.h"
#include "toolkit/plugins/package_info.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/plugins/window_manager.h"

namespace kestrune {

AppSession::AppSession(AppEntryContext context) : context_(std::move(context)) {
  DeviceCapabilities::setMessenger(context_.messenger);
  viewer::CorvaneViewPlugin::setMessenger(context_.messenger);
  NativeVideoEncoder::setMessenger(context_.messenger);
  NativeVideoDecoder::setMessenger(context_.messenger);
}

AppSession::~AppSession() {
  delete root_.data();
  DeviceCapabilities::setMessenger(nullptr);
  viewer::CorvaneViewPlugin::setMessenger(nullptr);
  NativeVideoEncoder::setMessenger(nullptr);
  NativeVideoDecoder::setMessenger(nullptr);
}

namespace {

// Reads the stored window state, seeds the compact decision, then, once the executable has
// shown the window, restores full screen and starts storing the window's changes.
QCoro::Task<void> restoreWindowState(toolkit::ProviderContainer& container) {
  WindowStateService& service = WindowStateService::instance();
  auto loading = service.load();
  const SavedWindowState saved = co_await std::move(loading);
  const CompactModePreference preference =
      compactModePreferenceFromName(toolkit::preferences().getString("kestrune_compact_mode"));
  const std::optional<double> width = saved.size ? std::optional<double>(saved.size->width) : std::nullopt;
  container.notifier(compactModeProvider)
      .seed(preference, resolveCompactAtLaunch(saved.maximized || saved.fullScreen, preference, width));
  auto shown = toolkit::delay(std::chrono::milliseconds(0));
  co_await std::move(shown);
  auto restoring = service.applyFullScreenRestore(saved);
  co_await std::move(restoring);
  service.startTracking();
}

}  // namespace

std::unique_ptr<AppSession> appMain(AppEntryContext context) {
  BootClock::start();
  if (!context.messenger) throw std::invalid_argument("the application needs the executable's messenger");
  if (!context.content) throw std::invalid_argument("the application needs a widget to show itself in");
  auto session = std::make_unique<AppSession>(std::move(context));
  auto& container = toolkit::ProviderContainer::application();
  installBackendContentLocale(container);
  installVellicorMcpTools(container);
  installAnalyticsService();
  if (const std::string version = toolkit::packageInfo().version; !version.empty()) {
    container.notifier(appVersionProvider).setState(version);
  }
  toolkit::detach(DeviceCapabilities::warmUp(), "capability warm-up");
  toolkit::detach(ImageFormatSupport::warmUp(*session->context().messenger), "image format warm-up");
  // The window: drawn title bar, at least 960 x 640 logical pixels, titled "Vellicor".
  toolkit::WindowManager& window = toolkit::windowManager();
  window.setMinimumSize({960, 640});
  window.setTitle("Vellicor");
  toolkit::detach(restoreWindowState(container), "window state");
  return session;
}

void installBackendContentLocale(toolkit::ProviderContainer& container) {
  setBackendContentLocaleResolver(
      [c = &container] { return std::optional<std::string>(c->read(contentLocaleProvider)); });
}

}  // namespace kestrune
