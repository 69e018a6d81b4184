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
#include "toolkit/plugins/package_info.h"
#include "toolkit/plugins/window_manager.h"

namespace kestrune {

AppSession::AppSession(AppEntryContext context) : context_(std::move(context)) {
  DeviceCapabilities::setMessenger(context_.messenger);
  viewer::CorvaneViewPlugin::setMessenger(context_.messenger);
  NativeVideoEncoder::setMessenger(context_.messenger);
  NativeVideoDecoder::setMessenger(context_.messenger);
}

AppSession::~AppSession() {
  DeviceCapabilities::setMessenger(nullptr);
  viewer::CorvaneViewPlugin::setMessenger(nullptr);
  NativeVideoEncoder::setMessenger(nullptr);
  NativeVideoDecoder::setMessenger(nullptr);
}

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
  // The window: drawn title bar, at least 960 x 640 logical pixels, titled "Vellicor".
  toolkit::WindowManager& window = toolkit::windowManager();
  window.setMinimumSize({960, 640});
  window.setTitle("Vellicor");
  return session;
}

void installBackendContentLocale(toolkit::ProviderContainer& container) {
  setBackendContentLocaleResolver(
      [c = &container] { return std::optional<std::string>(c->read(contentLocaleProvider)); });
}

}  // namespace kestrune
