/*
 * Turns the position of a hidden horizontal scroll bar into a strip that can be dragged, wheeled
 * and paged. The controller watches the bar of its attached view and calls its listeners when the
 * value or range changes; the strip answers with decorate(), which reads hidden() and updates
 * cursor, markers, arrows and fades. Input runs the other way: page(), the strip's wheel handler
 * and the drag in eventFilter() work out an offset and hand it to animateTo() or jumpTo(), which
 * move the bar. The content's view must be attached to the strip's controller, or there is nothing
 * to move.
 */
#include "app/ui/widgets/kestrune_horizontal_scroll.h"

#include <QApplication>
#include <QChildEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/core/localization.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "toolkit/widgets/decoration.h"
#include "toolkit/widgets/drag_slop.h"

namespace kestrune {

namespace {

constexpr double kFadeExtent = 24;
// A page leaves a fifth of the old view in sight: 500 px of visible width moves by 400 px.
constexpr double kPageFraction = 0.8;
constexpr std::chrono::milliseconds kPageDuration{250};
constexpr int kArrowSize = 24;
constexpr int kArrowInset = 2;
// A wheel notch (120 eighths of a degree) scrolls 60 px.
constexpr double kPixelsPerAngleUnit = 0.5;

// The vertical wheel movement in pixels, positive toward the end (a forward turn is negative).
double verticalDelta(const QWheelEvent* event) {
  // Pixel deltas, where the device reports them, are used as they are; otherwise a forward notch
  // of +120 units becomes -60 px.
  if (!event->pixelDelta().isNull()) return -double(event->pixelDelta().y());
  return -double(event->angleDelta().y()) * kPixelsPerAngleUnit;
}
double horizontalDelta(const QWheelEvent* event) {
  if (!event->pixelDelta().isNull()) return -double(event->pixelDelta().x());
  return -double(event->angleDelta().x()) * kPixelsPerAngleUnit;
}

}  // namespace

// ---- controller ----

KestruneScrollController::KestruneScrollController(QObject* parent) : QObject(parent) {
  animation_.setStartValue(0.0);
  animation_.setEndValue(0.0);
  // The view is looked up on each step, so a running animation moves nothing once the view has
  // gone or a second one is attached.
  QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    if (auto* view = single()) view->horizontalScrollBar()->setValue(int(std::lround(value.toDouble())));
  });
}

KestruneScrollController::~KestruneScrollController() { animation_.stop(); }

// Null and already attached views are ignored, so a view never gets a second set of connections
// that would notify twice per change.
void KestruneScrollController::attach(QAbstractScrollArea* view) {
  if (!view) return;
  for (const auto& v : views_)
    if (v == view) return;
  views_.emplace_back(view);
  auto* bar = view->horizontalScrollBar();
  QObject::connect(bar, &QScrollBar::valueChanged, this, [this] { notify(); });
  QObject::connect(bar, &QScrollBar::rangeChanged, this, [this] { notify(); });
  // QPointers to the view are already null when destroyed is emitted, so the entry is found by
  // being null, not by comparing addresses.
  QObject::connect(view, &QObject::destroyed, this, [this] {
    std::erase_if(views_, [](const QPointer<QAbstractScrollArea>& v) { return v.isNull(); });
    notify();
  });
  notify();
}

void KestruneScrollController::detach(QAbstractScrollArea* view) {
  if (!view) return;
  // Removes both bar connections at once; without this a detached view would go on notifying the
  // listeners.
  QObject::disconnect(view->horizontalScrollBar(), nullptr, this, nullptr);
  QObject::disconnect(view, nullptr, this, nullptr);
  std::erase_if(views_, [view](const QPointer<QAbstractScrollArea>& v) { return v.isNull() || v == view; });
  notify();
}

std::size_t KestruneScrollController::positionCount() const {
  return std::size_t(std::count_if(views_.begin(), views_.end(), [](const auto& v) { return !v.isNull(); }));
}

// Null for no view and for several alike: with two views there is no one offset to report or set,
// so metrics, jumps and animations do nothing.
QAbstractScrollArea* KestruneScrollController::single() const {
  if (positionCount() != 1) return nullptr;
  for (const auto& v : views_)
    if (v) return v;
  return nullptr;
}

std::optional<KestruneScrollMetrics> KestruneScrollController::metrics() const {
  auto* view = single();
  // The extents are known once the view has been laid out.
  if (!view || view->viewport()->width() <= 0) return std::nullopt;
  // A 1200 px row in a 500 px viewport has the range 0 to 700; scrolled by 200 it gives pixels 200
  // and viewportWidth 500.
  const auto* bar = view->horizontalScrollBar();
  return KestruneScrollMetrics{double(bar->value()), double(bar->minimum()), double(bar->maximum()),
                               double(view->viewport()->width())};
}

