#pragma once
// A 24 x 24 swatch of a fill that opens the colour picker in a popover beside its anchor (the
// widget given, else the button): left of it when there is room, otherwise below it, kept
// within the window's height. The picker's edits flow back through the callbacks, and a
// canvas pick may run while the popover stays open.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/core/fill_style.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class KestrunePopoverController;
class PopoverCanvasPick;
class AdvancedColorPicker;

// The picker's top-left corner for an anchor whose top-left corner is at `anchor` in a window
// `windowHeight` high.
QPointF colorPickerPlacement(QPointF anchor, double windowHeight);

class ColorSwatchButton : public QWidget {
 public:
  struct Options {
    FillStylePtr fill;
    std::function<void(FillStylePtr)> onChanged;
    std::function<void(FillStylePtr)> onChangeEnd;  // optional
    QPointer<QWidget> anchor;                        // none: the button
  };
  explicit ColorSwatchButton(Options options, QWidget* parent = nullptr,
                             toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());
  ~ColorSwatchButton() override;
  // The owner's next build; an open picker stays where it is.
  void setOptions(Options options);
  const Options& options() const { return options_; }

  // Opens the picker (what a click does).
  void showColorPicker();
  // The open popover's controller and picker, or none.
  std::shared_ptr<KestrunePopoverController> controller() const { return controller_; }
  AdvancedColorPicker* picker() const { return pickerAlive_ ? picker_ : nullptr; }
  bool offersCanvasPick() const { return offersPick_; }
  QSize sizeHint() const override { return QSize(24, 24); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void handlePickFromCanvas(std::optional<int> stopIndex);

  Options options_;
  toolkit::ProviderContainer& container_;
  std::shared_ptr<KestrunePopoverController> controller_;
  std::shared_ptr<PopoverCanvasPick> pick_;
  std::size_t pickListener_ = 0;
  AdvancedColorPicker* picker_ = nullptr;
  QPointer<QWidget> pickerAlive_;
  bool offersPick_ = false;
  bool down_ = false;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
