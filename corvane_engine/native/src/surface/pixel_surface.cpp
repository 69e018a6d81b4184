#include "surface/pixel_surface.h"

#include <cstring>
#include <unordered_map>

#include <backend/PixelBufferDescriptor.h>
#include <filament/RenderTarget.h>
#include <filament/Renderer.h>
#include <filament/Texture.h>
#include <filament/View.h>

#include "rendering/log.h"

namespace corvane::surface {

PixelSurface::PixelSurface(uint64_t handle, uint32_t width, uint32_t height)
    : handle_(handle),
      width_(width),
      height_(height),
      // transparent black until the first frame is copied
      front_(std::make_shared<std::vector<uint8_t>>(byteCount(), 0)),
      back_(std::make_shared<std::vector<uint8_t>>(byteCount(), 0)) {}

PixelSurface::Buffer PixelSurface::freeBuffer(Buffer candidate) {
  if (candidate && candidate.use_count() == 1) return candidate;
  if (spare_ && spare_.use_count() == 1) return std::move(spare_);
  return std::make_shared<std::vector<uint8_t>>(byteCount());
}

uint8_t* PixelSurface::beginWrite() {
  std::lock_guard<std::mutex> guard(lock_);
  if (backComplete_ && writes_ == 0) {
    // The last frame has landed but no blit has moved it to the front yet: it waits as
    // the ready frame, and this read-back goes into another buffer, so a frame that starts
    // before the blit never overwrites the one the blit is about to show. A ready frame
    // that nobody showed is overtaken by this one and its buffer is reused.
    Buffer overtaken = std::move(ready_);
    ready_ = std::move(back_);
    back_ = freeBuffer(std::move(overtaken));
  } else if (back_.use_count() > 1) {
    // A reader still holds the back buffer (a front shared before the last swap): take
    // the spare, or a fresh one, so what the reader shows is never overwritten. Only this
    // surface hands buffers out, under this lock, so a count of 1 cannot grow meanwhile.
    Buffer held = std::move(back_);
    back_ = freeBuffer(nullptr);
    spare_ = std::move(held);
  } else if (spare_ && spare_.use_count() > 1) {
    spare_.reset();  // still held by a reader; it frees itself when the reader lets go
  }
  ++writes_;
  backComplete_ = false;
  return back_->data();
}

void PixelSurface::finishWrite() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Two views bound to one surface write it twice in a frame: it is complete
    // once the last of them has landed.
    if (writes_ > 0) --writes_;
    backComplete_ = writes_ == 0;
  }
  landed_.notify_all();
}

bool PixelSurface::writing() const {
  std::lock_guard<std::mutex> guard(lock_);
  return writes_ > 0;
}

void PixelSurface::showReady() {
  Buffer shown = std::move(front_);
  front_ = std::move(ready_);
  if (!spare_ || spare_.use_count() > 1) spare_ = std::move(shown);
  ++frontFrames_;
}

PixelSurface::SwapResult PixelSurface::swap(std::chrono::nanoseconds wait) {
  std::unique_lock<std::mutex> guard(lock_);
  // A complete frame is waiting while the next one is still being read back: it is the
  // newest whole frame, so it goes to the front at once.
  if (ready_ && writes_ > 0) {
    showReady();
    return SwapResult::Swapped;
  }
  if (!landed_.wait_for(guard, wait, [this] { return writes_ == 0; })) return SwapResult::TimedOut;
  if (backComplete_) {
    std::swap(front_, back_);
    backComplete_ = false;
    ++frontFrames_;
    // A ready frame older than the one just shown is never shown.
    if (ready_ && (!spare_ || spare_.use_count() > 1)) spare_ = std::move(ready_);
    ready_.reset();
    return SwapResult::Swapped;
  }
  if (ready_) {
    showReady();
    return SwapResult::Swapped;
  }
  return SwapResult::NothingNew;
}

uint64_t PixelSurface::copyFront(std::vector<uint8_t>& rgba) const {
  std::lock_guard<std::mutex> guard(lock_);
  rgba.assign(front_->begin(), front_->end());
  return frontFrames_;
}

std::shared_ptr<const std::vector<uint8_t>> PixelSurface::shareFront(uint64_t& frames) const {
  std::lock_guard<std::mutex> guard(lock_);
  frames = frontFrames_;
  return front_;
}

uint64_t PixelSurface::frontFrames() const {
  std::lock_guard<std::mutex> guard(lock_);
  return frontFrames_;
}

