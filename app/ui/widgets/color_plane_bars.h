#pragma once
// The drag controls of the colour picker: the saturation/value plane (140 px high), the hue
// bar and the opacity bar (14 px high), each as wide as its parent offers. They hold no value
// of their own: the picker hands them its values and they report what a drag asks for. Only a
// drag counts (a press that does not move changes nothing); positions beyond a control pin
// the value at its nearest edge. Each repaints only when what it shows changed.
#include <QColor>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/ui/widgets/hsv_color.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/widgets/drag_slop.h"

class QPainter;

namespace kestrune::color_picker {

struct DragCallbacks {
  std::function<void()> onStart;
  std::function<void()> onEnd;
};

class SVPainter {
 public:
  explicit SVPainter(HsvColor hsv) : hsv_(hsv) {}
  void paint(QPainter& painter, QSizeF size) const;
  // Hue, saturation or value differ (the opacity is ignored).
  bool shouldRepaint(const SVPainter& old) const;

 private:
  HsvColor hsv_;
};

class HuePainter {
 public:
  explicit HuePainter(double hue) : hue_(hue) {}
  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const HuePainter& old) const { return old.hue_ != hue_; }

 private:
  double hue_;
};

class OpacityPainter {
 public:
  OpacityPainter(Color color, double opacity, QColor checker1, QColor checker2)
      : color_(color), opacity_(opacity), checker1_(checker1), checker2_(checker2) {}
  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const OpacityPainter& old) const;

 private:
  Color color_;
  double opacity_;
  QColor checker1_;
  QColor checker2_;
};

// What the three controls share: the drag recognition and the repaint test.
class DragControl : public QWidget {
 public:
  DragControl(int height, DragCallbacks callbacks, QWidget* parent);
  QSize sizeHint() const override { return QSize(240, height_); }
  bool dragging() const { return dragging_; }
  // Paints since the control was made (tests of the repaint rule).
  int paintCount() const { return paintCount_; }

 protected:
  // The value at a position in the control's own coordinates.
  virtual void updateAt(QPointF position) = 0;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  virtual void paintContent(QPainter& painter) = 0;

 private:
  int height_;
  DragCallbacks callbacks_;
  std::optional<toolkit::DragSlop> slop_;
  bool dragging_ = false;
  int paintCount_ = 0;
};

class SaturationValueRect : public DragControl {
 public:
  static constexpr int kHeight = 140;
  SaturationValueRect(HsvColor hsv, std::function<void(const HsvColor&)> onChanged, DragCallbacks callbacks = {},
                      QWidget* parent = nullptr);
  void setHsv(HsvColor hsv);
  const HsvColor& hsv() const { return hsv_; }

 protected:
  void updateAt(QPointF position) override;
  void paintContent(QPainter& painter) override;

 private:
  HsvColor hsv_;
  SVPainter painter_;
  std::function<void(const HsvColor&)> onChanged_;
};

class HueBar : public DragControl {
 public:
  static constexpr int kHeight = 14;
  HueBar(double hue, std::function<void(double)> onChanged, DragCallbacks callbacks = {}, QWidget* parent = nullptr);
  void setHue(double hue);
  double hue() const { return hue_; }

 protected:
  void updateAt(QPointF position) override;
  void paintContent(QPainter& painter) override;

 private:
  double hue_;
  HuePainter painter_;
  std::function<void(double)> onChanged_;
};

class OpacityBar : public DragControl {
 public:
  static constexpr int kHeight = 14;
  // The colour's own opacity is not used.
  OpacityBar(Color color, double opacity, std::function<void(double)> onChanged, DragCallbacks callbacks = {},
             QWidget* parent = nullptr);
  void setValues(Color color, double opacity);
  double opacity() const { return opacity_; }

 protected:
  void updateAt(QPointF position) override;
  void paintContent(QPainter& painter) override;

 private:
  OpacityPainter makePainter() const;
  Color color_;
  double opacity_;
  OpacityPainter painter_;
  std::function<void(double)> onChanged_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune::color_picker