void KestruneScrollController::jumpTo(double pixels) {
  // Stopped first, or the next animation step would overwrite the position set here.
  animation_.stop();
  if (auto* view = single()) view->horizontalScrollBar()->setValue(int(std::lround(pixels)));
}

void KestruneScrollController::animateTo(double pixels, std::chrono::milliseconds duration, QEasingCurve curve) {
  const auto m = metrics();
  // Without metrics there is no starting offset, and an animation already running is left alone.
  if (!m) return;
  animation_.stop();
  // Starts from the offset shown now, so replacing a running animation continues from where the
  // content is.
  animation_.setStartValue(m->pixels);
  animation_.setEndValue(pixels);
  animation_.setDuration(int(duration.count()));
  animation_.setEasingCurve(curve);
  animation_.start();
}

bool KestruneScrollController::animating() const { return animation_.state() == QAbstractAnimation::Running; }

std::uint64_t KestruneScrollController::addListener(std::function<void()> listener) {
  // Ids start at 1 and are not reused. The map is ordered by id, so listeners run in the order
  // they were added.
  const auto id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void KestruneScrollController::removeListener(std::uint64_t id) { listeners_.erase(id); }

void KestruneScrollController::notify() {
  // A listener may remove itself (or others) while being called.
  std::vector<std::uint64_t> ids;
  // The ids are copied and looked up again one by one: a listener removed during the round is
  // skipped, and one added during it waits for the next change.
  for (const auto& [id, _] : listeners_) ids.push_back(id);
  for (auto id : ids) {
    auto it = listeners_.find(id);
    if (it != listeners_.end() && it->second) it->second();
  }
}

// ---- the content's scroll view ----

KestruneHorizontalScrollView::KestruneHorizontalScrollView(QWidget* row, KestruneScrollController& controller,
                                                           QWidget* parent)
    : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  // The bar is only hidden. It still holds the offset and range that the controller reads and
  // sets.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The row keeps its own width instead of being fitted to the viewport; otherwise it would not
  // overflow by its size hint.
  setWidgetResizable(false);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  if (row) {
    row->setAutoFillBackground(false);
    setWidget(row);
  }
  controller.attach(this);
}

void KestruneHorizontalScrollView::wheelEvent(QWheelEvent* event) {
  auto* bar = horizontalScrollBar();
  double delta = 0;
  if (event->angleDelta().x() != 0 || event->pixelDelta().x() != 0) delta = horizontalDelta(event);
  else if (event->modifiers() & Qt::ShiftModifier) delta = verticalDelta(event);
  else {
    // A plain vertical wheel is the strip's to decide.
    event->ignore();
    return;
  }
  const int before = bar->value();
  bar->setValue(int(std::lround(before + delta)));
  // Claimed only if the bar moved. With Shift held, a forward notch at offset 40 lands on 0 and is
  // accepted; the next one changes nothing and passes on to the parent.
  if (bar->value() != before) event->accept();
  else event->ignore();
}

// ---- fades ----

