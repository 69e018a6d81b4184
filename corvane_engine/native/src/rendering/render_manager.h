#pragma once
// Which views render into which swap chains, and one frame of all of them: animation
// managers advance, per-frame plug-ins update, then every swap chain gets its own
// begin/render/end pair with its views in order.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rendering/visibility.h"

namespace filament {
class Engine;
class Renderer;
class SwapChain;
class View;
}  // namespace filament

namespace corvane {

class AnimationManager;

// What a frame does with the renderer; the live implementation is Filament's.
class CORVANE_API FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;
  virtual bool beginFrame(filament::SwapChain* swapChain, uint64_t frameTimeNanos) = 0;
  virtual void render(filament::View* view) = 0;
  virtual void endFrame() = 0;
  // Called after the frame's last end: work the frame's views left pending (pixel
  // read-backs into surfaces) must be complete when this returns.
  virtual void finishFrame() {}
};

class CORVANE_API RenderManager {
 public:
  static constexpr size_t kMaxViews = 8;

  // Renders with Filament: views bound to a pixel surface are read back into it.
  RenderManager(filament::Engine* engine, filament::Renderer* renderer);
  // Renders through `frames` (owned).
  RenderManager(filament::Engine* engine, std::unique_ptr<FrameRenderer> frames);
  ~RenderManager();

  RenderManager(const RenderManager&) = delete;
  RenderManager& operator=(const RenderManager&) = delete;

  // One frame at `frameTimeNanos`; true when at least one swap chain rendered a view.
  bool render(uint64_t frameTimeNanos);

  void setRenderable(filament::SwapChain* swapChain, filament::View* const* views, uint8_t count);
  void removeSwapChain(filament::SwapChain* swapChain);
  void addAnimationManager(AnimationManager* manager);
  void removeAnimationManager(AnimationManager* manager);

  // Recorded for the host; rendering does not depend on them.
  void requestRender();
  void setPaused(bool paused);

  filament::Engine* engine() const { return engine_; }
  size_t swapChainCount() const;
  size_t animationManagerCount() const;

 private:
  struct Entry {
    filament::SwapChain* swapChain = nullptr;
    std::array<filament::View*, kMaxViews> views{};
  };
  bool renderEntry(const Entry& entry, uint64_t frameTimeNanos);

  mutable std::mutex mutex_;
  filament::Engine* engine_;
  std::unique_ptr<FrameRenderer> frames_;
  std::vector<AnimationManager*> animationManagers_;
  std::vector<Entry> entries_;
  bool renderRequested_ = false;
  bool paused_ = false;
};

}  // namespace corvane
