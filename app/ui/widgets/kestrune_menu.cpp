/*
 * Shows popup menus with nested submenus as panels inside the window of the widget that asked for
 * them. A controller keeps one level per open panel, root first, and a menu ends through its
 * dismissAll, which removes the panels and completes the future that showRoot awaits. Each panel
 * measures its entries, asks the placement code for a spot, paints itself and turns mouse and key
 * input into highlight changes, submenu openings or activation through the controller. Panels and
 * the press watcher hold the controller weakly; the waiting coroutine keeps it alive. A controller
 * serves one menu and cannot be shown again after dismissal.
 */
#include "app/ui/widgets/kestrune_menu.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/services/platform/input_helpers.h"
#include "app/ui/learn/tour_anchor.h"
#include "app/ui/widgets/editor_overlay_tap_region.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "toolkit/async/detach.h"
#include "toolkit/widgets/curves.h"
#include "toolkit/widgets/overlay_host.h"
#include "toolkit/widgets/post_frame.h"
#include "toolkit/widgets/tap_region.h"

namespace kestrune {

// ---- placement ----

Placement computePlacement(const MenuAnchor& anchor, QSizeF panelSize, QSizeF screenSize) {
  // The anchor, the panel and the result share one coordinate space, that of the window whose size
  // is passed as screenSize. right and bottom record which side of the panel ends up facing the
  // anchor.
  const double W = screenSize.width(), H = screenSize.height();
  const double w = panelSize.width(), h = panelSize.height();
  const double m = kMenuScreenMargin;
  double x = 0, y = 0;
  bool right = false, bottom = false;
  if (anchor.position) {
    const QPointF p = *anchor.position;
    // Each axis flips on its own. With W = 800, a margin of 8 and a 200 px panel, a pointer at x =
    // 650 would reach 850, past 792, so the panel opens leftward from x = 450.
    right = p.x() + w > W - m;
    bottom = p.y() + h > H - m;
    x = right ? p.x() - w : p.x();
    y = bottom ? p.y() - h : p.y();
  } else {
    const QRectF r = anchor.rect.value_or(QRectF());
    switch (anchor.anchor) {
      case KestruneMenuAnchor::bottomStart:
      case KestruneMenuAnchor::bottomEnd:
        right = anchor.anchor == KestruneMenuAnchor::bottomEnd;
        x = right ? r.right() - w : r.left();
        y = r.bottom() + 4;
        // When there is no room below, the panel goes above the anchor with the same 4 px gap, and
        // its bottom edge becomes the facing one.
        if (y + h > H - m) {
          y = r.top() - h - 4;
          bottom = true;
        }
        break;
      case KestruneMenuAnchor::rightStart:
        x = r.right() + 2;
        y = r.top() - 6;
        if (x + w > W - m) {
          x = r.left() - w - 2;
          right = true;
        }
        break;
    }
  }
  // This runs after the flips, so a panel that fits on neither side still stays in the window,
  // possibly over its anchor. The inner max keeps the upper bound from falling below the lower
  // one, which std::clamp does not allow; a panel too large for the window is pinned to the
  // margin.
  x = std::clamp(x, m, std::max(m, W - w - m));
  y = std::clamp(y, m, std::max(m, H - h - m));
  const MenuCorner corner = bottom ? (right ? MenuCorner::bottomRight : MenuCorner::bottomLeft)
                                   : (right ? MenuCorner::topRight : MenuCorner::topLeft);
  return {QPointF(x, y), corner};
}

bool MenuPositioner::onSize(QSizeF panelSize, QSizeF screenSize) {
  // The panel size is the cache key: measuring again at an unchanged size keeps the placement
  // already found.
  if (lastSize_ && *lastSize_ == panelSize) return false;
  lastSize_ = panelSize;
  const Placement p = computePlacement(anchor_, panelSize, screenSize);
  if (offset_ && *offset_ == p.offset && alignment_ == p.alignment) return false;
  offset_ = p.offset;
  alignment_ = p.alignment;
  return true;
}

// ---- entries ----

const KestruneMenuEntryPtr& KestruneMenuDivider::instance() {
  static const KestruneMenuEntryPtr divider = std::make_shared<const KestruneMenuDivider>();
  return divider;
}

KestruneMenuEntryPtr menuItem(KestruneMenuItem item) {
  // Entries are shared and const once wrapped. A handler can hold one through a copied pointer
  // while the menu that listed it goes away.
  return std::make_shared<const KestruneMenuItem>(std::move(item));
}

KestruneMenuEntryPtr menuHeader(std::string label) {
  return std::make_shared<const KestruneMenuHeader>(std::move(label));
}

namespace {

// Border and padding of the panel surface.
constexpr double kBorder = 1;
// Distance from the widget's edge to the rows. Measuring, painting and hit testing all use it, so
// they stay in step.
constexpr double kInset = KestruneMenuOverlay::kPadding + kBorder;
constexpr double kDividerHeight = 9;
// layoutRows adds these slots and the gaps beside them to find the width, and itemLayout takes the
// same amounts off to place the columns. A change to a gap has to be made in both.
constexpr double kCheckSlot = 16, kIconSlot = 18, kCaretSlot = 16;
constexpr double kHintMax = 280;
// Room around the panel for its shadow.
constexpr int kKestruneMenuShadowRoom = 48;

QFont labelFont() { return uiFont(13, 500); }
QFont headerFont() {
  QFont f = uiFont(11, 600);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  return f;
}
QFont hintFont() {
  QFont f = uiFont(11);
  f.setItalic(true);
  return f;
}
QFont shortcutFont() { return uiFont(12); }

// The 8 px above and 4 px below match the insets paintEvent uses for the header text.
double headerHeight() { return 8 + std::ceil(QFontMetricsF(headerFont()).height()) + 4; }

QString shortcutText(const KestruneMenuItem& item) {
  // With no normalized form the text is empty, so it measures zero width and draws nothing.
  return QString::fromStdString(ShortcutGlyphs::normalize(item.shortcut).value_or(""));
}

toolkit::BoxShadow panelShadow(const KestrunePalette& p) {
  return p.isDark() ? toolkit::BoxShadow{QColor::fromRgba(0x59000000), {0, 8}, 24, 0}
                    : toolkit::BoxShadow{QColor::fromRgba(0x1F000000), {0, 4}, 16, 0};
}

QPointF cornerPoint(MenuCorner c, QSizeF size) {
  switch (c) {
    case MenuCorner::topLeft: return {0, 0};
    case MenuCorner::topRight: return {size.width(), 0};
    case MenuCorner::bottomLeft: return {0, size.height()};
    case MenuCorner::bottomRight: return {size.width(), size.height()};
  }
  return {0, 0};
}

// The entrance transform of a panel of `size` at progress t, about the facing corner.
QTransform entranceTransform(MenuCorner corner, QSizeF size, double t) {
  const QPointF c = cornerPoint(corner, size);
  const double s = 0.96 + 0.04 * t;
  QTransform tr;
  // Qt applies the last of these steps to a point first: the corner moves to the origin, the scale
  // acts, and the corner moves back, so it stays still. For a 200 by 100 panel held at its bottom
  // right, the top left starts at (8, 4) when t is 0.
  tr.translate(c.x(), c.y());
  tr.scale(s, s);
  tr.translate(-c.x(), -c.y());
  return tr;
}

}  // namespace

// The panel's shadow: a sibling below the panel that lets the pointer through, so presses
// on the shadow count as outside the menu.
class MenuShadowLayer : public QWidget {
 public:
  explicit MenuShadowLayer(KestruneMenuOverlay* panel) : panel_(panel) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }
  void follow() {
    if (!panel_) return;
    // The panel's geometry can be used as it is because both widgets are placed in the same
    // parent.
    setGeometry(panel_->geometry().adjusted(-kKestruneMenuShadowRoom, -kKestruneMenuShadowRoom, kKestruneMenuShadowRoom, kKestruneMenuShadowRoom));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!panel_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = panel_->entrance();
    painter.setOpacity(t);
    painter.translate(kKestruneMenuShadowRoom, kKestruneMenuShadowRoom);
    // The true argument combines this transform with the shift above. Without it the shift would
    // be replaced and the shadow drawn 48 px too far up and left.
    painter.setTransform(entranceTransform(panel_->alignment(), panel_->size(), t), true);
    toolkit::paintBoxShadow(painter, QRectF(QPointF(0, 0), QSizeF(panel_->size())), 12,
                            panelShadow(panel_->watcher_.palette()));
  }

