#pragma once
// The engine brought up beside the window's build. From the first moment the process knows it
// will show the 3D view, the engine worker (engine_build.h) makes the engine objects, loads the
// models and the environment the first scene shows, and uploads the environment, while the UI
// thread builds the window. Nothing waits for the UI event loop on the way.
//
// The viewer client then adopts what is ready instead of making it again: FFIFilamentApp::create
// takes the engine objects made for the same driver platform and shared context (waiting for
// them when they are still being made, and failing as it would itself when they could not be
// made), loadGltfFromBuffer takes a model made from the same bytes, and the viewer's IBL load
// takes the reflections made from the same KTX bytes. A thing is taken at most once; what nobody
// took is released once the first frame has been rendered, or before the engine goes, or, when
// the engine itself was never taken, by abandon() at the end of the process.
//
// Everything here runs on the UI thread except the worker's jobs.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/viewer_client/implementation/engine_build.h"

namespace kestrune::viewer {

using PrestartBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct EnginePrestartRequest {
  EngineBuildConfig engine;
  // Read on the worker once the engine exists (a failure only leaves them out): GLB files
  // without outside resources, in load order, and KTX files of image-based lighting.
  std::function<std::vector<PrestartBytes>()> models;
  std::function<std::vector<PrestartBytes>()> environments;
};

class EnginePrestart {
 public:
  // Starts the prestart on the engine worker. Once per process: false when one began before.
  static bool begin(EnginePrestartRequest request);
  // Whether a prestart began and its engine objects have not been taken.
  static bool pending();

  // The engine objects made for this platform and shared context, once they are ready; none
  // when no prestart began for them or they were taken before. A failed build comes back as
  // it is (EngineObjects::failure), for the caller to report and release.
  static std::optional<QCoro::Task<EngineObjects>> takeEngine(void* platform, void* sharedContext);
  // A model made on `engine` from bytes equal to `bytes`; null when there is none (or its load
  // failed: the caller then loads it itself).
  static QCoro::Task<TSceneAsset*> takeModel(TEngine* engine, const std::vector<uint8_t>& bytes);
  // The reflections made on `engine` from KTX bytes equal to `bytes`; none when there are none.
  static QCoro::Task<std::optional<KtxReflections>> takeEnvironment(TEngine* engine, const std::vector<uint8_t>& bytes);

  // Releases the models and environments of `engine` that nobody took, once the prestart is
  // done with them. Safe to call again; later calls find nothing.
  static QCoro::Task<void> releaseUntaken(TEngine* engine);
  // When the engine objects were not taken: waits for the prestart, then releases everything
  // it made, the engine objects included (before another engine is made in their place).
  static QCoro::Task<void> discard();
  // The same at the end of the process, on the UI thread with its loop ended, blocking.
  static void abandon();

  // Forgets a finished prestart and everything about it, so that another can begin (tests).
  static void resetForTesting();
};

}  // namespace kestrune::viewer
