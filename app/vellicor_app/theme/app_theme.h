#pragma once
// The chosen app theme (kept in the preferences under "kestrune_app_theme"), the palette
// every coloured view watches, the process-wide accent colours and the brand typography.
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/vellicor_app/theme/kestrune_palette.h"
#include "toolkit/canvas/paragraph.h"
#include "toolkit/state/provider_container.h"

namespace toolkit {
class KeyValuePreferences;
}

namespace kestrune {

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
// The palette of the chosen theme.
extern const toolkit::Provider<KestrunePalette> kestrunePaletteProvider;

// The palette in effect in the application-wide container.
KestrunePalette currentPalette();

// Process-wide accent colours for code that reads them without a palette.
class KestruneColors {
 public:
  static Color accent();
  // The colours of the horizontal accent gradient (left edge to right edge).
  static std::vector<Color> accentGradient();
  static void applyTheme(const KestrunePalette& palette);
};

// The family word set in the brand font.
inline constexpr const char* kBrandWord = "Kestrune";
// The family name of the brand font as the font file names it.
inline constexpr const char* kBrandFontFamily = "Cal Sans";

struct TextSpan {
  std::string text;
  toolkit::TextStyle style;
  bool operator==(const TextSpan&) const = default;
};

toolkit::TextStyle brandStyleFrom(const toolkit::TextStyle& style);
// The text cut at every occurrence of the family word: the word in the brand style, the rest
// in `style`; a text without the word is one span (an empty text one empty span).
std::vector<TextSpan> brandSpans(const std::string& text, const toolkit::TextStyle& style);

}  // namespace kestrune
