#pragma once
// A rendering surface on this platform: a double-buffered RGBA8 pixel buffer. The
// engine's frames are read back into the back buffer on the render thread; a blit
// moves a completed back buffer to the front; readers copy or share the front. A
// shared front is never written again: while a reader still holds it, the next
// read-back goes into a buffer nobody else holds. A completed frame that the next
// read-back finds still waiting for its blit is kept aside (the ready frame) for that
// blit, so starting a frame right after the last one landed loses nothing.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rendering/visibility.h"

namespace filament {
class Renderer;
class Texture;
class View;
}  // namespace filament

namespace corvane::surface {

class CORVANE_API PixelSurface {
 public:
  enum class SwapResult {
    Swapped,     // a completed frame is now the front
    NothingNew,  // no frame completed since the last swap; the front is unchanged
    TimedOut,    // a read-back was still landing; the front is unchanged
  };

  PixelSurface(uint64_t handle, uint32_t width, uint32_t height);

  uint64_t handle() const { return handle_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  size_t byteCount() const { return size_t(width_) * height_ * 4; }

  // Render side: the back buffer the next read-back writes into, marked as being
  // written (neither complete nor swappable) until finishWrite.
  uint8_t* beginWrite();
  void finishWrite();
  bool writing() const;

  // Moves the newest completed frame to the front: the ready frame at once while the
  // next read-back is landing, else the back buffer, waiting at most `wait` for a
  // read-back that is still landing.
  SwapResult swap(std::chrono::nanoseconds wait);

  // Copies the front pixels (rows top first); answers how many frames have reached
  // the front so far (0: nothing has been copied yet and the pixels are transparent black).
  uint64_t copyFront(std::vector<uint8_t>& rgba) const;
  // The front pixels without a copy: they stay as they are for as long as the caller
  // holds them. `frames` as for copyFront.
  std::shared_ptr<const std::vector<uint8_t>> shareFront(uint64_t& frames) const;
  uint64_t frontFrames() const;

 private:
  const uint64_t handle_;
  const uint32_t width_;
  const uint32_t height_;
  mutable std::mutex lock_;
  std::condition_variable landed_;
  using Buffer = std::shared_ptr<std::vector<uint8_t>>;
  // `candidate` when nobody else holds it, else the spare when free, else a new buffer.
  Buffer freeBuffer(Buffer candidate);
  // The ready frame becomes the front.
  void showReady();

  Buffer front_;
  Buffer back_;
  Buffer ready_;  // a completed frame waiting for its blit while the next one is read back
  Buffer spare_;  // a buffer readers gave back, kept for the next read-back
  bool backComplete_ = false;
  int writes_ = 0;  // read-backs requested and not landed yet
  uint64_t frontFrames_ = 0;
};

// The surface an engine texture renders into, recorded when the texture is given a
// surface's external image.
CORVANE_API void bindTexture(const filament::Texture* texture, void* externalImage);
CORVANE_API std::shared_ptr<PixelSurface> surfaceForTexture(const filament::Texture* texture);
CORVANE_API void forgetTexture(const filament::Texture* texture);

// Registry of the external images handed out for surfaces.
CORVANE_API void registerExternalImage(void* externalImage, std::weak_ptr<PixelSurface> surface);
CORVANE_API void forgetExternalImage(void* externalImage);
CORVANE_API std::shared_ptr<PixelSurface> surfaceForExternalImage(void* externalImage);

// Render thread, inside a frame after the view has rendered: when the view's render
// target draws into a surface, requests the read-back of its pixels into the
// surface's back buffer. True when a read-back was requested; it has landed once
// the engine has executed the frame (flushAndWait).
CORVANE_API bool readBackView(filament::Renderer* renderer, const filament::View* view);

}  // namespace corvane::surface
