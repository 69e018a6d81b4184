/*
 * Paints a fill as a small swatch and, on a click, opens a popover made of a picker, a coloured
 * surface around it and a separate shadow widget. Edits in the picker go into the current
 * PopoverCanvasPick first and then out through the owner's callbacks. A canvas pick reports
 * through the same callbacks, and changes of the pick's fill are pushed back into the picker. Each
 * opening replaces the pick and the popover controller together. Callbacks hold the button by
 * QPointer, since the owner may delete it while one is running.
 */
#include "app/ui/widgets/color_swatch_button.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <vector>

#include "app/ui/studio/fill_swatch_painter.h"
#include "app/ui/widgets/advanced_color_picker.h"
#include "app/ui/widgets/canvas_color_pick.h"
#include "app/ui/widgets/kestrune_popover.h"
#include "toolkit/async/detach.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/widgets/decoration.h"
#include "toolkit/widgets/overlay_host.h"

namespace kestrune {

namespace {

constexpr double kPickerWidth = 240;
constexpr double kPickerGap = 8;
constexpr double kPickerHeight = 400;

constexpr double kSurfaceRadius = 12;
// Room around the surface for its shadow.
constexpr int kShadowRoom = 24;
constexpr int kSurfaceAnimationMs = 200;

// The popover's surface: the palette's dialog background with rounded corners and 12 px of
// padding. A theme change moves its colour to the new one over 200 ms.
class PickerSurface : public QWidget {
 public:
  explicit PickerSurface(QWidget* content) : watcher_([this] { toPalette(); }) {
    setObjectName("color-picker-surface");
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(12, 12, 12, 12);
    l->addWidget(content);
    // The first colour is taken over directly, so the surface opens in the palette's colour
    // without an animation.
    shown_ = toQColor(watcher_.palette().background);
    tween_.setDuration(kSurfaceAnimationMs);
    tween_.setEasingCurve(QEasingCurve::InOutCubic);
    QObject::connect(&tween_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      shown_ = v.value<QColor>();
      update();
    });
  }
  QColor shownColor() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kSurfaceRadius, kSurfaceRadius);
    painter.fillPath(box, shown_);
  }

 private:
  void toPalette() {
    const QColor target = toQColor(watcher_.palette().background);
    // Stopping comes before the comparison: if the theme flips back before the colour has moved,
    // target equals shown_ and the old tween must not run on. Otherwise the new tween starts from
    // the colour now on screen, so a change halfway through does not jump.
    tween_.stop();
    if (target == shown_) return;
    tween_.setStartValue(shown_);
    tween_.setEndValue(target);
    tween_.start();
  }

  QColor shown_;
  QVariantAnimation tween_;
  // Declared last, so shown_ and tween_ exist before its callback can run and outlive it on
  // destruction.
  PaletteWatcher watcher_;
};

// The shadows of a surface raised to elevation 8: a key shadow, its penumbra and the
// ambient shadow.
const std::vector<toolkit::BoxShadow>& elevation8Shadows() {
  static const std::vector<toolkit::BoxShadow> shadows{
      {QColor(0, 0, 0, 0x33), QPointF(0, 5), 5, -3},
      {QColor(0, 0, 0, 0x24), QPointF(0, 8), 10, 1},
      {QColor(0, 0, 0, 0x1F), QPointF(0, 3), 14, 2},
  };
  return shadows;
}

// The surface's shadow: an overlay entry of its own just below the popover, transparent to
// the pointer (presses around the surface still reach what is beneath), following the
// popover when it moves and going with it.
class PickerShadow : public QWidget {
 public:
  explicit PickerShadow(QWidget* window) : QWidget(window) {
    setObjectName("color-picker-shadow");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  // Follows `surface` inside the popover entry `entry`.
  void follow(QWidget* entry, QWidget* surface) {
    entry_ = entry;
    surface_ = surface;
    // Both widgets are watched: when the entry moves, the surface inside it gets no Move event of
    // its own, and the surface can also be laid out anew within the entry.
    entry->installEventFilter(this);
    surface->installEventFilter(this);
    QObject::connect(entry, &QObject::destroyed, this, [this] { goAway(); });
    // The entry may already be visible, in which case no further event would place the shadow.
    place();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        place();
        break;
      default:
        break;
    }
    // The events are only observed; returning false lets them go on to their widget.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inverse of the margin added in place(): a surface 264 wide gives a widget 312 wide, and
    // the box starts at 24 and is 264 wide again.
    const QRectF box(kShadowRoom, kShadowRoom, width() - 2 * kShadowRoom, height() - 2 * kShadowRoom);
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath inside;
    inside.addRoundedRect(box, kSurfaceRadius, kSurfaceRadius);
    // Nothing under the surface itself: it paints its own colour.
    painter.setClipPath(outside.subtracted(inside));
    for (const toolkit::BoxShadow& shadow : elevation8Shadows()) toolkit::paintBoxShadow(painter, box, kSurfaceRadius, shadow);
  }

