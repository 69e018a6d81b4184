/*
 * Shows floating panels over a window, one per id, that can be dragged by the header and resized
 * at the corners. show() closes any panel of the same id, builds a shell, registers it, fills its
 * body and inserts it into the overlay above a separate shadow. The shell keeps the wanted
 * position and size, and place() turns them into the geometry that fits the current window;
 * dragging, resizing and window changes all end there. Sizes are remembered by id when a resize
 * ends, so the next show() of that id starts with them.
 */
#include "app/ui/widgets/kestrune_floating_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/online/analytics/analytics_service.h"
#include "app/services/platform/input_helpers.h"
#include "app/state/editor/runtime/floating_panels.h"
#include "app/ui/learn/tour_anchor.h"
#include "app/ui/widgets/editor_overlay_tap_region.h"
#include "app/ui/widgets/kestrune_brand_text.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "toolkit/state/provider_container.h"
#include "toolkit/widgets/decoration.h"
#include "toolkit/widgets/drag_slop.h"
#include "toolkit/widgets/overlay_host.h"

namespace kestrune {

namespace {

// Offset per panel already open: with two open, the next one is shifted by 64 px right to left and
// top to bottom.
constexpr double kCascadeStep = 32;
constexpr int kGrip = 16;
constexpr double kRadius = 16;
// Room around the card for its shadow.
constexpr int kShadowMargin = 110;

// The shells belong to their window and can be destroyed without close(). The QPointer then turns
// null while the entry stays, so readers of this map test the pointer as well as the key.
std::map<std::string, QPointer<FloatingPanelShell>>& openEntries() {
  static std::map<std::string, QPointer<FloatingPanelShell>> entries;
  return entries;
}

// Kept apart from the open panels because a size must outlive its panel. Only resetForTesting()
// empties it.
std::map<std::string, QSizeF>& rememberedSizes() {
  static std::map<std::string, QSizeF> sizes;
  return sizes;
}

// The card's shadow: its own overlay entry just below the card, transparent to the pointer.
class PanelShadow : public QWidget {
 public:
  explicit PanelShadow(QWidget* parent) : QWidget(parent), watcher_([this] { update(); }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName("floating-panel-shadow");
  }
  // The widget is larger than the card by the margin on all four sides, so a 400 x 300 card gets a
  // 620 x 520 shadow widget with the card's box at (110, 110).
  void follow(const QRect& card) {
    card_ = card;
    setGeometry(card.adjusted(-kShadowMargin, -kShadowMargin, kShadowMargin, kShadowMargin));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(kShadowMargin, kShadowMargin, card_.width(), card_.height());
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath inside;
    inside.addRoundedRect(box, kRadius, kRadius);
    // Nothing under the card itself: it paints its own background.
    painter.setClipPath(outside.subtracted(inside));
    toolkit::paintBoxShadow(painter, box, kRadius, kestruneDialogCardShadow(watcher_.palette()));
  }

