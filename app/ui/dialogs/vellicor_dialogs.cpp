/*
 * Builds the settings, licences and about dialogs and connects them to the shell's menu. A show
 * function hands a body to showKestruneDialog and completes when the dialog closes; the menu
 * callbacks start these tasks without waiting. The settings body writes choices to notifiers and
 * is rebuilt when the providers report a change, so its controls hold no state that matters. The
 * other two bodies take label colours once, and just their custom-painted parts follow the palette
 * through watchers. Callbacks hold the container by plain pointer, so it must outlive them, while
 * the context widget is held weakly and checked.
 */
#include "app/ui/dialogs/vellicor_dialogs.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/asset_bundle.h"
#include "app/core/localization.h"
#include "app/services/platform/app_preferences.h"
#include "app/ui/dialogs/mcp_connection_dialog.h"
#include "app/services/platform/shell_service.h"
#include "app/online/update/update_service.h"
#include "app/state/analytics/analytics_provider.h"
#include "app/ui/widgets/kestrune_brand_text.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/kestrune_dropdown.h"
#include "app/ui/widgets/kestrune_switch.h"
#include "app/ui/widgets/property/property_rows.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "app/vellicor_app/vellicor_product_settings.h"
#include "toolkit/async/detach.h"
#include "toolkit/plugins/window_manager.h"

