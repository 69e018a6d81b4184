/*
 * Keeps a blurred copy of a live texture's frame over a child widget while a blur region with a
 * positive strength is set. A changed key, a changed texture id or a new frame of that texture
 * leads to refresh(), which either clears the layer or passes the current frame to _blur(). The
 * pixels are computed in a worker job that works on copies, and the result is then put on the
 * layer. One blur runs at a time: running_ marks it, and waiting_ remembers that another refresh
 * is due.
 */
#include "app/ui/showcase/showcase_region_blur_view.h"

#include <QPainter>
#include <QResizeEvent>

#include <utility>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/services/showcase/showcase_region_blur.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/worker.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/textures/texture_registrar.h"
#include "toolkit/textures/texture_view.h"

namespace kestrune {

namespace {

const Log kShowcaseRegionBlurViewLog("showcase");

// The frame with the region blur of `key`, at the frame's own pixel size.
QImage blurredFrame(const toolkit::Image& frame, const ShowcaseBlurKey& key) {
  QImage out(frame.width(), frame.height(), QImage::Format_RGBA8888_Premultiplied);
  out.fill(Qt::transparent);
  {
    // The canvas lives in its own scope so that it is gone before the image it paints on is
    // returned.
    toolkit::Canvas canvas(out);
    const toolkit::Size size{double(frame.width()), double(frame.height())};
    paintShowcaseRegionBlur(canvas, size, key, [&frame](toolkit::Canvas& c) {
      c.drawImage(frame, toolkit::Offset(0, 0), toolkit::Paint());
    });
  }
  return out;
}

}  // namespace

// The blurred copy over the child; lets the pointer through.
class ShowcaseRegionBlurView::Layer : public QWidget {
 public:
  explicit Layer(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void setImage(QImage image) {
    image_ = std::move(image);
    update();
  }
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretched to the widget, so after a resize the old copy still covers the child until a new
    // one is finished.
    p.drawImage(rect(), image_);
  }

 private:
  QImage image_;
};

ShowcaseRegionBlurView::ShowcaseRegionBlurView(QWidget* child, toolkit::TextureRegistrar* textures, QWidget* parent)
    : QWidget(parent), child_(child), textures_(textures) {
  // Reparenting gives this view ownership of the child; the layer is created after it and
  // therefore stacks above it.
  child_->setParent(this);
  child_->setGeometry(rect());
  child_->show();
  layer_ = new Layer(this);
  layer_->setObjectName("showcase-region-blur-layer");
  layer_->hide();
  if (textures_) {
    frames_ = connect(textures_, &toolkit::TextureRegistrar::frameAvailable, this, [this](qint64 id) {
      if (textureId_ && *textureId_ == id) refresh();
    });
  }
}

// A blur may still be suspended here. It holds the flag weakly and leaves without touching any
// member once the flag is false or gone.
ShowcaseRegionBlurView::~ShowcaseRegionBlurView() {
  *alive_ = false;
  if (frames_) disconnect(frames_);
}

void ShowcaseRegionBlurView::setKey(std::optional<ShowcaseBlurKey> key) {
  if (key_ == key) return;
  key_ = std::move(key);
  refresh();
}

void ShowcaseRegionBlurView::setTextureId(std::optional<std::int64_t> id) {
  if (textureId_ == id) return;
  textureId_ = id;
  refresh();
}

bool ShowcaseRegionBlurView::blurring() const { return layer_->isVisible() && !layer_->image().isNull(); }

void ShowcaseRegionBlurView::resizeEvent(QResizeEvent*) {
  child_->setGeometry(rect());
  layer_->setGeometry(rect());
}

void ShowcaseRegionBlurView::refresh() {
  const std::uint64_t generation = ++generation_;
  // Without a key or a strength there is nothing over the child at all.
  const bool active =
      key_ && ShowcaseRegionBlurParams::of({double(std::max(width(), 1)), double(std::max(height(), 1))}, *key_).sigma > 0;
  if (!active || !textures_ || !textureId_) {
    layer_->hide();
    layer_->setImage(QImage());
    return;
  }
  const toolkit::Image frame = textures_->currentFrame(*textureId_);
  // With no frame to read yet, whatever the layer shows stays as it is.
  if (frame.isNull()) return;
  if (running_) {
    waiting_ = true;  // the newest frame goes next; frames in between are skipped
    return;
  }
  running_ = true;
  toolkit::detach(_blur(frame, *key_, generation), "showcase region blur");
}

QCoro::Task<void> ShowcaseRegionBlurView::_blur(toolkit::Image frame, ShowcaseBlurKey key, std::uint64_t generation) {
  std::weak_ptr<bool> alive = alive_;
  QImage image;
  try {
    QCoro::Task<QImage> blurring =
        toolkit::runOnWorker("showcase region blur", [frame, key] { return blurredFrame(frame, key); });
    image = co_await std::move(blurring);
  } catch (...) {
    kShowcaseRegionBlurViewLog.warning("[showcase] region blur: " + exceptionText(std::current_exception()));
  }
  // Must come before any member access, as the view may have been destroyed during the await.
  if (auto a = alive.lock(); !a || !*a) co_return;
  // Reached after a failed blur too, since the exception was caught above; otherwise no later
  // frame would ever be blurred.
  running_ = false;
  // A result stands while its region is still the one in effect, also when newer frames
  // arrived meanwhile (the newest of them is blurred next).
  (void)generation;
  if (key_ == key && textureId_ && !image.isNull()) {
    layer_->setGeometry(rect());
    layer_->setImage(std::move(image));
    layer_->show();
    layer_->raise();
    ++blurred_;
  }
  // The flag is cleared before refresh() runs, so one pass of waiting leads to one further blur,
  // of the frame current by then.
  if (std::exchange(waiting_, false)) refresh();
}

}  // namespace kestrune
