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
#include "app/viewer_client/platform/in_process_view_plugin_test.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"

namespace kestrune::backend_testing {

using toolkit::testing::await;
using toolkit::testing::pumpUntil;
using toolkit::testing::pumpPastTimersDueWithin;
using toolkit::testing::pumpUntilCpuSpent;
using toolkit::testing::pumpUntilSettled;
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

// Hands the fixture's backend to a renderer without giving it away: the fixture tears the
// backend down itself.
class BorrowedBackend final : public ShowcaseBackend {
 public:
  explicit BorrowedBackend(ShowcaseBackend& b) : b_(b) {}
  QCoro::Task<ShowcaseRendererAvailability> probe() override { return b_.probe(); }
  QCoro::Task<void> apply(ShowcaseRenderState s) override { return b_.apply(std::move(s)); }
  QCoro::Task<void> renderLive() override { return b_.renderLive(); }
  QCoro::Task<std::vector<std::uint8_t>> renderFrame(ShowcaseRenderState s, toolkit::Size size,
                                                     ShowcaseQuality q) override {
    return b_.renderFrame(std::move(s), size, q);
  }
  QCoro::Task<void> setLivePaused(bool p) override { return b_.setLivePaused(p); }
  QCoro::Task<void> setLiveMaxCoc(int c) override { return b_.setLiveMaxCoc(c); }
  QCoro::Task<void> setLiveRateReduced(bool r) override { return b_.setLiveRateReduced(r); }
  QCoro::Task<void> setIconTexture(toolkit::Image i) override { return b_.setIconTexture(std::move(i)); }
  QCoro::Task<void> setScreenTexture(toolkit::Image i, std::optional<ShowcaseIconSlots> s, ShowcaseScreenSlot slot,
                                     std::optional<toolkit::Image> w) override {
    return b_.setScreenTexture(std::move(i), s, slot, std::move(w));
  }
  QCoro::Task<void> setScreenPixels(std::shared_ptr<const std::vector<std::uint8_t>> px, int w, int h,
                                    ShowcaseScreenSlot slot) override {
    return b_.setScreenPixels(std::move(px), w, h, slot);
  }
  QCoro::Task<void> setBackdropFill(std::optional<toolkit::Image> i) override { return b_.setBackdropFill(std::move(i)); }
  QCoro::Task<void> setBackdrop(Color c) override { return b_.setBackdrop(c); }
  QCoro::Task<void> setEnvironmentBackground(std::shared_ptr<const std::vector<std::uint8_t>> k) override {
    return b_.setEnvironmentBackground(std::move(k));
  }
  QCoro::Task<void> setEnvironment(ShowcaseEnvironment e) override { return b_.setEnvironment(std::move(e)); }
  QCoro::Task<void> setFinish(ShowcaseFinish f) override { return b_.setFinish(std::move(f)); }
  QCoro::Task<void> setColorGrade(ShowcaseGrade g) override { return b_.setColorGrade(g); }
  QCoro::Task<void> setAccentLights(std::vector<ShowcaseAccentLight> l) override {
    return b_.setAccentLights(std::move(l));
  }
  QCoro::Task<void> setKeyLight(ShowcaseKeyLight l) override { return b_.setKeyLight(l); }
  QCoro::Task<void> setProps(std::vector<ShowcasePropModel> p) override { return b_.setProps(std::move(p)); }
  QCoro::Task<void> loadDevice(ShowcaseDeviceAsset a) override { return b_.loadDevice(std::move(a)); }
  QCoro::Task<void> loadBackdrop(ShowcaseBackdropAsset a) override { return b_.loadBackdrop(std::move(a)); }
  QCoro::Task<int64_t> attachTexture(toolkit::Size s) override { return b_.attachTexture(s); }
  QCoro::Task<int64_t> resizeTexture(toolkit::Size s) override { return b_.resizeTexture(s); }
  QCoro::Task<void> detachTexture() override { return b_.detachTexture(); }
  QCoro::Task<std::optional<ShowcasePick>> pick(toolkit::Offset p) override { return b_.pick(p); }
  QCoro::Task<void> releaseDocumentResources() override { return b_.releaseDocumentResources(); }
  QCoro::Task<void> dispose() override { return b_.dispose(); }

 private:
  ShowcaseBackend& b_;
};

// Counts the live frames that begin while the viewer reports the view renderable, from its
// making to its end. A wake counts its frames from the moment the viewer has taken the
// renderable flag; a tick that comes while the flag is still on its way to the engine (as on
// a loaded machine) begins a frame the wake does not count, and neither does this.
class FramesWhileRendering {
 public:
  explicit FramesWhileRendering(const CorvaneShowcaseBackend& backend) {
    ShowcaseLiveFrameWatch::current().begins = [this, &backend] {
      if (backend.viewer() && backend.viewer()->isRendering()) ++count_;
    };
  }
  ~FramesWhileRendering() { ShowcaseLiveFrameWatch::current().begins = nullptr; }
  FramesWhileRendering(const FramesWhileRendering&) = delete;
  FramesWhileRendering& operator=(const FramesWhileRendering&) = delete;
  int count() const { return count_; }

 private:
  int count_ = 0;
};

class ShowcaseBackendOnViewer : public ::testing::Test {
 protected:
  // The facade keeps one plug-in channel and engine per process, shared with every engine test.
  static void SetUpTestSuite() {
    if (registrar) return;
    const viewer::testing::InProcessViewPlugin& shared = viewer::testing::inProcessViewPlugin(CORVANE_ENGINE_PATH);
    appMessenger = shared.appMessenger;
    platformMessenger = shared.platformMessenger;
    textures = shared.textures;
    registrar = shared.registrar;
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
    deps.exportCapture = [this](std::shared_ptr<viewer::View> view,
                                std::function<QCoro::Task<std::vector<std::uint8_t>>()> real) {
      if (captureHook) return captureHook(std::move(view), std::move(real));
      return real();
    };
    deps.sleep = [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
      sleeps.push_back(wait);
      co_return;
    };
    backend = std::make_unique<CorvaneShowcaseBackend>(std::move(deps));
  }

  // Ends the backend as the program does, with dispose: the export view, the viewer and its
  // swap chains go with it, so the next test in the process starts from no engine objects.
  ~ShowcaseBackendOnViewer() override {
    plugin().lifecycle().onLifecycleStateChanged(viewer::AppLifecycleState::resumed);
    plugin().resumeFrameScheduler();
    if (backend->viewer()) await(backend->detachTexture());
    await(backend->dispose());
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
  // Sees every export capture with the real one (unset: the real one runs), and the waits
  // between capture attempts (which pass at once).
  std::function<QCoro::Task<std::vector<std::uint8_t>>(std::shared_ptr<viewer::View>,
                                                       std::function<QCoro::Task<std::vector<std::uint8_t>>()>)>
      captureHook;
  std::vector<std::chrono::milliseconds> sleeps;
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
