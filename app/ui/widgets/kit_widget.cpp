/*
 * Carries the behaviour shared by the kit's controls: following the palette, blending between
 * looks, pointer handling, a spinner and glyph drawing. In a pressable control, pointer events and
 * setters change the flags and then call refreshLook(), which asks the subclass for its
 * targetLook() and either jumps to it or starts a tween. The tween's ticks only request repaints;
 * currentLook() works out the blend when it is asked.
 */
#include "app/ui/widgets/kit_widget.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui/widgets/kestrune_fonts.h"
#include "toolkit/widgets/curves.h"

namespace kestrune {

// The listener captures this, so the watcher must stay at one address while subscribed. The
// palette is stored before onChange runs, so the callback already sees the new colours.
PaletteWatcher::PaletteWatcher(std::function<void()> onChange) {
  auto& c = toolkit::ProviderContainer::application();
  palette_ = c.read(kestrunePaletteProvider);
  subscription_ = c.listen(kestrunePaletteProvider, [this, onChange](const KestrunePalette& p) {
    palette_ = p;
    if (onChange) onChange();
  });
}

ControlLook lerpLook(const ControlLook& a, const ControlLook& b, double t) {
  ControlLook out;
  out.surface = toolkit::lerpDecoration(a.surface, b.surface, t);
  if (a.sheen && b.sheen) {
    out.sheen = toolkit::lerpDecoration(*a.sheen, *b.sheen, t);
  } else {
    // With a sheen on one side only there is nothing to blend, so it switches at the midpoint: t =
    // 0.4 still gives a's, 0.5 gives b's.
    out.sheen = t < 0.5 ? a.sheen : b.sheen;
  }
  out.dy = a.dy + (b.dy - a.dy) * t;
  out.content = toolkit::lerpColor(a.content, b.content, t);
  out.contentOpacity = a.contentOpacity + (b.contentOpacity - a.contentOpacity) * t;
  return out;
}

// refreshLook() is not called here because targetLook() is pure virtual and the subclass is not
// built yet; to_ keeps its default look until a later refresh.
KestrunePressable::KestrunePressable(QWidget* parent)
    : QWidget(parent), watcher_([this] { refreshLook(false); }) {
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  tween_.setStartValue(0.0);
  tween_.setEndValue(1.0);
  tween_.setEasingCurve(toolkit::curves::easeOut());
  QObject::connect(&tween_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  updateCursor();
}

void KestrunePressable::setOnPressed(Action action) {
  onPressed_ = std::move(action);
  updateCursor();
  refreshLook(false);
}

void KestrunePressable::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  updateCursor();
  refreshLook(false);
}

ControlLook KestrunePressable::currentLook() const {
  if (tween_.state() != QAbstractAnimation::Running) return to_;
  return lerpLook(from_, to_, tween_.currentValue().toDouble());
}

void KestrunePressable::refreshLook(bool animate) {
  const ControlLook next = targetLook();
  if (!animate) {
    tween_.stop();
    from_ = to_ = next;
    update();
    return;
  }
  // The look on screen must be taken before to_ changes and the tween stops, since a stopped tween
  // makes currentLook() return to_. A change halfway through a move thus continues from the blend
  // shown, without a jump.
  from_ = currentLook();
  to_ = next;
  tween_.stop();
  tween_.setDuration(effectivePressed() ? 90 : 140);
  tween_.start();
  update();
}

void KestrunePressable::updateCursor() { setCursor(actionEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor); }

void KestrunePressable::tapped() {
  if (onPressed_) {
    Action a = onPressed_;  // the action may replace the control's options
    a();
  }
}

void KestrunePressable::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (hovered_) return;
  hovered_ = true;
  refreshLook();
}

void KestrunePressable::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (!hovered_) return;
  hovered_ = false;
  refreshLook();
}

void KestrunePressable::mouseMoveEvent(QMouseEvent* event) { QWidget::mouseMoveEvent(event); }

void KestrunePressable::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !hitTest(event->position().toPoint()) || !actionEnabled()) {
    event->ignore();
    return;
  }
  pressed_ = true;
  refreshLook();
  event->accept();
}

void KestrunePressable::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) {
    event->ignore();
    return;
  }
  pressed_ = false;
  const bool inside = rect().contains(event->position().toPoint()) && hitTest(event->position().toPoint());
  refreshLook();
  // The action runs last, after the flag and look are settled, because it may change the control.
  if (inside && actionEnabled()) tapped();
}

KestruneSpinner::KestruneSpinner(QWidget* owner) {
  turn_.setStartValue(0.0);
  turn_.setEndValue(360.0);
  turn_.setDuration(900);
  turn_.setLoopCount(-1);
  QObject::connect(&turn_, &QVariantAnimation::valueChanged, owner, [owner] { owner->update(); });
}

void KestruneSpinner::setRunning(bool running) {
  if (running && turn_.state() != QAbstractAnimation::Running) turn_.start();
  if (!running) turn_.stop();
}

void KestruneSpinner::paint(QPainter& painter, const QRectF& box, const QColor& color, double stroke) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color, stroke);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  // Half the stroke is taken off each side so that the pen's outer edge stays within the box.
  const QRectF r = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  const double angle = turn_.currentValue().isValid() ? turn_.currentValue().toDouble() : 0.0;
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so the
  // minus sign turns the arc clockwise. A quarter turn, 225 ms in, starts it at -1440, which is
  // six o'clock.
  painter.drawArc(r, int(-angle * 16), 270 * 16);
  painter.restore();
}

void paintGlyph(QPainter& painter, const QRectF& box, const char* family, char32_t codePoint, double pixelSize,
                const QColor& color) {
  painter.save();
  painter.setFont(kitFont(family, pixelSize));
  painter.setPen(color);
  painter.drawText(box, Qt::AlignCenter, glyphText(codePoint));
  painter.restore();
}

}  // namespace kestrune
