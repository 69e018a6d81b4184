#pragma once
// The application-wide preferences: flags from the key-value preferences and the brand
// kits, watermark preset and projects folder from their JSON stores, loaded once in the
// background when the provider is first read.
#include <QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/layers/watermark_settings.h"
#include "app/services/catalog/brand_kit.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

using Bytes = std::vector<uint8_t>;

struct AppPreferences;

// Every field optional; for the three fields that may hold none, an inner none clears them.
struct AppPreferencesChanges {
  std::optional<std::string> checkerPresetId{};
  std::optional<bool> invertMouseScroll{};
  std::optional<bool> shareUsageData{};
  std::optional<bool> mcpAutoStart{};
  std::optional<bool> consentResolved{};
  std::optional<bool> showGroupFolderIcon{};
  std::optional<std::optional<std::string>> projectsFolder{};
  std::optional<std::optional<WatermarkSettings>> watermarkPreset{};
  std::optional<std::optional<Bytes>> watermarkPresetLogoBytes{};
  std::optional<BrandKitLibrary> brandKits{};
  std::optional<std::map<std::string, Bytes>> brandLogoBytes{};
  std::optional<bool> brandKitsLoaded{};
  std::optional<bool> watermarkPresetLoaded{};
};

struct AppPreferences {
  std::string checkerPresetId = "dark";
  bool invertMouseScroll = false;
  // Off until the user has agreed to share usage data.
  bool shareUsageData = false;
  bool mcpAutoStart = false;
  bool consentResolved = false;
  bool showGroupFolderIcon = true;
  std::optional<std::string> projectsFolder;
  std::optional<WatermarkSettings> watermarkPreset;
  std::optional<Bytes> watermarkPresetLogoBytes;
  BrandKitLibrary brandKits;
  std::map<std::string, Bytes> brandLogoBytes;
  bool brandKitsLoaded = false;
  bool watermarkPresetLoaded = false;

  AppPreferences copyWith(const AppPreferencesChanges& changes) const;
  bool operator==(const AppPreferences&) const = default;
};

class AppPreferencesNotifier : public toolkit::StateNotifier<AppPreferences> {
 public:
  // Starts the load without waiting for it.
  AppPreferencesNotifier();
  ~AppPreferencesNotifier() override;

  // The state changes first; the result tells whether the flag was stored (false is also
  // logged, so a lost write is never silent). Nothing to store counts as stored.
  QCoro::Task<bool> setShareUsageData(bool value);
  QCoro::Task<bool> toggleShareUsageData();
  QCoro::Task<bool> setMcpAutoStart(bool value);

  // Writes the library to its store (an empty one clears the store); refused until the
  // stored library was read. False when refused or when the write failed.
  QCoro::Task<bool> saveBrandLibrary(BrandKitLibrary library);

  // True once the load started at construction has ended.
  bool loadFinished() const;

 private:
  QCoro::Task<void> loadFromPrefs();
  QCoro::Task<void> loadWatermarkPreset();
  QCoro::Task<void> loadBrandKits();
  QCoro::Task<void> adoptBrandLibrary(BrandKitLibrary library, bool migrated);
  bool alive() const { return mounted(); }
  void update(const AppPreferencesChanges& changes) { setState(state().copyWith(changes)); }

  struct Shared;
  std::shared_ptr<Shared> shared_;
};

extern const toolkit::StateNotifierProvider<AppPreferencesNotifier> appPreferencesProvider;

// A start-up switch kept in the preferences; nothing consults it in this edition.
class BrandingStudio {
 public:
  static QCoro::Task<void> load();
  static bool enabled();
};

}  // namespace kestrune
