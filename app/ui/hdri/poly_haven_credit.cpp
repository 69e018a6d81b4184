/*
 * Draws a line of text that acts as a link. Enter and leave set the hover flag that painting reads
 * for underline and colour, and a press followed by a release decides whether the site opens.
 */
#include "app/ui/hdri/poly_haven_credit.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "app/services/platform/shell_service.h"
#include "app/ui/widgets/kestrune_fonts.h"

namespace kestrune {

PolyHavenCredit::PolyHavenCredit(std::string text, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), watcher_([this] { update(); }) {
  setObjectName("polyHavenCredit");
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setToolTip(QString::fromLatin1(kSiteUrl));
}

QSize PolyHavenCredit::sizeHint() const {
  const QFontMetricsF metrics(uiFont(kFontSize));
  // The 2 added pixels make room for the one-pixel inset on each side in paintEvent: an advance of
  // 120.3 gives 121 + 2 = 123.
  return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(QString::fromStdString(text_)))) + 2,
               static_cast<int>(std::ceil(metrics.height())) + 2);
}

void PolyHavenCredit::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font = uiFont(kFontSize);
  font.setUnderline(hovered_);
  painter.setFont(font);
  const KestrunePalette& p = watcher_.palette();
  painter.setPen(toQColor(hovered_ ? p.textSecondary : p.textMuted));
  painter.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(text_));
}

void PolyHavenCredit::mousePressEvent(QMouseEvent* event) {
  // Pressing another button clears the flag, so a right press during a left one cancels the click.
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void PolyHavenCredit::mouseReleaseEvent(QMouseEvent* event) {
  const bool tapped = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  // Opened last, once the flag is reset and the event accepted.
  if (tapped) ShellService::openUrl(kSiteUrl);
}

void PolyHavenCredit::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void PolyHavenCredit::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

}  // namespace kestrune
