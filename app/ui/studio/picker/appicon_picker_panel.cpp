/*
 * Builds two stacked pages above a shared footer and routes what is picked there to the callbacks
 * in options_. The theme page is emptied and filled again by buildTheme when the palette or the
 * current fill changes, while the photo page is built once and its chips are given new paint
 * functions by refreshChips. A chip tap runs chooseTopic, which stores topic_, refreshes the chips
 * and submits the query to the search provider that the browser also receives. The page order in
 * stack_ must match showTab, and the order of chips_ must match appIconBackdropTopics.
 */
#include "app/ui/studio/picker/appicon_picker_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/core/localization.h"
#include "app/imaging/image_decoding.h"
#include "app/services/platform/file_dialog_service.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/ui/stock/stock_browser.h"
#include "app/ui/studio/picker/appicon_backdrop_sources.h"
#include "app/ui/studio/picker/preset_swatch_grid.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_horizontal_scroll.h"
#include "app/ui/widgets/kestrune_progress_ring.h"
#include "app/ui/widgets/kestrune_segmented_control.h"
#include "toolkit/widgets/decoration.h"
#include "toolkit/widgets/wrap_layout.h"

namespace kestrune {
namespace {

constexpr char32_t kImageFileGlyph = 57930;  // U+E24A

struct QuickFill {
  const char* label;
  std::uint32_t argb;
};
// The labels are English keys that buildTheme passes through localized. The colours are ARGB with
// full alpha, and the swatches appear in this order, so index 0 is white and index 4 is black.
constexpr QuickFill kQuickFills[] = {{"White", 0xFFFFFFFF},
                                     {"Light grey", 0xFFE6E6E6},
                                     {"Mid grey", 0xFF808080},
                                     {"Charcoal", 0xFF2B2B2B},
                                     {"Black", 0xFF000000}};

// A clickable widget that paints itself with a function.
class PaintedButton : public QWidget {
 public:
  using Paint = std::function<void(QPainter&, const QRectF&)>;
  PaintedButton(Paint paint, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), paint_(std::move(paint)), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }
  void setPaint(Paint paint) {
    paint_ = std::move(paint);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (paint_) paint_(p, QRectF(rect()));
  }
  void mousePressEvent(QMouseEvent* e) override { down_ = e->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // std::exchange clears down_ before the position is tested, so a release outside the widget
    // also ends the press. A tap needs a left press here and a release inside the rectangle.
    if (std::exchange(down_, false) && rect().contains(e->position().toPoint()) && onTap_) onTap_();
  }

 private:
  Paint paint_;
  std::function<void()> onTap_;
  bool down_ = false;
};

}  // namespace

std::string AppIconPickerTabLabel(AppIconPickerTab tab) {
  return tab == AppIconPickerTab::theme ? localized("Theme") : localized("Photos");
}

