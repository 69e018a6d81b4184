#pragma once
// The kit's on/off switch: a 36 x 20 track with a white knob, the accent colour when on. The
// owner holds the value; a tap reports the opposite, and the switch moves when the owner
// passes it back (colour and knob animate over 140 ms).
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

class KestruneSwitch : public QWidget {
 public:
  KestruneSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
  void setValue(bool value);
  bool value() const { return value_; }
  // 0 (off) .. 1 (on), animated.
  double position() const;
  QSize sizeHint() const override { return QSize(36, 20); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  bool value_;
  std::function<void(bool)> onChanged_;
  bool down_ = false;
  QVariantAnimation anim_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
