#pragma once
// The user's language choice (system, English, Vietnamese), its dictionary, and the content
// region axis, as notifiers of the application's state container.
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

enum class AppLanguage { system, english, vietnamese };
std::string appLanguageName(AppLanguage language);
// "AppLanguage.system"
std::string toString(AppLanguage language);

struct AppLanguageOption {
  AppLanguage language;
  std::string label;  // shown in the language menu, never translated
  std::optional<std::string> asset;
  std::string languageCode;
  bool operator==(const AppLanguageOption&) const = default;
};

// English, then Vietnamese.
const std::vector<AppLanguageOption>& appLanguageOptions();

// The primary system locale's language code, canonical ("vi", "en", "he" for "iw").
std::string systemLanguageCode();
AppLanguageOption resolveAppLanguage(AppLanguage language, const std::string& systemLanguage);

inline constexpr const char* kAppLanguageKey = "kestrune_app_language";
inline constexpr const char* kContentRegionKey = "kestrune_content_region";

// The stored choice; unknown or missing names read as system.
AppLanguage readStoredAppLanguage(const toolkit::KeyValuePreferences& prefs);
// Start-up: installs the dictionary of the stored choice and remembers that choice.
QCoro::Task<void> loadStartupLanguage(const toolkit::KeyValuePreferences& prefs);

// Marks every widget of the interface for re-translation and repaint.
void rebuildAllElements();

class AppLanguageNotifier : public toolkit::StateNotifier<AppLanguage> {
 public:
  // `onSystemLocaleChanged` runs when the platform reports new locales while the choice is
  // system (the providers use it to re-resolve the language in force).
  AppLanguageNotifier(std::shared_ptr<const AssetBundle> bundle,
                      toolkit::KeyValuePreferences* prefs = nullptr,
                      std::function<void()> onSystemLocaleChanged = {});
  ~AppLanguageNotifier() override;

  static AppLanguage startupChoice();
  static void setStartupChoice(AppLanguage language);

  // Only the newest call installs its dictionary, takes the state and stores the choice.
  QCoro::Task<void> setLanguage(AppLanguage language);
  int requestSerial() const { return requestSerial_; }

 private:
  class LocaleObserver;
  std::shared_ptr<const AssetBundle> bundle_;
  toolkit::KeyValuePreferences* prefs_;
  std::function<void()> onSystemLocaleChanged_;
  int requestSerial_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<LocaleObserver> observer_;
};

enum class ContentRegion { automatic, vietnam, international };
std::string contentRegionName(ContentRegion region);
std::string toString(ContentRegion region);
ContentRegion contentRegionFromName(const std::optional<std::string>& name);

enum class RegionPreview { off, vietnam, international };
std::string toString(RegionPreview preview);

class ContentRegionNotifier : public toolkit::StateNotifier<ContentRegion> {
 public:
  // Starts at automatic and reads the stored region on the next turn of the event loop,
  // unless seeded first.
  explicit ContentRegionNotifier(toolkit::KeyValuePreferences* prefs = nullptr);
  ~ContentRegionNotifier() override;
  void seed(ContentRegion region);

 private:
  bool seeded_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class RegionPreviewNotifier : public toolkit::StateNotifier<RegionPreview> {
 public:
  RegionPreviewNotifier() : toolkit::StateNotifier<RegionPreview>(RegionPreview::off) {}
};

extern const toolkit::Provider<std::shared_ptr<const AssetBundle>> appLanguageBundleProvider;
// The system locale's language code, refreshed when the platform reports a change.
extern const toolkit::StateProvider<std::string> systemLanguageProvider;
extern const toolkit::StateNotifierProvider<AppLanguageNotifier> appLanguageProvider;
extern const toolkit::Provider<AppLanguageOption> resolvedLanguageProvider;
extern const toolkit::Provider<std::string> backendLocaleProvider;
extern const toolkit::StateNotifierProvider<ContentRegionNotifier> contentRegionProvider;
extern const toolkit::StateNotifierProvider<RegionPreviewNotifier> regionPreviewProvider;

}  // namespace kestrune
