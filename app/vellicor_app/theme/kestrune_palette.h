#pragma once
// The app themes and their palettes: nine themes, each an immutable palette of 23 opaque
// colour slots, the accent and the accent gradient.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/color/color.h"
#include "app/services/platform/app_theme_choice.h"

namespace kestrune {

enum class Brightness { dark, light };

struct KestrunePalette {
  Brightness brightness = Brightness::dark;
  Color base, sunken, background, surface, border, borderStrong, textFaint, textDim, textSubtle, textMuted,
      textSecondary, textPrimary, red, orange, yellow, green, teal, blue, purple, lavender, pink, surfaceAlt,
      sunkenAlt;
  Color accent;
  std::vector<Color> accentGradient;

  bool isDark() const { return brightness == Brightness::dark; }
  // The 23 slots in field order (position 1 is `base`).
  std::array<Color, 23> colorSlots() const;
  bool operator==(const KestrunePalette&) const = default;
};

struct AppThemeOption {
  AppThemeId id;
  std::string label;   // English; shown through localized
  char32_t icon;       // Phosphor regular glyph
  KestrunePalette palette;
};

// The options in the order theme pickers show them.
const std::vector<AppThemeOption>& appThemeOptions();
// The first option with `id`, or the "Dark" option when none has it.
const AppThemeOption& appThemeOption(AppThemeId id);

}  // namespace kestrune
