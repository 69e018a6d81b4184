#pragma once
// The kit's pop-up menu: panels of items, section headers and dividers in the window's
// overlay, one panel per level (the root and each open submenu). Panels are painted and
// hit-tested row by row; each is measured before it is shown and placed against a point or
// a rectangle (computePlacement), growing in from the corner that faces its anchor. A press
// outside every panel closes the menu and still reaches the control beneath; activating an
// item closes every level before its action runs.
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariantAnimation>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/widgets/kit_widget.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/timers.h"
#include "toolkit/widgets/keyed_items.h"

namespace toolkit {
class OutsidePressWatcher;
class TapGroup;
}  // namespace toolkit

namespace kestrune {

// ---- placement ----

// Where a panel opens against a rectangle.
enum class KestruneMenuAnchor {
  bottomStart,  // below, left edges aligned
  bottomEnd,    // below, right edges aligned
  rightStart,   // to the right, tops nearly aligned (submenus)
};

// The anchor of one level, in the window's coordinates.
struct MenuAnchor {
  std::optional<QPointF> position;
  std::optional<QRectF> rect;
  KestruneMenuAnchor anchor = KestruneMenuAnchor::bottomStart;

  static MenuAnchor atCursor(QPointF position) { return {position, std::nullopt, KestruneMenuAnchor::bottomStart}; }
  static MenuAnchor atRect(QRectF rect, KestruneMenuAnchor anchor) { return {std::nullopt, rect, anchor}; }
};

// The panel corner that faces the anchor.
enum class MenuCorner { topLeft, topRight, bottomLeft, bottomRight };

struct Placement {
  QPointF offset;  // the panel's top-left corner
  MenuCorner alignment = MenuCorner::topLeft;
  bool operator==(const Placement&) const = default;
};

inline constexpr double kMenuScreenMargin = 8;

// Where a panel of `panelSize` goes on a screen of `screenSize`: flipped to the other side of
// its anchor when it would pass the margin line (strictly), then clamped into the screen.
Placement computePlacement(const MenuAnchor& anchor, QSizeF panelSize, QSizeF screenSize);

// Holds a panel's placement: none until the first measurement, then moved only when a later
// measurement gives a different size.
class MenuPositioner {
 public:
  explicit MenuPositioner(MenuAnchor anchor) : anchor_(anchor) {}
  // A measurement of the panel on the current screen; true when the placement changed.
  bool onSize(QSizeF panelSize, QSizeF screenSize);
  // The panel's top-left corner: off screen until measured.
  QPointF offset() const { return offset_.value_or(QPointF(-10000, -10000)); }
  bool placed() const { return offset_.has_value(); }
  MenuCorner alignment() const { return alignment_; }
  const MenuAnchor& anchor() const { return anchor_; }

 private:
  MenuAnchor anchor_;
  std::optional<QSizeF> lastSize_;
  std::optional<QPointF> offset_;
  MenuCorner alignment_ = MenuCorner::topLeft;
};

// ---- entries ----

// A small graphic a row paints itself (a logo, a glyph, a badge): `paint` draws into `box`
// in the colour the row gives it for its state.
struct KestruneMenuGraphic {
  QSizeF size{16, 16};
  std::function<void(QPainter& painter, const QRectF& box, const QColor& color)> paint;
};

struct KestruneMenuEntry {
  virtual ~KestruneMenuEntry() = default;
};
using KestruneMenuEntryPtr = std::shared_ptr<const KestruneMenuEntry>;
using KestruneMenuEntries = std::vector<KestruneMenuEntryPtr>;

struct KestruneMenuItem : KestruneMenuEntry {
  std::string label;
  std::optional<char32_t> icon;                  // Phosphor glyph of the icon column
  std::optional<KestruneMenuGraphic> leading;    // shown instead of the icon, in the icon colour
  std::optional<std::string> shortcut;           // shown normalized, right-aligned
  std::optional<std::string> hint;               // after the label
  std::optional<KestruneMenuGraphic> trailing;   // at the row's end
  bool checked = false;
  bool enabled = true;
  std::function<void()> onSelected;
  KestruneMenuEntries submenu;                   // when not empty the item opens it