namespace {

struct SurfaceTable {
  std::mutex lock;
  std::unordered_map<const void*, std::weak_ptr<PixelSurface>> images;
  std::unordered_map<const filament::Texture*, std::weak_ptr<PixelSurface>> textures;
};

// Never destroyed: render threads that drain while the library unloads may still
// look surfaces up.
SurfaceTable& surfaceTable() {
  static SurfaceTable* instance = new SurfaceTable;
  return *instance;
}

const char* pixelSurfaceFileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// One read-back in flight: keeps the surface (and so its back buffer) alive until
// the engine has written the pixels.
void readBackLanded(void* /*buffer*/, size_t /*size*/, void* user) {
  auto* surface = static_cast<std::shared_ptr<PixelSurface>*>(user);
  (*surface)->finishWrite();
  delete surface;
}

}  // namespace

void registerExternalImage(void* externalImage, std::weak_ptr<PixelSurface> surface) {
  SurfaceTable& r = surfaceTable();
  std::lock_guard<std::mutex> guard(r.lock);
  r.images[externalImage] = std::move(surface);
}

void forgetExternalImage(void* externalImage) {
  SurfaceTable& r = surfaceTable();
  std::lock_guard<std::mutex> guard(r.lock);
  r.images.erase(externalImage);
}

std::shared_ptr<PixelSurface> surfaceForExternalImage(void* externalImage) {
  SurfaceTable& r = surfaceTable();
  std::lock_guard<std::mutex> guard(r.lock);
  auto found = r.images.find(externalImage);
  return found == r.images.end() ? nullptr : found->second.lock();
}

void bindTexture(const filament::Texture* texture, void* externalImage) {
  SurfaceTable& r = surfaceTable();
  std::lock_guard<std::mutex> guard(r.lock);
  auto found = r.images.find(externalImage);
  std::shared_ptr<PixelSurface> surface =
      found == r.images.end() ? nullptr : found->second.lock();
  if (!surface) {
    r.textures.erase(texture);
    rendering::logLine("Error: %s:%d External image %p is not a live rendering surface",
                       pixelSurfaceFileName(__FILE__), __LINE__, externalImage);
    return;
  }
  r.textures[texture] = surface;
}

std::shared_ptr<PixelSurface> surfaceForTexture(const filament::Texture* texture) {
  SurfaceTable& r = surfaceTable();
  std::lock_guard<std::mutex> guard(r.lock);
  auto found = r.textures.find(texture);
  if (found == r.textures.end()) return nullptr;
  std::shared_ptr<PixelSurface> surface = found->second.lock();
  if (!surface) r.textures.erase(found);  // the surface is gone for good
  return surface;
}

void forgetTexture(const filament::Texture* texture) {
  SurfaceTable& r = surfaceTable();
  std::lock_guard<std::mutex> guard(r.lock);
  r.textures.erase(texture);
}

bool readBackView(filament::Renderer* renderer, const filament::View* view) {
  if (!renderer || !view) return false;
  filament::RenderTarget* target = view->getRenderTarget();
  if (!target) return false;
  filament::Texture* color = target->getTexture(filament::RenderTarget::AttachmentPoint::COLOR);
  if (!color) return false;
  std::shared_ptr<PixelSurface> surface = surfaceForTexture(color);
  if (!surface) return false;
  if (color->getWidth() != surface->width() || color->getHeight() != surface->height()) {
    // A texture at the address of a destroyed one, or a mismatched binding: reading
    // it into the surface would run past one buffer or leave part of the other stale.
    forgetTexture(color);
    rendering::logLine("Error: %s:%d Render target %zux%zu does not match its surface %ux%u",
                       pixelSurfaceFileName(__FILE__), __LINE__, color->getWidth(), color->getHeight(),
                       surface->width(), surface->height());
    return false;
  }
  uint8_t* back = surface->beginWrite();
  auto* hold = new std::shared_ptr<PixelSurface>(surface);
  filament::backend::PixelBufferDescriptor pixels(
      back, surface->byteCount(), filament::backend::PixelDataFormat::RGBA,
      filament::backend::PixelDataType::UBYTE, 1, 0, 0, surface->width(), &readBackLanded, hold);
  renderer->readPixels(target, 0, 0, surface->width(), surface->height(), std::move(pixels));
  return true;
}

}  // namespace corvane::surface
