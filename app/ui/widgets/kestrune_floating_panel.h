#pragma once
// Floating panels: movable, resizable tool windows over the editor that block nothing. A
// panel is a card in the window's overlay with a title bar that drags it, a close button
// and four corner grips that resize it. Panels are opened by a string id, at most one per
// id; new panels cascade by 32 px per panel already open, and each id's size is remembered
// for as long as the program runs. Children found by objectName: "floating-panel-<id>" (the
// card), "floating-panel-header", "floating-panel-title", "kestrune-dialog-close",
// "floating-panel-body" and "floating-panel-grip-<corner>" (topLeft ... bottomRight).
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/ui/widgets/kit_widget.h"
#include "toolkit/widgets/drag_slop.h"

namespace toolkit {
class ProviderContainer;
class OverlayHost;
}

namespace kestrune {

class FloatingPanelShell;

// What a panel needs to be placed: its id, sizes and limits.
struct FloatingPanelSpec {
  std::string id;
  std::string title;
  double defaultWidth = 460;
  double defaultHeight = 620;
  double minWidth = 380;
  double minHeight = 420;
};

class KestruneFloatingPanel {
 public:
  // Makes the body (in the build context of the panel) given the close-this callback.
  using BodyBuilder = std::function<QWidget*(QWidget* context, std::function<void()> closeThis)>;

  // Opens the panel of the id over the window of `context`, closing one already open under
  // that id; the feature use "panel_<id>" goes to analytics when the service is there.
  static FloatingPanelShell* show(BodyBuilder body, QWidget* context, const FloatingPanelSpec& spec,
                                  toolkit::ProviderContainer* container = nullptr);
  // Closes the panel of the id when one is open; otherwise nothing happens.
  static void close(const std::string& id);
  // The panel open under the id, or none.
  static FloatingPanelShell* openPanel(const std::string& id);
  static std::size_t openCount();
  // The size remembered for the id (from the end of its last corner resize), or none.
  static std::optional<QSizeF> rememberedSize(const std::string& id);
  // Closes every panel and forgets the remembered sizes (tests).
  static void resetForTesting();
};

enum class FloatingPanelCorner { topLeft, topRight, bottomLeft, bottomRight };
bool floatingPanelCornerIsLeft(FloatingPanelCorner corner);
bool floatingPanelCornerIsTop(FloatingPanelCorner corner);
const char* floatingPanelCornerName(FloatingPanelCorner corner);

// The placement rules, on the size of the overlay's window (W x H).
namespace floating_panel_layout {
// Where a panel without a position of its own stands.
QPointF defaultPosition(QSizeF window, double width, double cascade);
// Keeps at least 96 px of the panel inside on the left, 80 px on the right, the top within
// the window and 60 px above its bottom.
QPointF clampPosition(QPointF position, QSizeF window, double width);
// The height shown at `top`: never below 24 px above the window's bottom unless that would
// make it shorter than 240.
double shownHeight(double height, double top, QSizeF window);

struct Box {
  QPointF position;
  double width = 0;
  double height = 0;
  bool operator==(const Box&) const = default;
};
// One step of a corner resize by (dx, dy) from `box`.
Box resize(const Box& box, FloatingPanelCorner corner, QPointF movement, QSizeF window, double minWidth,
           double minHeight);
}  // namespace floating_panel_layout

// One open panel: the card with its header, body and grips.
class FloatingPanelShell : public QWidget {
 public:
  FloatingPanelShell(FloatingPanelSpec spec, double width, double height, double cascade, QWidget* window,
                     std::function<void()> closeThis, std::function<void(double, double)> resized);
  ~FloatingPanelShell() override;

  const FloatingPanelSpec& spec() const { return spec_; }
  double cascade() const { return cascade_; }
  // The position of its own (after a drag or resize), or none while it follows the default.
  std::optional<QPointF> ownPosition() const { return position_; }
  double stateWidth() const { return width_; }
  double stateHeight() const { return height_; }
  void closeThis();
  void setCloseThis(std::function<void()> closeThis);
  // Leaves the overlay and goes once the running event has returned.
  void dismiss();
  void insertInto(toolkit::OverlayHost& host);
  // Places the card by the rules (the window's size, its state).
  void place();
  void setBody(QWidget* body);
  QWidget* body() const { return body_; }
  QWidget* header() const { return header_; }

  // Header drags and corner resizes, by movement in logical pixels.
  void dragBy(QPointF movement);
  void resizeStart();
  void resizeBy(FloatingPanelCorner corner, QPointF movement);
  void resizeEnd();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QSizeF windowSize() const;

  FloatingPanelSpec spec_;
  double cascade_;
  QPointer<QWidget> window_;
  std::function<void()> closeThis_;
  std::function<void(double, double)> resized_;
  std::optional<QPointF> position_;
  double width_;
  double height_;
  QWidget* header_ = nullptr;
  QWidget* bodyBox_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<QWidget> shadow_;
  std::optional<toolkit::DragSlop> headerSlop_;
  QPointF headerLast_;
  std::map<FloatingPanelCorner, QWidget*> grips_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