  bool hasSubmenu() const { return !submenu.empty(); }
};

struct KestruneMenuHeader : KestruneMenuEntry {
  std::string label;
  explicit KestruneMenuHeader(std::string l) : label(std::move(l)) {}
};

struct KestruneMenuDivider : KestruneMenuEntry {
  // The one divider every menu uses.
  static const KestruneMenuEntryPtr& instance();
};

// Shorthands for building entry lists.
KestruneMenuEntryPtr menuItem(KestruneMenuItem item);
KestruneMenuEntryPtr menuHeader(std::string label);
inline const KestruneMenuEntryPtr& menuDivider() { return KestruneMenuDivider::instance(); }

// ---- menus ----

class KestruneMenuOverlay;
class MenuShadowLayer;

// One opened menu, from showRoot until dismissAll; never reused.
class KestruneMenuController : public std::enable_shared_from_this<KestruneMenuController> {
 public:
  struct OpenLevel {
    int depth = 0;
    KestruneMenuEntries entries;
    QPointer<KestruneMenuOverlay> overlay;
  };

  // Bound to `context`: the menu opens in the overlay of its window.
  static std::shared_ptr<KestruneMenuController> create(QWidget* context);
  ~KestruneMenuController();

  // Opens the root panel; completes once, when the menu closes (however it closes).
  QCoro::Task<void> showRoot(MenuAnchor anchor, KestruneMenuEntries entries);
  // Closes the levels deeper than `depth`, then opens `entries` to the right of `rect`.
  void openSubmenu(KestruneMenuEntries entries, int depth, QRectF rect);
  // Closes levels while more than depth + 1 are open.
  void trimToDepth(int depth);
  void dismissAll();
  // Closes the whole menu, then runs the item's action.
  void activateLeaf(const KestruneMenuItem& item);

  const std::vector<OpenLevel>& levels() const { return levels_; }
  bool dismissed() const { return dismissed_; }
  QWidget* context() const { return context_; }

 private:
  explicit KestruneMenuController(QWidget* context);
  void pushLevel(MenuAnchor anchor, KestruneMenuEntries entries);
  void removeLevel(OpenLevel& level);

  QPointer<QWidget> context_;
  std::vector<OpenLevel> levels_;
  std::unique_ptr<toolkit::TapGroup> group_;
  std::unique_ptr<toolkit::OutsidePressWatcher> barrier_;
  toolkit::Completer<void> completer_{"menu"};
  bool dismissed_ = false;
};

// The panel of one level. Rows are found by rectForKey: "item-<i>" (the whole row of entry
// i), and the columns of an item row "item-<i>-check", "-icon", "-label", "-hint",
// "-shortcut", "-trailing" and "-caret" where the row has them.
class KestruneMenuOverlay : public QWidget, public toolkit::KeyedItems {
 public:
  static constexpr double kRowHeight = 36;
  static constexpr double kPadding = 6;
  static constexpr double kMinWidth = 200;
  static constexpr double kMaxWidth = 560;
  static constexpr std::chrono::milliseconds kEntrance{120};
  static constexpr std::chrono::milliseconds kHighlightFade{80};
  static constexpr std::chrono::milliseconds kSubmenuDelay{180};

  KestruneMenuOverlay(KestruneMenuEntries entries, MenuAnchor anchor, int depth,
                      std::weak_ptr<KestruneMenuController> controller, QWidget* window);
  ~KestruneMenuOverlay() override;

