/*
 * Shows a small bubble beside a control once the pointer has rested on it. An event filter on the
 * control turns enter, leave and hide into a timer start or a dismissal, and a second filter on
 * the application, added on enter and removed on leave, catches presses on the control's
 * descendants. When the timer fires, show() builds a new bubble from the stored text, puts it in
 * the overlay host and ties it to the control with a follower link.
 */
#include "app/ui/widgets/kestrune_tooltip.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include <cmath>

#include "app/services/platform/input_helpers.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/widgets/overlay_host.h"

namespace kestrune {

// The bubble: a frame with the message and, when given, the key cap. It keeps room for its
// shadow around the frame.
class TooltipBubble : public QWidget {
 public:
  static constexpr int kShadowRoom = 26;

  // The texts are fixed here and the size is computed from them once, so a palette change needs
  // only a repaint.
  TooltipBubble(std::string message, std::optional<std::string> shortcut)
      : watcher_([this] { update(); }) {
    setObjectName("kestrune-tooltip");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    message_ = QString::fromStdString(ShortcutGlyphs::normalize(message).value_or(""));
    if (shortcut && !shortcut->empty()) shortcut_ = QString::fromStdString(ShortcutGlyphs::normalize(*shortcut).value_or(""));
    resize(frameSize().toSize() + QSize(2 * kShadowRoom, 2 * kShadowRoom));
  }

