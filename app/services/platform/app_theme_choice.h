#pragma once
// The chosen app theme, kept in the preferences under "kestrune_app_theme": the theme ids,
// their stored names, and the notifier that reads and stores the choice. The palettes and the
// typography of each theme live with the shell (app/vellicor_app/theme/).
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>

#include "toolkit/state/provider_container.h"

namespace toolkit {
class KeyValuePreferences;
}

namespace kestrune {

// Declaration order; stored by name.
enum class AppThemeId { dark, midnight, espresso, classicDark, sepia, light, indigo, carbon, paleSlate };

std::string appThemeName(AppThemeId id);
// The theme whose name equals `name` exactly; none for any other text.
std::optional<AppThemeId> appThemeFromName(const std::string& name);

inline constexpr const char* kAppThemePreference = "kestrune_app_theme";

class AppThemeNotifier : public toolkit::StateNotifier<AppThemeId> {
 public:
  // Starts at classicDark and reads the stored theme in the background (from `store`, the
  // process-wide preferences when none is given).
  explicit AppThemeNotifier(std::shared_ptr<toolkit::KeyValuePreferences> store = nullptr);
  // A notifier that starts at `id` and reads nothing (tests and previews).
  static std::unique_ptr<AppThemeNotifier> fixed(AppThemeId id);
  ~AppThemeNotifier() override;

  // Sets and stores a different theme; an equal one changes and stores nothing.
  QCoro::Task<void> setTheme(AppThemeId id);
  // The stored name read as a theme: an exact name, else classicDark.
  static AppThemeId parse(const std::string& name);
  // True once the stored value was read (or reading failed).
  bool loaded() const { return *loaded_; }

 private:
  struct NoLoad {};
  AppThemeNotifier(NoLoad, AppThemeId id);
  QCoro::Task<void> loadFromPrefs();
  toolkit::KeyValuePreferences& store() const;

  std::shared_ptr<toolkit::KeyValuePreferences> store_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<bool> loaded_ = std::make_shared<bool>(false);
};

extern const toolkit::StateNotifierProvider<AppThemeNotifier> appThemeProvider;

}  // namespace kestrune
