/*
 * Keeps pixel surfaces behind opaque handles and takes each one from live to retired to freed. A
 * handle is a number cast to a pointer, so lookups compare it and never dereference it. One lock
 * in Impl guards both lists, the pending set and the blit counter. Blits and pixel reads copy the
 * surface's shared_ptr out under that lock and do the slow work after releasing it, so a blit
 * waiting for a read-back does not hold up other surfaces. Destroying a surface only moves its
 * record to the retired list; a later blit or the destructor frees it.
 */
#include "surface/pixel_surface_context.h"

#include <algorithm>
#include <cstdarg>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include <backend/Platform.h>

#include "rendering/frame_stage_times.h"
#include "rendering/log.h"
#include "surface/pixel_surface.h"

namespace corvane::surface {
namespace {

// Handles are never reused in the process, also across contexts, so a stale handle
// kept by a caller can never name somebody else's surface.
std::atomic<uint64_t> nextSurfaceHandle{1};

// Lets the compiler check the arguments against the format: parameter 1 is the format string and
// checking starts at parameter 2.
void errorLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void errorLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Answers a pointer into `path`, not a copy: "a/b/c.cpp" gives "c.cpp", and a path without a slash
// comes back whole.
const char* pixelSurfaceContextFileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Undoes the cast made in CreateRenderingSurface. A null pointer becomes 0, which matches no
// surface because numbering starts at 1.
uint64_t handleOf(void* surface) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(surface)); }

}  // namespace

struct PixelSurfaceContext::Impl {
  struct Record {
    std::shared_ptr<PixelSurface> surface;
    // Held by pointer so that an image keeps its address when the vector grows: that address is
    // its key in the external image registry.
    std::vector<std::unique_ptr<SurfaceExternalImage>> images;
  };

  mutable std::mutex lock;
  std::vector<Record> live;  // creation order
  // Out of reach of find(), but their external images stay registered until release().
  std::vector<Record> retired;
  std::set<uint64_t> pendingFirstBlit;
  // One counter for the whole context: blits of any surface raise it, and each destruction sets it
  // back to 0.
  int32_t blitsSinceDestroy = 0;
  filament::backend::DefaultPlatform* platform = nullptr;

  // The caller holds `lock`. The result points into `live`, so adding or erasing a record
  // invalidates it.
  Record* find(uint64_t handle) {
    for (Record& record : live) {
      if (record.surface->handle() == handle) return &record;
    }
    return nullptr;
  }
  const Record* find(uint64_t handle) const {
    return const_cast<Impl*>(this)->find(handle);
  }
  // The live surface of `handle`, held past the lock; none when it is gone.
  std::shared_ptr<PixelSurface> surfaceOf(uint64_t handle) const {
    std::lock_guard<std::mutex> guard(lock);
    const Record* record = find(handle);
    return record ? record->surface : nullptr;
  }

  // Unregisters the images before freeing them, so the registry never keeps the address of a freed
  // image. The reset drops only this record's reference; a read-back or a reader may keep the
  // surface alive longer.
  static void release(Record& record) {
    for (auto& image : record.images) forgetExternalImage(image.get());
    record.images.clear();
    record.surface.reset();
  }
};

PixelSurfaceContext::PixelSurfaceContext() : impl_(std::make_unique<Impl>()) {
  errorLine("Initializing PixelSurfaceContext");
  filament::backend::Backend backend = filament::backend::Backend::OPENGL;
  impl_->platform = filament::backend::DefaultPlatform::create(&backend);
  // create() may change `backend` to the one it really chose. A platform for another backend is
  // discarded, and destroy() nulls the pointer, which the check below relies on.
  if (impl_->platform && backend != filament::backend::Backend::OPENGL) {
    filament::backend::DefaultPlatform::destroy(&impl_->platform);
  }
  if (!impl_->platform) errorLine("[ERROR] No OpenGL platform is available for the engine");
}

PixelSurfaceContext::~PixelSurfaceContext() {
  std::lock_guard<std::mutex> guard(impl_->lock);
  errorLine("PixelSurfaceContext destructor %zu surfaces / %zu retired surfaces remain",
            impl_->live.size(), impl_->retired.size());
  // Surfaces retired too recently to have been drained by a blit are freed here. The platform goes
  // last, so an engine created on it must already be gone.
  for (Impl::Record& record : impl_->retired) Impl::release(record);
  for (Impl::Record& record : impl_->live) Impl::release(record);
  if (impl_->platform) filament::backend::DefaultPlatform::destroy(&impl_->platform);
}

