#include "toolkit/textures/texture_view.h"

#include <QImage>
#include <QPainter>

namespace toolkit {

QImage imageAsQImage(const Image& image) {
  if (image.isNull()) return QImage();
  return QImage(image.premultipliedData(), image.width(), image.height(), image.width() * 4,
                QImage::Format_RGBA8888_Premultiplied);
}

TextureView::TextureView(TextureRegistrar* registrar, std::int64_t textureId, QWidget* parent)
    : QWidget(parent), registrar_(registrar), textureId_(textureId) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  connect(registrar_, &TextureRegistrar::frameAvailable, this, [this](qint64 id) {
    if (id == textureId_) update();
  });
  connect(registrar_, &TextureRegistrar::textureUnregistered, this, [this](qint64 id) {
    if (id == textureId_) update();
  });
}

void TextureView::setTextureId(std::int64_t id) {
  textureId_ = id;
  update();
}

void TextureView::paintEvent(QPaintEvent*) {
  const auto started = std::chrono::steady_clock::now();
  ++paints_;
  const Image frame = registrar_->currentFrame(textureId_);
  if (frame.isNull()) return;
  if (const std::uint64_t shown = registrar_->framesShown(textureId_); shown != lastFrameShown_) {
    lastFrameShown_ = shown;
    ++newFrames_;
  }
  {
    QPainter p(this);
    QImage image = imageAsQImage(frame);
    // A texture made for this widget (its size times the pixel ratio, rounded up) is drawn
    // pixel for pixel: no scaling, the one conversion being into the window's own format.
    // Any other size is scaled to fill the widget.
    const qreal ratio = devicePixelRatioF();
    const qreal physicalWidth = width() * ratio, physicalHeight = height() * ratio;
    const bool pixelForPixel = image.width() >= physicalWidth && image.width() < physicalWidth + 1 &&
                               image.height() >= physicalHeight && image.height() < physicalHeight + 1;
    if (pixelForPixel) {
      image.setDevicePixelRatio(ratio);
      p.drawImage(QPointF(0, 0), image);
    } else {
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(rect(), image);
    }
  }
  paintTime_ += std::chrono::steady_clock::now() - started;
}

}  // namespace toolkit