 private:
  // Becomes null when the panel is destroyed. The shadow is deleted later and may outlive it for a
  // moment.
  QPointer<KestruneMenuOverlay> panel_;
};

// ---- controller ----

std::shared_ptr<KestruneMenuController> KestruneMenuController::create(QWidget* context) {
  // showRoot calls shared_from_this, which needs an object already owned by a shared_ptr, so
  // instances are made here.
  return std::shared_ptr<KestruneMenuController>(new KestruneMenuController(context));
}

KestruneMenuController::KestruneMenuController(QWidget* context)
    : context_(context), group_(std::make_unique<toolkit::TapGroup>("kestrune-menu")) {}

KestruneMenuController::~KestruneMenuController() {
  // After dismissAll the list is empty and the barrier gone, so these steps do work only for a
  // controller dropped while its menu is open.
  for (auto& level : levels_) removeLevel(level);
  if (barrier_) barrier_.release()->deleteLater();
  completer_.complete();
}

QCoro::Task<void> KestruneMenuController::showRoot(MenuAnchor anchor, KestruneMenuEntries entries) {
  // Kept in the coroutine frame, this reference holds the controller alive while the menu is open,
  // as the panels and the barrier have only weak ones.
  auto self = shared_from_this();
  QCoro::Task<void> done = completer_.future();
  // With no context, dismissAll completes the future and the await below can finish. After an
  // earlier dismissal the future was completed then.
  if (!context_ || dismissed_) {
    dismissAll();
    co_await std::move(done);
    co_return;
  }
  // A press outside every panel closes the menu; the press itself goes on to its widget.
  // The barrier arms on the next loop turn, so the press that opened the menu (still
  // travelling up to the parents of its widget) does not close it again.
  auto armed = std::make_shared<bool>(false);
  // The controller owns the barrier, so a strong reference in its callback would form a cycle and
  // neither would be freed.
  std::weak_ptr<KestruneMenuController> weak = self;
  barrier_ = std::make_unique<toolkit::OutsidePressWatcher>(*group_, [weak, armed](QPoint) {
    if (!*armed) return;
    if (auto c = weak.lock()) c->dismissAll();
  });
  // The barrier is the context object of the queued call, so Qt drops the call if the barrier is
  // deleted first.
  QMetaObject::invokeMethod(
      barrier_.get(), [armed] { *armed = true; }, Qt::QueuedConnection);
  // A menu whose window goes away closes with it.
  QObject::connect(context_, &QObject::destroyed, barrier_.get(), [weak] {
    if (auto c = weak.lock()) c->dismissAll();
  });
  pushLevel(anchor, std::move(entries));
  co_await std::move(done);
}

