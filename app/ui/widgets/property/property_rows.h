#pragma once
// The rows of property panels: a label in a 72 px column, 8 px, the control taking the rest
// and an optional trailing widget, in a row at least 32 px high, so the controls of all rows
// line up. A stack spaces rows 8 px apart; a group label titles a group. Ready rows hold a
// read-only value, a scrub input, a segmented choice or a slider; the toggle button is a
// square of its own for rows and toolbars. Rows show exactly what they are given.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/widgets/kestrune_segmented_control.h"
#include "app/ui/widgets/kit_widget.h"
#include "app/ui/widgets/property/property_slider.h"
#include "app/ui/widgets/scrub_input.h"

namespace kestrune {

class KestruneTooltip;

inline constexpr int kPropertyLabelWidth = 72;
inline constexpr int kPropertyRowMinHeight = 32;

// The label of a row: one line in the property label style, cut with an ellipsis.
class PropertyLabelText : public QWidget {
 public:
  explicit PropertyLabelText(std::string text, QWidget* parent = nullptr);
  const std::string& text() const { return text_; }
  // The text as drawn (elided to the width).
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::string text_;
  PaletteWatcher watcher_;
};

class PropertyRow : public QWidget {
 public:
  PropertyRow(std::string label, QWidget* child, QWidget* trailing = nullptr,
              std::optional<std::string> tooltip = std::nullopt, QWidget* parent = nullptr);
  PropertyLabelText* labelBox() const { return label_; }
  QWidget* child() const { return child_; }
  QWidget* trailing() const { return trailing_; }
  KestruneTooltip* tooltip() const { return tooltip_; }

 private:
  PropertyLabelText* label_;
  QWidget* child_;
  QWidget* trailing_;
  KestruneTooltip* tooltip_ = nullptr;
};

class PropertyStack : public QWidget {
 public:
  explicit PropertyStack(std::vector<QWidget*> children, QWidget* parent = nullptr);
  // The rows as given (each sits in a cascade item).
  const std::vector<QWidget*>& rows() const { return rows_; }

 private:
  std::vector<QWidget*> rows_;
};

class PropertyGroupLabel : public QWidget {
 public:
  explicit PropertyGroupLabel(std::string label, QWidget* parent = nullptr);
  // The label as shown: in capitals.
  QString shownText() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QFont font() const;
  std::string label_;
  PaletteWatcher watcher_;
};

class PropertyValue : public PropertyRow {
 public:
  PropertyValue(std::string label, std::string value, QWidget* parent = nullptr);
  void setValue(std::string value);
  QString shownValue() const;
};

struct PropertyScrubOptions {
  std::string label;
  double value = 0;
  std::optional<double> min, max;
  double step = 1;
  int decimals = 0;
  std::optional<std::string> suffix;
  std::function<void(double)> onChanged;
  std::function<void()> onChangeStart;
  std::function<void(double)> onChangeEnd;
  QWidget* trailing = nullptr;
  std::optional<std::string> tooltip;
  bool followValue = false;
};

class PropertyScrub : public PropertyRow {
 public:
  explicit PropertyScrub(PropertyScrubOptions options, QWidget* parent = nullptr);
  void setOptions(PropertyScrubOptions options);
  ScrubInput* scrub() const { return static_cast<ScrubInput*>(child()); }
  static ScrubInputOptions scrubOptionsOf(const PropertyScrubOptions& o);
};

template <typename T>
struct PropertySegmentedOptions {
  std::string label;
  std::vector<T> options;
  T value{};
  std::function<void(const T&)> onChanged;
  std::function<std::string(const T&)> labelOf;
  std::function<char32_t(const T&)> iconOf;
  std::function<std::optional<std::string>(const T&)> tooltipOf;
  std::optional<std::string> tooltip;
};

template <typename T>
class PropertySegmented : public PropertyRow {
 public:
  explicit PropertySegmented(PropertySegmentedOptions<T> o, QWidget* parent = nullptr)
      : PropertyRow(o.label, new KestruneSegmentedControl<T>(controlOptions(o)), nullptr, o.tooltip, parent) {}
  void setValue(const T& value) { control()->setSelected(value); }
  KestruneSegmentedControl<T>* control() const { return static_cast<KestruneSegmentedControl<T>*>(child()); }

 private:
  static KestruneSegmentedOptions<T> controlOptions(const PropertySegmentedOptions<T>& o) {
    KestruneSegmentedOptions<T> c;
    c.values = o.options;
    c.selected = o.value;
    c.onChanged = o.onChanged;
    c.labelOf = o.labelOf;
    c.iconOf = o.iconOf;
    c.tooltipOf = o.tooltipOf;
    c.height = 32;
    c.segmentPadding = 4;
    return c;
  }
};

struct PropertySliderRowOptions {
  std::string label;
  double value = 0;
  double min = 0;
  double max = 1;
  std::optional<std::string> suffix;
  int decimals = 0;
  std::function<void(double)> onChanged;
  std::function<void(double)> onChangeStart;
  std::function<void(double)> onChangeEnd;
  std::optional<double> origin;
  std::function<double(double)> valueMapper;
};

class PropertySliderRow : public PropertyRow {
 public:
  explicit PropertySliderRow(PropertySliderRowOptions options, QWidget* parent = nullptr);
  void setOptions(PropertySliderRowOptions options);
  PropertySlider* slider() const { return static_cast<PropertySlider*>(child()); }
  static PropertySliderOptions sliderOptionsOf(const PropertySliderRowOptions& o);
};

// A 32 x 32 square with a 14 px icon: accent-filled while on, the input look while off. A tap
// reports the opposite; the button changes when the owner passes the new value.
class PropertyToggleButton : public QWidget {
 public:
  PropertyToggleButton(char32_t icon, bool value, std::string tooltip, std::function<void(bool)> onChanged,
                       QWidget* parent = nullptr);
  void setValue(bool value);
  bool value() const { return value_; }
  // The icon's font (Phosphor unless set).
  void setIconFamily(const char* family);
  KestruneTooltip* tooltip() const { return tooltip_; }
  QSize sizeHint() const override { return QSize(32, 32); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  char32_t icon_;
  const char* iconFamily_ = nullptr;
  bool value_;
  std::function<void(bool)> onChanged_;
  bool down_ = false;
  KestruneTooltip* tooltip_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
