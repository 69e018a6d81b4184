/*
 * Paints a 36 by 20 px switch and reports clicks through onChanged_ without changing its own
 * value. The owner answers with setValue(), which starts a 140 ms slide, and each step of it
 * repaints from position().
 */
#include "app/ui/widgets/kestrune_switch.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/widgets/curves.h"

namespace kestrune {

KestruneSwitch::KestruneSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)), watcher_([this] { update(); }) {
  setFixedSize(36, 20);
  setCursor(Qt::PointingHandCursor);
  anim_.setDuration(140);
  anim_.setEasingCurve(toolkit::curves::easeOut());
  QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

double KestruneSwitch::position() const {
  if (anim_.state() == QAbstractAnimation::Running) return anim_.currentValue().toDouble();
  return value_ ? 1.0 : 0.0;
}

void KestruneSwitch::setValue(bool value) {
  // Setting the same value again must not restart a slide that is still running.
  if (value == value_) return;
  // Taken before value_ changes, so a reversal in mid-slide starts from where the knob is and does
  // not jump.
  const double from = position();
  value_ = value;
  anim_.stop();
  anim_.setStartValue(from);
  anim_.setEndValue(value ? 1.0 : 0.0);
  anim_.start();
}

void KestruneSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = position();
  const QColor off = toQColor(watcher_.palette().border);
  const QColor on = toQColor(KestruneColors::accent());
  toolkit::BoxDecoration track;
  track.color = toolkit::lerpColor(off, on, t);
  track.radius = 10;
  toolkit::paintBoxDecoration(p, QRectF(0, 0, 36, 20), track);
  // Padding 2: the 16 px knob runs from x = 2 to x = 18.
  const QRectF knob(2 + 16 * t, 2, 16, 16);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(knob);
}

void KestruneSwitch::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) down_ = true;
}

void KestruneSwitch::mouseReleaseEvent(QMouseEvent* e) {
  const bool wasDown = down_;
  down_ = false;
  // Letting go outside the switch cancels the click, since down_ is already cleared.
  if (wasDown && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onChanged_) {
    onChanged_(!value_);
  }
}

}  // namespace kestrune