void KestruneMenuController::pushLevel(MenuAnchor anchor, KestruneMenuEntries entries) {
  if (!context_) return;
  QWidget* window = context_->window();
  OpenLevel level;
  // Taken before the push, so the depth equals the level's index: 0 for the root, 1 for its
  // submenu. trimToDepth relies on this.
  level.depth = static_cast<int>(levels_.size());
  level.entries = entries;
  auto* panel = new KestruneMenuOverlay(std::move(entries), anchor, level.depth, weak_from_this(), window);
  level.overlay = panel;
  // Joining the group makes presses on this panel count as inside, for submenus as well as the
  // root.
  toolkit::addTapRegion(panel, *group_);
  editorOverlayTapRegion(panel);
  tourAvoid(panel);
  levels_.push_back(std::move(level));
  auto& host = toolkit::OverlayHost::of(window);
  // The shadow goes in before its panel, so that the panel lies on top.
  if (panel->shadow_) host.insert(panel->shadow_);
  host.insert(panel);
  if (panel->shadow_) {
    panel->shadow_->follow();
    panel->shadow_->show();
  }
  panel->show();
  panel->setFocus(Qt::PopupFocusReason);
  QPointer<KestruneMenuOverlay> guard = panel;
  // Focus is asked for again after the frame. The guard covers a panel deleted by then, and the
  // visibility test one that was dismissed but not yet deleted.
  toolkit::addPostFrameCallback(panel, [guard] {
    if (guard && guard->isVisible()) guard->setFocus(Qt::PopupFocusReason);
  });
}

void KestruneMenuController::removeLevel(OpenLevel& level) {
  if (!level.overlay) return;
  KestruneMenuOverlay* panel = level.overlay;
  // Cleared before the teardown, so a nested call for the same level, for instance from an event
  // set off by hiding, returns at the check above.
  level.overlay = nullptr;
  // A submenu still waiting out its hover delay must not open from a panel that is going away.
  panel->hoverTimer_.cancel();
  QWidget* window = panel->window_;
  // (A window being destroyed may have lost its overlay already.)
  if (auto* host = window ? window->findChild<toolkit::OverlayHost*>(QString(), Qt::FindDirectChildrenOnly) : nullptr) {
    if (panel->shadow_) host->remove(panel->shadow_);
    host->remove(panel);
  }
  if (panel->shadow_) {
    panel->shadow_->hide();
    panel->shadow_->deleteLater();
  }
  panel->hide();
  // Deletion waits for the event loop because the click or key press being handled may belong to
  // this very panel.
  panel->deleteLater();
}

void KestruneMenuController::openSubmenu(KestruneMenuEntries entries, int depth, QRectF rect) {
  if (dismissed_) return;
  // Levels deeper than the opener close first, so a sibling's submenu is replaced and the new
  // panel gets depth + 1.
  trimToDepth(depth);
  pushLevel(MenuAnchor::atRect(rect, KestruneMenuAnchor::rightStart), std::move(entries));
}

void KestruneMenuController::trimToDepth(int depth) {
  // Levels 0 to depth stay open. With three panels open, depth 0 closes two and leaves the root.
  while (static_cast<int>(levels_.size()) > depth + 1) {
    removeLevel(levels_.back());
    levels_.pop_back();
  }
  // Keys go to the deepest level left open.
  if (!levels_.empty() && levels_.back().overlay && levels_.back().overlay->isVisible()) {
    levels_.back().overlay->setFocus(Qt::PopupFocusReason);
  }
}

void KestruneMenuController::dismissAll() {
  if (dismissed_) return;
  // Set before the teardown so that a nested call returns at once. It is not reset here, so late
  // submenu requests are refused too.
  dismissed_ = true;
  for (auto& level : levels_) removeLevel(level);
  levels_.clear();
  if (barrier_) {
    // The barrier may be the caller (its press filter is running): let it finish first.
    qApp->removeEventFilter(barrier_.get());
    barrier_.release()->deleteLater();
  }
  // Completed last, so whoever awaits the menu finds its panels already closed.
  completer_.complete();
}

void KestruneMenuController::activateLeaf(const KestruneMenuItem& item) {
  // Dismissal can end the coroutine that held the controller, so this reference carries it through
  // to the end. The callback is copied for a like reason: the item belongs to entries that
  // dismissal lets go.
  auto keep = shared_from_this();
  auto action = item.onSelected;
  dismissAll();
  // Runs once the menu is closed, so an action that opens another menu or moves the focus does not
  // compete with this one.
  if (action) action();
}

// ---- panel ----

