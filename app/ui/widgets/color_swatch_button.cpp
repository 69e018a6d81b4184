#include "app/ui/widgets/color_swatch_button.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/ui/studio/fill_swatch_painter.h"
#include "app/ui/widgets/advanced_color_picker.h"
#include "app/ui/widgets/canvas_color_pick.h"
#include "app/ui/widgets/kestrune_popover.h"
#include "toolkit/async/detach.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {

namespace {

constexpr double kPickerWidth = 240;
constexpr double kPickerGap = 8;
constexpr double kPickerHeight = 400;

// The popover's surface: the dialog background with rounded corners and 12 px of padding.
class PickerSurface : public QWidget {
 public:
  explicit PickerSurface(QWidget* content) : watcher_([this] { update(); }) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(12, 12, 12, 12);
    l->addWidget(content);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(box, toQColor(KestruneDesignTokens::panelBackgroundOf(watcher_.palette())));
  }

 private:
  PaletteWatcher watcher_;
};

}  // namespace

QPointF colorPickerPlacement(QPointF anchor, double windowHeight) {
  double left = anchor.x(), top = anchor.y() + 30;
  if (anchor.x() - kPickerWidth - kPickerGap >= 8) {
    left = anchor.x() - kPickerWidth - kPickerGap;
    top = anchor.y();
  }
  if (top + kPickerHeight > windowHeight) top = windowHeight - kPickerHeight;
  return QPointF(left, top);
}

ColorSwatchButton::ColorSwatchButton(Options options, QWidget* parent, toolkit::ProviderContainer& container)
    : QWidget(parent), options_(std::move(options)), container_(container), watcher_([this] { update(); }) {
  setFixedSize(24, 24);
  setCursor(Qt::PointingHandCursor);
}

ColorSwatchButton::~ColorSwatchButton() {
  if (pick_) {
    if (pickListener_) pick_->current().removeListener(pickListener_);
    pick_->dispose();
  }
  if (controller_) controller_->dismiss();
}

void ColorSwatchButton::setOptions(Options options) {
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
  ring.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.setPen(QPen(toQColor(KestruneDesignTokens::dividerColorOf(watcher_.palette())), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(ring);
}

void ColorSwatchButton::mousePressEvent(QMouseEvent* e) { down_ = e->button() == Qt::LeftButton; }

void ColorSwatchButton::mouseReleaseEvent(QMouseEvent* e) {
  const bool was = down_;
  down_ = false;
  if (was && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) showColorPicker();
}

void ColorSwatchButton::showColorPicker() {
  QWidget* anchor = options_.anchor && options_.anchor->isVisible() ? options_.anchor.data() : this;
  if (anchor->width() <= 0 || anchor->height() <= 0) return;
  QWidget* host = window();
  const QPointF at = anchor->mapTo(host, QPoint(0, 0));
  const QPointF place = colorPickerPlacement(at, host->height());
  offersPick_ = canPickFromCanvasHere(this, container_);

  if (pick_) {
    if (pickListener_) pick_->current().removeListener(pickListener_);
    pick_->dispose();
  }
  if (controller_) controller_->dismiss();

  auto pick = std::make_shared<PopoverCanvasPick>(options_.fill);
  pick_ = pick;
  QPointer<ColorSwatchButton> self(this);
  std::weak_ptr<PopoverCanvasPick> weakPick = pick;
  AdvancedColorPicker::Options po{
      .fill = pick->current().value(),
      .onChanged =
          [self, weakPick](FillStylePtr f) {
            if (auto p = weakPick.lock()) p->note(f);
            if (self && self->options_.onChanged) self->options_.onChanged(f);
          },
      .onChangeEnd =
          [self, weakPick](FillStylePtr f) {
            if (auto p = weakPick.lock()) p->note(f);
            if (self && self->options_.onChangeEnd) self->options_.onChangeEnd(f);
          },
      .onPickFromCanvas = {}};
  if (offersPick_)
    po.onPickFromCanvas = [self](std::optional<int> stop) {
      if (self) self->handlePickFromCanvas(stop);
    };
  auto* picker = new AdvancedColorPicker(po, nullptr, container_);
  picker_ = picker;
  pickerAlive_ = picker;
  // Previews of a canvas pick rebuild the picker from the pick's fill.
  pickListener_ = pick->current().addListener([picker = QPointer<AdvancedColorPicker>(picker), po](const FillStylePtr& f) {
    if (!picker) return;
    AdvancedColorPicker::Options next = po;
    next.fill = f;
    picker->setOptions(std::move(next));
  });
  auto* surface = new PickerSurface(picker);
  controller_ = showKestrunePopover(surface, this,
                                    {.follow = std::nullopt,
                                     .keepOpen = [weakPick] {
                                       auto p = weakPick.lock();
                                       return p && p->isArmed();
                                     },
                                     .left = place.x(),
                                     .top = place.y(),
                                     .onDismiss = [weakPick] {
                                       if (auto p = weakPick.lock()) p->cancelSoon();
                                     }});
}

void ColorSwatchButton::handlePickFromCanvas(std::optional<int> stopIndex) {
  if (!pick_) return;
  std::shared_ptr<PopoverCanvasPick> pick = pick_;
  QPointer<ColorSwatchButton> self(this);
  auto onResult = [self](const FillStylePtr& fill, bool) {
    if (!self) return;
    if (self->options_.onChanged) self->options_.onChanged(fill);
    if (self->options_.onChangeEnd) self->options_.onChangeEnd(fill);
  };
  auto onPreview = [self](const FillStylePtr& fill) {
    if (self && self->options_.onChanged) self->options_.onChanged(fill);
  };
  auto run = [](std::shared_ptr<PopoverCanvasPick> pick, toolkit::ProviderContainer& container,
                PopoverCanvasPick::ResultCallback onResult, PopoverCanvasPick::PreviewCallback onPreview,
                std::optional<int> stop) -> QCoro::Task<void> {
    QCoro::Task<void> task = pick->run(container, std::move(onResult), std::move(onPreview), stop);
    co_await std::move(task);
  };
  toolkit::detach(run(pick, container_, onResult, onPreview, stopIndex), "colorSwatchCanvasPick");
}

}  // namespace kestrune
