#pragma once
// The floating toolbar pill and its controls: groups of small widgets in a row, a divider
// between groups, on a frosted glass surface with a thin border and a drop shadow; and the
// square toolbar icon button (toolbars, the timeline header, the viewport and the export
// pill).
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>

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
  // Another glyph, of the Phosphor font unless `fontFamily` names another icon font.
  void setIcon(char32_t icon, const char* fontFamily = nullptr);
  char32_t icon() const { return icon_; }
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
  const char* fontFamily_ = nullptr;  // none: Phosphor
  bool active_;
  KestruneTooltip* tooltip_;
};

// The pill's drop shadow for the palette's brightness.
toolkit::BoxShadow contextToolbarShadowOf(const KestrunePalette& palette);

// A 1 x 22 px line in the border colour at 40 %, with 8 px of space on each side.
class ContextToolbarGroupDivider : public QWidget {
 public:
  explicit ContextToolbarGroupDivider(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(17, 22); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  PaletteWatcher watcher_;
};

class KestruneContextToolbar : public QWidget {
 public:
  using Group = std::vector<QWidget*>;
  // The groups in display order; the toolbar takes the widgets.
  explicit KestruneContextToolbar(std::vector<Group> groups, QWidget* parent = nullptr);
  // The row's children in order: widgets and dividers (the gaps are layout spacing).
  const std::vector<QWidget*>& items() const { return items_; }
  QSize sizeHint() const override;
  // The drop shadow, drawn by a companion beneath the toolbar in the same parent (a widget
  // cannot paint outside itself); it never takes the pointer.
  QWidget* shadow() const { return shadow_; }
  // Paints what the toolbar painted beneath `child` (one of its descendants) at its last paint:
  // the frosted glass and the border. A child that repaints many times a second (a spinner)
  // paints opaquely with this beneath it, so that each of its frames does not make the toolbar
  // render and blur the window behind it again; whatever changes behind the toolbar repaints
  // the toolbar, which then paints its surface afresh.
  void paintSurfaceUnder(QPainter& painter, const QWidget* child);
  ~KestruneContextToolbar() override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* event) override;

 private:
  void placeShadow();
  // The glass and the border over the whole toolbar, at the screen's pixel ratio.
  QImage paintedSurface() const;

  std::vector<QWidget*> items_;
  QPointer<QWidget> shadow_;
  PaletteWatcher watcher_;
  QImage surface_;  // what the last paint painted
};

}  // namespace kestrune
