#pragma once
// The engine's set-up sequences in the form a worker thread runs them: each render-thread twin
// issued and waited for in turn (bindings/blocking_twins.h), so that none of them waits for a
// turn of the UI event loop between its steps. FFIFilamentApp::create makes its engine objects
// this way, and the start-up prestart (engine_prestart.h) makes them, the first models and the
// default environment while the window is still being built. The engine is still changed only
// on its render thread: the worker only issues the twins and waits.
//
// The worker is one thread for the process that runs its jobs one at a time, in the order
// given; `run` hands a job's result (or its failure) back to the UI event loop.
#include <QCoroTask>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/viewer_client/implementation/ffi_filament_app.h"
#include "toolkit/async/completer.h"

namespace kestrune::viewer {

// What FFIFilamentApp::create hands the engine (its FilamentConfig, read once).
struct EngineBuildConfig {
  int32_t backend = 0;
  void* platform = nullptr;
  void* sharedContext = nullptr;
  uint8_t stereoscopicEyeCount = 1;
  bool disableHandleUseAfterFreeCheck = false;
  std::chrono::milliseconds engineTimeout{std::chrono::duration_cast<std::chrono::milliseconds>(
      FFIFilamentApp::kEngineCreationTimeout)};
};

// The engine's part of a FilamentConfig.
EngineBuildConfig engineBuildConfigOf(const FilamentConfig& config);

// The engine objects of one build. After a failure `made` holds what exists, for the caller to
// release, and `engineTimedOut` says the render thread may still be busy making the engine.
struct EngineObjects {
  FFIFilamentApp::Handles made;
  std::exception_ptr failure;
  bool engineTimedOut = false;
};

// The render thread, the engine, the name component manager, the glTF asset loader, the
// renderer, the component managers, the render manager (attached to the render thread) and the
// animation manager (added to it), in that order, with the failure texts of
// FFIFilamentApp::create. Logs "Created engine with feature level N" as soon as the engine exists.
EngineObjects buildEngineObjects(const EngineBuildConfig& config);

// Releases what a build made, newest first, each step on its own; the render thread stays when
// `keepRenderThread` (it may still be making the engine and would block its own destruction).
void releaseEngineObjects(const FFIFilamentApp::Handles& made, bool keepRenderThread);

// A GLB that names no resources outside itself, loaded into the engine and wrapped as a scene
// asset, with the log lines and failure texts of FFIFilamentApp::loadGltfFromBuffer. A model
// that names outside resources fails here (their loading belongs to the UI-side path).
TSceneAsset* loadSelfContainedGlb(const FFIFilamentApp::Handles& handles, const std::vector<uint8_t>& bytes);

// The reflections of a KTX environment: the decoded bundle, its cube texture with the upload
// queued and the engine flushed (so the upload runs now rather than in the first frame), and
// the irradiance harmonics. `upload` completes, on any thread, when the engine has read the
// bundle's bytes; only then may the bundle go.
struct KtxReflections {
  struct Upload;
  TEngine* engine = nullptr;
  TKtx1Bundle* bundle = nullptr;
  TTexture* texture = nullptr;
  std::array<float, 27> harmonics{};
  std::shared_ptr<Upload> upload;

  // Awaits the upload on the UI event loop; for the one owner of the reflections, once.
  QCoro::Task<void> uploaded() const;
};
KtxReflections prepareKtxReflections(TEngine* engine, const std::vector<uint8_t>& bytes);
// On the worker: waits for the upload (a while at most), then destroys the texture and the bundle.
void releaseKtxReflections(const KtxReflections& reflections);
// On the worker: destroys a scene asset nobody took.
void releaseSceneAsset(TSceneAsset* asset);

class EngineWorker {
 public:
  // The process's worker; its thread starts with the first job and is never joined (it idles
  // once the queue is empty).
  static EngineWorker& shared();

  // Queues `job`; jobs run one at a time in the order posted.
  void post(std::function<void()> job);

  // Runs `job` on the worker; the result (or the exception it raised) comes back on the UI
  // event loop.
  template <typename T>
  QCoro::Task<T> run(std::function<T()> job) {
    toolkit::Completer<T> done("engine worker job");
    QCoro::Task<T> result = done.future();
    post([done, job = std::move(job)] {
      try {
        if constexpr (std::is_void_v<T>) {
          job();
          done.complete();
        } else {
          done.complete(job());
        }
      } catch (...) {
        done.completeError(std::current_exception());
      }
    });
    if constexpr (std::is_void_v<T>) {
      co_await std::move(result);
    } else {
      co_return co_await std::move(result);
    }
  }

 private:
  EngineWorker() = default;
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool started_ = false;
};

}  // namespace kestrune::viewer