KestruneMenuOverlay::KestruneMenuOverlay(KestruneMenuEntries entries, MenuAnchor anchor, int depth,
                                         std::weak_ptr<KestruneMenuController> controller, QWidget* window)
    : QWidget(window),
      entries_(std::move(entries)),
      depth_(depth),
      controller_(std::move(controller)),
      window_(window),
      positioner_(anchor),
      watcher_([this] {
        update();
        // The shadow is a separate widget, so repainting the panel does not refresh it.
        if (shadow_) shadow_->update();
      }) {
  setObjectName(QString("kestrune-menu-level-%1").arg(depth));
  setAttribute(Qt::WA_NoSystemBackground);
  // Without tracking, Qt reports moves only while a button is held, and hovering would not
  // highlight rows.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  shadow_ = new MenuShadowLayer(this);
  shadow_->setParent(window);
  anim_.setStartValue(0.0);
  anim_.setEndValue(1.0);
  anim_.setDuration(int(kEntrance.count()));
  anim_.setEasingCurve(toolkit::curves::easeOut());
  QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this] {
    update();
    if (shadow_) shadow_->update();
  });
  highlightAnim_.setStartValue(0.0);
  highlightAnim_.setEndValue(1.0);
  highlightAnim_.setDuration(int(kHighlightFade.count()));
  highlightAnim_.setEasingCurve(toolkit::curves::easeOut());
  QObject::connect(&highlightAnim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  // Comes after the shadow exists, because measuring also positions the shadow.
  measure();
  anim_.start();
}

KestruneMenuOverlay::~KestruneMenuOverlay() {
  // The pending callback captures this panel, so it must not fire after destruction.
  hoverTimer_.cancel();
  if (shadow_) shadow_->deleteLater();
}

double KestruneMenuOverlay::entrance() const {
  // A stopped animation is either not yet started, at time 0, or finished, at its full duration.
  // The time tells the two apart.
  if (anim_.state() != QAbstractAnimation::Running) return anim_.currentTime() > 0 ? 1.0 : 0.0;
  return anim_.currentValue().toDouble();
}

const KestruneMenuItem* KestruneMenuOverlay::itemAt(int i) const {
  if (i < 0 || i >= static_cast<int>(entries_.size())) return nullptr;
  // Null for headers and dividers as well as for an index out of range, which lets callers test
  // for an item and its bounds in one step. The pointer belongs to entries_.
  return dynamic_cast<const KestruneMenuItem*>(entries_[i].get());
}

bool KestruneMenuOverlay::isFocusable(int i) const {
  const auto* item = itemAt(i);
  return item && item->enabled;
}

void KestruneMenuOverlay::setEntries(KestruneMenuEntries entries) {
  entries_ = std::move(entries);
  // A highlight whose index still exists is kept, even though the entry there may be a different
  // one now.
  if (highlighted_ && *highlighted_ >= static_cast<int>(entries_.size())) highlighted_.reset();
  hoverRow_.reset();
  // Forgetting the press keeps a release after the swap from activating whatever entry has moved
  // into that row.
  pressRow_.reset();
  measure();
  update();
}

void KestruneMenuOverlay::layoutRows() {
  // Columns are shared by the whole menu: one checked item gives each item a check slot, so labels
  // line up. That is why all entries are scanned before any width is added up.
  columns_ = {};
  for (const auto& e : entries_) {
    if (const auto* item = dynamic_cast<const KestruneMenuItem*>(e.get())) {
      columns_.hasCheck |= item->checked;
      columns_.hasIcon |= item->icon.has_value() || item->leading.has_value();
      columns_.hasShortcut |= item->shortcut.has_value();
      columns_.hasTrailing |= item->trailing.has_value();
    }
  }
  rows_.clear();
  double top = 0;
  double widest = 0;
  const QFontMetricsF labelFm(labelFont()), headerFm(headerFont()), hintFm(hintFont()), keyFm(shortcutFont());
  for (const auto& e : entries_) {
    Row row;
    row.top = top;
    if (const auto* item = dynamic_cast<const KestruneMenuItem*>(e.get())) {
      row.height = kRowHeight;
      // A 100 px label in a menu with a check column and a 30 px shortcut needs 10 + 100 + 10,
      // plus 16 + 8, plus 12 + 30, which makes 186.
      double w = 10 + labelFm.horizontalAdvance(QString::fromStdString(item->label)) + 10;
      if (columns_.hasCheck) w += kCheckSlot + 8;
      if (columns_.hasIcon) w += kIconSlot + 10;
      if (item->hint) w += 12 + std::min(kHintMax, hintFm.horizontalAdvance(QString::fromStdString(*item->hint)));
      if (columns_.hasShortcut) w += 12 + keyFm.horizontalAdvance(shortcutText(*item));
      if (columns_.hasTrailing) w += 10 + (item->trailing ? item->trailing->size.width() : 0);
      if (item->hasSubmenu()) w += 6 + kCaretSlot;
      widest = std::max(widest, std::ceil(w));
    } else if (const auto* header = dynamic_cast<const KestruneMenuHeader*>(e.get())) {
      row.height = headerHeight();
      // Headers are painted in upper case, so they are measured that way too.
      widest = std::max(widest, std::ceil(12 + headerFm.horizontalAdvance(
                                                  QString::fromStdString(header->label).toUpper()) + 12));
    } else {
      row.height = kDividerHeight;
    }
    rows_.push_back(row);
    top += row.height;
  }
  const QSizeF screen = window_ ? QSizeF(window_->size()) : QSizeF(kMaxWidth + 16, 800);
  // In a very narrow window this stays at kMinWidth, so the clamp below always has valid bounds.
  const double maxWidth = std::clamp(screen.width() - 16, kMinWidth, kMaxWidth);
  width_ = std::clamp(widest + 2 * kInset, kMinWidth, maxWidth);
  // A taller menu is cut to the window height less 16 px, and its remaining rows are reached by
  // scrolling.
  height_ = std::min(top + 2 * kInset, std::max(0.0, screen.height() - 16));
}

