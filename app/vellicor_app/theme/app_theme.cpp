/*
 * Derives the current palette from the chosen theme, keeps a process-wide copy of its accents and
 * cuts text into brand-styled spans. The provider recomputes when the watched theme changes, but
 * the static accents do not follow it: they keep their start values until applyTheme is handed a
 * palette.
 */
#include "app/vellicor_app/theme/app_theme.h"

namespace kestrune {

const toolkit::Provider<KestrunePalette> kestrunePaletteProvider(
    [](toolkit::Ref& ref) { return appThemeOption(ref.watch(appThemeProvider)).palette; }, "kestrunePaletteProvider");

KestrunePalette currentPalette() { return toolkit::ProviderContainer::application().read(kestrunePaletteProvider); }

namespace {
struct Accents {
  Color accent = Color::fromArgb(0xFF8B5CF6);
  std::vector<Color> gradient = {Color::fromArgb(0xFF8B5CF6), Color::fromArgb(0xFFEC4899),
                                 Color::fromArgb(0xFFF59E0B)};
};
Accents& accents() {
  static Accents a;
  return a;
}
}  // namespace

Color KestruneColors::accent() { return accents().accent; }
std::vector<Color> KestruneColors::accentGradient() { return accents().gradient; }
void KestruneColors::applyTheme(const KestrunePalette& palette) {
  accents().accent = palette.accent;
  accents().gradient = palette.accentGradient;
}

toolkit::TextStyle brandStyleFrom(const toolkit::TextStyle& style) {
  toolkit::TextStyle s = style;
  s.fontFamily = kBrandFontFamily;
  return s;
}

std::vector<TextSpan> brandSpans(const std::string& text, const toolkit::TextStyle& style) {
  const std::string word = kBrandWord;
  std::vector<TextSpan> spans;
  std::size_t at = 0;
  while (true) {
    const std::size_t hit = text.find(word, at);
    if (hit == std::string::npos) break;
    // Skipped when the word starts right at the cut, so adjoining words leave no empty span
    // between them.
    if (hit > at) spans.push_back({text.substr(at, hit - at), style});
    spans.push_back({word, brandStyleFrom(style)});
    at = hit + word.size();
  }
  // For "Kestrune" the cut ends at 8, the text's size, so no tail is added; for an empty text no
  // span exists yet, so an empty one is pushed.
  const bool endedWithWord = at == text.size() && !spans.empty();
  if (!endedWithWord) spans.push_back({text.substr(at), style});
  return spans;
}

}  // namespace kestrune
