/*
 * Holds what one texture shows behind a mutex, so that the surface can be switched and pixels
 * replaced while the toolkit pulls frames. Pixels come in through SetPixels and leave through the
 * frameProvider closure.
 */
#include "view_d3d_texture.h"

#include <utility>

namespace corvane::viewhost::windows {

ViewD3DTexture::ViewD3DTexture(void* surface, uint32_t width, uint32_t height) {
  descriptor_.handle = surface;
  descriptor_.width = descriptor_.visibleWidth = width;
  descriptor_.height = descriptor_.visibleHeight = height;
}

ViewD3DTexture::~ViewD3DTexture() = default;

void* ViewD3DTexture::GetSurface() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return descriptor_.handle;
}

void ViewD3DTexture::SetSurface(void* surface, uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> guard(mutex_);
  descriptor_.handle = surface;
  descriptor_.width = descriptor_.visibleWidth = width;
  descriptor_.height = descriptor_.visibleHeight = height;
}

bool ViewD3DTexture::SetPixels(void* surface, toolkit::Image pixels) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The check and the store share one lock, so SetSurface cannot slip between them; a null image
  // keeps the last picture.
  if (surface != descriptor_.handle || pixels.isNull()) return false;
  descriptor_.pixels = std::move(pixels);
  return true;
}

PixelBufferDescriptor ViewD3DTexture::descriptor() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return descriptor_;
}

toolkit::TextureRegistrar::FrameProvider ViewD3DTexture::frameProvider(std::weak_ptr<ViewD3DTexture> texture) {
  return [texture = std::move(texture)] {
    // The shared pointer keeps the texture, and so its mutex, alive until the image has been
    // copied out.
    std::shared_ptr<ViewD3DTexture> alive = texture.lock();
    if (!alive) return toolkit::Image();
    std::lock_guard<std::mutex> guard(alive->mutex_);
    return alive->descriptor_.pixels;
  };
}

}  // namespace corvane::viewhost::windows
