#pragma once
// What the kit's widgets share: the palette they watch (they repaint when the theme
// changes), and for pressable controls the pointer state, the click or basic cursor, the
// 50 % look while disabled and the animated move between looks (ease-out, 90 ms into and
// during a press, 140 ms otherwise).
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/vellicor_app/theme/app_theme.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"
#include "toolkit/widgets/decoration.h"

class QPainter;

namespace kestrune {

// Keeps the current palette and calls back when it changes.
class PaletteWatcher {
 public:
  explicit PaletteWatcher(std::function<void()> onChange);
  const KestrunePalette& palette() const { return palette_; }

 private:
  KestrunePalette palette_;
  toolkit::Subscription subscription_;
};

// The drawn state of a control, interpolated between states.
struct ControlLook {
  toolkit::BoxDecoration surface;
  std::optional<toolkit::BoxDecoration> sheen;  // drawn over the content's background
  double dy = 0;                                // moves the surface down (pressed)
  QColor content;                               // glyph or text colour
  double contentOpacity = 1;
};
ControlLook lerpLook(const ControlLook& a, const ControlLook& b, double t);

class KestrunePressable : public QWidget {
 public:
  using Action = std::function<void()>;
  explicit KestrunePressable(QWidget* parent = nullptr);

  void setOnPressed(Action action);
  void setBusy(bool busy);
  bool busy() const { return busy_; }
  // An action is given and the control is not busy.
  bool actionEnabled() const { return static_cast<bool>(onPressed_) && !busy_; }
  bool hovered() const { return hovered_; }
  bool pressed() const { return pressed_; }
  bool effectiveHovered() const { return hovered_ && actionEnabled(); }
  bool effectivePressed() const { return pressed_ && actionEnabled(); }
  // The look being drawn now.
  ControlLook currentLook() const;
  const KestrunePalette& kitPalette() const { return watcher_.palette(); }

 protected:
  // The look of the current state (flags, palette and options).
  virtual ControlLook targetLook() const = 0;
  // Opacity of the whole control: 0.5 while the action is off.
  virtual double controlOpacity() const { return actionEnabled() ? 1.0 : 0.5; }
  // Where presses count (the whole widget by default).
  virtual bool hitTest(QPoint) const { return true; }
  // A tap: calls the action.
  virtual void tapped();
  // The look moves to the new target (animated) after flags or options changed.
  void refreshLook(bool animate = true);

  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void updateCursor();
  Action onPressed_;
  bool busy_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
  ControlLook from_, to_;
  QVariantAnimation tween_;
  PaletteWatcher watcher_;
};

// A circular spinner of `size` with `stroke`, turning while shown.
class KestruneSpinner {
 public:
  explicit KestruneSpinner(QWidget* owner);
  void setRunning(bool running);
  void paint(QPainter& painter, const QRectF& box, const QColor& color, double stroke) const;

 private:
  QVariantAnimation turn_;
};

// Draws one glyph of an icon font centred in `box`.
void paintGlyph(QPainter& painter, const QRectF& box, const char* family, char32_t codePoint, double pixelSize,
                const QColor& color);

}  // namespace kestrune
