#pragma once
// Controls of the floating toolbars: the square toolbar icon button (toolbars, the timeline
// header, the viewport and the export pill).
#include <optional>
#include <string>

#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

class KestruneTooltip;

class KestruneToolbarIconButton : public KestrunePressable {
 public:
  // `icon`: a Phosphor glyph; no action means disabled.
  KestruneToolbarIconButton(char32_t icon, std::string tooltip, Action onPressed = nullptr, bool active = false,
                            QWidget* parent = nullptr);
  void setActive(bool active);
  bool active() const { return active_; }
  // Hovered, enabled and not active.
  bool effectiveHover() const { return hovered() && actionEnabled() && !active_; }
  KestruneTooltip* tooltip() const { return tooltip_; }
  QSize sizeHint() const override { return QSize(32, 32); }

 protected:
  ControlLook targetLook() const override;
  double controlOpacity() const override { return 1.0; }  // the disabled glyph dims itself
  void paintEvent(QPaintEvent*) override;

 private:
  char32_t icon_;
  bool active_;
  KestruneTooltip* tooltip_;
};

}  // namespace kestrune
