#pragma once
// Decides when the client frame scheduler may render: it starts and stops the scheduler with
// the viewer, suspends it while the application is hidden, pauses it on the showcase's
// request, and fences texture changes so that no frame renders while a platform texture is
// created, resized or destroyed and the engine's queued work has run first. It also supplies
// the frame itself: render the engine application object, then the post-frame hook.
#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>

#include "app/core/log.h"
#include "app/viewer_client/interface/filament_app.h"
#include "app/viewer_client/platform/app_lifecycle.h"
#include "app/viewer_client/platform/frame_scheduler.h"
#include "toolkit/async/timers.h"

namespace kestrune::viewer {

enum class RenderingPauseReason { lifecycle, explicitPause, textureMutation };

// The engine application object when it exists; null otherwise.
using AppProvider = std::function<std::shared_ptr<FilamentApp>()>;

struct LifecycleDependencies {
  FrameScheduler* scheduler = nullptr;            // the process's scheduler when null
  AppProvider app;                                // the stored FFIFilamentApp when empty
  std::shared_ptr<AppLifecycleSource> lifecycle;  // Qt's application state when null
};

class NativeRenderingLifecycleController {
 public:
  using SurfacesQuery = std::function<bool()>;
  using PostFrameHook = std::function<QCoro::Task<void>()>;
  using AppProvider = viewer::AppProvider;

  using Dependencies = LifecycleDependencies;

  NativeRenderingLifecycleController(SurfacesQuery hasUnavailableSurfaces, PostFrameHook postFrameHook,
                                     Dependencies dependencies = {});
  ~NativeRenderingLifecycleController();
  NativeRenderingLifecycleController(const NativeRenderingLifecycleController&) = delete;
  NativeRenderingLifecycleController& operator=(const NativeRenderingLifecycleController&) = delete;

  void prepareForInitialization();
  QCoro::Task<void> start();
  void stop();
  void pauseExplicitly();
  void resumeExplicitly();
  void resumeRenderingIfReady();
  bool shouldPause() const;
  bool hasReason(RenderingPauseReason reason) const { return reasons_.count(reason) > 0; }

  // The answer to a change of the application's lifecycle state.
  void onLifecycleStateChanged(AppLifecycleState state);

  // Runs `action` while no frame renders and after the engine has run everything queued
  // before it; answers the action's result or fails with its error.
  template <typename T>
  QCoro::Task<T> duringTextureMutation(std::function<QCoro::Task<T>()> action);

  FrameScheduler& scheduler() const { return *scheduler_; }

 private:
  QCoro::Task<void> renderFrame();
  bool suspendForLifecycle();
  QCoro::Task<void> resumeFromLifecycle();
  void syncLifecycleState();
  void observeLifecycle(bool observe);
  void beginTextureMutation();
  void endTextureMutation();
  QCoro::Task<void> fenceRendering();

  SurfacesQuery hasUnavailableSurfaces_;
  PostFrameHook postFrameHook_;
  FrameScheduler* scheduler_;
  AppProvider app_;
  std::shared_ptr<AppLifecycleSource> lifecycle_;
  std::set<RenderingPauseReason> reasons_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Log log_{"NativeRenderingLifecycleController"};
};

template <typename T>
QCoro::Task<T> NativeRenderingLifecycleController::duringTextureMutation(std::function<QCoro::Task<T>()> action) {
  beginTextureMutation();
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      QCoro::Task<void> fence = fenceRendering();
      co_await std::move(fence);
      QCoro::Task<void> run = action();
      co_await std::move(run);
    } catch (...) {
      failure = std::current_exception();
    }
    endTextureMutation();
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<T> value;
    try {
      QCoro::Task<void> fence = fenceRendering();
      co_await std::move(fence);
      QCoro::Task<T> run = action();
      value.emplace(co_await std::move(run));
    } catch (...) {
      failure = std::current_exception();
    }
    endTextureMutation();
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*value);
  }
}

}  // namespace kestrune::viewer
