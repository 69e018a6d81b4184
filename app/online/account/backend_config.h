#pragma once
// Where the product family's backend and the analytics service are, and the request
// headers every backend call shares.
//
// The deployment settings come from "assets/backend.json" in the asset bundle (empty in
// the repository: no address, id or key is committed), overridden key by key by a
// "backend.json" in the user's config folder. An empty REST base turns the backend off:
// calls then fail as network errors without sending anything. The public HDRI library's
// API address is built in and may be overridden the same way.
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

struct BackendSettings {
  std::string restBase{};           // https URL whose path ends in "/api"
  std::string applicationId{};      // the application's id at the backend
  std::string analyticsEndpoint{};  // base URL of the analytics service
  std::string analyticsKey{};       // its project key; empty: analytics unconfigured
  std::string polyHavenApiBase{"https://api.polyhaven.com"};  // the HDRI library's API
  std::string productSiteUrl{};     // the product family's web site, named in the user agent
  std::string updateFeedUrl{};      // the release feed the update checks read; empty: no checks

  // Reads the keys "restBase", "applicationId", "analyticsEndpoint", "analyticsKey",
  // "polyHavenApiBase", "productSiteUrl", "updateFeedUrl"; a key that is absent or not a text
  // leaves `base`'s value.
  static BackendSettings fromJson(const nlohmann::json& json, BackendSettings base);
  static BackendSettings fromJson(const nlohmann::json& json);
  bool operator==(const BackendSettings&) const = default;
};

// The settings of this run, read once (bundle, then the user's override file).
const BackendSettings& backendSettings();
// Tests: use these settings instead (nullopt reads the files again on next use).
void setBackendSettingsForTesting(std::optional<BackendSettings> settings);

// A service address this program may reach: https with a host, or http only to a loopback
// host (127.0.0.0/8, ::1, "localhost"). Anything else (file:, data:, ftp:, relative or
// malformed addresses, plain http to another host) is refused before a request is made.
bool isPermittedServiceUrl(const QUrl& url);

class BackendConfig {
 public:
  // The REST base with a trailing "/api" or "/api/" removed, then one trailing "/".
  static std::string origin();
  static std::string originOf(const std::string& restBase);
};

// The install id of this run: null until the session store resolved it.
std::optional<std::string> backendInstallId();
void setBackendInstallId(std::optional<std::string> id);

// Reads the content language of catalog requests (set once by the start-up code).
using ContentLocaleResolver = std::function<std::optional<std::string>()>;
void setBackendContentLocaleResolver(ContentLocaleResolver resolver);
const ContentLocaleResolver& backendContentLocaleResolver();

// Always "direct".
std::string backendChannel();

// The language sent for a cloud function: the content locale for the catalog functions
// (when the resolver is set, does not throw and answers a code), else the UI language.
std::string backendLanguageFor(const std::string& functionName);

using HeaderList = std::vector<std::pair<std::string, std::string>>;
// In order: "Accept-Language" (UI language), "X-Parse-Installation-Id" (while known),
// "X-Kestrune-Channel", "X-Kestrune-Edition".
HeaderList backendRequestHeaders();

}  // namespace kestrune
