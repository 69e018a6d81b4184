/*
 * Keeps the interface language and the content region, from the stored preference to the providers
 * that other code watches. At start-up loadStartupLanguage installs the texts and records the
 * choice, which AppLanguageNotifier takes as its first state, so it has to finish before that
 * notifier is built. Later changes go through setLanguage, which loads, installs, publishes,
 * refreshes the widgets and stores, in that order. The stored choice may be "system", which is
 * resolved to a real language each time it is needed.
 */
#include "app/core/app_language.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QWidget>

#include "app/core/localization.h"
#include "app/core/log.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/ui_thread.h"

namespace kestrune {

namespace {

const Log& appLanguageLog() {
  static const Log l("l10n");
  return l;
}

// Reads as system until loadStartupLanguage has run.
AppLanguage& startupChoiceStore() {
  static AppLanguage choice = AppLanguage::system;
  return choice;
}

}  // namespace

// These names are also the stored preference values. If one is changed, a choice saved under the
// old name is no longer recognised and reads as system.
std::string appLanguageName(AppLanguage language) {
  switch (language) {
    case AppLanguage::system: return "system";
    case AppLanguage::english: return "english";
    case AppLanguage::vietnamese: return "vietnamese";
  }
  return "system";
}

std::string toString(AppLanguage language) { return "AppLanguage." + appLanguageName(language); }

const std::vector<AppLanguageOption>& appLanguageOptions() {
  // Order matters: resolveAppLanguage returns the first entry when nothing matches, so English is
  // the last resort.
  static const std::vector<AppLanguageOption> options = {
      {AppLanguage::english, "English", std::nullopt, "en"},
      {AppLanguage::vietnamese, "Tiếng Việt", "assets/languages/vietnamese.json", "vi"},
  };
  return options;
}

std::string systemLanguageCode() {
  // QLocale maps deprecated codes to their preferred values (iw -> he, in -> id).
  const QString name = QLocale::system().name();
  // Keeps the part before the underscore: "vi_VN" gives "vi". A name without one, such as "C", is
  // returned whole and matches no option.
  return name.section('_', 0, 0).toStdString();
}

// An explicit choice wins over the system language. For system the code decides: "vi" gives
// Vietnamese, while "fr" has no option and gives English.
AppLanguageOption resolveAppLanguage(AppLanguage language, const std::string& systemLanguage) {
  const auto& options = appLanguageOptions();
  if (language != AppLanguage::system) {
    for (const auto& o : options) {
      if (o.language == language) return o;
    }
  }
  for (const auto& o : options) {
    if (o.languageCode == systemLanguage) return o;
  }
  return options.front();
}

AppLanguage readStoredAppLanguage(const toolkit::KeyValuePreferences& prefs) {
  const auto stored = prefs.getString(kAppLanguageKey);
  for (auto l : {AppLanguage::system, AppLanguage::english, AppLanguage::vietnamese}) {
    // A missing value and an unknown name both fall through to system.
    if (stored && *stored == appLanguageName(l)) return l;
  }
  return AppLanguage::system;
}

QCoro::Task<void> loadStartupLanguage(const toolkit::KeyValuePreferences& prefs) {
  const AppLanguage stored = readStoredAppLanguage(prefs);
  const AppLanguageOption option = resolveAppLanguage(stored, systemLanguageCode());
  co_await LocalizationService::loadAsset(option.asset, option.languageCode);
  // Records the stored choice, not the resolved option, so that "system" stays "system" and can
  // follow later locale changes.
  AppLanguageNotifier::setStartupChoice(stored);
}

void rebuildAllElements() {
  // Without a QApplication there can be no widgets, for instance under a plain QCoreApplication,
  // and allWidgets must not be relied on.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  for (QWidget* widget : QApplication::allWidgets()) {
    // A new event for each widget, so that the accepted flag left by one handler does not reach
    // the next. sendEvent returns after delivery, so the event can live on the stack.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(widget, &change);
    widget->update();
  }
}

