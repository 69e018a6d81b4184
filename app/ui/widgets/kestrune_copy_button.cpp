/*
 * Turns a left click into a clipboard write and a brief change of glyph. The mouse handlers lead
 * to copy, which sets copied_ and starts the timer that clears it; the enter and leave handlers
 * keep hovered_. paintEvent draws from these two flags alone, so each change of them is followed
 * by update.
 */
#include "app/ui/widgets/kestrune_copy_button.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_tooltip.h"

namespace kestrune {

KestruneCopyButton::KestruneCopyButton(std::string text, std::string tooltip, double size, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), size_(size), watcher_([this] { update(); }) {
  setFixedSize(int(size), int(size));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  tooltip_ = new KestruneTooltip(this, std::move(tooltip), std::nullopt, TooltipPlacement::bottom);
}

void KestruneCopyButton::copy() {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text_));
  copied_ = true;
  update();
  // The reset dies with the button, so it only runs while the button is shown.
  reset_.start(std::chrono::milliseconds(900), [this] {
    copied_ = false;
    update();
  });
}

void KestruneCopyButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void KestruneCopyButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void KestruneCopyButton::mousePressEvent(QMouseEvent* e) {
  // Not passing the press on to QWidget, whose handler would ignore it, makes this widget the one
  // that gets the release.
  if (e->button() == Qt::LeftButton) e->accept();
}

void KestruneCopyButton::mouseReleaseEvent(QMouseEvent* e) {
  // Qt sends the release here even when the pointer has left, so the rect test lets a drag off the
  // button cancel the copy.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) copy();
}

void KestruneCopyButton::paintEvent(QPaintEvent*) {
  const auto& p = watcher_.palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (hovered_) {
    toolkit::BoxDecoration d;
    d.color = toQColor(KestruneDesignTokens::inputHoverBorderOf(p));
    d.radius = 8;
    toolkit::paintBoxDecoration(painter, rect(), d);
  }
  // The check wins over hover: only the copy glyph changes colour under the pointer.
  if (copied_) {
    paintGlyph(painter, rect(), kPhosphorFontFamily, glyphs::kPhosphorCheck, 14, toQColor(p.green));
  } else {
    paintGlyph(painter, rect(), kKestruneFontFamily, glyphs::kKestruneFontCopy, 14,
               toQColor(hovered_ ? p.textPrimary : p.textMuted));
  }
}

}  // namespace kestrune