 private:
  void place() {
    // A deleted entry or surface ends the shadow for good. An entry that is merely hidden hides
    // it, and the entry's next Show event brings it back.
    if (!entry_ || !surface_ || !entry_->isVisible()) {
      if (!entry_ || !surface_) goAway();
      else hide();
      return;
    }
    // mapTo needs parentWidget() to be an ancestor of the surface, so the shadow and the popover
    // must share that parent chain.
    const QPoint at = surface_->mapTo(parentWidget(), QPoint(0, 0));
    setGeometry(QRect(at, surface_->size()).adjusted(-kShadowRoom, -kShadowRoom, kShadowRoom, kShadowRoom));
    show();
    update();
  }
  void goAway() {
    hide();
    // Deletion is deferred because this can run inside the shadow's own event filter. Repeated
    // calls still delete it once.
    deleteLater();
  }

  QPointer<QWidget> entry_;
  QPointer<QWidget> surface_;
};

}  // namespace

QPointF colorPickerPlacement(QPointF anchor, double windowHeight) {
  double left = anchor.x(), top = anchor.y() + 30;
  // With x = 300, 300 - 240 - 8 = 52 leaves at least 8 px at the window's edge, so the picker goes
  // left, level with the anchor. With x = 200 the result is -48, so it stays at x = 200 and 30 px
  // below the anchor's top.
  if (anchor.x() - kPickerWidth - kPickerGap >= 8) {
    left = anchor.x() - kPickerWidth - kPickerGap;
    top = anchor.y();
  }
  // In a window 800 high, a top of 700 would end at 1100 and is pulled up to 400.
  if (top + kPickerHeight > windowHeight) top = windowHeight - kPickerHeight;
  return QPointF(left, top);
}

ColorSwatchButton::ColorSwatchButton(Options options, QWidget* parent, toolkit::ProviderContainer& container)
    : QWidget(parent), options_(std::move(options)), container_(container), watcher_([this] { update(); }) {
  setFixedSize(24, 24);
  setCursor(Qt::PointingHandCursor);
}

ColorSwatchButton::~ColorSwatchButton() {
  // The listener goes before the pick is disposed, and the popover is dismissed last. pick_ is
  // still held at that point, so an onDismiss that runs now reaches a pick that is already
  // disposed.
  if (pick_) {
    if (pickListener_) pick_->current().removeListener(pickListener_);
    pick_->dispose();
  }
  if (controller_) controller_->dismiss();
}

void ColorSwatchButton::setOptions(Options options) {
  // Compared before the move overwrites the old fill. New callbacks also take effect for an open
  // picker, because its lambdas read options_ when they are called.
  const bool changed = !fillStylesEqual(options_.fill, options.fill);
  options_ = std::move(options);
  if (changed) update();
}

void ColorSwatchButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner scope ends the canvas before the image is drawn to the widget.
    toolkit::Canvas canvas(image);
    FillSwatchPainter(options_.fill).paint(canvas, toolkit::Size(width(), height()));
  }
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
  painter.save();
  painter.setClipPath(clip);
  painter.drawImage(0, 0, image);
  painter.restore();
  QPainterPath ring;
  // The half-pixel inset puts the 1 px stroke exactly on the outermost pixel, and the fill's clip
  // begins 1 px in, where the stroke ends.
  ring.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.setPen(QPen(toQColor(KestruneDesignTokens::dividerColorOf(watcher_.palette())), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(ring);
}

void ColorSwatchButton::mousePressEvent(QMouseEvent* e) { down_ = e->button() == Qt::LeftButton; }

void ColorSwatchButton::mouseReleaseEvent(QMouseEvent* e) {
  const bool was = down_;
  down_ = false;
  // Opens only when the left button went down here and is released inside; dragging off the swatch
  // before letting go cancels the click.
  if (was && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) showColorPicker();
}

void ColorSwatchButton::showColorPicker() {
  // An anchor that was deleted or is hidden falls back to the button itself.
  QWidget* anchor = options_.anchor && options_.anchor->isVisible() ? options_.anchor.data() : this;
  if (anchor->width() <= 0 || anchor->height() <= 0) return;
  QWidget* host = window();
  const QPointF at = anchor->mapTo(host, QPoint(0, 0));
  const QPointF place = colorPickerPlacement(at, host->height());
  offersPick_ = canPickFromCanvasHere(this, container_);

  if (pick_) {
    // Same order as in the destructor; pick_ still points to the old pick until the new one is
    // stored below.
    if (pickListener_) pick_->current().removeListener(pickListener_);
    pick_->dispose();
  }
  if (controller_) controller_->dismiss();

  auto pick = std::make_shared<PopoverCanvasPick>(options_.fill);
  pick_ = pick;
  QPointer<ColorSwatchButton> self(this);
  // Weak, because these options are copied into a listener that the pick itself holds; a shared
  // pointer there would keep the pick alive through itself.
  std::weak_ptr<PopoverCanvasPick> weakPick = pick;
  AdvancedColorPicker::Options po{
      .fill = pick->current().value(),
      .onChanged =
          [self, weakPick](FillStylePtr f) {
            if (auto p = weakPick.lock()) p->note(f);
            // Copies run: the owner's answer may give the button new options.
            if (!self) return;
            if (auto changed = self->options_.onChanged) changed(f);
          },
      .onChangeEnd =
          [self, weakPick](FillStylePtr f) {
            if (auto p = weakPick.lock()) p->note(f);
            if (!self) return;
            if (auto end = self->options_.onChangeEnd) end(f);
          },
      .onPickFromCanvas = {}};
  // Left empty, the callback tells the picker to show no eyedropper button.
  if (offersPick_)
    po.onPickFromCanvas = [self](std::optional<int> stop) {
      if (self) self->handlePickFromCanvas(stop);
    };
  auto* picker = new AdvancedColorPicker(po, nullptr, container_);
  picker_ = picker;
  // picker_ is a plain pointer; this guard lets picker() return null once the popover has deleted
  // the widget.
  pickerAlive_ = picker;
  // Previews of a canvas pick rebuild the picker from the pick's fill.
  pickListener_ = pick->current().addListener([picker = QPointer<AdvancedColorPicker>(picker), po](const FillStylePtr& f) {
    if (!picker) return;
    AdvancedColorPicker::Options next = po;
    next.fill = f;
    picker->setOptions(std::move(next));
  });
  auto* surface = new PickerSurface(picker);
  // The shadow goes into the overlay first, so that the popover lies above it.
  auto* shadow = new PickerShadow(host);
  toolkit::OverlayHost::of(host).insert(shadow);
  shadow->hide();
  controller_ = showKestrunePopover(surface, this,
                                    {.follow = std::nullopt,
                                     .keepOpen = [weakPick] {
                                       // While a canvas pick is armed, the press that chooses a
                                       // colour lands outside the popover and must not close it.
                                       auto p = weakPick.lock();
                                       return p && p->isArmed();
                                     },
                                     .left = place.x(),
                                     .top = place.y(),
                                     .onDismiss = [weakPick] {
                                       if (auto p = weakPick.lock()) p->cancelSoon();
                                     }});
  // Without an entry there is nothing to follow, so the shadow is dropped.
  if (QWidget* entry = controller_->entry()) {
    shadow->follow(entry, surface);
  } else {
    shadow->deleteLater();
  }
}

void ColorSwatchButton::handlePickFromCanvas(std::optional<int> stopIndex) {
  if (!pick_) return;
  std::shared_ptr<PopoverCanvasPick> pick = pick_;
  QPointer<ColorSwatchButton> self(this);
  auto onResult = [self](const FillStylePtr& fill, bool) {
    if (!self) return;
    if (auto changed = self->options_.onChanged) changed(fill);
    // Checked again because the owner's onChanged may have deleted the button.
    if (!self) return;
    if (auto end = self->options_.onChangeEnd) end(fill);
  };
  auto onPreview = [self](const FillStylePtr& fill) {
    if (!self) return;
    if (auto changed = self->options_.onChanged) changed(fill);
  };
  // The lambda captures nothing on purpose: captures would die with the closure when this method
  // returns, while parameters taken by value live in the coroutine's frame. That also keeps the
  // pick alive until run() has finished. The container is a reference and must outlive the pick.
  auto run = [](std::shared_ptr<PopoverCanvasPick> pick, toolkit::ProviderContainer& container,
                PopoverCanvasPick::ResultCallback onResult, PopoverCanvasPick::PreviewCallback onPreview,
                std::optional<int> stop) -> QCoro::Task<void> {
    QCoro::Task<void> task = pick->run(container, std::move(onResult), std::move(onPreview), stop);
    co_await std::move(task);
  };
  toolkit::detach(run(pick, container_, onResult, onPreview, stopIndex), "colorSwatchCanvasPick");
}

}  // namespace kestrune
