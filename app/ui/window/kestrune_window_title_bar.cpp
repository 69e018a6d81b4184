/*
 * Builds the window's own title bar: a scrolling menu strip at the left, a drag area with the
 * title, an update pill that takes no room without an offer, and three caption buttons at the
 * right. layoutRow places them on a resize and when the pill changes size. Clicks go out to the
 * window manager. The maximized state is not set by the click: it comes back as a window event, or
 * from one query after construction, and setMaximizedFlag then swaps the caption glyph. Colours
 * are looked up while painting, so a theme change needs just a repaint.
 */
#include "app/ui/window/kestrune_window_title_bar.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

#include "app/core/localization.h"
#include "app/ui/menus/windows_menu_bar.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/async/clock.h"
#include "toolkit/plugins/window_manager.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {
namespace {

// Pixels between press and pointer, measured in a straight line, that start a window move: (1, 1)
// is 1.41 and still a click, (2, 0) is enough.
constexpr int kDragSlop = 2;

// The empty part of the bar: pressing and dragging moves the window, a double click
// toggles maximized. The title view sits at its left, 4 px in, with 8 px kept after it.
class TitleDragArea : public QWidget {
 public:
  TitleDragArea(QWidget* titleView, std::function<void()> onDoubleTap, QWidget* parent)
      : QWidget(parent), title_(titleView), onDoubleTap_(std::move(onDoubleTap)) {
    setObjectName("title-drag-area");
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (title_) {
      title_->setParent(this);
      title_->show();
    }
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (!title_) return;
    const QSize hint = title_->sizeHint();
    // In an area 100 px wide the title gets at most 100 - 12 = 88 px, however long its hint. Below
    // 12 px the outer max gives 0 instead of a negative width.
    const int w = std::max(0, std::min(hint.width(), width() - 4 - 8));
    const int h = std::min(hint.height(), height());
    title_->setGeometry(4, (height() - h) / 2, w, h);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    pressAt_ = event->position();
    dragging_ = false;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // dragging_ lets startDragging run once per press, however many moves follow before the
    // release.
    if (!pressAt_ || dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPointF d = event->position() - *pressAt_;
    if (std::hypot(d.x(), d.y()) < kDragSlop) return;
    dragging_ = true;
    toolkit::windowManager().startDragging();
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    pressAt_.reset();
    dragging_ = false;
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // With no press point left, moving the mouse before the second click is released does not drag
    // the window that was just toggled.
    pressAt_.reset();
    if (onDoubleTap_) onDoubleTap_();
  }

 private:
  QWidget* title_;
  std::function<void()> onDoubleTap_;
  std::optional<QPointF> pressAt_;
  bool dragging_ = false;
};

}  // namespace

// ---- glyphs ----

void CaptionGlyphPainter::paint(QPainter& painter, QPointF o) const {
  const double w = kSize, h = kSize;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Flat caps end a line exactly at its points. The half-pixel insets below put the 1 px pen in
  // the middle of a pixel, so from a whole-pixel origin a straight edge fills one row instead of
  // spreading over two.
  QPen pen(color, 1.0);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  auto at = [o](double x, double y) { return o + QPointF(x, y); };
  switch (glyph) {
    case CaptionGlyph::minimize:
      painter.drawLine(at(0, h / 2), at(w, h / 2));
      break;
    case CaptionGlyph::maximize:
      painter.drawRect(QRectF(at(0.5, 0.5), at(w - 0.5, h - 0.5)));
      break;
    case CaptionGlyph::restore: {
      painter.drawRect(QRectF(at(0.5, 2.5), at(w - 2.5, h - 0.5)));
      // Only the part of the rear square that the front one leaves free. The front outline begins
      // at y 2 and ends at x = w - 2, pen width included, so the path starts and stops exactly
      // there and no line runs through the front square.
      QPainterPath behind;
      behind.moveTo(at(2.5, 2));
      behind.lineTo(at(2.5, 0.5));
      behind.lineTo(at(w - 0.5, 0.5));
      behind.lineTo(at(w - 0.5, h - 2.5));
      behind.lineTo(at(w - 2, h - 2.5));
      painter.drawPath(behind);
      break;
    }
    case CaptionGlyph::close:
      painter.drawLine(at(0, 0), at(w, h));
      painter.drawLine(at(w, 0), at(0, h));
      break;
  }
  painter.restore();
}

// ---- caption buttons ----

CaptionButton::CaptionButton(std::string label, CaptionGlyph glyph, bool isClose, std::function<void()> onTap,
                             QWidget* parent)
    : QWidget(parent), isClose_(isClose), onTap_(std::move(onTap)), watcher_([this] { update(); }) {
  glyph_.glyph = glyph;
  setAccessibleName(QString::fromStdString(label));
  setCursor(Qt::ArrowCursor);
  setAttribute(Qt::WA_Hover);
  setFixedSize(kWidth, kHeight);
}

// The accessible name changes in any case, but a repaint is asked for only when the painter says
// the new glyph differs from the old one.
void CaptionButton::setGlyph(CaptionGlyph glyph, std::string label) {
  setAccessibleName(QString::fromStdString(label));
  CaptionGlyphPainter next = glyph_;
  next.glyph = glyph;
  const bool repaint = next.shouldRepaint(glyph_);
  glyph_ = next;
  if (repaint) update();
}

QColor CaptionButton::backgroundColor() const {
  if (!hovered_) return Qt::transparent;
  return isClose_ ? QColor::fromRgba(kCloseHover) : toQColor(watcher_.palette().border);
}

QColor CaptionButton::glyphColor() const {
  if (hovered_ && isClose_) return Qt::white;
  return toQColor(watcher_.palette().textPrimary);
}

void CaptionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor background = backgroundColor();
  if (background.alpha() > 0) painter.fillRect(rect(), background);
  CaptionGlyphPainter glyph = glyph_;
  glyph.color = glyphColor();
  glyph.paint(painter, QPointF((width() - CaptionGlyphPainter::kSize) / 2, (height() - CaptionGlyphPainter::kSize) / 2));
}

