#pragma once
// The edition's settings, about and licences dialogs on the kit's dialog shell.
//  - Settings (380 wide, "Done"): theme, language and the usage-data switch, each showing
//    the watched value and writing through its notifier.
//  - About Vellicor (360 wide): icon, name, version, tagline and the links of the product.
//  - Licences (520 wide): the notices of the works the program uses, each a tile that
//    expands to the full text, and the trademark line, in a body at most 460 px high.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/app_language.h"
#include "app/core/third_party_licenses.h"
#include "app/ui/widgets/kestrune_dropdown.h"
#include "app/ui/widgets/kestrune_menu.h"
#include "app/ui/widgets/kestrune_switch.h"
#include "app/ui/widgets/kit_widget.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "app/vellicor_app/theme/kestrune_palette.h"
#include "app/vellicor_app/vellicor_menus.h"
#include "toolkit/state/provider_container.h"

class QLabel;
class QScrollArea;

namespace kestrune {

// ---- settings ----

// The kit's property rows by objectName: "settings-theme", "settings-language" (the kit's
// dropdowns) and "settings-analytics" (its switch). Rebuilt whenever a watched value changes.
class VellicorSettingsBody : public QWidget {
 public:
  explicit VellicorSettingsBody(toolkit::ProviderContainer& container, QWidget* parent = nullptr);
  ~VellicorSettingsBody() override;
  KestruneDropdown<AppThemeId>* themeDropdown() const { return theme_; }
  KestruneDropdown<AppLanguage>* languageDropdown() const { return language_; }
  KestruneSwitch* analyticsSwitch() const { return analytics_; }
  int rebuilds() const { return rebuilds_; }

 private:
  void rebuild();
  toolkit::ProviderContainer& container_;
  QWidget* content_ = nullptr;
  KestruneDropdown<AppThemeId>* theme_ = nullptr;
  KestruneDropdown<AppLanguage>* language_ = nullptr;
  KestruneSwitch* analytics_ = nullptr;
  int rebuilds_ = 0;
  std::vector<toolkit::Subscription> subscriptions_;
};

QCoro::Task<void> showVellicorSettings(QWidget* context,
                                       toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());

// ---- licences ----

// One notice: name and use above, the licence badge and the chevron; a tap on the header
// toggles the full text ("Loading…" until it arrives).
class LicenseTile : public QWidget {
 public:
  explicit LicenseTile(ThirdPartyLicense license, QWidget* parent = nullptr);
  const ThirdPartyLicense& license() const { return license_; }
  bool expanded() const { return expanded_; }
  void toggle();
  // The text shown below the header while expanded (empty while collapsed).
  QString bodyText() const;
  QWidget* header() const { return header_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load();
  ThirdPartyLicense license_;
  bool expanded_ = false;
  bool loading_ = false;
  std::optional<std::string> text_;
  QWidget* header_;
  QLabel* chevron_;
  QLabel* body_;
  PaletteWatcher watcher_;
};

// The body: the introduction, one tile per notice, the trademark heading and line, in a
// scroll area ("licenses-scroll") at most 460 px high.
class LicensesBody : public QWidget {
 public:
  static constexpr int kMaxHeight = 460;
  LicensesBody(std::string introduction, QWidget* parent = nullptr);
  const std::vector<LicenseTile*>& tiles() const { return tiles_; }
  QScrollArea* scrollArea() const { return scroll_; }

 private:
  std::vector<LicenseTile*> tiles_;
  QScrollArea* scroll_;
};

QCoro::Task<void> showLicensesDialog(QWidget* context, std::string introduction);

// ---- about ----

// The about body; its text buttons are "about-website", "about-licenses", "about-privacy"
// and "about-terms"; one whose address is not set has no action.
class VellicorAboutBody : public QWidget {
 public:
  VellicorAboutBody(std::string version, toolkit::ProviderContainer& container, QWidget* context,
                    QWidget* parent = nullptr);
  const std::string& version() const { return version_; }

 private:
  std::string version_;
};

// Reads the version once, then shows the about dialog.
QCoro::Task<void> showVellicorAbout(QWidget* context,
                                    toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());

// The menu actions that open this edition's dialogs and links, for the home page to put
// beside its own: onAbout, onSettings, onAiConnection (the AI connection dialog), onQuit (a
// close request to the window, the close button's path), onSelectTheme, and the site and
// support links of the product settings. The others are left as they are.
void setVellicorShellMenuActions(VellicorMenuActions& actions, QWidget* context,
                                 toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());

// The licences dialog's introduction.
std::string vellicorLicensesIntroduction();

}  // namespace kestrune
