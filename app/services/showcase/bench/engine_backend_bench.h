#pragma once
// The showcase backend on the real view plug-in and engine library, for benchmarks that
// draw with the live view's engine (the engine library's path comes as CORVANE_ENGINE_PATH,
// the plug-in's objects are linked into the benchmark).
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

namespace kestrune::bench {

// A started backend: the plug-in registered once per process, the renderer probed.
inline std::unique_ptr<CorvaneShowcaseBackend> startEngineBackend() {
  static const bool registered = [] {
    viewer::EngineLibrary::setSharedLocation(CORVANE_ENGINE_PATH);
    auto [appSide, platformSide] = toolkit::InProcessMessenger::createPair();
    auto* app = appSide.release();
    auto* platform = platformSide.release();
    auto* textures = new toolkit::TextureRegistrar();
    auto* registrar = new toolkit::PluginRegistrar("corvane_view_plugin", *platform, *textures);
    CorvaneViewPluginCApiRegisterWithRegistrar(registrar->ref());
    viewer::CorvaneViewPlugin::setMessenger(app);
    return true;
  }();
  (void)registered;
  auto made = std::make_unique<CorvaneShowcaseBackend>();
  toolkit::testing::await(made->probe());
  return made;
}

// The process's started backend, made on first use and kept for every benchmark.
inline CorvaneShowcaseBackend* sharedEngineBackend() {
  static std::unique_ptr<CorvaneShowcaseBackend> backend = startEngineBackend();
  return backend.get();
}

// The main of such a benchmark: the Qt application the engine's channels need (offscreen
// without a display), then the benchmarks.
inline int runEngineBenchmarks(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kestrune::bench
