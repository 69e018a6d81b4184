#pragma once
// The gradient editor of the colour picker: a stop bar (a preview strip with one handle per
// stop), the type selector, the geometry fields of the type, the selected stop's colour and
// position, and the gradient palette. Both views keep no gradient of their own: they show what
// the owner passed last and report every change as a whole new value, and the end of each
// gesture once.
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/core/fill_style.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/widgets/keyed_items.h"

namespace kestrune {

class ScrubInput;
class GradientPresetPalette;
class EyedropperPickButton;

// The colour at `t` over the stops sorted by position (ends held, equal positions take the
// first of the two); opaque black for an empty list.
Color interpolateStopColorAt(const std::vector<GradientStop>& stops, double t);

// 40 px high: a 24 px strip of the stops sorted by position, and below it 12 px handles
// centred on their positions. The strip runs 6 px in from either side so that end handles
// are drawn whole. A press that moves more than 2 px drags its handle; otherwise the release
// is a tap.
class GradientStopBar : public QWidget, public toolkit::KeyedItems {
 public:
  static constexpr int kHeight = 40;
  static constexpr int kStripHeight = 24;
  static constexpr int kInset = 6;
  static constexpr double kPullOff = 40;
  static constexpr double kTapReach = 10;

  struct Options {
    std::vector<GradientStop> stops;
    int selectedIndex = 0;
    std::function<void(std::vector<GradientStop>)> onChanged;
    std::function<void(int)> onSelect;
    std::function<void()> onChangeEnd;
  };
  explicit GradientStopBar(Options options, QWidget* parent = nullptr);
  void setOptions(Options options);
  const Options& options() const { return options_; }
  std::optional<int> draggingIndex() const { return dragging_; }

  // The strip in this widget's coordinates.
  QRectF stripRect() const;
  // "stop-bar-strip" and "stop-handle-<i>".
  std::optional<QRect> rectForKey(const QString& key) const override;
  QSize sizeHint() const override { return QSize(240, kHeight); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF handleRect(int index) const;
  std::optional<int> handleAt(QPointF p) const;
  void tapUp(QPointF p);
  void dragStart(int index);
  void dragUpdate(int index, QPointF delta);
  void dragEnd(int index);

  Options options_;
  std::optional<int> dragging_;
  double verticalDrag_ = 0;
  // The press being recognised.
  bool down_ = false;
  bool panning_ = false;
  std::optional<int> pressedHandle_;
  QPointF pressAt_;
  QPointF lastAt_;
  PaletteWatcher watcher_;
};

class GradientEditor : public QWidget, public toolkit::KeyedItems {
 public:
  static constexpr int kWidth = 240;

  struct Options {
    GradientFill gradient{GradientType::linear, {}};
    std::function<void(const GradientFill&)> onChanged;
    std::function<void()> onChangeEnd;
    std::function<void(int, const Color&)> onEditStopColor;
    std::function<void(int)> onPickStopColor;  // none: no eyedropper
  };
  explicit GradientEditor(Options options, QWidget* parent = nullptr);
  // The owner's next build: the selection is kept, clamped to the stops given.
  void setOptions(Options options);
  const Options& options() const { return options_; }

  int selectedStop() const { return selectedStop_; }
  bool showPresets() const { return showPresets_; }
  GradientStopBar* stopBar() const { return bar_; }
  GradientPresetPalette* palette() const { return palette_; }
  ScrubInput* angleField() const { return angle_; }
  ScrubInput* centerXField() const { return centerX_; }
  ScrubInput* centerYField() const { return centerY_; }
  ScrubInput* radiusField() const { return radius_; }
  ScrubInput* positionField() const { return position_; }
  QWidget* stopSwatch() const { return swatch_; }
  QWidget* trashButton() const { return trash_; }
  QWidget* typeSelector() const { return types_; }
  EyedropperPickButton* pickButton() const { return pick_; }

  // The angle field's value: degrees reduced to [0, 360).
  static double displayAngle(double radians);
  // "gradient-type-linear", "gradient-type-radial", "gradient-type-sweep".
  std::optional<QRect> rectForKey(const QString& key) const override;

 private:
  void rebuild();
  void report(const GradientFill& g);
  void chooseType(GradientType type);
  void deleteSelectedStop();

  Options options_;
  int selectedStop_ = 0;
  bool showPresets_ = true;
  GradientStopBar* bar_ = nullptr;
  QWidget* types_ = nullptr;
  ScrubInput* angle_ = nullptr;
  ScrubInput* centerX_ = nullptr;
  ScrubInput* centerY_ = nullptr;
  ScrubInput* radius_ = nullptr;
  QWidget* stopTitle_ = nullptr;
  QWidget* stopRow_ = nullptr;
  EyedropperPickButton* pick_ = nullptr;
  QWidget* swatch_ = nullptr;
  ScrubInput* position_ = nullptr;
  QWidget* trash_ = nullptr;
  GradientPresetPalette* palette_ = nullptr;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
