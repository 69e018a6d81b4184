/*
 * Paints a small rounded button with an eyedropper glyph and turns a completed left click into one
 * callback. A provider subscription keeps armed_ in step with the shared pick state, and the
 * colours painted depend only on that flag and the palette, so a click does not change the look by
 * itself. A press sets down_, and the matching release deals with focus before it runs the
 * callback.
 */
#include "app/ui/widgets/eyedropper_pick_button.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/core/localization.h"
#include "app/state/eyedropper_pick_state.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_popover.h"
#include "app/ui/widgets/kestrune_tooltip.h"

namespace kestrune {

EyedropperPickButton::EyedropperPickButton(std::function<void()> onPressed, QWidget* parent,
                                           toolkit::ProviderContainer& container)
    : QWidget(parent), onPressed_(std::move(onPressed)), watcher_([this] { update(); }) {
  setObjectName(kKey);
  setFixedSize(24, 24);
  setCursor(Qt::PointingHandCursor);
  tooltip_ = new KestruneTooltip(this, localized("Pick from canvas"), std::nullopt, TooltipPlacement::bottom);
  subscription_ = container.listen(
      eyedropperPickActiveProvider,
      [this](bool armed) {
        if (armed_ == armed) return;
        armed_ = armed;
        update();
      },
      true);
}

void EyedropperPickButton::paintEvent(QPaintEvent*) {
  const KestrunePalette& p = watcher_.palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor fill = armed_ ? toQColor(p.accent) : toQColor(KestruneDesignTokens::inputBackgroundOf(p));
  const QColor border = armed_ ? toQColor(p.accent) : toQColor(p.border);
  const QColor icon = armed_ ? QColor(Qt::white) : toQColor(p.textMuted);
  QPainterPath box;
  // The half-pixel inset centres the 1 px border on whole pixels: at 24 px wide it runs from 0.5
  // to 23.5 and none of it is clipped.
  box.addRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 8, 8);
  painter.fillPath(box, fill);
  painter.setPen(QPen(border, 1));
  painter.drawPath(box);
  paintGlyph(painter, QRectF(rect()), kPhosphorFontFamily, glyphs::kPhosphorEyedropper, 14, icon);
}

void EyedropperPickButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  down_ = true;
  event->accept();
}

void EyedropperPickButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !down_) return QWidget::mouseReleaseEvent(event);
  down_ = false;
  event->accept();
  // down_ is already cleared here, so a release outside the button cancels the click and leaves
  // nothing pending.
  if (!rect().contains(event->position().toPoint())) return;
  releasePopoverField();
  if (onPressed_) onPressed_();
}

void EyedropperPickButton::releasePopoverField() {
  QWidget* focus = QApplication::focusWidget();
  // Focus is taken only from a widget for which a popover drag scope is found.
  if (focus && KestrunePopoverDragScope::maybeOf(focus)) focus->clearFocus();
}

}  // namespace kestrune
