#pragma once
// The main window's own title bar, 32 px high, in place of the system's: the menu bar
// (scrolling sideways when it does not fit), the drag area that moves the window and
// toggles maximized on a double click, the update pill while an update is offered, and the
// minimize, maximize or restore and close buttons drawn in the Windows style. The window
// operations go to toolkit::windowManager(); the maximized flag follows only the window's
// own events and the query made when the bar is mounted.
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/core/shortcuts/app_menu.h"
#include "app/ui/widgets/kit_widget.h"
#include "app/state/update/app_update_provider.h"

class QScrollArea;

namespace toolkit {
class WindowManager;
}

namespace kestrune {

class WindowsMenuBar;
class KestruneTooltip;

enum class CaptionGlyph { minimize, maximize, restore, close };

// Draws a caption glyph on a 10 x 10 canvas with a 1-px stroke, no fill.
struct CaptionGlyphPainter {
  static constexpr double kSize = 10;
  CaptionGlyph glyph = CaptionGlyph::minimize;
  QColor color;
  // `origin`: the canvas's top-left corner.
  void paint(QPainter& painter, QPointF origin) const;
  bool shouldRepaint(const CaptionGlyphPainter& old) const { return old.glyph != glyph || old.color != color; }
};

// One 46 x 32 caption button. Hovered: the close button turns 0xFFC42B1C with a white
// glyph, the others take the palette's border colour and keep the primary text colour.
class CaptionButton : public QWidget {
 public:
  static constexpr int kWidth = 46;
  static constexpr int kHeight = 32;
  static constexpr QRgb kCloseHover = 0xFFC42B1C;

  CaptionButton(std::string label, CaptionGlyph glyph, bool isClose, std::function<void()> onTap,
                QWidget* parent = nullptr);
  void setGlyph(CaptionGlyph glyph, std::string label);
  CaptionGlyph glyph() const { return glyph_.glyph; }
  bool hovered() const { return hovered_; }
  QSize sizeHint() const override { return QSize(kWidth, kHeight); }
  // The colours of the current state.
  QColor backgroundColor() const;
  QColor glyphColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  CaptionGlyphPainter glyph_;
  bool isClose_;
  std::function<void()> onTap_;
  bool hovered_ = false;
  bool pressed_ = false;
  PaletteWatcher watcher_;
};

// Minimize, maximize or restore, close: packed tight, 138 x 32. Buttons by objectName:
// "caption-minimize", "caption-maximize" (labelled "Maximize" or "Restore") and "caption-close".
class WindowsCaptionButtons : public QWidget {
 public:
  WindowsCaptionButtons(bool maximized, std::function<void()> onMinimize, std::function<void()> onMaximize,
                        std::function<void()> onClose, QWidget* parent = nullptr);
  void setMaximized(bool maximized);
  bool maximized() const { return maximized_; }
  CaptionButton* minimizeButton() const { return minimize_; }
  CaptionButton* maximizeButton() const { return maximize_; }
  CaptionButton* closeButton() const { return close_; }
  QSize sizeHint() const override { return QSize(3 * CaptionButton::kWidth, CaptionButton::kHeight); }

 private:
  bool maximized_;
  CaptionButton* minimize_;
  CaptionButton* maximize_;
  CaptionButton* close_;
};

// The update pill ("title-update-button"): zero size while no update is offered.
class UpdateTitleButton : public QWidget {
 public:
  static constexpr int kHeight = 20;
  // `onApply` runs on a tap (none: the tap does nothing).
  explicit UpdateTitleButton(std::function<void()> onApply = {}, QWidget* parent = nullptr);
  ~UpdateTitleButton() override;
  const std::optional<AppUpdateOffer>& offer() const { return offer_; }
  double opacity() const { return opacity_; }
  bool hovered() const { return hovered_; }
  QSize sizeHint() const override;
  KestruneTooltip* tooltip() const { return tooltip_; }
  // Told when an offer comes or goes (the owner lays its row out again).
  void setOnSizeChanged(std::function<void()> callback) { onSizeChanged_ = std::move(callback); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void setOffer(std::optional<AppUpdateOffer> offer);
  std::function<void()> onApply_;
  std::function<void()> onSizeChanged_;
  std::optional<AppUpdateOffer> offer_;
  bool hovered_ = false;
  double opacity_ = 1.0;
  QVariantAnimation fade_;
  KestruneTooltip* tooltip_ = nullptr;
  toolkit::Subscription subscription_;
  PaletteWatcher watcher_;
};

class KestruneWindowTitleBar : public QWidget {
 public:
  static constexpr int kHeight = 32;
  static constexpr int kCaptionsWidth = 3 * CaptionButton::kWidth;  // 138
  static constexpr int kFreeWidth = 120;                            // drag area and update pill
  static constexpr int kUpdateMargin = 6;

  // `titleView` goes left-aligned into the drag area (may be null); `onApplyUpdate` is what a
  // tap on the update pill runs.
  KestruneWindowTitleBar(AppMenuEntries menus, QWidget* titleView, std::function<void()> onApplyUpdate = {},
                         QWidget* parent = nullptr);
  ~KestruneWindowTitleBar() override;

  // Asks the window whether it is maximized, then restores or maximizes it.
  void toggleMaximize();
  bool maximized() const { return maximized_; }
  // How many times the caption buttons were rebuilt for a change of the flag.
  int rebuilds() const { return rebuilds_; }

  WindowsMenuBar* menuBar() const { return menuBar_; }
  QScrollArea* menuArea() const { return menuArea_; }
  QWidget* dragArea() const { return dragArea_; }
  UpdateTitleButton* updateButton() const { return update_; }
  WindowsCaptionButtons* captionButtons() const { return captions_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutRow();
  void setMaximizedFlag(bool maximized);

  toolkit::WindowManager* manager_;
  int listener_ = 0;
  bool maximized_ = false;
  int rebuilds_ = 0;
  QScrollArea* menuArea_;
  WindowsMenuBar* menuBar_;
  QWidget* dragArea_;
  UpdateTitleButton* update_;
  WindowsCaptionButtons* captions_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
