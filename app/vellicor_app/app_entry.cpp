#include "app/vellicor_app/app_entry.h"

#include <stdexcept>

#include "app/core/device_capabilities.h"
#include "app/services/account/backend_config.h"
#include "app/services/export/native_video_encoder.h"
#include "app/state/community/community_providers.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "toolkit/async/detach.h"

namespace kestrune {

AppSession::AppSession(AppEntryContext context) : context_(std::move(context)) {
  DeviceCapabilities::setMessenger(context_.messenger);
  viewer::CorvaneViewPlugin::setMessenger(context_.messenger);
  NativeVideoEncoder::setMessenger(context_.messenger);
}

AppSession::~AppSession() {
  DeviceCapabilities::setMessenger(nullptr);
  viewer::CorvaneViewPlugin::setMessenger(nullptr);
  NativeVideoEncoder::setMessenger(nullptr);
}

std::unique_ptr<AppSession> appMain(AppEntryContext context) {
  if (!context.messenger) throw std::invalid_argument("the application needs the executable's messenger");
  if (!context.content) throw std::invalid_argument("the application needs a widget to show itself in");
  auto session = std::make_unique<AppSession>(std::move(context));
  installBackendContentLocale(toolkit::ProviderContainer::application());
  toolkit::detach(DeviceCapabilities::warmUp(), "capability warm-up");
  return session;
}

void installBackendContentLocale(toolkit::ProviderContainer& container) {
  setBackendContentLocaleResolver(
      [c = &container] { return std::optional<std::string>(c->read(contentLocaleProvider)); });
}

}  // namespace kestrune
