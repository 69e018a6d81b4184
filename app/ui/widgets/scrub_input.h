#pragma once
// The compact numeric field of the kit: an optional label on the left, the value on the right
// over a progress fill with a small handle. Dragging sideways anywhere on it scrubs the value
// (Shift for fine steps); a double click turns it into a text field for an exact number
// (Enter, a click outside or focus loss commit, Escape drops the text). The owner holds the
// value: the field reports through its callbacks and shows what the owner passes back.
#include <QLineEdit>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/widgets/kit_widget.h"
#include "toolkit/widgets/drag_slop.h"
#include "toolkit/widgets/keyed_items.h"
#include "toolkit/widgets/tap_region.h"

namespace kestrune {

// How drag distance maps to the value: always proportional to the range, always one step per
// pixel, or chosen per drag (`automatic`, what every caller passes).
enum class ScrubLinearDrag { never, always, automatic };

struct ScrubInputOptions {
  std::string label;
  double value = 0;
  std::optional<double> min;  // also the origin of the step grid (0 when absent)
  std::optional<double> max;  // without it: no fill, no handle, linear drags
  double step = 1;            // 0 or less: no snapping
  int decimals = 0;
  std::optional<std::string> suffix;
  std::function<void(double)> onChanged;
  std::function<void()> onChangeStart;
  std::function<void(double)> onChangeEnd;
  bool followValue = false;  // always show `value`, never the field's own value
  ScrubLinearDrag linearDrag = ScrubLinearDrag::automatic;
  bool showLabel = true;
};

// The value arithmetic of a scrub field.
struct ScrubRange {
  std::optional<double> min, max;
  double step = 1;

  double lo() const { return min.value_or(0); }
  // The position of `x` in the range (0..1), or none without a range.
  std::optional<double> fractionOf(double x) const;
  // Whether a drag over a track of `trackWidth` px moves one step per pixel.
  bool resolveLinear(ScrubLinearDrag mode, double trackWidth) const;
  // The value `distance` px from `start`: proportional or linear, snapped to the step grid
  // from min (halves away from zero), clamped to the bounds that are given.
  double valueFromDrag(double start, double distance, double trackWidth, bool linear) const;
  double clamp(double v) const;
};

// `x` with `decimals` digits (truncated to an integer at 0), then one space and the suffix.
std::string scrubFormatValue(double x, int decimals, const std::optional<std::string>& suffix);

class ScrubInput : public QWidget, public toolkit::KeyedItems {
 public:
  explicit ScrubInput(ScrubInputOptions options, QWidget* parent = nullptr);
  ~ScrubInput() override;

  // The owner's next build. A `value` different from the previous one drops the local value.
  void setOptions(ScrubInputOptions options);
  const ScrubInputOptions& options() const { return options_; }

  bool hovered() const { return hovered_; }
  bool dragging() const { return dragging_; }
  bool editing() const { return editing_; }
  // What the field shows: its own last value unless it follows the owner's.
  double displayValue() const;
  std::optional<double> progress() const { return range().fractionOf(displayValue()); }
  // The left edge of the handle, or none without progress.
  std::optional<double> handleX() const;
  double handleOpacity() const;
  // The text field of edit mode (none outside it).
  QLineEdit* editor() const { return editing_ ? editor_.data() : nullptr; }
  // The drawn extents of the value text and the label (zero width when none).
  double valueTextWidth() const;
  double labelTextWidth() const;

  QSize sizeHint() const override { return QSize(120, 32); }
  std::optional<QRect> rectForKey(const QString& key) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ScrubRange range() const { return {options_.min, options_.max, options_.step}; }
  void onDragStart();
  void onDragUpdate(double dx, Qt::KeyboardModifiers modifiers);
  void onDragEnd();
  void startEditing();
  void commitEdit();
  void cancelEdit();
  void leaveEditMode();
  void layoutEditor();
  void updateHandleDimming();
  QFont valueFont() const;
  QFont labelFont() const;
  QString valueText() const;

  ScrubInputOptions options_;
  bool hovered_ = false;
  bool dragging_ = false;
  bool editing_ = false;
  std::optional<double> localValue_;
  // The drag record.
  double startValue_ = 0;
  double distance_ = 0;
  double trackWidth_ = 1;
  bool linear_ = true;
  std::optional<toolkit::DragSlop> slop_;
  double lastX_ = 0;

  QPointer<QLineEdit> editor_;
  std::unique_ptr<toolkit::TapGroup> editGroup_;
  QPointer<toolkit::OutsidePressWatcher> outsideWatcher_;
  QVariantAnimation handleFade_;
  double handleTarget_ = 1.0;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
