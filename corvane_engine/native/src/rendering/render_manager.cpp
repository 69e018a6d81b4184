/*
 * Draws one frame across several swap chains, reaching Filament through the FrameRenderer
 * interface. render() holds the manager's mutex from the first animation update to finishFrame, so
 * calls that change the swap chains or the animation managers wait for the frame to end. The
 * Filament renderer remembers whether a view started a pixel read-back and then waits for the
 * engine once per frame, not once per view.
 */
#include "rendering/render_manager.h"

#include <algorithm>
#include <cstring>

#include <filament/Engine.h>
#include <filament/Renderer.h>

#include "c_api/api_types.h"
#include "rendering/frame_stage_times.h"
#include "rendering/log.h"
#include "rendering/plugin_registry.h"
#include "scene/animation_manager.h"
#include "surface/pixel_surface.h"

// The view render of the Renderer family: colour-grading exposure and pending picks
// come with it, as for a one-off render.
extern "C" void Renderer_render(TRenderer* renderer, TView* view);

namespace corvane {
namespace {

const char* renderManagerFileName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

class FilamentFrameRenderer final : public FrameRenderer {
 public:
  FilamentFrameRenderer(filament::Engine* engine, filament::Renderer* renderer)
      : engine_(engine), renderer_(renderer) {}

  bool beginFrame(filament::SwapChain* swapChain, uint64_t frameTimeNanos) override {
    return renderer_->beginFrame(swapChain, frameTimeNanos);
  }

  void render(filament::View* view) override {
    Renderer_render(renderer_, view);
    // The flag is only set here, never cleared, so one view with a read-back is enough to make
    // finishFrame wait.
    if (surface::readBackView(renderer_, view)) readBacksPending_ = true;
  }

  void endFrame() override { renderer_->endFrame(); }

  void finishFrame() override {
    if (!readBacksPending_) return;
    // Reset before the wait, so a later frame without read-backs skips the costly flush.
    readBacksPending_ = false;
    // The surfaces' pixels land when the engine has executed the frame; a surface
    // counts its frame complete only then.
    rendering::StageClock clock(rendering::FrameStage::readBack);
    engine_->flushAndWait();
  }

 private:
  filament::Engine* engine_;
  filament::Renderer* renderer_;
  bool readBacksPending_ = false;
};

}  // namespace

RenderManager::RenderManager(filament::Engine* engine, filament::Renderer* renderer)
    : RenderManager(engine, std::make_unique<FilamentFrameRenderer>(engine, renderer)) {}

RenderManager::RenderManager(filament::Engine* engine, std::unique_ptr<FrameRenderer> frames)
    : engine_(engine), frames_(std::move(frames)) {}

RenderManager::~RenderManager() = default;

bool RenderManager::render(uint64_t frameTimeNanos) {
  // The mutex is not recursive: an animation manager or plug-in must not call back into this
  // manager from its update.
  std::lock_guard<std::mutex> guard(mutex_);
  for (AnimationManager* manager : animationManagers_) {
    if (manager) manager->update(frameTimeNanos);
  }
  // Poses and plug-ins advance before the first view is drawn, so the swap chains of one frame
  // show the same moment.
  plugin::updatePlugins(frameTimeNanos);
  bool rendered = false;
  for (const Entry& entry : entries_) {
    if (renderEntry(entry, frameTimeNanos)) rendered = true;
  }
  frames_->finishFrame();
  return rendered;
}

bool RenderManager::renderEntry(const Entry& entry, uint64_t frameTimeNanos) {
  if (!entry.swapChain) {
    rendering::logLine("No swapchain, ignoring");
    return false;
  }
  // An entry without views never begins a frame, so it owes no endFrame either.
  if (std::all_of(entry.views.begin(), entry.views.end(), [](filament::View* v) { return !v; })) {
    return false;
  }
  rendering::StageClock clock(rendering::FrameStage::render);
  // Filament may refuse a frame to keep pace; endFrame must then not be called, hence the early
  // return.
  if (!frames_->beginFrame(entry.swapChain, frameTimeNanos)) return false;
  bool renderedAny = false;
  for (filament::View* view : entry.views) {
    // The first null ends the list: the slots A, null, B draw only A.
    if (!view) break;
    frames_->render(view);
    renderedAny = true;
  }
  frames_->endFrame();
  return renderedAny;
}

void RenderManager::setRenderable(filament::SwapChain* swapChain, filament::View* const* views,
                                  uint8_t count) {
  std::lock_guard<std::mutex> guard(mutex_);
  // There is one entry per swap chain. A new one goes to the back, so swap chains render in the
  // order they were first set.
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return e.swapChain == swapChain; });
  if (found == entries_.end()) {
    entries_.push_back(Entry{swapChain, {}});
    found = entries_.end() - 1;
  }
  // All eight slots are rewritten, so going from three views to one also clears slots 1 and 2. A
  // count above eight is cut to eight, and a null array clears the entry.
  for (size_t k = 0; k < kMaxViews; ++k) {
    if (k < count && views) {
      found->views[k] = views[k];
      if (!views[k]) {
        rendering::logLine("Error: %s:%d View attachment at %d is nullptr, this is not expected",
                           renderManagerFileName(__FILE__), 89, static_cast<int>(k));
      }
    } else {
      found->views[k] = nullptr;
    }
  }
}

void RenderManager::removeSwapChain(filament::SwapChain* swapChain) {
  std::lock_guard<std::mutex> guard(mutex_);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& e) { return e.swapChain == swapChain; }),
                 entries_.end());
}

void RenderManager::addAnimationManager(AnimationManager* manager) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The pointer is borrowed. Duplicates are kept: a manager added twice updates twice a frame and
  // needs two removals.
  animationManagers_.push_back(manager);
}

void RenderManager::removeAnimationManager(AnimationManager* manager) {
  // Taking the lock waits out a running frame, so once this returns, render() no longer touches a
  // manager that was added once.
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = std::find(animationManagers_.begin(), animationManagers_.end(), manager);
  if (found != animationManagers_.end()) animationManagers_.erase(found);
}

void RenderManager::requestRender() {
  std::lock_guard<std::mutex> guard(mutex_);
  renderRequested_ = true;
}

void RenderManager::setPaused(bool paused) {
  std::lock_guard<std::mutex> guard(mutex_);
  paused_ = paused;
}

size_t RenderManager::swapChainCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return entries_.size();
}

size_t RenderManager::animationManagerCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return animationManagers_.size();
}

}  // namespace corvane