namespace kestrune {
namespace {

// Private-use code points, which show as carets only in the Phosphor font that the tile sets on
// chevron_.
constexpr char32_t kCaretDown = 0xE136;
constexpr char32_t kCaretUp = 0xE13C;

QString vellicorDialogsQ(const std::string& s) { return QString::fromStdString(s); }

// A one-line or wrapping text in a kit font and a palette colour.
QLabel* text(const std::string& s, double px, int weight, const QColor& color, bool wrap = false,
             Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* label = new QLabel(vellicorDialogsQ(s));
  label->setFont(uiFont(px, weight));
  // The colour is copied into the label. A later theme change reaches it only when the label is
  // built again, as rebuild() does for the settings.
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
  label->setWordWrap(wrap);
  label->setAlignment(align);
  return label;
}

}  // namespace

// ---- settings ----

VellicorSettingsBody::VellicorSettingsBody(toolkit::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("settings-body");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Takes the new value of any provider and ignores it, because rebuild() reads the current state
  // itself. It captures this, so the subscriptions are kept in the body.
  auto again = [this](const auto&) { rebuild(); };
  subscriptions_.push_back(container_.listen(appThemeProvider, again));
  subscriptions_.push_back(container_.listen(appLanguageProvider, again));
  subscriptions_.push_back(container_.listen(appPreferencesProvider, again));
  // The palette is watched on the application's container, while the three providers above are
  // watched on the one passed in.
  subscriptions_.push_back(toolkit::ProviderContainer::application().listen(kestrunePaletteProvider, again));
  rebuild();
}

VellicorSettingsBody::~VellicorSettingsBody() = default;

// Replaces the whole content instead of updating controls, so translated labels, colours and
// selected values all come from one reading. theme_, language_ and analytics_ point to new widgets
// after each call; pointers to the old ones must not be kept.
void VellicorSettingsBody::rebuild() {
  ++rebuilds_;
  // Deleting the stack deletes the rows and controls inside it and takes it out of the layout, so
  // the addWidget at the end does not pile up stacks.
  delete content_;
  const KestrunePalette p = currentPalette();
  // The callbacks below capture the container and neither this nor a control, so they do not
  // depend on widgets that a rebuild deletes.
  toolkit::ProviderContainer* c = &container_;

  std::vector<KestruneDropdownOption<AppThemeId>> themes;
  for (const AppThemeOption& option : appThemeOptions()) themes.push_back({option.id, option.label});
  // The dropdown starts from the stored theme. A choice goes to the notifier as a detached task,
  // and the theme listener then builds a new dropdown from the new value.
  theme_ = new KestruneDropdown<AppThemeId>(container_.read(appThemeProvider), std::move(themes), [c](const AppThemeId& id) {
    toolkit::detach(c->notifier(appThemeProvider).setTheme(id), "settings theme");
  });
  theme_->setObjectName("settings-theme");

  // System comes first and is translated; the other languages keep the label from their option,
  // whatever language is active.
  std::vector<KestruneDropdownOption<AppLanguage>> languages{{AppLanguage::system, localized("System")}};
  for (const AppLanguageOption& option : appLanguageOptions()) languages.push_back({option.language, option.label});
  language_ = new KestruneDropdown<AppLanguage>(container_.read(appLanguageProvider), std::move(languages),
                                                [c](const AppLanguage& l) {
                                                  toolkit::detach(c->notifier(appLanguageProvider).setLanguage(l),
                                                                  "settings language");
                                                });
  language_->setObjectName("settings-language");

  auto* analyticsRow = new QWidget;
  auto* analyticsLayout = new QHBoxLayout(analyticsRow);
  analyticsLayout->setContentsMargins(0, 0, 0, 0);
  analyticsLayout->addWidget(text(localized("Share anonymous usage data"), 12, 400, toQColor(p.textSecondary)), 1);
  // Whatever the switch reports, one flip toggles the flag once.
  analytics_ = new KestruneSwitch(container_.read(appPreferencesProvider).shareUsageData, [c](bool) {
    toolkit::detach(c->notifier(appPreferencesProvider).toggleShareUsageData(), "settings analytics");
  });
  analytics_->setObjectName("settings-analytics");
  analyticsLayout->addWidget(analytics_, 0, Qt::AlignVCenter);

  content_ = new PropertyStack({new PropertyRow(localized("Theme"), theme_), new PropertyRow(localized("Language"), language_),
                                new PropertyRow(localized("Analytics"), analyticsRow)},
                               this);
  static_cast<QVBoxLayout*>(layout())->addWidget(content_);
  // A child created after its parent is on screen starts out hidden, so a rebuild in an open
  // dialog needs this.
  content_->show();
}

QCoro::Task<void> showVellicorSettings(QWidget* context, toolkit::ProviderContainer& container) {
  KestruneDialogOptions<bool> options;
  options.width = 380;
  options.actions = [](KestruneDialogScope<bool>& scope) {
    // The scope is copied into the callback, which runs on a later click and must not depend on
    // the builder's reference.
    return std::vector<KestruneDialogAction>{{localized("Done"), [scope] { scope.close(); }, true}};
  };
  toolkit::ProviderContainer* c = &container;
  auto shown = showKestruneDialog<bool>(
      context, localized("Settings"), [c](KestruneDialogScope<bool>&) -> QWidget* { return new VellicorSettingsBody(*c); },
      options);
  // The result is dropped: the controls have already passed their changes on, so there is nothing
  // to apply or undo at closing.
  co_await std::move(shown);
}

// ---- licences ----

std::string vellicorLicensesIntroduction() {
  return localized("Vellicor includes work by other people. Their licences are reproduced in full below.");
}

// Builds a folded tile and does not load the licence text; the first toggle() does that. The label
// colours are taken here once, while the card behind them is painted from watcher_, whose callback
// asks for a repaint when the palette changes.
LicenseTile::LicenseTile(ThirdPartyLicense license, QWidget* parent)
    : QWidget(parent), license_(std::move(license)), watcher_([this] { update(); }) {
  const KestrunePalette p = currentPalette();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // A widget of its own, so that clicks here fold the tile while the mouse in the text below stays
  // free for selecting.
  header_ = new QWidget;
  header_->setObjectName("license-tile-header");
  header_->setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(0);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  names->addWidget(text(license_.name, 13, 600, toQColor(p.textPrimary)));
  names->addWidget(text(license_.usage, 11, 400, toQColor(p.textMuted), true));
  row->addLayout(names, 1);
  auto* badge = text(license_.license, 10, 600, toQColor(p.textSecondary));
  badge->setObjectName("license-badge");
  badge->setContentsMargins(8, 3, 8, 3);
  badge->setAutoFillBackground(false);
  // The selector names the badge, so the rule applies to this label alone. The #AARRGGBB form
  // keeps the alpha of the border colour, which the plain form would lose.
  badge->setStyleSheet(QString("QLabel#license-badge { background: %1; border-radius: 6px; }")
                           .arg(toQColor(p.borderStrong).name(QColor::HexArgb)));
  row->addWidget(badge, 0, Qt::AlignVCenter);
  row->addSpacing(8);
  chevron_ = new QLabel;
  chevron_->setFont(kitFont(kPhosphorFontFamily, 18));
  QPalette chev = chevron_->palette();
  chev.setColor(QPalette::WindowText, toQColor(p.textDim));
  chevron_->setPalette(chev);
  chevron_->setText(QString::fromUcs4(&kCaretDown, 1));
  row->addWidget(chevron_, 0, Qt::AlignVCenter);
  column->addWidget(header_);

  body_ = new QLabel;
  body_->setObjectName("license-text");
  body_->setWordWrap(true);
  body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  body_->setContentsMargins(12, 0, 12, 12);
  // An explicitly hidden child stays hidden when the dialog shows its parent, so the tile starts
  // out folded.
  body_->hide();
  column->addWidget(body_);
  header_->installEventFilter(this);
}

// Flips the state and fills the body to match. Opening shows the text if it is there, otherwise a
// placeholder while load() fetches it. Folding leaves the label's contents alone and just hides
// it. load() also calls this to swap the placeholder for the text.
void LicenseTile::toggle() {
  expanded_ = !expanded_;
  const char32_t glyph = expanded_ ? kCaretUp : kCaretDown;
  chevron_->setText(QString::fromUcs4(&glyph, 1));
  const KestrunePalette p = currentPalette();
  if (expanded_) {
    // Once loaded, the text is kept in text_, so opening the tile again shows it at once.
    if (text_) {
      body_->setFont(kitFont(kMonoFontFamily, 10.5));
      QPalette pal = body_->palette();
      pal.setColor(QPalette::WindowText, toQColor(p.textSecondary));
      body_->setPalette(pal);
      body_->setText(vellicorDialogsQ(*text_));
    } else {
      body_->setFont(uiFont(11));
      QPalette pal = body_->palette();
      pal.setColor(QPalette::WindowText, toQColor(p.textMuted));
      body_->setPalette(pal);
      body_->setText(vellicorDialogsQ(localized("Loading…")));
      // Should the text arrive before load() returns, load() calls toggle() from within this call.
      // expanded_ is true again by then, so the lines below still show the body.
      load();
    }
  }
  body_->setVisible(expanded_);
  updateGeometry();
}

// Empty while folded, although the label may still hold text. While loading it returns the
// placeholder.
QString LicenseTile::bodyText() const { return expanded_ ? body_->text() : QString(); }

// Fetches the text in a detached task that may outlive the tile, so the task reaches the tile
// through a QPointer.
void LicenseTile::load() {
  // One load at a time, and none after a success. After a failure loading_ is false and text_
  // still empty, so folding and opening the tile tries again.
  if (loading_ || text_) return;
  loading_ = true;
  QPointer<LicenseTile> self(this);
  ThirdPartyLicense license = license_;
  // The coroutine gets its data as parameters, which are copied into its frame. Captures would
  // live in the temporary lambda, which is gone once this statement ends, while the task may still
  // be suspended.
  toolkit::detach(
      [](QPointer<LicenseTile> tile, ThirdPartyLicense notice) -> QCoro::Task<void> {
        std::optional<std::string> loaded;
        try {
          auto pending = notice.loadText();
          loaded = co_await std::move(pending);
        } catch (...) {
          // Unreadable: the tile keeps "Loading…".
        }
        // The dialog may have been closed during the wait; the pointer is then null and no member
        // may be touched.
        if (!tile) co_return;
        // Cleared before the check for a result, so that a failed load can be tried again.
        tile->loading_ = false;
        if (!loaded) co_return;
        tile->text_ = std::move(loaded);
        if (tile->expanded_) {
          // Setting the flag to false lets toggle() turn it back to true and take the branch that
          // shows text_. A tile folded during the load skips this and shows the text at the next
          // opening.
          tile->expanded_ = false;  // shown again with the text
          tile->toggle();
        }
      }(self, std::move(license)),
      "licence text");
}

void LicenseTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  toolkit::paintBoxDecoration(painter, QRectF(rect()), KestruneDesignTokens::cardDecorationOf(watcher_.palette()));
}