// Paints the faded sides over the content (and the arrows' shadows); lets the pointer through.
class KestruneStripFades : public QWidget {
 public:
  explicit KestruneStripFades(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  // The shadow boxes are in this widget's coordinates, which match the strip's because the overlay
  // covers it exactly.
  void setState(double leading, double trailing, QColor color, std::vector<QRectF> shadows) {
    leading_ = leading;
    trailing_ = trailing;
    color_ = color;
    shadows_ = std::move(shadows);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (leading_ > 0 || trailing_ > 0) {
      // The mask's stops: 0, s, 1 - s, 1; the content is hidden where the mask is clear,
      // so the surface colour is laid over it with the inverse alpha.
      const double w = width() > 0 ? width() : 1;
      // The fade as a share of the width: 24 of 480 px is 0.05. Under 48 px it stays at 0.5, so
      // the two inner stops meet in the middle and do not cross.
      const double s = std::clamp(kFadeExtent / w, 0.0, 0.5);
      QLinearGradient g(0, 0, width(), 0);
      // Both ends share one RGB value and differ in alpha alone, so the blend does not drift
      // toward another colour. Any alpha in color_ itself is replaced.
      QColor opaque = color_, clear = color_;
      opaque.setAlphaF(1);
      clear.setAlphaF(0);
      g.setColorAt(0, leading_ > 0 ? opaque : clear);
      g.setColorAt(s, clear);
      g.setColorAt(1 - s, clear);
      g.setColorAt(1, trailing_ > 0 ? opaque : clear);
      painter.fillRect(rect(), g);
    }
    // Drawn here because an arrow widget is clipped to its own 24 px box and could not paint a
    // shadow outside it.
    for (const auto& box : shadows_)
      toolkit::paintBoxShadow(painter, box, box.width() / 2,
                              toolkit::BoxShadow{QColor::fromRgba(0x40000000), {0, 1}, 6, 0});
  }

 private:
  double leading_ = 0, trailing_ = 0;
  QColor color_;
  std::vector<QRectF> shadows_;
};

// ---- strip ----

KestruneHorizontalScroll::KestruneHorizontalScroll(Builder builder, KestruneScrollController* controller,
                                                   QWidget* parent)
    : KestruneHorizontalScroll(std::move(builder), controller, Options{}, parent) {}

KestruneHorizontalScroll::KestruneHorizontalScroll(Builder builder, KestruneScrollController* controller,
                                                   Options options, QWidget* parent)
    : QWidget(parent), controller_(controller), options_(options), watcher_([this] {
        decorate();
        update();
      }) {
  setMouseTracking(true);
  auto& c = this->controller();
  // Registered before the builder runs. Attaching the content's view notifies at once, so
  // decorate() can run while content_ and fades_ are still null; layoutChildren() checks for that.
  listener_ = c.addListener([this] { decorate(); });
  content_ = builder ? builder(this, c) : nullptr;
  if (content_) {
    // Covers a builder that did not use the parent it was given. Reparenting hides a widget, hence
    // the show() below.
    content_->setParent(this);
    watchSubtree(content_);
    content_->show();
  }
  fades_ = new KestruneStripFades(this);
  fades_->raise();
  layoutChildren();
  decorate();
}

KestruneHorizontalScroll::~KestruneHorizontalScroll() {
  // The listener goes first, since deleting the content notifies the controller and would call
  // decorate() on a strip being torn down. A controller passed in by the caller must still exist
  // here.
  controller().removeListener(listener_);
  // The content's view detaches from the controller as it goes; delete it while the own
  // controller still exists.
  delete content_;
  content_ = nullptr;
}

KestruneScrollController& KestruneHorizontalScroll::controller() {
  if (controller_) return *controller_;
  if (!own_) own_ = std::make_unique<KestruneScrollController>();
  return *own_;
}

QSize KestruneHorizontalScroll::sizeHint() const { return content_ ? content_->sizeHint() : QSize(0, 0); }
QSize KestruneHorizontalScroll::minimumSizeHint() const {
  // A minimum width of 0 lets a layout make the strip narrower than its content, while the
  // content's minimum height is kept.
  return content_ ? QSize(0, content_->minimumSizeHint().height()) : QSize(0, 0);
}

// At offset 200 in a range of 0 to 700 this gives 200 and 500. Without metrics both are 0, so the
// strip shows no decoration and cannot be dragged.
std::pair<double, double> KestruneHorizontalScroll::hidden() const {
  const auto m = const_cast<KestruneHorizontalScroll*>(this)->controller().metrics();
  if (!m) return {0, 0};
  double leading = m->pixels - m->minExtent;
  double trailing = m->maxExtent - m->pixels;
  // Written as a negated comparison so that a NaN also becomes 0.
  if (!(leading > 0.5)) leading = 0;
  if (!(trailing > 0.5)) trailing = 0;
  return {leading, trailing};
}

void KestruneHorizontalScroll::page(int direction) {
  auto& c = controller();
  const auto m = c.metrics();
  if (!m) return;
  // From offset 200 with 500 px visible and a maximum of 700, paging forward goes to 600, and the
  // next page is cut from 1000 to 700. A click during an animation counts from the offset shown at
  // that moment.
  const double target =
      std::clamp(m->pixels + direction * m->viewportWidth * kPageFraction, m->minExtent, m->maxExtent);
  c.animateTo(target, kPageDuration, QEasingCurve::OutCubic);
}

QColor KestruneHorizontalScroll::fadeColor() const {
  return options_.fadeColor ? *options_.fadeColor : toQColor(watcher_.palette().base);
}

// Can be called at any time and repeatedly: widgets are made or dropped only when their side
// changes state. Resizing the content in layoutChildren() may change the bar's range and call back
// in here; the nested pass finds the geometry already set and ends.
void KestruneHorizontalScroll::decorate() {
  const auto [leading, trailing] = hidden();
  // The grab cursor while something is hidden; children with a cursor of their own keep it.
  if (leading > 0 || trailing > 0) setCursor(Qt::OpenHandCursor);
  else unsetCursor();

  auto marker = [this](QWidget*& slot, bool wanted, const char* key) {
    if (wanted && !slot) {
      slot = new QWidget(this);
      slot->setObjectName(key);
      slot->setAttribute(Qt::WA_TransparentForMouseEvents);
      slot->setGeometry(0, 0, 0, 0);
      slot->show();
    } else if (!wanted && slot) {
      // Qt may be walking the children (showing them) right now.
      slot->setObjectName(QString());
      slot->hide();
      slot->deleteLater();
      // Cleared right away, with the name already dropped, so a marker wanted again before the
      // deletion gets a fresh widget and a search by name does not find the old one.
      slot = nullptr;
    }
  };
  marker(leadingMarker_, leading > 0, "hscroll-fade-leading");
  marker(trailingMarker_, trailing > 0, "hscroll-fade-trailing");

  // A strip lower than an arrow shows none, as the button would be cut off.
  const bool arrowsFit = height() >= kArrowSize;
  auto arrow = [this](KestruneEdgeArrow*& slot, bool wanted, bool leadingSide) {
    if (wanted && !slot) {
      // The callback may hold `this` because the arrow is a child of the strip and does not
      // outlive it.
      slot = new KestruneEdgeArrow(leadingSide, [this, leadingSide] { page(leadingSide ? -1 : 1); }, this);
      slot->show();
    } else if (!wanted && slot) {
      // The arrow may be running its own tap; let it return first.
      slot->setObjectName(QString());
      slot->hide();
      slot->deleteLater();
      slot = nullptr;
    }
  };
  arrow(leadingArrow_, hovered_ && arrowsFit && leading > 0, true);
  arrow(trailingArrow_, hovered_ && arrowsFit && trailing > 0, false);
  layoutChildren();
}

void KestruneHorizontalScroll::layoutChildren() {
  if (content_) content_->setGeometry(rect());
  // Centres the arrows: in a strip 64 px high they start at 20.
  const int top = (height() - kArrowSize) / 2;
  std::vector<QRectF> shadows;
  if (leadingArrow_) {
    leadingArrow_->setGeometry(kArrowInset, top, kArrowSize, kArrowSize);
    leadingArrow_->raise();
    shadows.emplace_back(leadingArrow_->geometry());
  }
  if (trailingArrow_) {
    trailingArrow_->setGeometry(width() - kArrowInset - kArrowSize, top, kArrowSize, kArrowSize);
    trailingArrow_->raise();
    shadows.emplace_back(trailingArrow_->geometry());
  }
  if (fades_) {
    fades_->setGeometry(rect());
    const auto [leading, trailing] = hidden();
    fades_->setState(leading, trailing, fadeColor(), std::move(shadows));
    // The stacking from bottom to top is content, fades, arrows. Raising the fades covers the
    // arrows, so these are raised again after it.
    fades_->raise();
    if (leadingArrow_) leadingArrow_->raise();
    if (trailingArrow_) trailingArrow_->raise();
  }
}

void KestruneHorizontalScroll::resizeEvent(QResizeEvent*) { decorate(); }

void KestruneHorizontalScroll::enterEvent(QEnterEvent*) {
  hovered_ = true;
  decorate();
}

// Qt sends the strip no leave event when the pointer moves onto one of its children, so the arrows
// do not vanish as the pointer reaches them.
void KestruneHorizontalScroll::leaveEvent(QEvent*) {
  hovered_ = false;
  decorate();
}

bool KestruneHorizontalScroll::insideVerticalScroller() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = dynamic_cast<QAbstractScrollArea*>(w)) {
      const auto* bar = area->verticalScrollBar();
      // An area with nothing to scroll vertically does not count, and the search goes on outward.
      // A real vertical scroller keeps the plain wheel, so the page does not get stuck when the
      // pointer crosses a strip.
      if (bar && bar->maximum() > bar->minimum()) return true;
    }
  }
  return false;
}

