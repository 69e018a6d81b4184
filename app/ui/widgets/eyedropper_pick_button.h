#pragma once
// The 24 x 24 "Pick from canvas" button of the colour picker and the gradient editor. It shows
// the armed look while any pick in the application is armed; a tap first takes the keyboard
// from a text field of its popover, then calls onPressed.
#include <QWidget>

#include <functional>

#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class KestruneTooltip;

class EyedropperPickButton : public QWidget {
 public:
  static constexpr const char* kKey = "color-picker-eyedropper";

  explicit EyedropperPickButton(std::function<void()> onPressed, QWidget* parent = nullptr,
                                toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());

  bool armedLook() const { return armed_; }
  KestruneTooltip* tooltip() const { return tooltip_; }
  QSize sizeHint() const override { return QSize(24, 24); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void releasePopoverField();

  std::function<void()> onPressed_;
  bool armed_ = false;
  bool down_ = false;
  KestruneTooltip* tooltip_ = nullptr;
  PaletteWatcher watcher_;
  toolkit::Subscription subscription_;
};

}  // namespace kestrune
