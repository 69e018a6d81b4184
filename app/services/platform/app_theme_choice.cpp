/*
 * Translates theme ids to stored names and back, and holds the current theme in a notifier.
 * Construction shows classicDark at once and starts a detached read, which applies the stored
 * theme one loop turn later if it differs. setTheme works the other way, changing the state before
 * it writes, so a failed write is logged and the chosen theme stays in use.
 */
#include "app/services/platform/app_theme_choice.h"

#include <exception>

#include "toolkit/async/detach.h"
#include "toolkit/async/ui_thread.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/preferences.h"

namespace kestrune {

std::string appThemeName(AppThemeId id) {
  switch (id) {
    case AppThemeId::dark: return "dark";
    case AppThemeId::midnight: return "midnight";
    case AppThemeId::espresso: return "espresso";
    case AppThemeId::classicDark: return "classicDark";
    case AppThemeId::sepia: return "sepia";
    case AppThemeId::light: return "light";
    case AppThemeId::indigo: return "indigo";
    case AppThemeId::carbon: return "carbon";
    case AppThemeId::paleSlate: return "paleSlate";
  }
  // Reached only by a value outside the enum, such as one made by a cast.
  return "classicDark";
}

// Tries each id against appThemeName, so the spelling lives in one place. A new theme must also
// join this list, or its stored name would read back as classicDark through parse().
std::optional<AppThemeId> appThemeFromName(const std::string& name) {
  for (AppThemeId id : {AppThemeId::dark, AppThemeId::midnight, AppThemeId::espresso, AppThemeId::classicDark,
                        AppThemeId::sepia, AppThemeId::light, AppThemeId::indigo, AppThemeId::carbon,
                        AppThemeId::paleSlate}) {
    if (appThemeName(id) == name) return id;
  }
  return std::nullopt;
}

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
  // These copies keep the flags alive in the coroutine. The notifier may be destroyed while it
  // waits, so *alive has to be tested before any member is touched.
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
  // Loading already counts as finished here, so listeners that setState calls see loaded() as
  // true.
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

}  // namespace kestrune