 private:
  QRect card_;
  PaletteWatcher watcher_;
};

// A corner grip: 16 x 16, opaque to the pointer, with the corner's resize cursor; the
// bottom-right one draws three lines.
class CornerGrip : public QWidget {
 public:
  CornerGrip(FloatingPanelShell* shell, FloatingPanelCorner corner)
      : QWidget(shell), shell_(shell), corner_(corner), watcher_([this] { update(); }) {
    setObjectName(QString("floating-panel-grip-") + floatingPanelCornerName(corner));
    setFixedSize(kGrip, kGrip);
    // Opposite corners lie on the same diagonal and so share a cursor.
    const bool main = corner == FloatingPanelCorner::topLeft || corner == FloatingPanelCorner::bottomRight;
    setCursor(main ? KestruneCursors::resizeUpLeftDownRight() : KestruneCursors::resizeUpRightDownLeft());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The other three grips draw nothing but still take the pointer and show their cursor.
    if (corner_ != FloatingPanelCorner::bottomRight) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(toQColor(watcher_.palette().textFaint), 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double w = width(), h = height();
    // In the 16 px square, d = 4 draws from (12, 13) to (13, 12) and d = 12 from (4, 13) to (13,
    // 4): three parallel diagonals that lengthen away from the corner.
    for (double d : {4.0, 8.0, 12.0}) painter.drawLine(QPointF(w - d, h - 3), QPointF(w - 3, h - d));
  }
  void mousePressEvent(QMouseEvent* e) override {
    // Accepting the event stops Qt from passing it on to the shell beneath.
    e->accept();
    if (e->button() != Qt::LeftButton) return;
    slop_.emplace(e->globalPosition());
    last_ = e->globalPosition();
    started_ = false;
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    e->accept();
    if (!slop_ || !(e->buttons() & Qt::LeftButton)) return;
    // Nothing is resized until the pointer has left the slop distance. last_ stays at the press
    // point until then, so the first step covers the whole way since the press and the corner
    // catches up with the pointer.
    if (!started_) {
      if (!slop_->move(e->globalPosition())) return;
      started_ = true;
      shell_->resizeStart();
    }
    const QPointF movement = e->globalPosition() - last_;
    last_ = e->globalPosition();
    shell_->resizeBy(corner_, movement);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    if (e->button() != Qt::LeftButton || !slop_) return;
    slop_.reset();
    // A click that never became a drag ends here without resizeEnd(), so it doesn't record a size.
    if (started_) {
      started_ = false;
      shell_->resizeEnd();
    }
  }

 private:
  FloatingPanelShell* shell_;
  FloatingPanelCorner corner_;
  std::optional<toolkit::DragSlop> slop_;
  QPointF last_;
  bool started_ = false;
  PaletteWatcher watcher_;
};

// Gives code that knows only the id a way to close panels. The static flag makes repeated show()
// calls register the closer once.
void bindCloser() {
  static bool bound = false;
  if (bound) return;
  bound = true;
  setFloatingPanelCloser([](const std::string& id) { KestruneFloatingPanel::close(id); });
}

}  // namespace

// ---- corners ----

bool floatingPanelCornerIsLeft(FloatingPanelCorner c) {
  return c == FloatingPanelCorner::topLeft || c == FloatingPanelCorner::bottomLeft;
}
bool floatingPanelCornerIsTop(FloatingPanelCorner c) {
  return c == FloatingPanelCorner::topLeft || c == FloatingPanelCorner::topRight;
}
const char* floatingPanelCornerName(FloatingPanelCorner c) {
  switch (c) {
    case FloatingPanelCorner::topLeft: return "topLeft";
    case FloatingPanelCorner::topRight: return "topRight";
    case FloatingPanelCorner::bottomLeft: return "bottomLeft";
    case FloatingPanelCorner::bottomRight: return "bottomRight";
  }
  return "";
}

// ---- placement ----

namespace floating_panel_layout {

// In a 1200 px window, a 320 px panel with cascade 32 lands at x = 1200 - 320 - 260 - 24 - 32 =
// 564 and y = 128. When the window is too narrow, x stops at 16.
QPointF defaultPosition(QSizeF window, double width, double cascade) {
  const double x = window.width() - width - 260 - 24 - cascade;
  return {std::min(std::max(x, 16.0), std::max(16.0, window.width())), 96 + cascade};
}

// Lets a panel hang over the side edges but keeps part of it within reach. A 320 px panel may go
// left to x = -224, where its right edge is at 96, and right until 80 px remain. The top never
// goes above the window, which keeps the header reachable. The two max() calls keep each upper
// bound at or above its lower one, as std::clamp requires.
QPointF clampPosition(QPointF position, QSizeF window, double width) {
  const double minX = 16 + 80 - width;
  const double maxX = std::max(minX, window.width() - 80);
  const double maxY = std::max(0.0, window.height() - 60);
  return {std::clamp(position.x(), minX, maxX), std::clamp(position.y(), 0.0, maxY)};
}

// Limits the height to what fits above a 24 px bottom margin, but never below 240. In a 700 px
// window with the top at 96, a height of 800 is shown as 580; with the top at 600 it is 240 and
// runs past the bottom edge.
double shownHeight(double height, double top, QSizeF window) {
  const double m = std::clamp(window.height() - top - 24, 240.0, 4000.0);
  return std::clamp(height, 240.0, m);
}

// Moves the two edges that meet at the corner and keeps the opposite ones still. If the window
// leaves less room than the minimum size, the minimum wins, which also keeps the clamp bounds in
// order.
Box resize(const Box& box, FloatingPanelCorner corner, QPointF movement, QSizeF window, double minWidth,
           double minHeight) {
  Box next = box;
  const double x = box.position.x(), y = box.position.y(), w = box.width, h = box.height;
  const double dx = movement.x(), dy = movement.y();
  if (floatingPanelCornerIsLeft(corner)) {
    // The left edge may go out to x = 16. With x = 100, w = 300 and dx = -120, the wanted 420 is
    // cut to 384.
    next.width = std::clamp(w - dx, minWidth, std::max(minWidth, w + x - 16));
    // Derived from the clamped width and not from the movement, so the right edge stays put: 100 +
    // (300 - 384) = 16. Using dx would push the panel along once the limit is reached.
    next.position.setX(x + (w - next.width));
  } else {
    next.width = std::clamp(w + dx, minWidth, std::max(minWidth, window.width() - x - 16));
  }
  if (floatingPanelCornerIsTop(corner)) {
    // The top edge may rise to 0: with y = 50, h = 300 and dy = -80 the height becomes 350, not
    // 380, and y becomes 0.
    next.height = std::clamp(h - dy, minHeight, std::max(minHeight, h + y));
    next.position.setY(y + (h - next.height));
  } else {
    next.height = std::clamp(h + dy, minHeight, std::max(minHeight, window.height() - y - 24));
  }
  return next;
}

}  // namespace floating_panel_layout

// ---- the service ----

FloatingPanelShell* KestruneFloatingPanel::show(BodyBuilder body, QWidget* context, const FloatingPanelSpec& spec,
                                                toolkit::ProviderContainer* container) {
  // Tested first, so a call without a context leaves an open panel of the id alone.
  if (!context) return nullptr;
  bindCloser();
  auto& c = container ? *container : toolkit::ProviderContainer::application();
  if (auto analytics = analyticsOrNullFrom(c)) analytics->trackFeatureUsed("panel_" + spec.id);

  // Must come before the count, or the panel being replaced would add a cascade step to its
  // successor. Its remembered size survives the close.
  close(spec.id);
  const double cascade = double(openCount()) * kCascadeStep;
  const auto remembered = rememberedSize(spec.id);
  // The minimum also applies to a remembered size, since the spec may now ask for more: 250
  // remembered against a minimum of 300 gives 300.
  const double width = std::max(remembered ? remembered->width() : spec.defaultWidth, spec.minWidth);
  const double height = std::max(remembered ? remembered->height() : spec.defaultHeight, spec.minHeight);

  auto& host = toolkit::OverlayHost::of(context);
  const std::string id = spec.id;
  // The empty close callback is a placeholder, because the real one needs a pointer to the shell
  // that is only now being made; setCloseThis() puts it in below.
  auto* shell = new FloatingPanelShell(
      spec, width, height, cascade, host.window(), [] {},
      [id](double w, double h) { rememberedSizes()[id] = QSizeF(w, h); });
  QPointer<FloatingPanelShell> self(shell);
  auto closeThis = [id, self] {
    // Only while the id still names this panel: a newer panel of the id stays.
    auto it = openEntries().find(id);
    if (it != openEntries().end() && self && it->second == self) close(id);
  };
  shell->setCloseThis(closeThis);
  // Registered before the body is built, so the builder can already find its panel through
  // openPanel().
  openEntries()[id] = shell;
  if (body) shell->setBody(body(shell, closeThis));
  shell->insertInto(host);
  return shell;
}

// The entry is erased before the shell is dismissed, so a second close of the id finds nothing to
// do. The pointer is copied out first, since erasing invalidates the iterator. An unknown id is
// ignored.
void KestruneFloatingPanel::close(const std::string& id) {
  auto it = openEntries().find(id);
  if (it == openEntries().end()) return;
  QPointer<FloatingPanelShell> shell = it->second;
  openEntries().erase(it);
  if (shell) shell->dismiss();
}

// Null for an id that isn't open and also for one whose shell has been destroyed.
FloatingPanelShell* KestruneFloatingPanel::openPanel(const std::string& id) {
  auto it = openEntries().find(id);
  return it == openEntries().end() ? nullptr : it->second.data();
}

std::size_t KestruneFloatingPanel::openCount() {
  std::size_t n = 0;
  for (const auto& [_, shell] : openEntries())
    if (shell) ++n;
  return n;
}

std::optional<QSizeF> KestruneFloatingPanel::rememberedSize(const std::string& id) {
  auto it = rememberedSizes().find(id);
  if (it == rememberedSizes().end()) return std::nullopt;
  return it->second;
}

void KestruneFloatingPanel::resetForTesting() {
  // The ids are copied first because close() erases from the map this loop would otherwise be
  // walking.
  std::vector<std::string> ids;
  for (const auto& [id, _] : openEntries()) ids.push_back(id);
  for (const auto& id : ids) close(id);
  rememberedSizes().clear();
}

// ---- the shell ----

FloatingPanelShell::FloatingPanelShell(FloatingPanelSpec spec, double width, double height, double cascade,
                                       QWidget* window, std::function<void()> closeThis,
                                       std::function<void(double, double)> resized)
    : QWidget(window),
      spec_(std::move(spec)),
      cascade_(cascade),
      window_(window),
      closeThis_(std::move(closeThis)),
      resized_(std::move(resized)),
      width_(width),
      height_(height),
      watcher_([this] { update(); }) {
  setObjectName(QString::fromStdString("floating-panel-" + spec_.id));
  setAttribute(Qt::WA_NoSystemBackground);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = new QWidget(this);
  header_->setObjectName("floating-panel-header");
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(24, 20, 16, 14);
  row->setSpacing(8);
  toolkit::TextStyle titleStyle;
  titleStyle.fontSize = 15;
  titleStyle.fontWeight = 600;
  titleStyle.letterSpacing = 0.3;
  auto* title = new KestruneBrandText(spec_.title, titleStyle, toolkit::TextAlign::start, 1, true);
  title->setObjectName("floating-panel-title");
  // With its width hint ignored, a long title can't widen the panel; it takes what the close
  // button leaves, and the tooltip holds the full text.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  new KestruneTooltip(title, spec_.title, std::nullopt, TooltipPlacement::bottom);
  row->addWidget(title, 1, Qt::AlignVCenter);
  // Goes through the member function at click time, so a callback set after construction is the
  // one that runs.
  row->addWidget(new KestruneDialogCloseButton([this] { this->closeThis(); }), 0, Qt::AlignVCenter);
  header_->installEventFilter(this);
  column->addWidget(header_);

  bodyBox_ = new QWidget(this);
  bodyBox_->setObjectName("floating-panel-body");
  auto* bodyLayout = new QVBoxLayout(bodyBox_);
  bodyLayout->setContentsMargins(24, 0, 24, 20);
  column->addWidget(bodyBox_, 1);

  // The grips are in no layout; place() puts them at the corners whenever the card changes.
  for (auto corner : {FloatingPanelCorner::topLeft, FloatingPanelCorner::topRight, FloatingPanelCorner::bottomLeft,
                      FloatingPanelCorner::bottomRight})
    grips_[corner] = new CornerGrip(this, corner);

  editorOverlayTapRegion(this);
  tourCover(this);
  // The shell isn't told by Qt when its parent changes size, so it watches the window for that.
  if (window_) window_->installEventFilter(this);
}

FloatingPanelShell::~FloatingPanelShell() {
  // The shadow is a child of the window, not of the shell, so it wouldn't go with the card by
  // itself. If the window has deleted it already, the pointer is null.
  if (shadow_) delete shadow_.data();
}

void FloatingPanelShell::setCloseThis(std::function<void()> closeThis) { closeThis_ = std::move(closeThis); }

void FloatingPanelShell::closeThis() {
  if (closeThis_) closeThis_();
}

void FloatingPanelShell::dismiss() {
  // The shell lives on until the event loop deletes it; without this, a window resize in between
  // would still lay it out.
  if (window_) window_->removeEventFilter(this);
  if (shadow_) {
    shadow_->hide();
    shadow_->deleteLater();
  }
  hide();
  // A button inside may be running the close; the card goes once it has returned.
  deleteLater();
}

void FloatingPanelShell::insertInto(toolkit::OverlayHost& host) {
  // Inserted before the card so that it lies beneath it. shadow_ has to be set before place(),
  // which moves the shadow along, and both are shown only once they are in position.
  auto* shadow = new PanelShadow(host.window());
  shadow_ = shadow;
  host.insert(shadow);
  host.insert(this);
  place();
  shadow->show();
  show();
}

void FloatingPanelShell::setBody(QWidget* body) {
  if (!body) return;
  body_ = body;
  bodyBox_->layout()->addWidget(body);
}

QSizeF FloatingPanelShell::windowSize() const { return window_ ? QSizeF(window_->size()) : QSizeF(size()); }

// Clamps for display only and leaves position_ and height_ untouched, so a panel squeezed by a
// small window returns to its place when the window grows. Without a position of its own, the
// panel follows the default for the current window size.
void FloatingPanelShell::place() {
  namespace L = floating_panel_layout;
  const QSizeF W = windowSize();
  const QPointF pos = L::clampPosition(position_.value_or(L::defaultPosition(W, width_, cascade_)), W, width_);
  const double h = L::shownHeight(height_, pos.y(), W);
  const QRect card(int(std::lround(pos.x())), int(std::lround(pos.y())), int(std::lround(width_)),
                   int(std::lround(h)));
  setGeometry(card);
  for (auto& [corner, grip] : grips_) {
    grip->move(floatingPanelCornerIsLeft(corner) ? 0 : card.width() - kGrip,
               floatingPanelCornerIsTop(corner) ? 0 : card.height() - kGrip);
    // Raised so that the header and body don't cover the grips.
    grip->raise();
  }
  if (auto* shadow = dynamic_cast<PanelShadow*>(shadow_.data())) shadow->follow(card);
}

void FloatingPanelShell::dragBy(QPointF movement) {
  namespace L = floating_panel_layout;
  const QSizeF W = windowSize();
  // Starts from where the card is shown, not from the stored position. If x = 900 is stored and
  // the window has shrunk to 800, the card stands at 720, and a move of -10 takes it to 710 at
  // once.
  const QPointF from = L::clampPosition(position_.value_or(L::defaultPosition(W, width_, cascade_)), W, width_);
  position_ = L::clampPosition(from + movement, W, width_);
  place();
}

void FloatingPanelShell::resizeStart() {
  // A corner can only be moved relative to a fixed position, so the default is stored here and
  // from then on no longer follows the window.
  if (!position_) position_ = floating_panel_layout::defaultPosition(windowSize(), width_, cascade_);
}

void FloatingPanelShell::resizeBy(FloatingPanelCorner corner, QPointF movement) {
  resizeStart();
  const auto next = floating_panel_layout::resize({*position_, width_, height_}, corner, movement, windowSize(),
                                                  spec_.minWidth, spec_.minHeight);
  position_ = next.position;
  width_ = next.width;
  height_ = next.height;
  place();
}

void FloatingPanelShell::resizeEnd() {
  // Reported once per gesture, not per step; show() supplies the callback that stores the size
  // under the panel's id.
  if (resized_) resized_(width_, height_);
}

void FloatingPanelShell::paintEvent(QPaintEvent*) {
  const auto& p = watcher_.palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  QPainterPath clip;
  clip.addRoundedRect(box, kRadius, kRadius);
  // Keeps the background and the edge light inside the rounded corners. The clip is lifted before
  // the frame is drawn so that it doesn't cut into the border.
  painter.setClipPath(clip);
  painter.fillRect(box, toQColor(p.background));
  SurfaceEdgeLightPainter(p, {SurfaceLightEdge::top, SurfaceLightEdge::bottom}).paint(painter, box.size());
  painter.setClipping(false);
  toolkit::BoxDecoration frame;
  frame.border = toolkit::BorderSide{toQColor(p.surface), 1};
  frame.radius = kRadius;
  toolkit::paintBoxDecoration(painter, box, frame);
}

bool FloatingPanelShell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) {
    place();
    // Not consumed: the window and its other filters still need the resize.
    return false;
  }
  if (watched != header_) return false;
  // Pans anywhere on the header move the panel; its controls still get their own presses.
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      headerSlop_.emplace(e->globalPosition());
      headerLast_ = e->globalPosition();
      // Consuming the press, moves and release keeps a header drag from reaching widgets
      // underneath.
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!headerSlop_ || !(e->buttons() & Qt::LeftButton)) return false;
      // Small moves are swallowed without updating headerLast_, so the first drag step includes
      // the slop distance. Once accepted, the slop isn't asked again, and moving back towards the
      // press point keeps dragging.
      if (!headerSlop_->accepted() && !headerSlop_->move(e->globalPosition())) return true;
      dragBy(e->globalPosition() - headerLast_);
      headerLast_ = e->globalPosition();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton || !headerSlop_) return false;
      // Clearing the slop ends the drag, so later moves are ignored until the next left press.
      headerSlop_.reset();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kestrune