// Re-resolves a "system" choice when the platform reports new locales.
class AppLanguageNotifier::LocaleObserver : public QObject {
 public:
  explicit LocaleObserver(AppLanguageNotifier& owner) : owner_(owner) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A filter on the application object sees the events of other objects too, so the receiver has
    // to be compared. An explicit language choice ignores locale changes.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange &&
        owner_.state() == AppLanguage::system) {
      // Choosing system again makes setLanguage read the new locale and load its texts. The choice
      // itself does not change, so the callback below is what passes the new language code on.
      toolkit::detach(owner_.setLanguage(AppLanguage::system), "system language reload");
      if (owner_.onSystemLocaleChanged_) owner_.onSystemLocaleChanged_();
    }
    // The event is only observed; other receivers still get it.
    return false;
  }

 private:
  AppLanguageNotifier& owner_;
};

AppLanguageNotifier::AppLanguageNotifier(std::shared_ptr<const AssetBundle> bundle,
                                         toolkit::KeyValuePreferences* prefs,
                                         std::function<void()> onSystemLocaleChanged)
    : toolkit::StateNotifier<AppLanguage>(startupChoiceStore()),
      bundle_(std::move(bundle)),
      prefs_(prefs),
      onSystemLocaleChanged_(std::move(onSystemLocaleChanged)) {
  // With no application object there is nothing to observe, and the language then changes only
  // through setLanguage.
  if (auto* app = QCoreApplication::instance()) {
    observer_ = std::make_unique<LocaleObserver>(*this);
    app->installEventFilter(observer_.get());
  }
}

// The flag is shared with any setLanguage still waiting for its asset, which tests it before
// touching this object again.
AppLanguageNotifier::~AppLanguageNotifier() {
  *alive_ = false;
  if (observer_ && QCoreApplication::instance()) {
    QCoreApplication::instance()->removeEventFilter(observer_.get());
  }
}

AppLanguage AppLanguageNotifier::startupChoice() { return startupChoiceStore(); }
void AppLanguageNotifier::setStartupChoice(AppLanguage language) { startupChoiceStore() = language; }

QCoro::Task<void> AppLanguageNotifier::setLanguage(AppLanguage language) {
  // Numbers the requests so that only the latest takes effect. If request 1 is still loading when
  // request 2 starts, request 1 finds 2 in requestSerial_ and stops, even if its asset arrives
  // last.
  const int serial = ++requestSerial_;
  // A local copy, because the notifier may be destroyed during the await and its members are then
  // gone. For the same reason it is the first thing tested afterwards.
  const std::shared_ptr<bool> alive = alive_;
  const AppLanguageOption option = resolveAppLanguage(language, systemLanguageCode());
  LocalizationAsset asset =
      co_await LocalizationService::readAsset(option.asset, bundle_, option.languageCode);
  // A later choice, or the end of this notifier, makes this result stale.
  if (!*alive || !mounted() || serial != requestSerial_) co_return;
  // Installed before the state changes and the widgets are told, so whatever reacts to either one
  // already reads the new texts.
  LocalizationService::install(std::move(asset));
  setState(language);
  rebuildAllElements();
  toolkit::KeyValuePreferences& prefs = prefs_ ? *prefs_ : toolkit::preferences();
  // A failed write is only logged. The new language is active by now and stays so until the
  // program ends.
  if (!prefs.setString(kAppLanguageKey, appLanguageName(language))) {
    appLanguageLog().warning("app language: could not store " + appLanguageName(language) + " - kept for this run");
  }
}

std::string contentRegionName(ContentRegion region) {
  switch (region) {
    case ContentRegion::automatic: return "automatic";
    case ContentRegion::vietnam: return "vietnam";
    case ContentRegion::international: return "international";
  }
  return "automatic";
}

std::string toString(ContentRegion region) { return "ContentRegion." + contentRegionName(region); }