// watcher_ is declared last in the class, so it is constructed after the members its callback uses
// and destroyed before them. A null container falls back to the application-wide one.
AppIconPickerPanelBody::AppIconPickerPanelBody(AppIconPickerPanelOptions options, toolkit::ProviderContainer* container,
                                               QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      container_(container ? container : &toolkit::ProviderContainer::application()),
      watcher_([this] {
        buildTheme();
        // The chip paint functions hold a copy of the palette, so new colours reach the chips only
        // when refreshChips replaces those functions.
        refreshChips();
      }) {
  setObjectName("appicon-picker-panel");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  KestruneSegmentedOptions<AppIconPickerTab> tabOptions;
  tabOptions.values = {AppIconPickerTab::theme, AppIconPickerTab::photos};
  tabOptions.selected = tab_;
  tabOptions.labelOf = [](const AppIconPickerTab& t) { return AppIconPickerTabLabel(t); };
  tabOptions.onChanged = [this](const AppIconPickerTab& t) { showTab(t); };
  tabOptions.height = 36;
  tabs_ = new KestruneSegmentedControl<AppIconPickerTab>(tabOptions, this);
  tabs_->setObjectName("appicon-picker-tabs");
  column->addWidget(tabs_);
  column->addSpacing(14);

  stack_ = new QStackedWidget(this);
  auto* themeScroll = new QScrollArea(stack_);
  themeScroll->setObjectName("appicon-picker-theme");
  themeScroll->setFrameShape(QFrame::NoFrame);
  themeScroll->setWidgetResizable(true);
  themeScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  themeContent_ = new QWidget;
  themeContent_->setAttribute(Qt::WA_TranslucentBackground);
  themeColumn_ = new QVBoxLayout(themeContent_);
  themeColumn_->setContentsMargins(0, 0, 0, 0);
  themeColumn_->setSpacing(0);
  themeScroll->setWidget(themeContent_);
  themeScroll->viewport()->setAutoFillBackground(false);
  themeScroll->setStyleSheet("QScrollArea { background: transparent; }");
  themeScroll->viewport()->setStyleSheet("background: transparent;");
  stack_->addWidget(themeScroll);

  photos_ = new QWidget(stack_);
  photos_->setObjectName("appicon-picker-photos");
  auto* photoColumn = new QVBoxLayout(photos_);
  photoColumn->setContentsMargins(0, 0, 0, 0);
  photoColumn->setSpacing(0);
  auto* strip = new KestruneHorizontalScroll(
      [this](QWidget* parent, KestruneScrollController&) {
        auto* row = new QWidget(parent);
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(6);
        for (const auto& topic : appIconBackdropTopics()) {
          const std::string label = topic.label;
          // The chip starts with an empty paint function and draws nothing until refreshChips
          // gives it one. The tap captures its own copy of the English label, which is the key
          // chooseTopic looks up; the localized text is for display.
          auto* chip = new PaintedButton({}, [this, label] { chooseTopic(label); }, row);
          chip->setObjectName(QString::fromStdString("appicon-picker-topic-" + label));
          const QString text = QString::fromStdString(localized(label));
          // The width is measured at weight 600, the weight of a selected chip, so marking a chip
          // neither cuts its text nor moves its neighbours. The 24 is padding and the 1 is slack:
          // a text 40 wide gives a chip of 65.
          chip->setFixedSize(QFontMetrics(uiFont(11, 600)).horizontalAdvance(text) + 24 + 1, 32);
          chips_.push_back(chip);
          l->addWidget(chip);
        }
        row->setFixedSize(row->sizeHint());
        return row;
      },
      nullptr, photos_);
  strip->setFixedHeight(32);
  photoColumn->addWidget(strip);
  photoColumn->addSpacing(10);
  // Without a search provider there is no browser: browser_ stays null, and chooseTopic marks the
  // chip but submits nothing.
  if (options_.search) {
    browser_ = new StockBrowser(options_.onStock, *options_.search, StockBrowserLayout::grid, 0, container_, photos_);
    photoColumn->addWidget(browser_, 1);
  }
  // The veil is created after the strip and the browser, so it stacks above them. It is a plain
  // QWidget whose painting and mouse handling are done in eventFilter.
  veil_ = new QWidget(photos_);
  veil_->setObjectName("appicon-picker-veil");
  veil_->installEventFilter(this);
  auto* veilLayout = new QVBoxLayout(veil_);
  veilLayout->addWidget(new KestruneProgressRing(20, 2, std::nullopt, veil_), 0, Qt::AlignCenter);
  veil_->setVisible(options_.busy);
  // This filter goes in after veil_ exists, because eventFilter resizes veil_ as soon as photos_
  // gets a resize event.
  photos_->installEventFilter(this);
  stack_->addWidget(photos_);
  column->addWidget(stack_, 1);
  column->addSpacing(12);

  if (options_.onImageFile) {
    const auto& palette = watcher_.palette();
    fileButton_ = new PaintedButton(
        [this](QPainter& p, const QRectF& box) {
          // The palette is read again at each paint, so this button needs no new paint function
          // after a palette change.
          const auto& palette = watcher_.palette();
          p.setPen(QPen(toQColor(palette.border), 1));
          p.setBrush(toQColor(KestruneDesignTokens::inputBackgroundOf(palette)));
          p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
          const QString text = QString::fromStdString(localized("Use an image file…"));
          const QFont font = uiFont(11);
          const double textW = QFontMetricsF(font).horizontalAdvance(text);
          // Icon (14), gap (7) and text are centred as one group. In a box 400 wide with a text of
          // 120, total is 141, left is 129.5 and the text starts 21 further on, at 150.5.
          const double total = 14 + 7 + textW;
          const double left = box.center().x() - total / 2;
          const QColor color = toQColor(palette.textSecondary);
          paintGlyph(p, QRectF(left, box.center().y() - 7, 14, 14), kPhosphorFontFamily, kImageFileGlyph, 14, color);
          p.setFont(font);
          p.setPen(color);
          p.drawText(QRectF(left + 21, box.top(), textW + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        },
        [this] { pickFile(); }, this);
    (void)palette;
    fileButton_->setObjectName("appicon-picker-image-file");
    fileButton_->setFixedHeight(32);
    column->addWidget(fileButton_);
    column->addSpacing(8);
  }
  auto* note = new QLabel(QString::fromStdString(options_.note), this);
  note->setObjectName("appicon-picker-note");
  note->setWordWrap(true);
  note->setFont(uiFont(10));
  note->setStyleSheet(QString("color: %1").arg(toQColor(watcher_.palette().textSecondary).name()));
  noteLabel_ = note;
  column->addWidget(note);

  // Both calls need what was set up above: buildTheme fills themeColumn_, and refreshChips gives
  // the chips their first paint functions.
  buildTheme();
  refreshChips();

  // Closing when the studio stops being active, or the active document is one it is not on.
  studioListener_ = container_->listen(appIconStudioProvider, [this](const AppIconStudioState& previous,
                                                                     const AppIconStudioState& next) {
    // Only the step from active to inactive closes the panel. A studio that was not active before
    // the change does not trigger it.
    if (previous.active && !next.active && options_.onClose) options_.onClose();
  });
  sessionsListener_ = container_->listen(documentSessionManagerProvider, [this](const DocumentSessionList& previous,
                                                                                const DocumentSessionList& next) {
    // The session list can change without another document becoming active, and such a change must
    // not close the panel.
    if (previous.activeId == next.activeId) return;
    if (!container_->read(appIconStudioProvider).isActiveOn(next.activeId) && options_.onClose) options_.onClose();
  });
}

// Both subscriptions are replaced with empty ones while the other members still exist, since their
// callbacks read options_ and container_.
AppIconPickerPanelBody::~AppIconPickerPanelBody() {
  studioListener_ = {};
  sessionsListener_ = {};
}

// Empties the theme column and fills it again, so the selection marks of the quick fills and the
// presets are worked out afresh from options_.currentFill. Pointers taken earlier from
// quickFills() or presetGrid() must not be kept across this call.
void AppIconPickerPanelBody::buildTheme() {
  while (QLayoutItem* item = themeColumn_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      // Deletion is deferred because a swatch may still be handling the click that led here: its
      // tap runs onFill, and an owner may answer with setCurrentFill. Hiding the widget first
      // keeps the old row from showing until it is deleted.
      w->deleteLater();
    }
    // takeAt hands over ownership of the layout item, so it is deleted here. Spacings and the
    // final stretch are items without a widget and need only this.
    delete item;
  }
  quickFills_.clear();
  themeColumn_->addWidget(new PresetSectionLabel(localized("Contrast check"), themeContent_));
  themeColumn_->addSpacing(6);
  auto* row = new QWidget(themeContent_);
  auto* wrap = new toolkit::WrapLayout(row, 8, 8);
  for (const QuickFill& quick : kQuickFills) {
    const auto fill = std::make_shared<SolidFill>(Color::fromArgb(quick.argb));
    // The null test comes first, so with no current fill no quick fill is marked. With 0xFF000000
    // as the current fill, only "Black" is.
    const bool selected = options_.currentFill && fillStylesEqual(options_.currentFill, fill);
    auto* swatch = new FillSwatch(
        localized(quick.label), fill, 42, selected,
        [this, fill] {
          if (options_.onFill) options_.onFill(fill);
        },
        row);
    quickFills_.push_back(swatch);
    wrap->addWidget(swatch);
  }
  themeColumn_->addWidget(row);
  themeColumn_->addSpacing(12);
  presets_ = new PresetSwatchGrid(options_.onFill, options_.currentFill, 42, themeContent_);
  themeColumn_->addWidget(presets_);
  themeColumn_->addStretch(1);
}

void AppIconPickerPanelBody::refreshChips() {
  const auto& palette = watcher_.palette();
  const auto& topics = appIconBackdropTopics();
  // Chip i stands for topic i because the strip was filled by looping over the same list. Checking
  // both sizes keeps the index inside each.
  for (std::size_t i = 0; i < chips_.size() && i < topics.size(); ++i) {
    // topic_ is empty until a topic is chosen, and an empty optional equals no label, so no chip
    // starts out marked.
    const bool selected = topic_ == topics[i].label;
    const QString text = QString::fromStdString(localized(topics[i].label));
    // The cast holds because chips_ receives nothing but PaintedButton objects; the header stores
    // them as QWidget since that class is local to this source. Palette, state and text are
    // captured by value, so the function does not depend on locals that are gone when it runs.
    static_cast<PaintedButton*>(chips_[i])->setPaint([palette, selected, text](QPainter& p, const QRectF& box) {
      const QColor fill = toQColor(selected ? KestruneDesignTokens::selectedBackgroundOf(palette)
                                            : KestruneDesignTokens::inputBackgroundOf(palette));
      const QColor border = toQColor(selected ? KestruneDesignTokens::selectedBorderOf(palette) : palette.border);
      p.setPen(QPen(border, 1));
      p.setBrush(fill);
      // The half-pixel inset keeps the whole 1-pixel outline inside the chip, as a pen is centred
      // on its path.
      p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
      p.setFont(uiFont(11, selected ? 600 : 400));
      p.setPen(toQColor(selected ? palette.textPrimary : palette.textSecondary));
      p.drawText(box, Qt::AlignCenter, text);
    });
    // Exposes the mark as a property, so it can be read from outside without looking at the
    // painted pixels.
    chips_[i]->setProperty("selected", selected);
  }
}

void AppIconPickerPanelBody::showTab(AppIconPickerTab tab) {
  tab_ = tab;
  tabs_->setSelected(tab);
  // The indexes follow the order of the addWidget calls in the constructor: theme first, photos
  // second.
  stack_->setCurrentIndex(tab == AppIconPickerTab::theme ? 0 : 1);
}

void AppIconPickerPanelBody::chooseTopic(const std::string& label) {
  const std::string query = backdropTopicQuery(label);
  // An unknown label has an empty query and leaves the earlier topic and search as they were.
  if (query.empty()) return;
  // Must be set before refreshChips, which compares topic_ with each label.
  topic_ = label;
  refreshChips();
  if (options_.search) container_->notifier(*options_.search).submit(query);
}

void AppIconPickerPanelBody::setCurrentFill(FillStylePtr fill) {
  // An equal fill skips the rebuild, so the existing swatches stay in place.
  if (fillStylesEqual(fill, options_.currentFill)) return;
  options_.currentFill = std::move(fill);
  buildTheme();
}

void AppIconPickerPanelBody::setBusy(bool busy) {
  options_.busy = busy;
  veil_->setVisible(busy);
  // The geometry and stacking order are set again here, so the veil covers the current page area
  // and lies above its siblings.
  veil_->setGeometry(photos_->rect());
  veil_->raise();
}

void AppIconPickerPanelBody::setNote(const std::string& note) {
  options_.note = note;
  static_cast<QLabel*>(noteLabel_)->setText(QString::fromStdString(note));
}

void AppIconPickerPanelBody::pickFile() {
  PickOptions pick;
  pick.allowedExtensions = ImageService::supportedExtensions();
  pick.dialogTitle = localized("Choose an image");
  pick.initialDirectory = FileDialogDirectory::start(FileDialogPurpose::importImage);
  // The panel may be destroyed while the dialog is open. The guarded pointer turns null in that
  // case, and options_ must not be touched then.
  const QPointer<AppIconPickerPanelBody> self(this);
  const auto picked = SandboxedFilePicker::pickAndBookmark(PickFileType::custom, pick);
  // A cancelled pick returns here, before a folder is remembered or the callback runs.
  if (!picked || picked->empty()) return;
  const std::filesystem::path path = picked->front().path;
  // The folder is remembered even if the panel is gone by now, as this does not use the object.
  // Only the first picked path is used.
  FileDialogDirectory::rememberFile(FileDialogPurpose::importImage, path);
  if (self && options_.onImageFile) options_.onImageFile(path);
}

bool AppIconPickerPanelBody::eventFilter(QObject* watched, QEvent* event) {
  if (watched == photos_ && event->type() == QEvent::Resize) veil_->setGeometry(photos_->rect());
  if (watched == veil_ && event->type() == QEvent::Paint) {
    QPainter p(veil_);
    p.fillRect(veil_->rect(), QColor::fromRgba(0x99000000));
    // Returning true ends the veil's own painting after the fill of black at 0x99 alpha (153 of
    // 255, or 60%). The progress ring is a child widget and still paints itself on top.
    return true;
  }
  // Presses and releases on the veil stop here; a plain widget would ignore them and pass them up
  // to photos_.
  if (watched == veil_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease))
    return true;
  return QWidget::eventFilter(watched, event);
}

}  // namespace kestrune
