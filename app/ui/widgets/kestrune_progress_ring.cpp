/*
 * Draws a square ring through spinner_, which showEvent starts and hideEvent stops.
 */
#include "app/ui/widgets/kestrune_progress_ring.h"

#include <QPainter>

#include <cmath>

namespace kestrune {

KestruneProgressRing::KestruneProgressRing(double size, double stroke, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), stroke_(stroke), color_(color), spinner_(this) {
  setObjectName("kestrune-progress-ring");
  // Rounds to the nearest whole pixel, so a size of 15.5 gives a side of 16.
  const int side = int(std::lround(size));
  setFixedSize(side, side);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KestruneProgressRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The default accent is looked up at each paint, not stored, while a colour given to the
  // constructor stays fixed.
  spinner_.paint(painter, QRectF(rect()), color_.value_or(toQColor(KestruneColors::accent())), stroke_);
}

void KestruneProgressRing::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  spinner_.setRunning(true);
}

void KestruneProgressRing::hideEvent(QHideEvent* event) {
  spinner_.setRunning(false);
  QWidget::hideEvent(event);
}

}  // namespace kestrune
