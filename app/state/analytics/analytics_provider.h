#pragma once
// The application's analytics service: its settings, the user's share-usage choice and
// consent, the anonymous identity, and the properties every event carries.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/online/analytics/analytics_service.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// The application version sent with events; "unknown" until the start-up code sets the
// package version.
extern const toolkit::StateProvider<std::string> appVersionProvider;

// The operating system's locale as a language tag ("en-US").
std::string systemLocaleTag();

// "app_version", "platform" ("Windows"), "locale", "theme", "ui_mode", "distribution"
// ("direct"), "edition" ("vellicor"), "build" and "os_version" when `buildInfo` knows them,
// and "$set" {"user_ref": ...} only for a signed-in account with a non-empty e-mail.
nlohmann::json buildAnalyticsBaseProperties(const std::string& appVersion, const std::string& locale,
                                            const std::string& theme, const std::string& uiMode,
                                            const std::map<std::string, std::string>& buildInfo,
                                            const std::optional<std::string>& signedInEmail);

// What analyticsServiceProvider creates in the application: a service over the backend
// settings' analytics endpoint and key, uploading every 15 s. Turning share-usage-data on
// identifies a signed-in user; turning it off empties the queue.
std::shared_ptr<AnalyticsService> createAnalyticsService(toolkit::Ref& ref);

// Makes analyticsServiceProvider create the application's service from now on.
void installAnalyticsService();

}  // namespace kestrune