LicensesBody::LicensesBody(std::string introduction, QWidget* parent) : QWidget(parent) {
  setObjectName("licenses-body");
  const KestrunePalette p = currentPalette();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setObjectName("licenses-scroll");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The content follows the viewport's width, so the long texts wrap. That matters here because
  // the horizontal bar is switched off.
  scroll_->setWidgetResizable(true);
  scroll_->setMaximumHeight(kMaxHeight);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->verticalScrollBar()->setStyleSheet(
      QString("QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
              "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
              "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
              "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
          .arg(toQColor(p.borderStrong).name(QColor::HexArgb)));
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  toolkit::TextStyle intro;
  intro.fontSize = 12;
  intro.color = toQColor(p.textMuted);
  auto* introText = new KestruneBrandText(introduction, intro);
  introText->setObjectName("licenses-introduction");
  column->addWidget(introText);
  column->addSpacing(12);
  const auto& notices = ThirdPartyLicenses::all();
  // A tile gets its own copy of its notice and a name counted from 0. The gap is added before all
  // but the first, so three tiles have two gaps of 8.
  for (size_t i = 0; i < notices.size(); ++i) {
    if (i > 0) column->addSpacing(8);
    auto* tile = new LicenseTile(notices[i]);
    tile->setObjectName(QString("license-tile-%1").arg(i));
    // Kept for access only: the tiles belong to the scrolled content, which deletes them.
    tiles_.push_back(tile);
    column->addWidget(tile);
  }
  column->addSpacing(8);
  column->addWidget(text(localized("Trademarks"), 12, 600, toQColor(p.textPrimary)));
  column->addSpacing(6);
  auto* mark = text(localized("QR Code is a registered trademark of DENSO WAVE INCORPORATED."), 12, 400,
                    toQColor(p.textMuted), true);
  mark->setObjectName("licenses-trademark");
  column->addWidget(mark);
  column->addSpacing(4);
  // Takes up spare height, so the tiles keep their own size when the area is taller than the list.
  column->addStretch(1);
  scroll_->setWidget(content);
  content->setAutoFillBackground(false);  // setWidget turned it on: the card shows through
  outer->addWidget(scroll_);
}

// Toggles on a left-button release inside the header, so pressing there and letting go elsewhere
// does nothing. The position is in the header's coordinates and is therefore tested against its
// own rect. Returning true ends the handling of that release; other events go on as usual.
bool LicenseTile::eventFilter(QObject* watched, QEvent* event) {
  if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && header_->rect().contains(mouse->position().toPoint())) {
      toggle();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> showLicensesDialog(QWidget* context, std::string introduction) {
  KestruneDialogOptions<bool> options;
  options.width = 520;
  auto shown = showKestruneDialog<bool>(
      context, localized("Licences"),
      [introduction](KestruneDialogScope<bool>&) -> QWidget* { return new LicensesBody(introduction); }, options);
  // No action buttons were set in the options; this waits until the dialog is closed and drops the
  // result.
  co_await std::move(shown);
}

// ---- about ----

namespace {

// The application icon at 88 x 88 centred in a 96 x 96 accent glow.
class AboutIcon : public QWidget {
 public:
  AboutIcon() : watcher_([this] { update(); }) {
    setObjectName("about-icon");
    setFixedSize(96, 96);
    try {
      const std::string bytes = rootAssetBundle()->loadString("assets/images/vellicor-icon.png");
      // The string carries raw PNG bytes, so its size is passed along: image data may contain zero
      // bytes. Data that cannot be decoded gives a null image, which ends in the same glow-only
      // icon as a missing asset.
      image_ = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG");
    } catch (...) {
      // No icon asset: the glow alone.
    }
  }
  bool hasImage() const { return !image_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QColor inner = toQColor(watcher_.palette().accent);
    inner.setAlphaF(0.22);
    // The same colour with alpha 0, so just the opacity falls, from 0.22 at the centre to 0 at the
    // 48 px radius, about 0.11 halfway.
    QColor outer = inner;
    outer.setAlphaF(0);
    QRadialGradient glow(QPointF(48, 48), 48);
    glow.setColorAt(0, inner);
    glow.setColorAt(1, outer);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(QRectF(0, 0, 96, 96));
    // 4 + 88 + 4 = 96, so the image is centred in the fixed size.
    if (!image_.isNull()) painter.drawImage(QRectF(4, 4, 88, 88), image_);
  }

 private:
  QImage image_;
  PaletteWatcher watcher_;
};

// "Version %@" in a pill on the input background.
class VersionPill : public QWidget {
 public:
  explicit VersionPill(std::string text) : text_(vellicorDialogsQ(text)), watcher_([this] { update(); }) {
    setObjectName("about-version");
    // The text is painted and not held by a label, so it is given to assistive tools here.
    setAccessibleName(text_);
  }
  // Measures with the font that paintEvent uses and leaves 10 px at either side and 6 px above and
  // below. An advance of 70.3 gives 71 + 20 = 91 px.
  QSize sizeHint() const override {
    const QFontMetricsF m(uiFont(12));
    return QSize(static_cast<int>(std::ceil(m.horizontalAdvance(text_))) + 20, static_cast<int>(std::ceil(m.height())) + 12);
  }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& p = watcher_.palette();
    painter.setPen(QPen(toQColor(p.border), 1));
    painter.setBrush(toQColor(KestruneDesignTokens::inputBackgroundOf(p)));
    // The half-pixel inset puts the 1 px border on whole pixels and keeps it inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setPen(toQColor(p.textSecondary));
    painter.setFont(uiFont(12));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, text_);
  }

 private:
  QString text_;
  PaletteWatcher watcher_;
};

// A text button with a Phosphor icon: 32 px high, 8 px at the sides, dimmed without action.
class AboutLinkButton : public QWidget {
 public:
  // An empty action is allowed: the button is then drawn at half opacity, keeps the arrow cursor
  // and ignores clicks. The size is fixed here from the label, so label_ must be set before
  // sizeHint() is called.
  AboutLinkButton(std::string label, char32_t icon, std::function<void()> action)
      : label_(vellicorDialogsQ(label)), icon_(icon), action_(std::move(action)), watcher_([this] { update(); }) {
    setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFixedSize(sizeHint());
  }
  QSize sizeHint() const override {
    // Left margin, icon, gap, text and right margin. A text 50.2 px wide gives 8 + 14 + 6 + 51 + 8
    // = 87.
    return QSize(8 + 14 + 6 + static_cast<int>(std::ceil(QFontMetricsF(uiFont(12, 500)).horizontalAdvance(label_))) + 8, 32);
  }
  bool hasAction() const { return static_cast<bool>(action_); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(action_ ? 1.0 : 0.5);
    const QColor color = toQColor(watcher_.palette().textSecondary);
    paintGlyph(painter, QRectF(8, 9, 14, 14), kPhosphorFontFamily, icon_, 14, color);
    painter.setPen(color);
    painter.setFont(uiFont(12, 500));
    // The text starts at 28 and leaves 8 at the right, together the 36 taken off. For a width of
    // 87 that is 51, the rounded-up text width from sizeHint().
    painter.drawText(QRectF(8 + 14 + 6, 0, width() - 36, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (action_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      // Runs a copy, because the action may lead to this button being deleted, and action_ with
      // it, while the function is still running.
      const auto action = action_;
      action();
    }
  }

 private:
  QString label_;
  char32_t icon_;
  std::function<void()> action_;
  PaletteWatcher watcher_;
};

// Without an address the result is an empty function, which AboutLinkButton takes as having no
// action. Otherwise the address is copied, so the callback does not depend on the argument.
std::function<void()> opener(const std::optional<std::string>& url) {
  if (!url) return {};
  return [u = *url] { ShellService::openUrl(u); };
}

// Equal stretches on both sides keep the items in the middle. Adding them to the layout makes the
// row their parent, so it deletes them.
QWidget* centredRow(std::vector<QWidget*> items) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addStretch(1);
  for (QWidget* w : items) layout->addWidget(w);
  layout->addStretch(1);
  return row;
}

}  // namespace

// The context is the widget on which the licences dialog is opened, not the parent of this body.
// Colours and product settings are read once, so a body that is already open keeps its texts and
// label colours.
VellicorAboutBody::VellicorAboutBody(std::string version, toolkit::ProviderContainer& container, QWidget* context,
                                     QWidget* parent)
    : QWidget(parent), version_(std::move(version)) {
  setObjectName("about-body");
  const KestrunePalette p = currentPalette();
  const VellicorProductSettings product = container.read(vellicorProductSettingsProvider);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new AboutIcon, 0, Qt::AlignHCenter);
  column->addSpacing(6);
  auto* name = text("Vellicor", 24, 700, toQColor(p.textPrimary), false, Qt::AlignCenter);
  // font() gives the label's current font to read, so the spacing is set on a copy that is then
  // put back.
  QFont nameFont = name->font();
  nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
  name->setFont(nameFont);
  name->setObjectName("about-name");
  column->addWidget(name);
  column->addSpacing(8);
  column->addWidget(new VersionPill(localized("Version %@", {version_})), 0, Qt::AlignHCenter);
  column->addSpacing(12);
  auto* tagline = text(localized("3D device videos for your app"), 13, 400, toQColor(p.textMuted), false, Qt::AlignCenter);
  tagline->setObjectName("about-tagline");
  column->addWidget(tagline);
  column->addSpacing(12);
  auto* divider = new QWidget;
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  QPalette dividerPalette = divider->palette();
  dividerPalette.setColor(QPalette::Window, toQColor(KestruneDesignTokens::dividerColorOf(p)));
  divider->setPalette(dividerPalette);
  column->addWidget(divider);

  // Held weakly, because the link may be clicked after the context widget is gone; the click then
  // does nothing.
  QPointer<QWidget> ctx(context);
  // A page that has no address yields an empty action, so its link stays in place but dimmed. The
  // privacy and terms links work the same way.
  auto* website = new AboutLinkButton(localized("Website"), 0xE288, opener(product.websitePage("")));
  website->setObjectName("about-website");
  auto* licenses = new AboutLinkButton(localized("Licences"), 0xE1BC, [ctx] {
    if (ctx) toolkit::detach(showLicensesDialog(ctx, vellicorLicensesIntroduction()), "licences dialog");
  });
  licenses->setObjectName("about-licenses");
  auto* privacy = new AboutLinkButton(localized("Privacy Policy"), 0xE2FA, opener(product.websitePage("/privacy")));
  privacy->setObjectName("about-privacy");
  auto* terms = new AboutLinkButton(localized("Terms of Use"), 0xE23A, opener(product.websitePage("/terms")));
  terms->setObjectName("about-terms");
  column->addWidget(centredRow({website, licenses}));
  column->addWidget(centredRow({privacy, terms}));
  if (!product.copyrightLine.empty()) {
    column->addSpacing(8);
    auto* copyright = text(product.copyrightLine, 11, 400, toQColor(p.textMuted), false, Qt::AlignCenter);
    copyright->setObjectName("about-copyright");
    column->addWidget(copyright);
  }
}