  QString text() const { return message_; }
  QString keyCap() const { return shortcut_; }
  // Measures the frame with 8 px of padding at each side and 5 px above and below. A key cap adds
  // a 6 px gap and 5 px on either side of its text, and raises the content height from 12 to 14.5,
  // so the frame is 22 px high without a cap and 25 with one. paintEvent() repeats these numbers,
  // so change both together.
  QSizeF frameSize() const {
    const QFontMetricsF fm(uiFont(12));
    double w = fm.horizontalAdvance(message_);
    double h = 12;  // line height 1.0
    if (!shortcut_.isEmpty()) {
      const QFontMetricsF km(uiFont(10.5));
      w += 6 + 5 + km.horizontalAdvance(shortcut_) + 5;
      h = std::max(h, 10.5 + 4);
    }
    return QSizeF(std::ceil(w + 16), std::ceil(h + 10));
  }
  QRectF frameRect() const { return QRectF(QPointF(kShadowRoom, kShadowRoom), frameSize()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto& p = watcher_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    toolkit::BoxDecoration frame;
    frame.color = toQColor(atAlpha(p.surface, 0.96));
    frame.border = toolkit::BorderSide{toQColor(atAlpha(p.textFaint, 0.6)), 1};
    frame.radius = 6;
    frame.shadows.push_back(p.isDark() ? toolkit::BoxShadow{QColor::fromRgba(0x40000000), {0, 4}, 12, 0}
                                       : toolkit::BoxShadow{QColor::fromRgba(0x1A000000), {0, 2}, 8, 0});
    const QRectF r = frameRect();
    toolkit::paintBoxDecoration(painter, r, frame);
    const QFont font = uiFont(12);
    const QFontMetricsF fm(font);
    painter.setFont(font);
    painter.setPen(toQColor(p.textPrimary));
    const QRectF content = r.adjusted(8, 5, -8, -5);
    painter.drawText(QRectF(content.left(), content.top(), fm.horizontalAdvance(message_) + 1, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, message_);
    if (shortcut_.isEmpty()) return;
    const QFont keyFont = uiFont(10.5);
    const QFontMetricsF km(keyFont);
    const QRectF cap(content.left() + fm.horizontalAdvance(message_) + 6, content.center().y() - 7.25,
                     km.horizontalAdvance(shortcut_) + 10, 14.5);
    toolkit::BoxDecoration capBox;
    capBox.color = toQColor(atAlpha(p.textFaint, 0.35));
    capBox.radius = 6;
    toolkit::paintBoxDecoration(painter, cap, capBox);
    painter.setFont(keyFont);
    painter.setPen(toQColor(p.textSecondary));
    painter.drawText(cap, Qt::AlignCenter, shortcut_);
  }

 private:
  QString message_;
  QString shortcut_;
  PaletteWatcher watcher_;
};

KestruneTooltip::KestruneTooltip(QWidget* child, std::string message, std::optional<std::string> shortcut,
                                 TooltipPlacement placement, std::chrono::milliseconds waitDuration)
    : QObject(child),
      child_(child),
      message_(std::move(message)),
      shortcut_(std::move(shortcut)),
      placement_(placement),
      wait_(waitDuration) {
  child->setAttribute(Qt::WA_Hover);
  child->installEventFilter(this);
}

KestruneTooltip::~KestruneTooltip() {
  if (watchingPresses_) qApp->removeEventFilter(this);
  hide();
}

// A bubble takes its text only when it is built, so a visible one is replaced; a wait in progress
// goes on, and show() then uses the new text.
void KestruneTooltip::setMessage(std::string message, std::optional<std::string> shortcut) {
  message_ = std::move(message);
  shortcut_ = std::move(shortcut);
  if (isShown()) {
    hide();
    show();
  }
}

bool KestruneTooltip::isShown() const { return bubble_ && bubble_->isVisible(); }
QWidget* KestruneTooltip::bubble() const { return bubble_; }

void KestruneTooltip::scheduleShow() {
  if (suppressed_) return;
  timer_.start(wait_, [this] {
    if (child_ && !suppressed_) show();
  });
}

void KestruneTooltip::handlePointerExit() {
  suppressed_ = false;
  hide();
}

// hide() also ends a pending wait, and the flag then blocks scheduleShow() until
// handlePointerExit() clears it.
void KestruneTooltip::handlePointerDown() {
  hide();
  suppressed_ = true;
}

void KestruneTooltip::hide() {
  timer_.cancel();
  link_.reset();
  // deleteLater() only queues the deletion, so the hide() after it still has a live widget and
  // takes it off the screen at once.
  if (bubble_) bubble_->deleteLater();
  if (bubble_) bubble_->hide();
  bubble_ = nullptr;
}

void KestruneTooltip::show() {
  if (!child_ || !child_->isVisible()) return;
  hide();
  auto* bubble = new TooltipBubble(message_, shortcut_);
  bubble_ = bubble;
  toolkit::OverlayHost::of(child_).insert(bubble);
  const double room = TooltipBubble::kShadowRoom;
  // The offsets include the shadow room, because the link aligns the whole widget and not the
  // frame. For top, the widget's bottom edge lands 18 px below the control's top (-8 + 26), which
  // puts the frame's bottom, 26 px further up, 8 px above the control.
  switch (placement_) {
    case TooltipPlacement::top:
      link_ = std::make_unique<toolkit::FollowerLink>(child_, bubble, toolkit::anchors::topCenter,
                                                      toolkit::anchors::bottomCenter, QPointF(0, -8 + room));
      break;
    case TooltipPlacement::bottom:
      link_ = std::make_unique<toolkit::FollowerLink>(child_, bubble, toolkit::anchors::bottomCenter,
                                                      toolkit::anchors::topCenter, QPointF(0, 8 - room));
      break;
    case TooltipPlacement::left:
      link_ = std::make_unique<toolkit::FollowerLink>(child_, bubble, toolkit::anchors::centerLeft,
                                                      toolkit::anchors::centerRight, QPointF(-8 + room, 0));
      break;
  }
  link_->setWanted(true);
}

// While the application filter is installed, an event for the control itself arrives twice, first
// through the application and then through the control, so the handlers must bear being repeated.
bool KestruneTooltip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == child_) {
    switch (event->type()) {
      case QEvent::Enter:
        if (!watchingPresses_) {
          qApp->installEventFilter(this);  // presses on anything inside the control
          watchingPresses_ = true;
        }
        scheduleShow();
        break;
      case QEvent::Leave:
        if (watchingPresses_) {
          qApp->removeEventFilter(this);
          watchingPresses_ = false;
        }
        handlePointerExit();
        break;
      case QEvent::Hide:
        hide();
        break;
      default:
        break;
    }
  }
  // The application filter also sees objects that are not widgets, so isWidgetType() has to come
  // before the cast. The second press of a double click arrives as MouseButtonDblClick.
  if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
      watched->isWidgetType() && child_) {
    const auto* w = static_cast<QWidget*>(watched);
    if (w == child_ || child_->isAncestorOf(w)) handlePointerDown();
  }
  return false;  // the press still reaches the control
}

}  // namespace kestrune