void* PixelSurfaceContext::CreateRenderingSurface(uint32_t width, uint32_t height, uint32_t,
                                                  uint32_t) {
  rendering::logLine("Creating pixel surface %ux%u", width, height);
  if (width == 0 || height == 0) {
    rendering::logLine("Error: %s:%d Failed to create a %ux%u pixel surface", pixelSurfaceContextFileName(__FILE__),
                       __LINE__, width, height);
    return nullptr;
  }
  std::shared_ptr<PixelSurface> surface;
  // Taken before the allocation, so a failed creation uses up a number; the gap does no harm
  // because handles are only compared.
  const uint64_t handle = nextSurfaceHandle.fetch_add(1);
  try {
    // Allocates and clears two buffers outside the context lock. A 1920x1080 surface takes
    // 8,294,400 bytes for each, 16,588,800 together.
    surface = std::make_shared<PixelSurface>(handle, width, height);
  } catch (const std::bad_alloc&) {
    rendering::logLine("Error: %s:%d Out of memory for a %ux%u pixel surface", pixelSurfaceContextFileName(__FILE__),
                       __LINE__, width, height);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->live.push_back(Impl::Record{std::move(surface), {}});
  impl_->pendingFirstBlit.insert(handle);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
}

void* PixelSurfaceContext::CreateExternalImageForSurface(void* surface) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  Impl::Record* record = impl_->find(handleOf(surface));
  if (!record) {
    rendering::logLine("Error: %s:%d Surface not found for handle in CreateExternalImageForSurface",
                       pixelSurfaceContextFileName(__FILE__), __LINE__);
    return nullptr;
  }
  auto image = std::make_unique<SurfaceExternalImage>();
  image->surface = record->surface->handle();
  image->width = record->surface->width();
  image->height = record->surface->height();
  SurfaceExternalImage* raw = image.get();
  record->images.push_back(std::move(image));
  // The registry takes a weak reference, so a registered image does not keep its surface alive.
  registerExternalImage(raw, record->surface);
  return raw;
}

bool PixelSurfaceContext::Blit(void* surface) {
  rendering::StageClock clock(rendering::FrameStage::blit);
  const uint64_t handle = handleOf(surface);
  std::shared_ptr<PixelSurface> target;
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // The first blit of a new surface copies nothing: it may not have a frame yet.
    if (impl_->pendingFirstBlit.erase(handle) > 0) return false;
    Impl::Record* record = impl_->find(handle);
    if (!record) {
      rendering::logLine("Error: %s:%d Texture handle not found", pixelSurfaceContextFileName(__FILE__), __LINE__);
      return false;
    }
    target = record->surface;
  }

  // Runs without the context lock because it may wait 50 ms. `target` keeps the surface alive if
  // another thread destroys it meanwhile.
  const PixelSurface::SwapResult result = target->swap(std::chrono::nanoseconds(kBlitWaitNanos));

  std::vector<Impl::Record> drained;
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    if (result == PixelSurface::SwapResult::TimedOut) {
      errorLine("Blit: frame read-back still landing after 50 ms; the last complete frame stays "
                "shown");
    }
    if (impl_->retired.empty()) return result == PixelSurface::SwapResult::Swapped;
    // A timed-out blit neither drains nor counts toward the drain.
    if (result == PixelSurface::SwapResult::TimedOut) {
      errorLine("Blit: graveyard drain DEFERRED (read-back timed out, size=%zu)",
                impl_->retired.size());
      return false;
    }
    // After a destruction the count is 0: four blits return here with 1 to 4, and the fifth
    // reaches 5 and drains the whole list.
    if (++impl_->blitsSinceDestroy < kBlitsBeforeDrain) return result == PixelSurface::SwapResult::Swapped;
    errorLine("Blit: graveyard drain start (size=%zu, frames=%d)", impl_->retired.size(),
              impl_->blitsSinceDestroy);
    // Empties the shared list under the lock and leaves the freeing to run after it is released.
    drained.swap(impl_->retired);
  }
  // Read-backs still in flight hold their surface themselves, so freeing here never
  // pulls a buffer from under the engine.
  for (Impl::Record& record : drained) Impl::release(record);
  errorLine("Blit: graveyard drain done");
  return result == PixelSurface::SwapResult::Swapped;
}

