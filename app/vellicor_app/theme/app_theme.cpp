#include "app/vellicor_app/theme/app_theme.h"

#include <exception>

#include "toolkit/async/detach.h"
#include "toolkit/async/ui_thread.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/preferences.h"

namespace kestrune {

namespace {
const toolkit::Logger& log() {
  static const toolkit::Logger l("theme");
  return l;
}
}  // namespace

AppThemeNotifier::AppThemeNotifier(std::shared_ptr<toolkit::KeyValuePreferences> store)
    : StateNotifier(AppThemeId::classicDark), store_(std::move(store)) {
  toolkit::detach(loadFromPrefs(), "theme load");
}

AppThemeNotifier::AppThemeNotifier(NoLoad, AppThemeId id) : StateNotifier(id) { *loaded_ = true; }

std::unique_ptr<AppThemeNotifier> AppThemeNotifier::fixed(AppThemeId id) {
  return std::unique_ptr<AppThemeNotifier>(new AppThemeNotifier(NoLoad{}, id));
}

AppThemeNotifier::~AppThemeNotifier() { *alive_ = false; }

toolkit::KeyValuePreferences& AppThemeNotifier::store() const {
  return store_ ? *store_ : toolkit::preferences();
}

AppThemeId AppThemeNotifier::parse(const std::string& name) {
  return appThemeFromName(name).value_or(AppThemeId::classicDark);
}

QCoro::Task<void> AppThemeNotifier::loadFromPrefs() {
  auto alive = alive_;
  auto loaded = loaded_;
  // The state is classicDark until the stored value is read, a loop turn later.
  co_await toolkit::resumeOnUiThread();
  if (!*alive) co_return;
  std::optional<std::string> stored;
  try {
    stored = store().getString(kAppThemePreference);
  } catch (const std::exception& e) {
    log().warning(std::string("could not read the theme: ") + e.what());
  }
  *loaded = true;
  if (!*alive || !stored || !mounted()) co_return;
  const AppThemeId id = parse(*stored);
  if (id != state()) setState(id);
  co_return;
}

QCoro::Task<void> AppThemeNotifier::setTheme(AppThemeId id) {
  if (id == state()) co_return;
  setState(id);
  try {
    if (!store().setString(kAppThemePreference, appThemeName(id))) log().warning("could not store the theme");
  } catch (const std::exception& e) {
    log().warning(std::string("could not store the theme: ") + e.what());
  }
  co_return;
}

const toolkit::StateNotifierProvider<AppThemeNotifier> appThemeProvider(
    [](toolkit::Ref&) { return std::make_unique<AppThemeNotifier>(); }, "appThemeProvider");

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
    if (hit > at) spans.push_back({text.substr(at, hit - at), style});
    spans.push_back({word, brandStyleFrom(style)});
    at = hit + word.size();
  }
  const bool endedWithWord = at == text.size() && !spans.empty();
  if (!endedWithWord) spans.push_back({text.substr(at), style});
  return spans;
}

}  // namespace kestrune
