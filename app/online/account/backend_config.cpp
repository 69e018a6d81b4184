/*
 * Finds out where the backend is and builds the headers and language its requests share. Settings
 * are read on first use, bundle first and user file on top, and then kept for the whole run behind
 * one mutex. The install id and the content-locale resolver are set from outside and sit behind a
 * second mutex. Header building combines these with the UI language, while catalog functions may
 * get a language of their own.
 */
#include "app/online/account/backend_config.h"

#include <QHostAddress>

#include <fstream>
#include <mutex>
#include <sstream>

#include "app/core/asset_bundle.h"
#include "app/core/localization.h"
#include "app/core/log.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/platform_folders.h"

namespace kestrune {

namespace {

const Log& backendConfigLog() {
  static const Log l("backend");
  return l;
}

std::mutex& settingsMutex() {
  static std::mutex m;
  return m;
}

// Empty means not read yet. Callers hold settingsMutex() while they use it.
std::optional<BackendSettings>& loadedSettings() {
  static std::optional<BackendSettings> s;
  return s;
}

// Runs while backendSettings() holds the settings mutex, which is not recursive, so nothing called
// from here may ask for backendSettings() again.
BackendSettings readSettings() {
  BackendSettings settings;
  // A bundle without the file is an ordinary case: it is logged at debug level, the built-in
  // defaults stay, and the user's file is still tried.
  try {
    const std::string text = rootAssetBundle()->loadString("assets/backend.json");
    const auto json = toolkit::parseJsonTextOrDiscarded<nlohmann::json>(text);
    if (json.is_object()) {
      settings = BackendSettings::fromJson(json);
    } else {
      backendConfigLog().warning("assets/backend.json is not a JSON object - no backend");
    }
  } catch (const std::exception& e) {
    backendConfigLog().debug(std::string("no backend settings in the bundle (") + e.what() + ")");
  }
  const auto override = toolkit::platformFolders().config() / "backend.json";
  std::ifstream in(override, std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    const auto json = toolkit::parseJsonTextOrDiscarded<nlohmann::json>(text.str());
    if (json.is_object()) {
      // Passes the bundle's values as the base, so a user file with only "restBase" changes that
      // address and keeps the other six values.
      settings = BackendSettings::fromJson(json, settings);
    } else {
      backendConfigLog().warning(override.string() + " is not a JSON object - ignored");
    }
  }
  return settings;
}

struct ProcessValues {
  std::mutex mutex;
  std::optional<std::string> installId;
  ContentLocaleResolver resolver;
};

ProcessValues& values() {
  static ProcessValues v;
  return v;
}

// Exact, case-sensitive match. A new catalog function has to be added here, or it is sent with the
// UI language instead of the content language.
bool isCatalogFunction(const std::string& name) {
  static const char* const kCatalog[] = {
      "templatesBrowse", "templatesByIds", "templatesCatalog", "templatesFeed", "templatesRow",
      "templatesRelated", "templatesOccasions", "elementsHome", "elementsBrowse", "elementsFeed",
      "elementsTree", "elementsGet", "elementsInfo", "elementsResolveIds"};
  for (const char* c : kCatalog) {
    if (name == c) return true;
  }
  return false;
}

}  // namespace

BackendSettings BackendSettings::fromJson(const nlohmann::json& json, BackendSettings base) {
  auto take = [&](const char* key, std::string& field) {
    if (!json.is_object()) return;
    auto it = json.find(key);
    // An empty text counts as a value: "restBase": "" in the user's file turns off a backend that
    // the bundle configured.
    if (it != json.end() && it->is_string()) field = it->get<std::string>();
  };
  take("restBase", base.restBase);
  take("applicationId", base.applicationId);
  take("analyticsEndpoint", base.analyticsEndpoint);
  take("analyticsKey", base.analyticsKey);
  take("polyHavenApiBase", base.polyHavenApiBase);
  take("productSiteUrl", base.productSiteUrl);
  take("updateFeedUrl", base.updateFeedUrl);
  return base;
}

BackendSettings BackendSettings::fromJson(const nlohmann::json& json) { return fromJson(json, BackendSettings{}); }

const BackendSettings& backendSettings() {
  std::lock_guard lock(settingsMutex());
  auto& s = loadedSettings();
  if (!s) s = readSettings();
  return *s;
}

void setBackendSettingsForTesting(std::optional<BackendSettings> settings) {
  std::lock_guard lock(settingsMutex());
  loadedSettings() = std::move(settings);
}

bool isPermittedServiceUrl(const QUrl& url) {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  const QString host = url.host().toLower();
  if (host == "localhost") return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

std::string BackendConfig::originOf(const std::string& restBase) {
  // A final "/api" or "/api/" goes, then one final "/".
  std::string out = restBase;
  // The longer ending is tested first. "host/api/" loses five characters and "host/api" four, both
  // giving "host"; "host//api" leaves "host/", whose slash goes below.
  if (out.ends_with("/api/")) {
    out.resize(out.size() - 5);
  } else if (out.ends_with("/api")) {
    out.resize(out.size() - 4);
  }
  if (out.ends_with('/')) out.pop_back();
  return out;
}

std::string BackendConfig::origin() { return originOf(backendSettings().restBase); }

std::optional<std::string> backendInstallId() {
  std::lock_guard lock(values().mutex);
  return values().installId;
}

void setBackendInstallId(std::optional<std::string> id) {
  // An empty id is stored as none, so the installation header is left out rather than sent blank.
  if (id && id->empty()) id.reset();
  std::lock_guard lock(values().mutex);
  values().installId = std::move(id);
}

void setBackendContentLocaleResolver(ContentLocaleResolver resolver) {
  std::lock_guard lock(values().mutex);
  values().resolver = std::move(resolver);
}

const ContentLocaleResolver& backendContentLocaleResolver() { return values().resolver; }

std::string backendChannel() { return "direct"; }

std::string backendLanguageFor(const std::string& functionName) {
  if (isCatalogFunction(functionName)) {
    // The resolver is copied under the lock and called after its release, so a resolver that
    // itself uses these process values cannot deadlock.
    ContentLocaleResolver resolver;
    {
      std::lock_guard lock(values().mutex);
      resolver = values().resolver;
    }
    if (resolver) {
      try {
        if (auto code = resolver()) return *code;
      } catch (const std::exception& e) {
        backendConfigLog().debug(std::string("content locale unavailable (") + e.what() + ") - UI language sent");
      } catch (...) {
        backendConfigLog().debug("content locale unavailable - UI language sent");
      }
    }
  }
  // Reached for functions outside the catalog, and for catalog ones when the resolver is unset,
  // throws or has no code.
  return LocalizationService::languageCode();
}

HeaderList backendRequestHeaders() {
  HeaderList headers;
  headers.emplace_back("Accept-Language", LocalizationService::languageCode());
  // Left out while the id is unknown, so early requests carry one header fewer.
  if (auto id = backendInstallId()) headers.emplace_back("X-Parse-Installation-Id", *id);
  headers.emplace_back("X-Kestrune-Channel", backendChannel());
  headers.emplace_back("X-Kestrune-Edition", "vellicor");
  return headers;
}

}  // namespace kestrune
