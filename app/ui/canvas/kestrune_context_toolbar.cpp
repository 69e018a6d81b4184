#include "app/ui/canvas/kestrune_context_toolbar.h"

#include <QPainter>

#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_tooltip.h"

namespace kestrune {

KestruneToolbarIconButton::KestruneToolbarIconButton(char32_t icon, std::string tooltip, Action onPressed,
                                                     bool active, QWidget* parent)
    : KestrunePressable(parent), icon_(icon), active_(active) {
  setFixedSize(32, 32);
  tooltip_ = new KestruneTooltip(this, std::move(tooltip), std::nullopt, TooltipPlacement::top);
  setOnPressed(std::move(onPressed));
  refreshLook(false);
}

void KestruneToolbarIconButton::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  refreshLook();
}

ControlLook KestruneToolbarIconButton::targetLook() const {
  const auto& p = kitPalette();
  ControlLook look;
  if (active_) {
    look.surface.color = toQColor(p.accent);
    look.surface.radius = 6;
    look.surface.border = toolkit::BorderSide{QColor(0, 0, 0, 0), 1};
    look.content = Qt::white;
  } else {
    look.surface = KestruneLightFx::emissiveOf(p, effectiveHover() ? std::optional(GlowLevel::hover) : std::nullopt, 6);
    if (effectiveHover()) {
      look.content = toQColor(p.textPrimary);
    } else if (actionEnabled()) {
      look.content = toQColor(p.textSecondary);
    } else {
      look.content = toQColor(atAlpha(p.textMuted, 0.4));
    }
  }
  return look;
}

void KestruneToolbarIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ControlLook look = currentLook();
  toolkit::paintBoxDecoration(p, QRectF(rect()), look.surface);
  paintGlyph(p, QRectF(rect()), kPhosphorFontFamily, icon_, 18, look.content);
}

}  // namespace kestrune
