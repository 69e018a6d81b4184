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
  ++paints_;
  const Image frame = registrar_->currentFrame(textureId_);
  if (frame.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(rect(), imageAsQImage(frame));
}

}  // namespace toolkit