void PixelSurfaceContext::ClearPendingFirstBlit(void* surface) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->pendingFirstBlit.erase(handleOf(surface));
}

void PixelSurfaceContext::DestroyRenderingSurface(void* surface) {
  const uint64_t handle = handleOf(surface);
  errorLine("Destroying rendering surface %llu", static_cast<unsigned long long>(handle));
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->pendingFirstBlit.erase(handle);
  auto found = std::find_if(impl_->live.begin(), impl_->live.end(), [&](const Impl::Record& r) {
    return r.surface->handle() == handle;
  });
  if (found == impl_->live.end()) {
    errorLine("Surface not found for handle %llu", static_cast<unsigned long long>(handle));
    return;
  }
  // The move leaves a record with a null surface in `live`. It has to be erased before the lock is
  // released, since find() dereferences every record's surface.
  impl_->retired.push_back(std::move(*found));
  impl_->live.erase(found);
  impl_->blitsSinceDestroy = 0;
}

void* PixelSurfaceContext::GetSharedContext() { return nullptr; }

filament::backend::Platform* PixelSurfaceContext::GetPlatform() { return impl_->platform; }

bool PixelSurfaceContext::readPixelsFromImage(uint32_t width, uint32_t height,
                                              std::vector<uint8_t>& out) {
  std::shared_ptr<PixelSurface> newest;
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // Records are appended on creation and erased in place, so the last one is the newest.
    if (!impl_->live.empty()) newest = impl_->live.back().surface;
  }
  if (!newest) {
    rendering::logLine("Error: %s:%d readPixelsFromImage: there is no rendering surface",
                       pixelSurfaceContextFileName(__FILE__), __LINE__);
    return false;
  }
  if (newest->width() != width || newest->height() != height) {
    rendering::logLine("Error: %s:%d readPixelsFromImage: %ux%u asked, the surface is %ux%u",
                       pixelSurfaceContextFileName(__FILE__), __LINE__, width, height, newest->width(),
                       newest->height());
    return false;
  }
  std::vector<uint8_t> rgba;
  newest->copyFront(rgba);
  out.resize(rgba.size());
  // Swaps red and blue and keeps green and alpha: 10, 20, 30, 255 becomes 30, 20, 10, 255.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out[i] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i];
    out[i + 3] = rgba[i + 3];
  }
  rendering::logLine("Successfully completed readPixelsFromImage");
  return true;
}

SurfacePixels PixelSurfaceContext::ReadSurfacePixels(void* surface) const {
  rendering::StageClock clock(rendering::FrameStage::front);
  SurfacePixels pixels;
  // An unknown or retired handle returns the default result, with `found` false and no pixels.
  const std::shared_ptr<PixelSurface> target = impl_->surfaceOf(handleOf(surface));
  if (!target) return pixels;
  pixels.found = true;
  pixels.width = target->width();
  pixels.height = target->height();
  pixels.frames = target->copyFront(pixels.rgba);
  return pixels;
}

SurfacePixels PixelSurfaceContext::ShareSurfacePixels(void* surface) const {
  rendering::StageClock clock(rendering::FrameStage::front);
  SurfacePixels pixels;
  const std::shared_ptr<PixelSurface> target = impl_->surfaceOf(handleOf(surface));
  if (!target) return pixels;
  pixels.found = true;
  pixels.width = target->width();
  pixels.height = target->height();
  // Only a reference is taken. While the caller holds it, beginWrite() picks another buffer for
  // its read-back.
  pixels.shared = target->shareFront(pixels.frames);
  return pixels;
}

size_t PixelSurfaceContext::liveSurfaceCount() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->live.size();
}

size_t PixelSurfaceContext::retiredSurfaceCount() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->retired.size();
}

bool PixelSurfaceContext::isPendingFirstBlit(void* surface) const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->pendingFirstBlit.count(handleOf(surface)) > 0;
}

}  // namespace corvane::surface
