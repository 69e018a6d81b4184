/*
 * Sizes and paints buttons made of an optional icon and a label, or a spinner while busy. The
 * shared base turns the options into size hints and draws whatever look is current; the two
 * subclasses supply the colours, the icon gap and the label weight through virtual methods.
 * Measuring and painting use the same font, gap and spinner size, and must stay in step or the
 * label is cut short.
 */
#include "app/ui/widgets/kestrune_cta_button.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "app/ui/widgets/kestrune_fonts.h"

namespace kestrune {

KestruneCaptionButton::KestruneCaptionButton(KestruneButtonOptions options, QWidget* parent)
    : KestrunePressable(parent), options_(std::move(options)), spinner_(this) {
  setSizePolicy(options_.compact || options_.width ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void KestruneCaptionButton::setOptions(KestruneButtonOptions options) {
  options_ = std::move(options);
  setSizePolicy(options_.compact || options_.width ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The new label, icon or padding may change the size hint, so the surrounding layout has to ask
  // for it again.
  updateGeometry();
  refreshLook(false);
}

double KestruneCaptionButton::contentWidth() const {
  // The 16 px of the spinner that paintEvent draws, so a compact button changes width when it
  // turns busy.
  if (busy()) return 16;
  const QFontMetricsF fm(uiFont(options_.fontSize, labelWeight()));
  double w = fm.horizontalAdvance(QString::fromStdString(options_.label));
  if (options_.icon) w += options_.iconSize + iconGap();
  return w;
}

QSize KestruneCaptionButton::sizeHint() const {
  // Rounded up so a fraction of a pixel does not elide the label: 82.3 of content with 14 on each
  // side gives 110.3, hence 111.
  const double w = options_.width ? *options_.width : std::ceil(contentWidth() + 2 * options_.horizontalPadding);
  return QSize(int(w), int(options_.height));
}

QSize KestruneCaptionButton::minimumSizeHint() const {
  if (options_.width) return sizeHint();
  // The label is left out because it can be elided: with the default sizes and an icon this is 2 *
  // 14 + 15 = 43.
  return QSize(int(2 * options_.horizontalPadding + (options_.icon ? options_.iconSize : 0)), int(options_.height));
}

void KestruneCaptionButton::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) refreshLook(false);
}

void KestruneCaptionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(controlOpacity());
  const ControlLook look = currentLook();
  // The surface keeps its shadow inside the widget's own rectangle area below it.
  const QRectF box = QRectF(0, look.dy, width(), options_.height);
  toolkit::paintBoxDecoration(p, box, look.surface);
  if (look.sheen) toolkit::paintBoxDecoration(p, box, *look.sheen);
  // The spinner is brought in line with the busy state at each paint, before the early return
  // below.
  spinner_.setRunning(busy() && isVisible());
  const QRectF content = box.adjusted(options_.horizontalPadding, 0, -options_.horizontalPadding, 0);
  if (busy()) {
    spinner_.paint(p, QRectF(box.center() - QPointF(8, 8), QSizeF(16, 16)), look.content, 2);
    return;
  }
  const QFont font = uiFont(options_.fontSize, labelWeight());
  const QFontMetricsF fm(font);
  const double iconW = options_.icon ? options_.iconSize + iconGap() : 0;
  const QString full = QString::fromStdString(options_.label);
  const QString label = fm.elidedText(full, Qt::ElideRight, std::max(0.0, content.width() - iconW));
  const double w = iconW + fm.horizontalAdvance(label);
  // Centres icon and label as one group. For a width of 200 and padding 14 the content is 172
  // wide; an 82 px group starts at 14 + 45 = 59. The lower bound of 0 keeps a group that is too
  // wide from starting left of the padding.
  double x = content.left() + std::max(0.0, (content.width() - w) / 2);
  if (options_.icon) {
    paintGlyph(p, QRectF(x, box.top(), options_.iconSize, box.height()), kPhosphorFontFamily, *options_.icon,
               options_.iconSize, look.content);
    x += iconW;
  }
  p.setFont(font);
  p.setPen(look.content);
  p.drawText(QRectF(x, box.top(), content.right() - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
}

KestruneCtaButton::KestruneCtaButton(KestruneButtonOptions options, QWidget* parent)
    : KestruneCaptionButton(std::move(options), parent) {
  // Called here and not in the base constructor, where virtual calls would not yet reach this
  // class's targetLook.
  refreshLook(false);
}

ControlLook KestruneCtaButton::targetLook() const {
  const auto& p = kitPalette();
  const bool h = effectiveHovered(), pr = effectivePressed();
  ControlLook look;
  look.surface = KestruneLightFx::ctaOf(p, h, pr, radius());
  look.sheen = KestruneLightFx::topSheenOf(p, radius(), h, pr);
  look.dy = pr ? 1 : 0;
  look.content = Qt::white;
  return look;
}

KestruneSecondaryButton::KestruneSecondaryButton(KestruneButtonOptions options, QWidget* parent)
    : KestruneCaptionButton(std::move(options), parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  refreshLook(false);
}

ControlLook KestruneSecondaryButton::targetLook() const {
  const auto& p = kitPalette();
  const bool h = effectiveHovered(), pr = effectivePressed();
  ControlLook look;
  look.surface.color = toQColor(KestruneDesignTokens::outlineFillOf(p, h, pr));
  look.surface.border = toolkit::BorderSide{toQColor(p.border), 1};
  look.surface.radius = radius();
  // A press moves the surface and its caption down by 1 px together, since paintEvent places both
  // from the same box.
  look.dy = pr ? 1 : 0;
  look.content = toQColor(p.textMuted);
  return look;
}

}  // namespace kestrune
