/*
 * Builds the service that sends usage events and wires it to the application's state. The service
 * gets callbacks instead of values, so consent, theme, locale and account are read when it asks,
 * not when it is created. Build facts arrive later from a detached task, through a map shared with
 * the properties callback. A listener on the preferences reacts when the sharing choice changes.
 */
#include "app/state/analytics/analytics_provider.h"

#include <QLocale>
#include <QNetworkAccessManager>

#include "app/core/log.h"
#include "app/online/account/auth_service.h"
#include "app/online/account/backend_config.h"
#include "app/online/account/client_build_info.h"
#include "app/online/account/session_store.h"
#include "app/online/analytics/analytics_identity.h"
#include "app/services/platform/app_preferences.h"
#include "app/services/platform/app_theme_choice.h"
#include "app/services/platform/mode_preferences.h"
#include "toolkit/async/detach.h"

namespace kestrune {

using nlohmann::json;

namespace {
const Log& log() {
  static const Log l("analytics");
  return l;
}

std::optional<std::string> signedInEmail(const toolkit::AsyncValue<AuthState>& auth) {
  if (!isSignedIn(auth) || !auth.value()) return std::nullopt;
  return auth.value()->email;
}
}  // namespace

const toolkit::StateProvider<std::string> appVersionProvider(std::string("unknown"), "appVersion");

std::string systemLocaleTag() {
  QString name = QLocale::system().name();
  // QLocale joins language and country with an underscore: "en_US" becomes "en-US".
  name.replace('_', '-');
  return name.toStdString();
}

json buildAnalyticsBaseProperties(const std::string& appVersion, const std::string& locale, const std::string& theme,
                                  const std::string& uiMode, const std::map<std::string, std::string>& buildInfo,
                                  const std::optional<std::string>& email) {
  json props{{"app_version", appVersion}, {"platform", SessionStore::platformName},
             {"locale", locale},          {"theme", theme},
             {"ui_mode", uiMode},         {"distribution", "direct"},
             {"edition", "vellicor"}};
  if (auto it = buildInfo.find("build"); it != buildInfo.end()) props["build"] = it->second;
  if (auto it = buildInfo.find("osVersion"); it != buildInfo.end()) props["os_version"] = it->second;
  // An empty address counts as absent, and "$set" is also left out when no reference can be
  // derived.
  if (email && !email->empty()) {
    if (auto ref = analyticsUserRef(email)) props["$set"] = json{{"user_ref", *ref}};
  }
  return props;
}

std::shared_ptr<AnalyticsService> createAnalyticsService(toolkit::Ref& ref) {
  auto sessions = ref.watch(sessionStoreProvider);
  auto* container = &ref.container();
  const BackendSettings& settings = backendSettings();

  // Shared, because the detached task can outlive this call. Until it finishes the map is empty,
  // and events go out without "build" and "os_version".
  auto buildInfo = std::make_shared<std::map<std::string, std::string>>();
  // The map is a parameter, not a capture: parameters are copied into the coroutine's frame, while
  // captures would die with the lambda when this function returns.
  auto fetching = [](std::shared_ptr<std::map<std::string, std::string>> into) -> QCoro::Task<void> {
    try {
      auto asking = clientBuildInfoParams();
      *into = co_await std::move(asking);
    } catch (const std::exception& e) {
      // A failure leaves the map empty and does not affect the service.
      log().debug(std::string("build facts unavailable (") + e.what() + ")");
    }
  };
  toolkit::detach(fetching(buildInfo), "analytics build facts");

  AnalyticsOptions options;
  options.endpoint = settings.analyticsEndpoint;
  options.key = settings.analyticsKey;
  options.http = std::make_shared<QNetworkAccessManager>();
  options.distinctId = [sessions]() { return sessions->analyticsDistinctId(); };
  // The container is held by plain pointer here and below, so these callbacks must not run after
  // it is destroyed.
  options.optedIn = [container] { return container->read(appPreferencesProvider).shareUsageData; };
  options.consentResolved = [container] { return container->read(appPreferencesProvider).consentResolved; };
  options.baseProperties = [container, buildInfo] {
    return buildAnalyticsBaseProperties(container->read(appVersionProvider), systemLocaleTag(),
                                        appThemeName(container->read(appThemeProvider)),
                                        uiModeName(container->read(uiModeProvider)), *buildInfo,
                                        signedInEmail(container->read(authProvider)));
  };
  auto service = std::make_shared<AnalyticsService>(std::move(options));

  // The listener holds the service weakly, so it does not keep it alive; once the service is gone,
  // a change does nothing.
  std::weak_ptr<AnalyticsService> weak = service;
  ref.listen(appPreferencesProvider, [weak, container](const AppPreferences& previous, const AppPreferences& next) {
    // Other preferences change through the same provider and must neither clear the queue nor
    // identify anyone.
    if (previous.shareUsageData == next.shareUsageData) return;
    auto service = weak.lock();
    if (!service) return;
    if (!next.shareUsageData) {
      service->clearQueue();
      return;
    }
    // The account is read at the moment of opting in; while it is loading or signed out, nobody is
    // identified.
    const auto auth = container->read(authProvider);
    if (!isSignedIn(auth) || !auth.value()) return;
    if (auto person = analyticsPersonId(auth.value()->email, auth.value()->userId)) {
      toolkit::detach(service->identify(*person), "analytics identify");
    }
  });
  service->startAutoFlush();
  return service;
}

void installAnalyticsService() {
  setAnalyticsServiceFactory(createAnalyticsService);
}

}  // namespace kestrune
