#pragma once
// The rendering-surface context that the viewer texture plug-in holds: it makes the
// pixel surfaces that engine views render into, hands each one's external image to
// the engine, moves completed frames to the front on a blit and retires destroyed
// surfaces in batches. Frames reach a surface by read-back (render manager), so the
// engine shares no GPU context with it.
#include <cstdint>
#include <memory>
#include <vector>

#include "rendering/visibility.h"

namespace filament::backend {
class Platform;
}

namespace corvane::surface {

// What the engine's texture is bound with: one per CreateExternalImageForSurface call,
// owned by the context and valid while its surface exists.
struct SurfaceExternalImage {
  uint64_t surface = 0;  // the surface handle
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t engineFormat = 30;    // RGBA8
  uint16_t engineUsage = 0x51;   // colour attachment, sampleable, blit source
};

// A copy of a surface's front buffer.
struct SurfacePixels {
  bool found = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t frames = 0;        // frames that have reached the front; 0: nothing copied yet
  std::vector<uint8_t> rgba;  // RGBA8, rows top first, transparent black before the first frame
  // The same pixels without a copy (ShareSurfacePixels only; `rgba` stays empty then):
  // never written again while held.
  std::shared_ptr<const std::vector<uint8_t>> shared;
};

class CORVANE_API PixelSurfaceContext {
 public:
  // Blits wait this long for a read-back that is still landing.
  static constexpr int64_t kBlitWaitNanos = 50'000'000;
  // Retired surfaces are freed after this many blits since the last destruction.
  static constexpr int32_t kBlitsBeforeDrain = 5;

  PixelSurfaceContext();
  ~PixelSurfaceContext();

  PixelSurfaceContext(const PixelSurfaceContext&) = delete;
  PixelSurfaceContext& operator=(const PixelSurfaceContext&) = delete;

  // A surface of width x height; the last two values are ignored. The handle is
  // non-zero and never handed out again in this process; null on failure. A new
  // surface starts pending: its first Blit copies nothing.
  void* CreateRenderingSurface(uint32_t width, uint32_t height, uint32_t, uint32_t);
  // A new external image for the surface (see SurfaceExternalImage), null when no
  // live surface has the handle.
  void* CreateExternalImageForSurface(void* surface);
  // Moves the surface's last completed frame to its front. A frame whose read-back is
  // still landing after kBlitWaitNanos is not moved, so a torn frame never shows.
  // True when a new frame reached the front.
  bool Blit(void* surface);
  // The next Blit of the surface copies.
  void ClearPendingFirstBlit(void* surface);
  // Retires the surface; it is freed after kBlitsBeforeDrain blits.
  void DestroyRenderingSurface(void* surface);
  // No GPU context is shared on the OpenGL backend: always null.
  void* GetSharedContext();
  // An OpenGL platform the engine can be created on; null when none can be made.
  filament::backend::Platform* GetPlatform();

  // The newest live surface's front pixels as blue, green, red, alpha bytes, rows top
  // first; width and height must be that surface's size. False (and `out` unchanged)
  // when there is no surface or the size does not match.
  bool readPixelsFromImage(uint32_t width, uint32_t height, std::vector<uint8_t>& out);

  // The front pixels of a live surface, for the texture registrar.
  SurfacePixels ReadSurfacePixels(void* surface) const;
  // The same, sharing the front buffer instead of copying it: what the live frame path
  // hands the texture registrar.
  SurfacePixels ShareSurfacePixels(void* surface) const;

  size_t liveSurfaceCount() const;
  size_t retiredSurfaceCount() const;
  bool isPendingFirstBlit(void* surface) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::surface
