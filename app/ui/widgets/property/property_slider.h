#pragma once
// The slider of property panels: a thin track whose active segment and thumb glow, and beside
// it a small box that shows the value and turns into a text field when clicked. A caller may
// put a value mapper between the slider position and the reported value. The owner holds the
// value: the slider reports through its callbacks and always shows the value it is given.
#include <QLineEdit>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/widgets/kit_widget.h"
#include "toolkit/widgets/tap_region.h"

class QPainter;


namespace kestrune {

struct PropertySliderOptions {
  std::string label;  // shown only in the header
  double value = 0;
  double min = 0;
  double max = 1;
  std::optional<std::string> suffix;
  int decimals = 0;
  std::function<void(double)> onChanged;
  std::function<void(double)> onChangeStart;
  std::function<void(double)> onChangeEnd;
  double inset = 0;               // header inset and the spacer after the value field
  std::optional<double> origin;   // the active segment runs from here to the thumb
  std::function<double(double)> valueMapper;  // applied to slider and typed values
  bool showValueField = true;
  bool showHeader = false;
};

// The value arithmetic of the slider and its field.
struct SliderValues {
  double min = 0, max = 1;
  int decimals = 0;
  std::function<double(double)> valueMapper;

  // 0 when max = min, else (v - min) / (max - min) clamped to 0..1.
  double positionOf(double v) const;
  // The mapper's result (or `p`), clamped to min..max.
  double mapped(double p) const;
  // `v` with `decimals` digits, shown as an integer when it reads back whole.
  std::string format(double v) const;
};

// The active part of the track: from its left (or from the origin fraction) to the thumb.
QRectF sliderActiveRect(const QRectF& track, double thumbX, std::optional<double> originFraction);

// Track and thumb painters (the glow is a Gaussian blur of the shape).
struct EmissiveSliderTrackShape {
  const KestrunePalette& palette;
  std::optional<double> origin;  // as a track fraction
  void paint(QPainter& painter, const QRectF& track, double thumbX, bool enabled) const;
};
struct EmissiveSliderThumbShape {
  const KestrunePalette& palette;
  double radius = 6;
  void paint(QPainter& painter, QPointF center, double enable, double activation) const;
};

// The track area: a press jumps there and starts, moves report, the release ends.
class EmissiveSlider : public QWidget {
 public:
  // Overlay radius: the track is inset by it on both sides.
  static constexpr double kOverlayRadius = 12;
  struct Callbacks {
    std::function<void(double)> onChangeStart, onChanged, onChangeEnd;
  };
  EmissiveSlider(QWidget* parent = nullptr);
  void setState(double min, double max, double value, std::optional<double> originFraction, Callbacks callbacks);
  QRectF trackRect() const;
  double thumbX() const;
  double activation() const;
  bool dragging() const { return dragging_; }
  QSize sizeHint() const override { return QSize(120, 32); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  double valueAt(double x) const;
  void animateActivation();

  double min_ = 0, max_ = 1, value_ = 0;
  std::optional<double> origin_;
  Callbacks callbacks_;
  bool hovered_ = false;
  bool dragging_ = false;
  double dragValue_ = 0;
  QVariantAnimation activation_;
  double activationTarget_ = 0;
  PaletteWatcher watcher_;
};

// The 62 x 32 value box: the formatted value, or a text field while typing.
class SliderValueField : public QWidget {
 public:
  explicit SliderValueField(QWidget* parent = nullptr);
  ~SliderValueField() override;
  void setState(const PropertySliderOptions& options);
  bool editing() const { return editing_; }
  QLineEdit* editor() const { return editing_ ? editor_.data() : nullptr; }
  // The text shown in display mode (value and suffix).
  QString displayText() const;
  void start();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SliderValues values() const;
  void commit();
  void cancel();
  void leave();

  PropertySliderOptions options_;
  bool editing_ = false;
  QPointer<QLineEdit> editor_;
  std::unique_ptr<toolkit::TapGroup> group_;
  QPointer<toolkit::OutsidePressWatcher> outside_;
  PaletteWatcher watcher_;
};

class PropertySlider : public QWidget {
 public:
  explicit PropertySlider(PropertySliderOptions options, QWidget* parent = nullptr);
  void setOptions(PropertySliderOptions options);
  const PropertySliderOptions& options() const { return options_; }
  EmissiveSlider* slider() const { return slider_; }
  SliderValueField* valueField() const { return field_; }
  QWidget* header() const { return header_; }
  // The header's value text.
  std::string headerValueText() const;

 private:
  void wire();

  PropertySliderOptions options_;
  QWidget* header_ = nullptr;
  EmissiveSlider* slider_ = nullptr;
  SliderValueField* field_ = nullptr;
  QWidget* spacer_ = nullptr;
};

}  // namespace kestrune