void KestruneMenuOverlay::measure() {
  layoutRows();
  const QSizeF screen = window_ ? QSizeF(window_->size()) : QSizeF();
  const QSizeF size(width_, height_);
  positioner_.onSize(size, screen);
  const QPointF at = positioner_.offset();
  // The position is rounded to whole pixels and the size rounded up, so the widget is not smaller
  // than the measured panel.
  setGeometry(QRect(QPoint(int(std::round(at.x())), int(std::round(at.y()))),
                    QSize(int(std::ceil(width_)), int(std::ceil(height_)))));
  // Passing the current offset through again clamps it to the new content height, for instance
  // after the list got shorter.
  setScroll(scroll_);
  if (shadow_) shadow_->follow();
}

QSizeF KestruneMenuOverlay::measuredSize() const { return {width_, height_}; }

double KestruneMenuOverlay::contentHeight() const { return rows_.empty() ? 0 : rows_.back().top + rows_.back().height; }
double KestruneMenuOverlay::viewportHeight() const { return std::max(0.0, height_ - 2 * kInset); }

void KestruneMenuOverlay::setScroll(double offset) {
  const double maxScroll = std::max(0.0, contentHeight() - viewportHeight());
  const double next = std::clamp(offset, 0.0, maxScroll);
  if (next == scroll_) return;
  scroll_ = next;
  update();
}

QRectF KestruneMenuOverlay::rowRect(int i) const {
  // There is no bounds check here: i must be a valid row. The result is in panel coordinates with
  // the scroll offset already taken off.
  const Row& r = rows_[i];
  return QRectF(kInset, kInset + r.top - scroll_, width_ - 2 * kInset, r.height);
}

std::optional<QRectF> KestruneMenuOverlay::rowRectInWindow(int i) const {
  // A hidden panel has no usable anchor, so a submenu asked for after dismissal is not opened.
  if (i < 0 || i >= static_cast<int>(rows_.size()) || !isVisible() || !window_) return std::nullopt;
  const QRectF r = rowRect(i);
  return r.translated(QPointF(mapTo(window_, QPoint(0, 0))));
}

std::optional<int> KestruneMenuOverlay::rowAt(QPointF position) const {
  // Rows scrolled under the top or bottom padding are clipped when painted, so they must not react
  // to the pointer there either.
  if (position.y() < kInset || position.y() >= height_ - kInset) return std::nullopt;
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    // QRectF counts its edges as inside, so a point exactly on a shared border goes to the upper
    // row.
    if (rowRect(i).contains(position)) return i;
  }
  return std::nullopt;
}

KestruneMenuOverlay::ItemLayout KestruneMenuOverlay::itemLayout(int i, const QRectF& row) const {
  ItemLayout l;
  const auto* item = itemAt(i);
  if (!item) return l;
  // x moves in from the left and xr from the right as columns are placed, and the label gets what
  // is left between them. Caret, trailing, shortcut and hint are laid from the right edge inward.
  double x = row.left() + 10;
  double xr = row.right() - 10;
  const double top = row.top(), h = row.height();
  if (columns_.hasCheck) {
    l.check = QRectF(x, top, kCheckSlot, h);
    x += kCheckSlot + 8;
  }
  if (columns_.hasIcon) {
    l.icon = QRectF(x, top, kIconSlot, h);
    x += kIconSlot + 10;
  }
  if (item->hasSubmenu()) {
    l.caret = QRectF(xr - kCaretSlot, top, kCaretSlot, h);
    xr -= kCaretSlot + 6;
  }
  if (columns_.hasTrailing) {
    const double tw = item->trailing ? item->trailing->size.width() : 0;
    l.trailing = QRectF(xr - tw, top, tw, h);
    xr -= tw + 10;
  }
  if (columns_.hasShortcut) {
    const double sw = QFontMetricsF(shortcutFont()).horizontalAdvance(shortcutText(*item));
    l.shortcut = QRectF(xr - sw, top, sw, h);
    xr -= sw + 12;
  }
  if (item->hint) {
    const double hw =
        std::min(kHintMax, QFontMetricsF(hintFont()).horizontalAdvance(QString::fromStdString(*item->hint)));
    // When space is short the hint shrinks and the label gives way. With x = 100, xr = 150 and an
    // 80 px hint, the hint gets 100 to 150, xr drops to 58 and the label's width becomes 0.
    l.hint = QRectF(std::max(x, xr - hw), top, std::min(hw, std::max(0.0, xr - x)), h);
    xr -= hw + 12;
  }
  l.label = QRectF(x, top, std::max(0.0, xr - x), h);
  return l;
}

std::optional<QRect> KestruneMenuOverlay::rectForKey(const QString& key) const {
  if (!key.startsWith("item-")) return std::nullopt;
  // "item-2" names the whole of row 2 and "item-2-label" one column in it. Past the prefix, the
  // first part is the index and the rest the column.
  const QStringList parts = key.mid(5).split('-');
  bool ok = false;
  const int i = parts.value(0).toInt(&ok);
  if (!ok || i < 0 || i >= static_cast<int>(rows_.size())) return std::nullopt;
  const QRectF row = rowRect(i);
  if (parts.size() == 1) return row.toAlignedRect();
  if (!itemAt(i)) return std::nullopt;
  const ItemLayout l = itemLayout(i, row);
  const QString column = parts.mid(1).join('-');
  std::optional<QRectF> r;
  if (column == "check") r = l.check;
  else if (column == "icon") r = l.icon;
  else if (column == "label") r = l.label;
  else if (column == "hint") r = l.hint;
  else if (column == "shortcut") r = l.shortcut;
  else if (column == "trailing") r = l.trailing;
  else if (column == "caret") r = l.caret;
  // Empty both for an unknown column name and for a column this item does not have.
  if (!r) return std::nullopt;
  return r->toAlignedRect();
}