void KestruneHorizontalScroll::wheelEvent(QWheelEvent* event) {
  // Ignored unless the strip really moves, so each early return below leaves the event to the
  // parents.
  event->ignore();
  if (event->angleDelta().x() != 0 || event->pixelDelta().x() != 0) return;
  if (event->angleDelta().y() == 0 && event->pixelDelta().y() == 0) return;
  // The axis modifier: the content turns the wheel sideways itself.
  if (event->modifiers() & Qt::ShiftModifier) return;
  if (insideVerticalScroller()) return;
  auto& c = controller();
  const auto m = c.metrics();
  if (!m) return;
  // A forward notch takes offset 200 to 140, and offset 40 to 0 rather than -20.
  const double target = std::clamp(m->pixels + verticalDelta(event), m->minExtent, m->maxExtent);
  if (target == m->pixels) return;  // not claimed: an outer handler may use it
  event->accept();
  if (c.metrics()) c.jumpTo(target);
}

void KestruneHorizontalScroll::watchSubtree(QObject* object) {
  // Qt moves a filter that is already installed instead of adding it twice, so visiting a widget
  // again is harmless. Every widget needs the filter because a press goes to the innermost one.
  object->installEventFilter(this);
  for (QObject* child : object->children())
    if (child->isWidgetType()) watchSubtree(child);
}

