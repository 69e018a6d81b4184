#pragma once
// The palette every coloured view watches (that of the chosen app theme, whose notifier lives
// in app/services/platform/app_theme_choice.h), the process-wide accent colours and the brand
// typography.
#include <string>
#include <vector>

#include "app/services/platform/app_theme_choice.h"
#include "app/vellicor_app/theme/kestrune_palette.h"
#include "toolkit/canvas/paragraph.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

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
