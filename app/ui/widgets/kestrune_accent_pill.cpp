/*
 * Lays out and paints one row inside a rounded pill: a spinner or icon, the label, then an
 * optional trailing widget. sizeHint() asks for the width of that row, resizeEvent() puts the
 * trailing widget at the right end, and paintEvent() gives the label what is left between. The
 * gaps and sizes are written out in each of these places, so a change to one has to be carried to
 * the others.
 */
#include "app/ui/widgets/kestrune_accent_pill.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "app/ui/widgets/kestrune_fonts.h"

namespace kestrune {

KestruneAccentPill::KestruneAccentPill(KestruneAccentPillOptions options, QWidget* parent)
    : KestrunePressable(parent), options_(std::move(options)), spinner_(this) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  refreshLook(false);
}

void KestruneAccentPill::setTrailing(QWidget* trailing) {
  delete trailing_;
  trailing_ = trailing;
  if (trailing_) {
    trailing_->setParent(this);
    trailing_->show();
  }
  updateGeometry();
}

// The spinner takes the icon's place while busy, so a pill with an icon goes from 18 to 19 px
// here.
double KestruneAccentPill::leadWidth() const {
  if (busy()) return 13 + 6;
  return options_.icon ? 14 + 4 : 0;
}

QSize KestruneAccentPill::sizeHint() const {
  const QFontMetricsF fm(uiFont(12, 600));
  double w = leadWidth() + fm.horizontalAdvance(QString::fromStdString(options_.label));
  if (trailing_) w += 6 + trailing_->sizeHint().width();
  // Rounded up so that a lost fraction does not elide the label: with the default padding and
  // margin, 40.3 px of text gives 40.3 + 24 + 4 = 68.3, so 69.
  return QSize(int(std::ceil(w + 2 * options_.horizontalPadding + 2 * options_.margin)), int(options_.height));
}

// The margin comes off the sides only: at a width of 90 and a margin of 2 the pill runs from 2 to
// 88.
QRectF KestruneAccentPill::pillRect() const {
  return QRectF(options_.margin, 0, width() - 2 * options_.margin, options_.height);
}

void KestruneAccentPill::resizeEvent(QResizeEvent*) {
  if (!trailing_) return;
  const QSize s = trailing_->sizeHint();
  trailing_->setGeometry(int(pillRect().right() - options_.horizontalPadding - s.width()),
                         int((options_.height - s.height()) / 2), s.width(), s.height());
}

ControlLook KestruneAccentPill::targetLook() const {
  ControlLook look;
  look.surface.color = toQColor(KestruneLightFx::accentFillOf(kitPalette(), effectiveHovered(), effectivePressed()));
  look.surface.radius = 6;
  look.dy = effectivePressed() ? 1 : 0;
  look.content = Qt::white;
  return look;
}

void KestruneAccentPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(controlOpacity());
  const ControlLook look = currentLook();
  const QRectF pill = pillRect().translated(0, look.dy);
  toolkit::paintBoxDecoration(p, pill, look.surface);
  double x = pill.left() + options_.horizontalPadding;
  spinner_.setRunning(busy() && isVisible());
  if (busy()) {
    spinner_.paint(p, QRectF(x, pill.center().y() - 6.5, 13, 13), look.content, 2);
    x += 13 + 6;
  } else if (options_.icon) {
    paintGlyph(p, QRectF(x, pill.top(), 14, pill.height()), kPhosphorFontFamily, *options_.icon, 14, look.content);
    x += 14 + 4;
  }
  const double right = pill.right() - options_.horizontalPadding - (trailing_ ? 6 + trailing_->width() : 0);
  const QFont font = uiFont(12, 600);
  const QFontMetricsF fm(font);
  p.setFont(font);
  p.setPen(look.content);
  // A very narrow pill can put `right` left of x; the width then stays at 0 instead of turning
  // negative.
  p.drawText(QRectF(x, pill.top(), std::max(0.0, right - x), pill.height()), Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(QString::fromStdString(options_.label), Qt::ElideRight, std::max(0.0, right - x)));
}

}  // namespace kestrune