  // Replaces the entries (the panel is measured again; a highlight past the end is cleared).
  void setEntries(KestruneMenuEntries entries);
  const KestruneMenuEntries& entries() const { return entries_; }
  int depth() const { return depth_; }
  std::optional<int> highlighted() const { return highlighted_; }
  MenuCorner alignment() const { return positioner_.alignment(); }
  bool hoverTimerActive() const { return hoverTimer_.isActive(); }
  // The entrance progress (0..1, eased) and the scroll position.
  double entrance() const;
  double scrollOffset() const { return scroll_; }
  // How far the highlight has faded in on row i (0..1).
  double highlightAmount(int i) const;
  std::optional<QRect> rectForKey(const QString& key) const override;
  // The row of entry i in the window's coordinates (none when it is scrolled out of view).
  std::optional<QRectF> rowRectInWindow(int i) const;
  // The panel's surface size (what the positioner measures).
  QSizeF measuredSize() const;

  // Row behaviour (also reached by the pointer and the keys).
  void onItemHover(int i);
  void onItemTap(int i);
  void moveFocus(int delta);
  void activateFocused();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Row {
    double top = 0;  // in content coordinates (below the top padding)
    double height = 0;
  };
  struct Columns {
    bool hasCheck = false, hasIcon = false, hasShortcut = false, hasTrailing = false;
  };
  struct ItemLayout {
    std::optional<QRectF> check, icon, hint, shortcut, trailing, caret;
    QRectF label;
  };

  bool isFocusable(int i) const;
  const KestruneMenuItem* itemAt(int i) const;
  void layoutRows();
  void measure();
  void openSubmenuFor(int i);
  void revealItem(int i);
  void setHighlight(std::optional<int> i);
  std::optional<int> rowAt(QPointF position) const;
  QRectF rowRect(int i) const;  // in the widget's coordinates
  ItemLayout itemLayout(int i, const QRectF& row) const;
  double contentHeight() const;
  double viewportHeight() const;
  void setScroll(double offset);
  void updateCursorAt(QPointF position);
  std::shared_ptr<KestruneMenuController> controller() const { return controller_.lock(); }

  KestruneMenuEntries entries_;
  int depth_;
  std::weak_ptr<KestruneMenuController> controller_;
  QPointer<QWidget> window_;
  MenuPositioner positioner_;
  Columns columns_;
  std::vector<Row> rows_;
  double width_ = kMinWidth;
  double height_ = 0;
  double scroll_ = 0;
  std::optional<int> highlighted_;
  std::optional<int> hoverRow_;
  std::optional<int> pressRow_;
  std::map<int, double> glow_;      // highlight amount per row at the start of the fade
  std::map<int, double> glowFrom_;
  QVariantAnimation anim_;
  QVariantAnimation highlightAnim_;
  toolkit::OneShotTimer hoverTimer_;
  QPointer<MenuShadowLayer> shadow_;
  PaletteWatcher watcher_;
  friend class MenuShadowLayer;
  friend class KestruneMenuController;
};

// Opens a menu at `globalPosition` (a context menu); completes when the menu closes.
QCoro::Task<void> showKestruneMenu(QWidget* context, KestruneMenuEntries entries, QPoint globalPosition);

// A button around `child` (its face) that opens the menu `entriesBuilder` makes, against the
// button's rectangle; with a tooltip below it when one is given.
class KestruneMenuButton : public KestrunePressable {
 public:
  using EntriesBuilder = std::function<KestruneMenuEntries()>;
  KestruneMenuButton(QWidget* child, EntriesBuilder entriesBuilder,
                     KestruneMenuAnchor anchor = KestruneMenuAnchor::bottomStart,
                     std::optional<std::string> tooltip = std::nullopt, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QWidget* child() const { return child_; }
  // Opens the menu now; completes when it closes. A button that is not shown opens nothing.
  QCoro::Task<void> open();

 protected:
  ControlLook targetLook() const override;
  void tapped() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* child_;
  EntriesBuilder entriesBuilder_;
  KestruneMenuAnchor anchor_;
};

}  // namespace kestrune