// No value or an unknown name gives automatic, so a damaged preference cannot stop the start.
ContentRegion contentRegionFromName(const std::optional<std::string>& name) {
  for (auto r : {ContentRegion::automatic, ContentRegion::vietnam, ContentRegion::international}) {
    if (name && *name == contentRegionName(r)) return r;
  }
  return ContentRegion::automatic;
}

std::string toString(RegionPreview preview) {
  switch (preview) {
    case RegionPreview::off: return "RegionPreview.off";
    case RegionPreview::vietnam: return "RegionPreview.vietnam";
    case RegionPreview::international: return "RegionPreview.international";
  }
  return "RegionPreview.off";
}

// Starts as automatic and reads the preference in a later UI-thread task. prefs is captured as a
// plain pointer, so a non-null one has to live until that task has run.
ContentRegionNotifier::ContentRegionNotifier(toolkit::KeyValuePreferences* prefs)
    : toolkit::StateNotifier<ContentRegion>(ContentRegion::automatic) {
  toolkit::postToUiThread([this, prefs, alive = alive_] {
    // alive is tested first, since the other two read members of a notifier that may be gone. A
    // region seeded in the meantime wins over the stored one.
    if (!*alive || seeded_ || !mounted()) return;
    try {
      const auto stored = (prefs ? *prefs : toolkit::preferences()).getString(kContentRegionKey);
      if (stored) setState(contentRegionFromName(stored));
    } catch (const std::exception& e) {
      // The region then stays automatic; the exception must not escape into the task runner.
      appLanguageLog().warning(std::string("content region: preference unavailable - ") + e.what());
    }
  });
}

ContentRegionNotifier::~ContentRegionNotifier() { *alive_ = false; }

void ContentRegionNotifier::seed(ContentRegion region) {
  // Set so that the read posted by the constructor, if still pending, does not overwrite this
  // region.
  seeded_ = true;
  setState(region);
}

const toolkit::Provider<std::shared_ptr<const AssetBundle>> appLanguageBundleProvider(
    [](toolkit::Ref&) { return rootAssetBundle(); }, "appLanguageBundle");

const toolkit::StateProvider<std::string> systemLanguageProvider(
    [](toolkit::Ref&) { return systemLanguageCode(); }, "systemLanguage");

const toolkit::StateNotifierProvider<AppLanguageNotifier> appLanguageProvider(
    [](toolkit::Ref& ref) {
      // The callback outlives this function, so it captures the container and not ref. It pushes
      // the new system code into systemLanguageProvider, which otherwise keeps the value read when
      // it was created.
      toolkit::ProviderContainer* container = &ref.container();
      return std::make_unique<AppLanguageNotifier>(
          ref.read(appLanguageBundleProvider), nullptr, [container] {
            container->notifier(systemLanguageProvider).setState(systemLanguageCode());
          });
    },
    "appLanguage");

// Depends on both the choice and the system code, so a new locale under an unchanged "system"
// choice still gives a new option.
const toolkit::Provider<AppLanguageOption> resolvedLanguageProvider(
    [](toolkit::Ref& ref) {
      return resolveAppLanguage(ref.watch(appLanguageProvider), ref.watch(systemLanguageProvider));
    },
    "resolvedLanguage");

// Yields the code of a supported language, not the raw system code: on a French system with the
// choice "system" it is "en".
const toolkit::Provider<std::string> backendLocaleProvider(
    [](toolkit::Ref& ref) { return ref.watch(resolvedLanguageProvider).languageCode; },
    "backendLocale");

const toolkit::StateNotifierProvider<ContentRegionNotifier> contentRegionProvider(
    [](toolkit::Ref&) { return std::make_unique<ContentRegionNotifier>(); }, "contentRegion");

const toolkit::StateNotifierProvider<RegionPreviewNotifier> regionPreviewProvider(
    [](toolkit::Ref&) { return std::make_unique<RegionPreviewNotifier>(); }, "regionPreview");

}  // namespace kestrune
