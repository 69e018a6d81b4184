#pragma once
// The lower part of the gradient editor: swatches of the gradients committed since start
// (RECENT, shown only when there are some), of the user's gradient library (SAVED, with a
// button that saves the edited gradient; a long press removes a swatch) and of twelve
// built-in gradients (PRESETS, foldable). A click takes a swatch's gradient over.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/fill_style.h"
#include "app/state/gradient_library_state.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/async/timers.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/widgets/keyed_items.h"

namespace kestrune {

class KestruneTooltip;

// The built-in gradients in display order.
const std::vector<GradientFill>& gradientPresets();

// A 20 x 20 swatch of a gradient's stops, left to right; the type and geometry are not shown.
// A long press is 500 ms without moving more than 2 px; it does not also count as a click.
class GradientSwatch : public QWidget {
 public:
  static constexpr auto kLongPress = std::chrono::milliseconds(500);
  static constexpr double kLongPressSlop = 2.0;

  GradientSwatch(GradientFill gradient, bool selected, std::function<void()> onTap,
                 std::function<void()> onLongPress = {}, std::optional<std::string> tooltip = std::nullopt,
                 QWidget* parent = nullptr);
  const GradientFill& gradient() const { return gradient_; }
  bool selected() const { return selected_; }
  KestruneTooltip* tooltip() const { return tooltip_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  GradientFill gradient_;
  bool selected_;
  std::function<void()> onTap_;
  std::function<void()> onLongPress_;
  KestruneTooltip* tooltip_ = nullptr;
  toolkit::OneShotTimer longPress_;
  QPointF down_;
  bool pressed_ = false;
  bool longPressed_ = false;
  PaletteWatcher watcher_;
};

class GradientPresetPalette : public QWidget, public toolkit::KeyedItems {
 public:
  struct Options {
    GradientFill gradient;
    bool showPresets = true;
    std::function<void()> onTogglePresets;
    std::function<void(const GradientFill&)> onSelect;
  };

  explicit GradientPresetPalette(Options options, QWidget* parent = nullptr,
                                 toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());

  void setGradient(const GradientFill& gradient);
  void setShowPresets(bool show);

  // Items drawn by the palette itself: "gradient-title-recent", "gradient-title-saved",
  // "gradient-title-presets", "gradient-saved-hint".
  std::optional<QRect> rectForKey(const QString& key) const override;
  QSize sizeHint() const override { return QSize(240, height_); }
  QSize minimumSizeHint() const override { return QSize(0, height_); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Text {
    QString key;
    QString text;
    QRect rect;
    bool hint = false;
  };
  void rebuild();
  // Places the children for `width` (or only measures when `place` is false).
  int layoutFor(int width, bool place);

  Options options_;
  toolkit::ProviderContainer& container_;
  std::vector<GradientFill> recent_;
  std::vector<GradientLibraryEntry> library_;
  std::vector<GradientSwatch*> recentSwatches_;
  std::vector<GradientSwatch*> savedSwatches_;
  std::vector<GradientSwatch*> presetSwatches_;
  QWidget* addButton_ = nullptr;
  QWidget* presetsHeader_ = nullptr;
  std::vector<Text> texts_;
  int height_ = 0;
  toolkit::Subscription recentSubscription_;
  toolkit::Subscription librarySubscription_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