double KestruneMenuOverlay::highlightAmount(int i) const {
  const double target = (highlighted_ && *highlighted_ == i && isFocusable(i)) ? 1.0 : 0.0;
  if (highlightAnim_.state() != QAbstractAnimation::Running) return target;
  const auto it = glowFrom_.find(i);
  const double from = it == glowFrom_.end() ? 0.0 : it->second;
  // Each row blends from its amount at the last change to its target. A row at 0.6 that loses the
  // highlight is at 0.3 when the eased progress is 0.5.
  return from + (target - from) * highlightAnim_.currentValue().toDouble();
}

void KestruneMenuOverlay::setHighlight(std::optional<int> i) {
  if (highlighted_ == i) return;
  std::map<int, double> from;
  for (int r = 0; r < static_cast<int>(entries_.size()); ++r) {
    // The amounts are sampled before highlighted_ changes, because highlightAmount reads both it
    // and the running animation. Quick moves then fade on from what is showing instead of jumping.
    const double a = highlightAmount(r);
    if (a > 0) from[r] = a;
  }
  glowFrom_ = std::move(from);
  highlighted_ = i;
  // Qt ignores start() on a running animation, so it has to be stopped first to begin again from
  // 0.
  highlightAnim_.stop();
  highlightAnim_.start();
  update();
}

void KestruneMenuOverlay::paintEvent(QPaintEvent*) {
  const auto& p = watcher_.palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const double t = entrance();
  painter.setOpacity(t);
  painter.setTransform(entranceTransform(alignment(), size(), t));

  toolkit::BoxDecoration surface;
  surface.color = toQColor(p.surface);
  surface.border = toolkit::BorderSide{toQColor(atAlpha(p.textFaint, 0.5)), kBorder};
  surface.radius = 12;
  const QRectF box(0, 0, width_, height_);
  toolkit::paintBoxDecoration(painter, box, surface);

  // Set after the surface is drawn, so that only the rows are clipped and scrolled ones cannot run
  // over the border or padding.
  painter.setClipRect(QRectF(kInset, kInset, width_ - 2 * kInset, viewportHeight()));
  const QColor white(255, 255, 255);
  auto whiteAt = [&](double a) {
    QColor c = white;
    c.setAlphaF(a);
    return c;
  };
  for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
    const QRectF row = rowRect(i);
    if (row.bottom() < 0 || row.top() > height_) continue;
    const auto* entry = entries_[i].get();
    if (const auto* item = dynamic_cast<const KestruneMenuItem*>(entry)) {
      const double glow = highlightAmount(i);
      if (glow > 0) {
        QColor accent = toQColor(KestruneColors::accent());
        accent.setAlphaF(accent.alphaF() * glow);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(row, 6, 6);
      }
      // Text colours switch at once with the highlight, while the accent behind them fades.
      const bool lit = highlighted_ && *highlighted_ == i && item->enabled;
      QColor labelColor, iconColor, detailColor;
      if (!item->enabled) {
        labelColor = toQColor(atAlpha(p.textMuted, 0.5));
        iconColor = toQColor(atAlpha(p.textMuted, 0.4));
        detailColor = toQColor(atAlpha(p.textSecondary, 0.4));
      } else if (lit) {
        labelColor = white;
        iconColor = whiteAt(0.9);
        detailColor = whiteAt(0.75);
      } else {
        labelColor = toQColor(p.textPrimary);
        iconColor = toQColor(p.textMuted);
        detailColor = toQColor(p.textSecondary);
      }
      const ItemLayout l = itemLayout(i, row);
      // The slot is reserved in each item once any item is checked, but the mark is drawn only
      // where it applies.
      if (l.check && item->checked) paintGlyph(painter, *l.check, kPhosphorFontFamily, glyphs::kPhosphorCheck, 14, labelColor);
      if (l.icon) {
        // A custom painter takes precedence over a glyph icon. Saving and restoring around it
        // keeps its pen, font or transform out of the drawing that follows.
        if (item->leading && item->leading->paint) {
          const QSizeF s = item->leading->size;
          const QRectF g(l.icon->center().x() - s.width() / 2, l.icon->center().y() - s.height() / 2, s.width(),
                         s.height());
          painter.save();
          item->leading->paint(painter, g, iconColor);
          painter.restore();
        } else if (item->icon) {
          paintGlyph(painter, *l.icon, kPhosphorFontFamily, *item->icon, 16, iconColor);
        }
      }
      painter.setFont(labelFont());
      painter.setPen(labelColor);
      const QString label = QFontMetricsF(labelFont()).elidedText(QString::fromStdString(item->label), Qt::ElideRight,
                                                                 l.label.width());
      painter.drawText(l.label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
      if (l.hint) {
        painter.setFont(hintFont());
        painter.setPen(detailColor);
        const QString hint = QFontMetricsF(hintFont()).elidedText(QString::fromStdString(*item->hint), Qt::ElideRight,
                                                                 l.hint->width());
        painter.drawText(*l.hint, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, hint);
      }
      if (l.shortcut) {
        painter.setFont(shortcutFont());
        painter.setPen(detailColor);
        painter.drawText(l.shortcut->adjusted(0, 0, 1, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                         shortcutText(*item));
      }
      if (l.trailing && item->trailing && item->trailing->paint) {
        const QSizeF s = item->trailing->size;
        const QRectF g(l.trailing->left(), l.trailing->center().y() - s.height() / 2, s.width(), s.height());
        painter.save();
        item->trailing->paint(painter, g, detailColor);
        painter.restore();
      }
      if (l.caret) paintGlyph(painter, *l.caret, kPhosphorFontFamily, glyphs::kPhosphorCaretRight, 16, detailColor);
    } else if (const auto* header = dynamic_cast<const KestruneMenuHeader*>(entry)) {
      painter.setFont(headerFont());
      painter.setPen(toQColor(p.textSecondary));
      const QRectF text = row.adjusted(12, 8, -12, -4);
      painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       QFontMetricsF(headerFont()).elidedText(QString::fromStdString(header->label).toUpper(),
                                                              Qt::ElideRight, text.width()));
    } else {
      painter.setPen(Qt::NoPen);
      painter.setBrush(toQColor(atAlpha(p.textFaint, 0.4)));
      // The line is 1 px high in a 9 px row, which leaves 4 px above and below.
      painter.drawRect(QRectF(row.left() + 4, row.top() + 4, row.width() - 8, 1));
    }
  }
}