bool KestruneHorizontalScroll::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    // Widgets added to the content later are followed too, or a drag starting on them would not
    // scroll.
    case QEvent::ChildAdded: {
      auto* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) watchSubtree(child);
      break;
    }
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton) {
        // The press is only noted and still reaches the control, since it may turn out to be a
        // click.
        down_ = true;
        dragging_ = false;
        downGlobal_ = e->globalPosition();
        const auto m = controller().metrics();
        downPixels_ = m ? m->pixels : 0;
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      // The held button is checked as well, so a release that was not seen here does not leave the
      // content stuck to the pointer.
      if (!down_ || !(e->buttons() & Qt::LeftButton)) break;
      if (!dragging_) {
        // Started again from the press point on each move, so the distance counts from the press
        // and not from the previous move.
        toolkit::DragSlop slop(downGlobal_);
        const auto [leading, trailing] = hidden();
        if (!slop.move(e->globalPosition()) || (leading <= 0 && trailing <= 0)) break;
        dragging_ = true;
        // The drag wins: the control that took the press (moves go to it) is released
        // outside itself, so it does not act.
        if (watched->isWidgetType()) {
          QMouseEvent cancel(QEvent::MouseButtonRelease, QPointF(-1e5, -1e5), QPointF(-1e5, -1e5), Qt::LeftButton,
                             Qt::NoButton, Qt::NoModifier);
          // Tells the release case below to let this event through to the control. Otherwise it
          // would clear down_ and dragging_ and end the drag just as it begins.
          cancelling_ = true;
          QApplication::sendEvent(watched, &cancel);
          cancelling_ = false;
        }
      }
      // Worked out from the press, not step by step, so rounding does not add up. Pressed at x 300
      // with offset 200, a pointer at 250 gives offset 250, and one at 600 gives -100, which the
      // bar limits to its minimum.
      controller().jumpTo(downPixels_ - (e->globalPosition().x() - downGlobal_.x()));
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton || cancelling_) break;
      const bool wasDragging = dragging_;
      down_ = false;
      dragging_ = false;
      // After a drag the release is withheld, as the control has already had one. Without a drag
      // it passes on and the click works as usual.
      if (wasDragging) {
        decorate();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- edge arrow ----

KestruneEdgeArrow::KestruneEdgeArrow(bool leading, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), leading_(leading), onTap_(std::move(onTap)), watcher_([this] { update(); }) {
  setObjectName(leading ? "hscroll-arrow-leading" : "hscroll-arrow-trailing");
  setFixedSize(kArrowSize, kArrowSize);
  setCursor(Qt::PointingHandCursor);
  new KestruneTooltip(this, localized(leading ? "Scroll left" : "Scroll right"), std::nullopt,
                      TooltipPlacement::bottom);
}

void KestruneEdgeArrow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto& p = watcher_.palette();
  const QRectF box(0, 0, kArrowSize, kArrowSize);
  painter.setPen(QPen(toQColor(p.border), 1));
  painter.setBrush(hovered_ ? toQColor(p.border) : toQColor(KestruneDesignTokens::cardBackgroundOf(p)));
  // Inset by half the pen width, so the 1 px outline fills the box from 0 to 24 without being cut
  // at the edges.
  painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
  paintGlyph(painter, box, kPhosphorFontFamily, leading_ ? glyphs::kPhosphorCaretLeft : glyphs::kPhosphorCaretRight, 14,
             toQColor(p.textPrimary));
}

void KestruneEdgeArrow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void KestruneEdgeArrow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// Presses, moves and releases are all taken here, so a drag that begins on the arrow never
// drags the strip.
void KestruneEdgeArrow::mousePressEvent(QMouseEvent* event) {
  // Pressing another button while the left one is held clears the flag, so that tap is dropped.
  down_ = event->button() == Qt::LeftButton;
  event->accept();
}

void KestruneEdgeArrow::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void KestruneEdgeArrow::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !down_) return;
  // Cleared before the callback, which can lead to this arrow being hidden and queued for
  // deletion. A release outside the button does nothing.
  down_ = false;
  if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

}  // namespace kestrune
