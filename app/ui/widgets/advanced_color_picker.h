#pragma once
// The colour picker of the application, 240 px wide: a solid view (Solid/Gradient tabs, the
// saturation/value plane, hue and opacity bars, the typed values, the recent colours and a
// palette of presets), a gradient view (the tabs over the gradient editor) and a stop colour
// view (one stop's colour under a "Back to gradient" link). Every intermediate fill goes to
// onChanged and the fill at the end of each gesture, input or choice to onChangeEnd; each
// commit also enters the recent colours (and gradients).
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/core/fill_style.h"
#include "app/ui/widgets/hsv_color.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/widgets/keyed_items.h"

namespace kestrune {

class GradientEditor;
class EyedropperPickButton;
class KestrunePopoverDragHandle;
namespace color_picker {
class SaturationValueRect;
class HueBar;
class OpacityBar;
class ColorInputs;
class CmykRow;
}  // namespace color_picker

// The 18 colours of the solid view's palette, in display order (ARGB32).
const std::vector<std::uint32_t>& colorPickerPresets();

// A linear gradient at a quarter turn from the colour to a darker shade of it.
GradientFill defaultGradientFrom(const Color& color);

// One custom-painted section of 20 x 20 swatches, wrapped into rows under a header. Cells
// are "swatch-<i>"; a header with a caret has "header-label" and "header-caret".
class ColorSwatchSection : public QWidget, public toolkit::KeyedItems {
 public:
  struct Cell {
    FillStylePtr fill;
    bool selected = false;
  };
  struct Options {
    std::string header;
    std::optional<bool> expanded;  // a caret header that folds the cells
    int gap = 4;                   // between swatches of a row
    int rowGap = 0;
    std::vector<Cell> cells;
    std::function<void(int)> onTap;
    std::function<void()> onToggle;
  };
  explicit ColorSwatchSection(QWidget* parent = nullptr);
  void setOptions(Options options);
  const Options& options() const { return options_; }

  std::optional<QRect> rectForKey(const QString& key) const override;
  QSize sizeHint() const override { return QSize(240, heightForWidth(240)); }
  QSize minimumSizeHint() const override { return QSize(0, heightForWidth(width() > 0 ? width() : 240)); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QRect cellRect(int index, int width) const;
  int perRow(int width) const;
  bool showsCells() const { return !options_.expanded || *options_.expanded; }
  QRect labelRect() const;
  QRect caretRect() const;

  Options options_;
  bool down_ = false;
  PaletteWatcher watcher_;
};

class AdvancedColorPicker : public QWidget, public toolkit::KeyedItems {
 public:
  static constexpr int kWidth = 240;
  enum class View { solid, gradient, stopColor };

  struct Options {
    FillStylePtr fill;
    std::function<void(FillStylePtr)> onChanged;
    std::function<void(FillStylePtr)> onChangeEnd;
    // Starts a canvas pick for a gradient stop (none: the solid colour); none: no eyedropper.
    std::function<void(std::optional<int>)> onPickFromCanvas;
  };

  explicit AdvancedColorPicker(Options options, QWidget* parent = nullptr,
                               toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());
  ~AdvancedColorPicker() override;
  // The creator's next build: a fill that counts as the same keeps the picker's state.
  void setOptions(Options options);

  View view() const;
  const HsvColor& hsv() const { return hsv_; }
  double alpha() const { return alpha_; }
  bool gradientMode() const { return gradientMode_; }
  const GradientFill& gradient() const { return gradient_; }
  std::optional<int> editingStop() const { return editingStop_; }
  bool paletteExpanded() const { return paletteExpanded_; }
  Color currentColor() const;

  color_picker::SaturationValueRect* plane() const { return plane_; }
  color_picker::HueBar* hueBar() const { return hue_; }
  color_picker::OpacityBar* opacityBar() const { return opacity_; }
  color_picker::ColorInputs* inputs() const { return inputs_; }
  color_picker::CmykRow* cmykRow() const { return cmyk_; }
  GradientEditor* gradientEditor() const { return editor_; }
  ColorSwatchSection* recents() const { return recents_; }
  ColorSwatchSection* presets() const { return presets_; }
  EyedropperPickButton* pickButton() const { return pick_; }

  // "tab-solid", "tab-gradient", "back-to-gradient" (in this widget's coordinates).
  std::optional<QRect> rectForKey(const QString& key) const override;

  // The actions of the controls, as the controls call them.
  void selectTab(bool gradient);
  void applySolidColorInput(const Color& color);
  void chooseRecent(int index);
  void backToGradient();

 private:
  void initFromFillStyle(const FillStyle& fill);
  void setColor(const Color& c);
  void emitSolidColor();
  void commitSolidColor();
  void emitGradient();
  void commitGradient();
  void updateStopColor(const Color& c);
  void onColorGesture();
  void onColorGestureEnd();
  void onTypedColor(const Color& c);
  void sync();

  Options options_;
  toolkit::ProviderContainer& container_;
  HsvColor hsv_;
  double alpha_ = 1;
  bool gradientMode_ = false;
  GradientFill gradient_{GradientType::linear, {}};
  bool paletteExpanded_ = true;
  std::optional<int> editingStop_;
  std::vector<FillStylePtr> recentShown_;

  KestrunePopoverDragHandle* dragHandle_ = nullptr;
  QWidget* tabs_ = nullptr;
  QWidget* back_ = nullptr;
  QWidget* colourBlock_ = nullptr;
  color_picker::SaturationValueRect* plane_ = nullptr;
  color_picker::HueBar* hue_ = nullptr;
  color_picker::OpacityBar* opacity_ = nullptr;
  EyedropperPickButton* pick_ = nullptr;
  color_picker::ColorInputs* inputs_ = nullptr;
  color_picker::CmykRow* cmyk_ = nullptr;
  ColorSwatchSection* recents_ = nullptr;
  QWidget* presetsGap_ = nullptr;
  ColorSwatchSection* presets_ = nullptr;
  GradientEditor* editor_ = nullptr;
  toolkit::Subscription recentSubscription_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
