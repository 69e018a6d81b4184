#pragma once
// One rendering surface shown as a toolkit texture. The descriptor is what the
// toolkit reads when it shows the texture: the surface it stands for, its size and
// the pixels last copied from the surface's front buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "toolkit/canvas/image.h"
#include "toolkit/textures/texture_registrar.h"

namespace corvane::viewhost::windows {

struct PixelBufferDescriptor {
  std::size_t structSize = sizeof(PixelBufferDescriptor);
  void* handle = nullptr;  // the rendering surface
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t visibleWidth = 0;
  uint32_t visibleHeight = 0;
  toolkit::Image pixels;  // premultiplied RGBA8; null until a frame has been copied
};

class ViewD3DTexture {
 public:
  ViewD3DTexture(void* surface, uint32_t width, uint32_t height);
  ~ViewD3DTexture();
  ViewD3DTexture(const ViewD3DTexture&) = delete;
  ViewD3DTexture& operator=(const ViewD3DTexture&) = delete;

  void* GetSurface() const;
  // Points the texture at another surface of another size (the resize swap). The
  // pixels already shown stay until the new surface's first frame is copied.
  void SetSurface(void* surface, uint32_t width, uint32_t height);
  // The newest front pixels of `surface`; ignored unless it is the texture's surface,
  // so a frame of a surface the texture has left never shows.
  bool SetPixels(void* surface, toolkit::Image pixels);

  PixelBufferDescriptor descriptor() const;
  // The frame the toolkit shows when it pulls the texture (the view scales it). The
  // provider may outlive the texture in the registrar: it then shows nothing new.
  static toolkit::TextureRegistrar::FrameProvider frameProvider(std::weak_ptr<ViewD3DTexture> texture);

  int64_t textureId() const { return textureId_; }
  void setTextureId(int64_t id) { textureId_ = id; }

 private:
  mutable std::mutex mutex_;
  PixelBufferDescriptor descriptor_;
  int64_t textureId_ = -1;
};

}  // namespace corvane::viewhost::windows
