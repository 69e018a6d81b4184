/*
 * Draws the colour picker's plane and bars and turns mouse drags on them into values. The base
 * control waits until a press has moved far enough, then passes positions to the subclass's
 * updateAt, which only reports a value through onChanged_. The picture changes when the owner
 * sends a value back through a setter, which builds a new painter, schedules a repaint if it would
 * draw something different from the stored one, and stores it for the next paintEvent.
 */
#include "app/ui/widgets/color_plane_bars.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "app/vellicor_app/theme/kestrune_design_tokens.h"

namespace kestrune::color_picker {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

QColor pureHue(double hue) { return toQColor(HsvColor{hue, 1, 1, 1}.toColor()); }

QColor withOpacity(const Color& c, double opacity) { return toQColor(c.withAlpha(clamp01(opacity))); }

// A filled thumb of radius 8 with a white ring of width 2.
void paintBarThumb(QPainter& painter, QPointF centre, const QColor& fill) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(centre, 8, 8);
  painter.setBrush(Qt::NoBrush);
  // The ring is centred on the radius and covers 7 to 9 px from the centre. In a clipped bar 14 px
  // high it therefore shows beside the fill but is cut off above and below.
  painter.setPen(QPen(Qt::white, 2));
  painter.drawEllipse(centre, 8, 8);
}

void clipRounded(QPainter& painter, QSizeF size) {
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(0, 0), size), 7, 7);
  // The clip stays on the painter, so it trims the thumb as well as the bar. Radius 7 is half the
  // bar height of 14, which makes the ends semicircles.
  painter.setClipPath(clip);
}

}  // namespace

// The order of the layers gives the HSV colour of each point: white fades the pure hue by
// saturation, then black darkens the result by value. With hue 120 and both at 0.5, green becomes
// (0.5, 1, 0.5) and then (0.25, 0.5, 0.25).
void SVPainter::paint(QPainter& painter, QSizeF size) const {
  const QRectF box(QPointF(0, 0), size);
  painter.fillRect(box, pureHue(hsv_.hue));
  QLinearGradient white(box.topLeft(), box.topRight());
  white.setColorAt(0, QColor(255, 255, 255, 255));
  white.setColorAt(1, QColor(255, 255, 255, 0));
  painter.fillRect(box, white);
  QLinearGradient black(box.topLeft(), box.bottomLeft());
  black.setColorAt(0, QColor(0, 0, 0, 0));
  black.setColorAt(1, QColor(0, 0, 0, 255));
  painter.fillRect(box, black);
  const QPointF centre(hsv_.saturation * size.width(), (1 - hsv_.value) * size.height());
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 2));
  painter.drawEllipse(centre, 7, 7);
  painter.setPen(QPen(QColor(0, 0, 0, 77), 1));
  painter.drawEllipse(centre, 7, 7);
}

bool SVPainter::shouldRepaint(const SVPainter& old) const {
  return old.hsv_.hue != hsv_.hue || old.hsv_.saturation != hsv_.saturation || old.hsv_.value != hsv_.value;
}

void HuePainter::paint(QPainter& painter, QSizeF size) const {
  clipRounded(painter, size);
  QLinearGradient rainbow(QPointF(0, 0), QPointF(size.width(), 0));
  const QRgb colours[] = {0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF00FFFF, 0xFF0000FF, 0xFFFF00FF, 0xFFFF0000};
  for (int i = 0; i < 7; ++i) rainbow.setColorAt(i / 6.0, QColor::fromRgba(colours[i]));
  painter.fillRect(QRectF(QPointF(0, 0), size), rainbow);
  const double x = std::clamp(hue_ / 360 * size.width(), 0.0, size.width());
  paintBarThumb(painter, QPointF(x, size.height() / 2), pureHue(hue_));
}

void OpacityPainter::paint(QPainter& painter, QSizeF size) const {
  clipRounded(painter, size);
  for (int y = 0; y < size.height(); y += 4) {
    for (int x = 0; x < size.width(); x += 4) {
      const bool odd = ((x / 4) + (y / 4)) % 2 == 1;
      painter.fillRect(QRectF(x, y, 4, 4), odd ? checker2_ : checker1_);
    }
  }
  QLinearGradient ramp(QPointF(0, 0), QPointF(size.width(), 0));
  // Both stops replace the colour's own alpha, so only the position decides how much of the
  // checkerboard shows through.
  ramp.setColorAt(0, withOpacity(color_, 0));
  ramp.setColorAt(1, withOpacity(color_, 1));
  painter.fillRect(QRectF(QPointF(0, 0), size), ramp);
  const double x = std::clamp(opacity_ * size.width(), 0.0, size.width());
  paintBarThumb(painter, QPointF(x, size.height() / 2), withOpacity(color_, opacity_));
}

bool OpacityPainter::shouldRepaint(const OpacityPainter& old) const {
  return !(old.color_ == color_) || old.opacity_ != opacity_ || old.checker1_ != checker1_ ||
         old.checker2_ != checker2_;
}