void KestruneMenuOverlay::updateCursorAt(QPointF position) {
  const auto r = rowAt(position);
  setCursor(r && isFocusable(*r) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void KestruneMenuOverlay::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  updateCursorAt(at);
  const auto r = rowAt(at);
  // Moving within one row changes nothing, so it neither restarts the submenu delay nor takes the
  // highlight back from the keyboard.
  if (r == hoverRow_) return;
  hoverRow_ = r;
  if (r) onItemHover(*r);
}

void KestruneMenuOverlay::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // Coming back to the same row counts as a new hover. The highlight itself stays, so the opener
  // remains lit while the pointer is in its submenu.
  hoverRow_.reset();
}

void KestruneMenuOverlay::mousePressEvent(QMouseEvent* event) {
  // Presses on the panel stop here.
  event->accept();
  // A press with another button clears the remembered row, so a later left release does not count
  // as a tap.
  pressRow_ = event->button() == Qt::LeftButton ? rowAt(event->position()) : std::nullopt;
}

// Qt sends this event in place of the second press of a quick pair, which would otherwise have no
// matching press.
void KestruneMenuOverlay::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void KestruneMenuOverlay::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const auto down = std::exchange(pressRow_, std::nullopt);
  const auto up = rowAt(event->position());
  // Sliding to another row before letting go activates nothing.
  if (down && up && *down == *up) onItemTap(*up);
}

void KestruneMenuOverlay::wheelEvent(QWheelEvent* event) {
  // Accepted even when the list cannot move, so the content behind the menu does not scroll.
  event->accept();
  // Pixel deltas are used as given; otherwise one notch of 120 is 48 px. A backward notch gives dy
  // = -48 and moves the offset forward by 48.
  const double dy = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 120.0 * 48;
  setScroll(scroll_ - dy);
}

void KestruneMenuOverlay::keyPressEvent(QKeyEvent* event) {
  // The keypad flag is dropped so that keypad Enter and arrows work. Any other modifier leaves the
  // key unhandled here.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) {
    event->ignore();
    return;
  }
  auto c = controller();
  switch (event->key()) {
    case Qt::Key_Escape:
      if (c) {
        // Escape in a submenu closes just that level and gives the keys back to its parent; in the
        // root it ends the menu.
        if (depth_ > 0) c->trimToDepth(depth_ - 1);
        else c->dismissAll();
      }
      break;
    case Qt::Key_Down: moveFocus(+1); break;
    case Qt::Key_Up: moveFocus(-1); break;
    case Qt::Key_Right:
      if (highlighted_) {
        const auto* item = itemAt(*highlighted_);
        if (item && item->enabled && item->hasSubmenu()) {
          // Otherwise the pending hover delay could open a submenu again right after this one.
          hoverTimer_.cancel();
          openSubmenuFor(*highlighted_);
        }
      }
      break;
    case Qt::Key_Left:
      if (c && depth_ > 0) c->trimToDepth(depth_ - 1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: activateFocused(); break;
    default: event->ignore(); return;
  }
  event->accept();
}

void KestruneMenuOverlay::onItemHover(int i) {
  // Passing over a disabled row, header or divider leaves the highlight and any open submenu as
  // they were.
  if (!isFocusable(i)) return;
  setHighlight(i);
  hoverTimer_.cancel();
  const auto* item = itemAt(i);
  if (item->hasSubmenu()) {
    hoverTimer_.start(kSubmenuDelay, [this, i] { openSubmenuFor(i); });
  } else if (auto c = controller(); c && depth_ + 1 < static_cast<int>(c->levels().size())) {
    // A plain item closes the submenus below this panel at once, without the delay that opening
    // has.
    c->trimToDepth(depth_);
  }
}