void CaptionButton::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  hovered_ = true;
  update();
}

void CaptionButton::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovered_ = false;
  pressed_ = false;
  update();
}

void CaptionButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

void CaptionButton::mouseReleaseEvent(QMouseEvent* event) {
  // Qt keeps sending mouse events to the pressed widget while the button is held, so the release
  // can come from outside it. The rect test turns that into a cancelled click.
  const bool tap = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  // Cleared before the callback, because no member may be touched after onTap() if the tap removed
  // this button.
  pressed_ = false;
  if (tap && onTap_) {
    const auto onTap = onTap_;  // the tap may rebuild this button's owner
    onTap();
  }
}

WindowsCaptionButtons::WindowsCaptionButtons(bool maximized, std::function<void()> onMinimize,
                                             std::function<void()> onMaximize, std::function<void()> onClose,
                                             QWidget* parent)
    : QWidget(parent), maximized_(maximized) {
  setObjectName("caption-buttons");
  minimize_ = new CaptionButton(localized("Minimize"), CaptionGlyph::minimize, false, std::move(onMinimize), this);
  minimize_->setObjectName("caption-minimize");
  maximize_ = new CaptionButton(localized(maximized ? "Restore" : "Maximize"),
                                maximized ? CaptionGlyph::restore : CaptionGlyph::maximize, false, std::move(onMaximize),
                                this);
  maximize_->setObjectName("caption-maximize");
  close_ = new CaptionButton(localized("Close"), CaptionGlyph::close, true, std::move(onClose), this);
  close_->setObjectName("caption-close");
  minimize_->move(0, 0);
  maximize_->move(CaptionButton::kWidth, 0);
  close_->move(2 * CaptionButton::kWidth, 0);
  setFixedSize(sizeHint());
}

void WindowsCaptionButtons::setMaximized(bool maximized) {
  maximized_ = maximized;
  maximize_->setGlyph(maximized ? CaptionGlyph::restore : CaptionGlyph::maximize,
                      localized(maximized ? "Restore" : "Maximize"));
}

// ---- update pill ----

namespace {
// Shared by sizeHint and paintEvent, so the pill is measured in the font it is drawn with.
QFont updateFont() { return uiFont(11.5, 600); }
}  // namespace