QCoro::Task<void> showVellicorAbout(QWidget* context, toolkit::ProviderContainer& container) {
  const std::string version = container.read(appVersionProvider);
  KestruneDialogOptions<bool> options;
  options.width = 360;
  toolkit::ProviderContainer* c = &container;
  QPointer<QWidget> ctx(context);
  // The builder takes the version by value and the context weakly, so it holds no references to
  // this function's parameters.
  auto shown = showKestruneDialog<bool>(
      context, localized("About Vellicor"),
      [version, c, ctx](KestruneDialogScope<bool>&) -> QWidget* {
        auto* scroll = new QScrollArea;
        scroll->setObjectName("about-scroll");
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->viewport()->setAutoFillBackground(false);
        auto* body = new VellicorAboutBody(version, *c, ctx);
        scroll->setWidget(body);
        // Has to come after setWidget, which turns background filling on; set earlier, it would be
        // undone and the body would cover the card.
        body->setAutoFillBackground(false);
        // Asks for the full height of the body, so that the page does not scroll where the dialog
        // can give it that much room.
        scroll->setMinimumHeight(body->sizeHint().height());
        return scroll;
      },
      options);
  co_await std::move(shown);
}

// Fills in the menu's callbacks. They may run long after this call: the dialogs do nothing once
// the context widget is gone, whereas the container is used unchecked and must live as long as the
// actions.
void setVellicorShellMenuActions(VellicorMenuActions& actions, QWidget* context, toolkit::ProviderContainer& container) {
  QPointer<QWidget> ctx(context);
  toolkit::ProviderContainer* c = &container;
  actions.onAbout = [ctx, c] {
    if (ctx) toolkit::detach(showVellicorAbout(ctx, *c), "about dialog");
  };
  actions.onSettings = [ctx, c] {
    if (ctx) toolkit::detach(showVellicorSettings(ctx, *c), "settings dialog");
  };
  actions.onAiConnection = [ctx, c] {
    if (ctx) toolkit::detach(showMcpConnectionDialog(ctx, *c), "AI connection dialog");
  };
  // Asks the window to close and does not end the process here.
  actions.onQuit = [] { toolkit::windowManager().requestClose(); };
  // Decided once, at this call. Without an update service onCheckForUpdates is left as it was
  // passed in.
  if (UpdateService::instance().available()) {
    actions.onCheckForUpdates = [] { toolkit::detach(UpdateService::instance().checkForUpdates(), "update check"); };
  }
  // Opens no dialog, so it needs no context widget. It stores the theme through the same notifier
  // as the settings dropdown, so an open settings body is rebuilt with the new choice.
  actions.onSelectTheme = [c](AppThemeId id) { toolkit::detach(c->notifier(appThemeProvider).setTheme(id), "theme"); };
  setVellicorLinkActions(actions, container.read(vellicorProductSettingsProvider),
                         [](const std::string& url) { ShellService::openUrl(url); });
}

}  // namespace kestrune