void KestruneMenuOverlay::onItemTap(int i) {
  if (!isFocusable(i)) return;
  // Holds the entry so that item stays valid through dismissal and the action, whatever becomes of
  // entries_.
  auto keep = entries_[i];
  const auto* item = itemAt(i);
  if (item->hasSubmenu()) {
    hoverTimer_.cancel();
    openSubmenuFor(i);
    return;
  }
  if (auto c = controller()) c->activateLeaf(*item);
}

void KestruneMenuOverlay::openSubmenuFor(int i) {
  const auto* item = itemAt(i);
  if (!item || !item->hasSubmenu()) return;
  const auto rect = rowRectInWindow(i);
  if (!rect) return;
  auto c = controller();
  if (!c || c->dismissed()) return;
  auto keep = entries_[i];
  // The rectangle is in window coordinates, as placement expects. openSubmenu trims to this depth
  // first, so any submenu already open from this panel is replaced.
  c->openSubmenu(item->submenu, depth_, *rect);
  setHighlight(i);
}

void KestruneMenuOverlay::moveFocus(int delta) {
  const int n = static_cast<int>(entries_.size());
  if (n == 0) return;
  // With nothing highlighted the search starts just outside the list, so Down tries row 0 first
  // and Up the last row.
  int index = highlighted_ ? *highlighted_ : (delta < 0 ? n : -1);
  for (int step = 0; step < n; ++step) {
    // Adding n before the second remainder handles a negative result: with five rows, Up from 0
    // gives (-1 + 5) % 5 = 4. The loop makes at most one full round, so a menu without enabled
    // items changes nothing.
    index = ((index + delta) % n + n) % n;
    if (isFocusable(index)) {
      setHighlight(index);
      revealItem(index);
      return;
    }
  }
}

void KestruneMenuOverlay::revealItem(int i) {
  if (i < 0 || i >= static_cast<int>(rows_.size())) return;
  const Row& r = rows_[i];
  double offset = scroll_;
  const double view = viewportHeight();
  // A row at 210 with height 30 in a 200 px view needs an offset of 40. The top is checked second,
  // so a row taller than the view shows its beginning.
  if (r.top + r.height > offset + view) offset = r.top + r.height - view;
  if (r.top < offset) offset = r.top;
  setScroll(offset);
}

void KestruneMenuOverlay::activateFocused() {
  if (!highlighted_ || !isFocusable(*highlighted_)) return;
  onItemTap(*highlighted_);
}

// ---- entry points ----

QCoro::Task<void> showKestruneMenu(QWidget* context, KestruneMenuEntries entries, QPoint globalPosition) {
  auto controller = KestruneMenuController::create(context);
  QPointF at = globalPosition;
  // Placement works in window coordinates. Without a context the point stays global, which has no
  // effect because showRoot then opens nothing.
  if (context) at = QPointF(context->window()->mapFromGlobal(globalPosition));
  auto shown = controller->showRoot(MenuAnchor::atCursor(at), std::move(entries));
  co_await std::move(shown);
}

KestruneMenuButton::KestruneMenuButton(QWidget* child, EntriesBuilder entriesBuilder, KestruneMenuAnchor anchor,
                                       std::optional<std::string> tooltip, QWidget* parent)
    : KestrunePressable(parent), child_(child), entriesBuilder_(std::move(entriesBuilder)), anchor_(anchor) {
  if (child_) {
    child_->setParent(this);
    // The child only draws; presses over it pass through to the button.
    child_->setAttribute(Qt::WA_TransparentForMouseEvents);
    child_->show();
  }
  setOnPressed([] {});  // enabled: the tap opens the menu
  if (tooltip) new KestruneTooltip(this, *tooltip, std::nullopt, TooltipPlacement::bottom);
  refreshLook(false);
}

QSize KestruneMenuButton::sizeHint() const { return child_ ? child_->sizeHint() : QSize(24, 24); }

void KestruneMenuButton::resizeEvent(QResizeEvent* event) {
  KestrunePressable::resizeEvent(event);
  if (child_) child_->setGeometry(rect());
}

ControlLook KestruneMenuButton::targetLook() const {
  const auto& p = kitPalette();
  ControlLook look;
  look.surface.radius = 6;
  QColor c = toQColor(p.textPrimary);
  // Pressed wins over hovered, and at rest the alpha is 0, so the surface adds nothing visible.
  c.setAlphaF(effectivePressed() ? 0.10 : effectiveHovered() ? 0.06 : 0.0);
  look.surface.color = c;
  look.content = toQColor(p.textPrimary);
  return look;
}

void KestruneMenuButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  toolkit::paintBoxDecoration(painter, QRectF(rect()), currentLook().surface);
}

// tapped cannot wait for a coroutine, so the task is detached and runs on while the menu is open.
void KestruneMenuButton::tapped() { toolkit::detach(open(), "menu button"); }

QCoro::Task<void> KestruneMenuButton::open() {
  if (!isVisible() || !window()) co_return;
  const QRectF rect(QPointF(mapTo(window(), QPoint(0, 0))), QSizeF(size()));
  // Built anew at each opening, so the entries reflect the state at that moment. Without a builder
  // the menu has no rows.
  KestruneMenuEntries entries = entriesBuilder_ ? entriesBuilder_() : KestruneMenuEntries{};
  auto controller = KestruneMenuController::create(this);
  auto shown = controller->showRoot(MenuAnchor::atRect(rect, anchor_), std::move(entries));
  // Nothing after this await touches the button, which may be destroyed while the menu is open.
  co_await std::move(shown);
}

}  // namespace kestrune