UpdateTitleButton::UpdateTitleButton(std::function<void()> onApply, QWidget* parent)
    : QWidget(parent), onApply_(std::move(onApply)), watcher_([this] { update(); }) {
  setObjectName("title-update-button");
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  fade_.setDuration(120);
  QObject::connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    opacity_ = v.toDouble();
    update();
  });
  auto& container = toolkit::ProviderContainer::application();
  subscription_ = container.listen(appUpdateProvider, [this](const std::optional<AppUpdateOffer>& offer) { setOffer(offer); });
  // Supplies the state at construction; the listener above brings later changes. onSizeChanged_ is
  // still unset here, so this first offer triggers no layout: the bar lays out the row itself at
  // the end of its constructor.
  setOffer(container.read(appUpdateProvider));
}

UpdateTitleButton::~UpdateTitleButton() = default;

// Without an offer the tooltip goes and the size hint is 0 x 0. offer_ has to be set before
// onSizeChanged_ runs, since the bar's layout asks sizeHint(), which depends on it.
void UpdateTitleButton::setOffer(std::optional<AppUpdateOffer> offer) {
  offer_ = std::move(offer);
  if (offer_) {
    const std::string text = localized("Update to %@", {offer_->displayVersion});
    if (!tooltip_) tooltip_ = new KestruneTooltip(this, text, std::nullopt, TooltipPlacement::bottom);
    else tooltip_->setMessage(text);
  } else if (tooltip_) {
    delete tooltip_;
    tooltip_ = nullptr;
  }
  updateGeometry();
  if (onSizeChanged_) onSizeChanged_();
  update();
}

QSize UpdateTitleButton::sizeHint() const {
  if (!offer_) return QSize(0, 0);
  const QFontMetricsF metrics(updateFont());
  const double text = metrics.horizontalAdvance(QString::fromStdString(localized("Update")));
  // Rounded up so the text is not cut, plus 10 px on each side: a text of 41.3 px gives 42 + 20 =
  // 62.
  return QSize(static_cast<int>(std::ceil(text)) + 20, kHeight);
}

void UpdateTitleButton::paintEvent(QPaintEvent*) {
  if (!offer_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(KestruneColors::accent()));
  painter.drawRoundedRect(QRectF(rect()), 6, 6);
  painter.setPen(Qt::white);
  painter.setFont(updateFont());
  painter.drawText(QRectF(rect()), Qt::AlignCenter, QString::fromStdString(localized("Update")));
}

void UpdateTitleButton::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  hovered_ = true;
  // The fade restarts from the opacity on screen, not from 1.0, so entering again halfway through
  // a fade back does not make the pill jump.
  fade_.stop();
  fade_.setStartValue(opacity_);
  fade_.setEndValue(0.88);
  fade_.start();
}

void UpdateTitleButton::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovered_ = false;
  fade_.stop();
  fade_.setStartValue(opacity_);
  fade_.setEndValue(1.0);
  fade_.start();
}

void UpdateTitleButton::mouseReleaseEvent(QMouseEvent* event) {
  if (offer_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onApply_) {
    onApply_();
  }
}

// ---- the bar ----

KestruneWindowTitleBar::KestruneWindowTitleBar(AppMenuEntries menus, QWidget* titleView,
                                               std::function<void()> onApplyUpdate, QWidget* parent)
    : QWidget(parent), manager_(&toolkit::windowManager()), watcher_([this] { update(); }) {
  setObjectName("kestrune-window-title-bar");
  setFixedHeight(kHeight);

  menuBar_ = new WindowsMenuBar(std::move(menus));
  menuArea_ = new QScrollArea(this);
  menuArea_->setObjectName("title-menu-area");
  menuArea_->setFrameShape(QFrame::NoFrame);
  menuArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  menuArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  menuArea_->setWidgetResizable(false);
  menuArea_->viewport()->setAutoFillBackground(false);
  menuArea_->setStyleSheet("background: transparent;");
  // The scroll area takes ownership of the menu bar, which was made without a parent. With
  // setWidgetResizable(false) the bar keeps its full width, and that is what leaves something to
  // scroll in a narrow window.
  menuArea_->setWidget(menuBar_);
  menuBar_->resize(menuBar_->sizeHint().width(), kHeight);
  menuArea_->viewport()->installEventFilter(this);

  dragArea_ = new TitleDragArea(titleView, [this] { toggleMaximize(); }, this);
  update_ = new UpdateTitleButton(std::move(onApplyUpdate), this);
  // Set before captions_ exists, which layoutRow uses. That holds because the pill has already
  // taken its first offer in its constructor, and later offers find the bar complete.
  update_->setOnSizeChanged([this] { layoutRow(); });
  captions_ = new WindowsCaptionButtons(
      false, [] { toolkit::windowManager().minimize(); }, [this] { toggleMaximize(); },
      [] { toolkit::windowManager().requestClose(); }, this);

  listener_ = manager_->addListener([this](toolkit::WindowEvent event) {
    if (event == toolkit::WindowEvent::maximized) setMaximizedFlag(true);
    else if (event == toolkit::WindowEvent::unmaximized) setMaximizedFlag(false);
  });
  // The mount-time query: answered on a later turn, dropped once the bar is gone.
  QTimer::singleShot(0, this, [this] { setMaximizedFlag(toolkit::windowManager().isMaximized()); });
  layoutRow();
}