DragControl::DragControl(int height, DragCallbacks callbacks, QWidget* parent)
    : QWidget(parent), height_(height), callbacks_(std::move(callbacks)) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Qt must clear the background first, as the bars leave their rounded corners unpainted.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void DragControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  slop_.emplace(event->position());
  dragging_ = false;
  event->accept();
}

void DragControl::mouseMoveEvent(QMouseEvent* event) {
  if (!slop_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  event->accept();
  if (!dragging_) {
    if (!slop_->move(event->position())) return;
    // Set before onStart so that the callback already sees dragging() as true. The press position
    // is reported first and the current one after it, so the movement that starts a drag gives two
    // values.
    dragging_ = true;
    if (callbacks_.onStart) callbacks_.onStart();
    updateAt(slop_->downPosition());
  }
  updateAt(event->position());
}

void DragControl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !slop_) return QWidget::mouseReleaseEvent(event);
  event->accept();
  // State is cleared before onEnd, so the callback sees the drag as finished. A press that never
  // became a drag had no onStart and gets no onEnd.
  slop_.reset();
  if (!dragging_) return;
  dragging_ = false;
  if (callbacks_.onEnd) callbacks_.onEnd();
}

void DragControl::paintEvent(QPaintEvent*) {
  ++paintCount_;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintContent(painter);
}

SaturationValueRect::SaturationValueRect(HsvColor hsv, std::function<void(const HsvColor&)> onChanged,
                                         DragCallbacks callbacks, QWidget* parent)
    : DragControl(kHeight, std::move(callbacks), parent), hsv_(hsv), painter_(hsv), onChanged_(std::move(onChanged)) {}

void SaturationValueRect::setHsv(HsvColor hsv) {
  // Stored even when nothing is repainted: the painter ignores alpha, but updateAt passes it on
  // from here, so an old alpha would be sent back with the next drag.
  hsv_ = hsv;
  SVPainter next(hsv);
  if (next.shouldRepaint(painter_)) update();
  painter_ = next;
}

void SaturationValueRect::updateAt(QPointF p) {
  // Avoids dividing by zero while the widget has no width. At 240 px, (360, 35) gives saturation 1
  // and value 1 - 35/140 = 0.75.
  const double w = std::max(1, width());
  const double s = clamp01(p.x() / w);
  const double v = 1 - clamp01(p.y() / kHeight);
  // The hue stays as it is, also at saturation or value 0.
  if (onChanged_) onChanged_(HsvColor{hsv_.hue, s, v, hsv_.alpha});
}

void SaturationValueRect::paintContent(QPainter& painter) { painter_.paint(painter, QSizeF(width(), height())); }

HueBar::HueBar(double hue, std::function<void(double)> onChanged, DragCallbacks callbacks, QWidget* parent)
    : DragControl(kHeight, std::move(callbacks), parent), hue_(hue), painter_(hue), onChanged_(std::move(onChanged)) {}

void HueBar::setHue(double hue) {
  hue_ = hue;
  HuePainter next(hue);
  if (next.shouldRepaint(painter_)) update();
  painter_ = next;
}

void HueBar::updateAt(QPointF p) {
  const double w = std::max(1, width());
  // The right end reports 360, not 0, so a thumb set to that value stays there instead of jumping
  // to the left end.
  if (onChanged_) onChanged_(clamp01(p.x() / w) * 360);
}

void HueBar::paintContent(QPainter& painter) { painter_.paint(painter, QSizeF(width(), height())); }

OpacityBar::OpacityBar(Color color, double opacity, std::function<void(double)> onChanged, DragCallbacks callbacks,
                       QWidget* parent)
    : DragControl(kHeight, std::move(callbacks), parent),
      color_(color),
      opacity_(opacity),
      painter_(color, opacity, QColor(), QColor()),
      onChanged_(std::move(onChanged)),
      watcher_([this] { setValues(color_, opacity_); }) {
  // The checker colours can be read only here, since makePainter uses watcher_, which is declared
  // after painter_ and not yet built when painter_ is initialised. The watcher's callback passes
  // the present values to setValues again, which picks up the current palette and repaints if its
  // colours differ.
  painter_ = makePainter();
}

OpacityPainter OpacityBar::makePainter() const {
  const KestrunePalette& p = watcher_.palette();
  return OpacityPainter(color_, opacity_, toQColor(p.border), toQColor(p.surface));
}

void OpacityBar::setValues(Color color, double opacity) {
  color_ = color;
  opacity_ = opacity;
  OpacityPainter next = makePainter();
  if (next.shouldRepaint(painter_)) update();
  painter_ = next;
}

void OpacityBar::updateAt(QPointF p) {
  const double w = std::max(1, width());
  if (onChanged_) onChanged_(clamp01(p.x() / w));
}

void OpacityBar::paintContent(QPainter& painter) { painter_.paint(painter, QSizeF(width(), height())); }

}  // namespace kestrune::color_picker
