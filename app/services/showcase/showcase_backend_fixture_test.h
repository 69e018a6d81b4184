#pragma once
// The showcase backend's test fixture on the real viewer client and view plug-in: the
// plug-in channel and engine made once per process, a fake clock and idle timer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/implementation/ffi_filament_app.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

namespace kestrune::backend_testing {

using toolkit::testing::await;
using toolkit::testing::pumpUntil;
using namespace std::chrono_literals;

struct FakeTimerState {
  std::vector<std::chrono::milliseconds> armed;  // every delay the loop asked for
  std::function<void()> callback;
};

class FakeTimer final : public ShowcaseTimer {
 public:
  explicit FakeTimer(std::shared_ptr<FakeTimerState> state) : state_(std::move(state)) {}
  void start(std::chrono::milliseconds delay, std::function<void()> callback) override {
    state_->armed.push_back(delay);
    state_->callback = std::move(callback);
  }
  void cancel() override { state_->callback = nullptr; }
  bool isActive() const override { return static_cast<bool>(state_->callback); }

 private:
  std::shared_ptr<FakeTimerState> state_;
};

// What a material instance was last told, by parameter name.
struct ParameterLog {
  std::map<std::string, std::vector<double>> values;
  std::map<std::string, const void*> textures;  // engine texture handles
  bool destroyed = false;
  std::vector<double> at(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? std::vector<double>{} : it->second;
  }
};

// A material instance that records each parameter and passes it on to the real one.
class RecordingInstance final : public viewer::MaterialInstance {
 public:
  RecordingInstance(std::shared_ptr<viewer::MaterialInstance> inner, std::shared_ptr<ParameterLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}
  TMaterialInstance* handle() const override { return inner_->handle(); }
  void setParameterFloat(const std::string& name, double x) override {
    log_->values[name] = {x};
    inner_->setParameterFloat(name, x);
  }
  void setParameterFloat2(const std::string& name, double x, double y) override {
    log_->values[name] = {x, y};
    inner_->setParameterFloat2(name, x, y);
  }
  void setParameterFloat3(const std::string& name, double x, double y, double z) override {
    log_->values[name] = {x, y, z};
    inner_->setParameterFloat3(name, x, y, z);
  }
  void setParameterFloat4(const std::string& name, double x, double y, double z, double w) override {
    log_->values[name] = {x, y, z, w};
    inner_->setParameterFloat4(name, x, y, z, w);
  }
  void setParameterTexture(const std::string& name, const viewer::Texture& texture,
                           const viewer::TextureSampler& sampler) override {
    log_->textures[name] = texture.getNativeHandle();
    inner_->setParameterTexture(name, texture, sampler);
  }
  QCoro::Task<void> destroy() override {
    log_->destroyed = true;
    return inner_->destroy();
  }

 private:
  std::shared_ptr<viewer::MaterialInstance> inner_;
  std::shared_ptr<ParameterLog> log_;
};

class ShowcaseBackendOnViewer : public ::testing::Test {
 protected:
  // The facade keeps one plug-in channel and engine per process: made once, kept across repeats.
  static void SetUpTestSuite() {
    if (registrar) return;
    viewer::EngineLibrary::setSharedLocation(CORVANE_ENGINE_PATH);
    auto [appSide, platformSide] = toolkit::InProcessMessenger::createPair();
    appMessenger = appSide.release();
    platformMessenger = platformSide.release();
    textures = new toolkit::TextureRegistrar();
    registrar = new toolkit::PluginRegistrar("corvane_view_plugin", *platformMessenger, *textures);
    CorvaneViewPluginCApiRegisterWithRegistrar(registrar->ref());
    viewer::CorvaneViewPlugin::setMessenger(appMessenger);
  }

  ShowcaseBackendOnViewer() {
    CorvaneShowcaseBackendDependencies deps;
    deps.now = [this] { return clock; };
    deps.idleTimer = std::make_unique<FakeTimer>(timer);
    deps.createViewer = [this] {
      ++viewersMade;
      return viewer::CorvaneViewPlugin::createViewer<viewer::CorvaneViewerFFI>();
    };
    deps.beforeExit = [this](void (*callback)()) { registered.push_back(callback); };
    deps.materialInstances = [this](std::shared_ptr<viewer::MaterialInstance> instance) {
      auto log = std::make_shared<ParameterLog>();
      instanceLogs[instance->getNativeHandle()] = log;
      return std::make_shared<RecordingInstance>(std::move(instance), log);
    };
    backend = std::make_unique<CorvaneShowcaseBackend>(std::move(deps));
  }

  ~ShowcaseBackendOnViewer() override {
    plugin().lifecycle().onLifecycleStateChanged(viewer::AppLifecycleState::resumed);
    plugin().resumeFrameScheduler();
    if (auto v = backend->viewer()) {
      await(backend->detachTexture());
      await(v->dispose());
    }
  }

  static viewer::CorvaneViewPluginImpl& plugin() { return viewer::CorvaneViewPlugin::instance(); }
  bool explicitlyPaused() const { return plugin().lifecycle().hasReason(viewer::RenderingPauseReason::explicitPause); }
  void fireTimer() {
    ASSERT_TRUE(timer->callback) << "the idle timer is not armed";
    auto callback = std::exchange(timer->callback, nullptr);
    callback();
    // The check runs as a task of its own: it ends by arming the timer again or by sleeping.
    pumpUntil([this] { return timer->callback || !backend->viewer()->isRendering(); }, 5s);
  }

  static inline toolkit::BinaryMessenger* appMessenger = nullptr;
  static inline toolkit::BinaryMessenger* platformMessenger = nullptr;
  static inline toolkit::TextureRegistrar* textures = nullptr;
  static inline toolkit::PluginRegistrar* registrar = nullptr;

  std::chrono::milliseconds clock{1000};
  std::shared_ptr<FakeTimerState> timer = std::make_shared<FakeTimerState>();
  int viewersMade = 0;
  std::vector<void (*)()> registered;
  // By engine instance; a model's own instance read twice shares one log.
  std::map<const void*, std::shared_ptr<ParameterLog>> instanceLogs;
  std::shared_ptr<ParameterLog> logOf(const std::shared_ptr<viewer::MaterialInstance>& instance) const {
    if (!instance) return nullptr;
    auto it = instanceLogs.find(instance->getNativeHandle());
    return it == instanceLogs.end() ? nullptr : it->second;
  }
  std::unique_ptr<CorvaneShowcaseBackend> backend;
};

}  // namespace kestrune::backend_testing