KestruneWindowTitleBar::~KestruneWindowTitleBar() {
  // The listener is removed only from the window it was added to, if that is still the one.
  if (&toolkit::windowManager() == manager_) manager_->removeListener(listener_);
}

void KestruneWindowTitleBar::toggleMaximize() {
  // Asks the window itself rather than maximized_, which follows events and can lag behind. The
  // flag is not changed here; the window's event does that.
  toolkit::WindowManager& window = toolkit::windowManager();
  if (window.isMaximized()) window.unmaximize();
  else window.maximize();
}

void KestruneWindowTitleBar::setMaximizedFlag(bool maximized) {
  // The event listener and the first query can report the same state twice. The early return keeps
  // the repeat from touching the buttons or counting in rebuilds_.
  if (maximized == maximized_) return;
  maximized_ = maximized;
  ++rebuilds_;
  captions_->setMaximized(maximized);
}

QSize KestruneWindowTitleBar::sizeHint() const {
  return QSize(menuBar_->sizeHint().width() + kFreeWidth + kCaptionsWidth, kHeight);
}

void KestruneWindowTitleBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), toQColor(KestruneDesignTokens::panelBackgroundOf(watcher_.palette())));
}

void KestruneWindowTitleBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutRow();
}

bool KestruneWindowTitleBar::eventFilter(QObject* watched, QEvent* event) {
  // The strip scrolls sideways: an upright wheel moves it too.
  if (watched == menuArea_->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint pixels = wheel->pixelDelta();
    const QPoint angle = wheel->angleDelta();
    int step = 0;
    // Pixel deltas are used as they are, and the angle serves when there are none. A sideways part
    // wins over an upright one: angle (0, 120) gives a step of 30.
    if (!pixels.isNull()) step = pixels.x() != 0 ? pixels.x() : pixels.y();
    else step = (angle.x() != 0 ? angle.x() : angle.y()) / 4;  // 120 per notch: 30 px
    QScrollBar* bar = menuArea_->horizontalScrollBar();
    // A positive delta moves the strip back towards its start. setValue holds the result inside
    // the bar's range, so scrolling past either end is harmless.
    bar->setValue(bar->value() - step);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Widths are given out from the right: the captions keep their full width, kFreeWidth stays
// reserved for the drag area and the pill, and the menus get the rest, up to their hint. If 200 px
// remain for menus of 300, the strip is 200 wide and scrolls; at 0 it is hidden.
void KestruneWindowTitleBar::layoutRow() {
  const int w = width();
  const int menusWidth = menuBar_->sizeHint().width();
  const int menuArea = std::min(menusWidth, std::max(0, w - kCaptionsWidth - kFreeWidth));
  menuBar_->resize(menusWidth, kHeight);
  menuArea_->setGeometry(0, 0, menuArea, kHeight);
  menuArea_->setVisible(menuArea > 0);
  const QSize pill = update_->sizeHint();
  const int captionsX = std::max(0, w - kCaptionsWidth);
  // The pill ends one margin before the captions. Without an offer its width is 0, and the drag
  // area then stops two margins before the captions.
  const int pillX = captionsX - kUpdateMargin - pill.width();
  update_->setGeometry(pillX, (kHeight - pill.height()) / 2, pill.width(), pill.height());
  dragArea_->setGeometry(menuArea, 0, std::max(0, pillX - kUpdateMargin - menuArea), kHeight);
  captions_->move(captionsX, 0);
}

}  // namespace kestrune
