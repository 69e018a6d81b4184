#pragma once
// The showcase's 3D backend on the viewer client: one viewer whose live view renders into
// a toolkit texture, its start-up, the live texture and the live frame loop (which renders
// only while something changes and lets the frame scheduler sleep otherwise), the screen
// material with its placeholder, the key light and the colour grade.
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/showcase_backend.h"
#include "app/services/showcase/showcase_listenable.h"
#include "app/viewer_client/interface/shadow_options.h"
#include "app/viewer_client/interface/view_options.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "app/viewer_client/viewer/corvane_viewer_ffi.h"
#include "app/viewer_client/viewer/one_shot.h"

namespace kestrune {

// The key light's shadow map.
extern const viewer::ShadowOptions kShowcaseShadowOptions;
// The live view's ambient occlusion.
extern const viewer::AmbientOcclusionOptions kShowcaseLiveAmbientOcclusion;

// Stops the viewer's frame loop; by default the viewer client's frame scheduler. May be
// reassigned; the exit hook always runs the current value.
extern std::function<void()> debugShowcaseStopFrameLoop;
void _stopFrameLoopAtExit();

// Registers work to run before the application exits (the application's exit gate sets it
// at start-up); unset, nothing is registered.
using ShowcaseExitRegistrar = std::function<void(void (*)())>;
void setShowcaseExitRegistrar(ShowcaseExitRegistrar registrar);
const ShowcaseExitRegistrar& showcaseExitRegistrar();

// A window of recent frame intervals in milliseconds.
class FrameStats {
 public:
  explicit FrameStats(std::size_t capacity = 240) : capacity_(capacity) {}
  void add(double intervalMs);
  std::size_t capacity() const { return capacity_; }
  const std::deque<double>& intervals() const { return intervals_; }

 private:
  std::size_t capacity_;
  std::deque<double> intervals_;
};

// Diagnostic frame sampling of the live view; off unless the switch is set.
struct ShowcaseSpikeStats {
  static FrameStats& live();
  static ListenableCount& changed();
  static void addFrame(double intervalMs);
  static bool& sampling();
};

// One-shot timer of the live loop; tests drive a fake one.
class ShowcaseTimer {
 public:
  virtual ~ShowcaseTimer() = default;
  virtual void start(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
  virtual void cancel() = 0;
  virtual bool isActive() const = 0;
};

struct CorvaneShowcaseBackendDependencies {
  // Monotonic time; a steady clock when empty.
  std::function<std::chrono::milliseconds()> now;
  // A Qt single-shot timer when null.
  std::unique_ptr<ShowcaseTimer> idleTimer;
  // The view plug-in facade; CorvaneViewPlugin::instance() when null.
  viewer::CorvaneViewPluginImpl* plugin = nullptr;
  // The viewer maker; CorvaneViewPlugin::createViewer when empty.
  std::function<QCoro::Task<std::shared_ptr<viewer::CorvaneViewerFFI>>()> createViewer;
  // The registrar of exit work; the one set with setShowcaseExitRegistrar when empty.
  ShowcaseExitRegistrar beforeExit;
  // Where the compiled materials come from; the application's bundle when null.
  std::shared_ptr<const AssetBundle> assets;
};

class CorvaneShowcaseBackend final : public ShowcaseBackend {
 public:
  static constexpr std::chrono::milliseconds kSettleDelay{400};
  static constexpr std::chrono::milliseconds kSettleRecheck{100};
  static constexpr std::chrono::milliseconds kMaxWake{5000};
  static constexpr std::chrono::milliseconds kFirstFrameWait{3000};
  static constexpr int kSettleFrames = 5;
  static constexpr const char* kScreenMaterial = "assets/appicon_showcase/materials/screen.filamat";
  static constexpr const char* kBackdropMaterial = "assets/appicon_showcase/materials/backdrop.filamat";
  static constexpr const char* kDeckMaterial = "assets/appicon_showcase/materials/macbook_deck.filamat";

  explicit CorvaneShowcaseBackend(CorvaneShowcaseBackendDependencies dependencies = {});
  ~CorvaneShowcaseBackend() override;

  QCoro::Task<ShowcaseRendererAvailability> probe() override;
  QCoro::Task<void> apply(ShowcaseRenderState state) override;
  QCoro::Task<void> renderLive() override;
  QCoro::Task<std::vector<std::uint8_t>> renderFrame(ShowcaseRenderState state, toolkit::Size size,
                                                     ShowcaseQuality quality) override;
  QCoro::Task<void> setLivePaused(bool paused) override;
  QCoro::Task<void> setLiveMaxCoc(int maxCoc) override;
  QCoro::Task<void> setIconTexture(toolkit::Image image) override;
  QCoro::Task<void> setScreenTexture(toolkit::Image image, std::optional<ShowcaseIconSlots> iconSlots,
                                     ShowcaseScreenSlot slot, std::optional<toolkit::Image> wallpaper) override;
  QCoro::Task<void> setScreenPixels(std::shared_ptr<const std::vector<std::uint8_t>> rgba, int width, int height,
                                    ShowcaseScreenSlot slot) override;
  QCoro::Task<void> setBackdropFill(std::optional<toolkit::Image> image) override;
  QCoro::Task<void> setBackdrop(Color color) override;
  QCoro::Task<void> setEnvironmentBackground(std::shared_ptr<const std::vector<std::uint8_t>> ktx) override;
  QCoro::Task<void> setEnvironment(ShowcaseEnvironment environment) override;
  QCoro::Task<void> setFinish(ShowcaseFinish finish) override;
  QCoro::Task<void> setColorGrade(ShowcaseGrade grade) override;
  QCoro::Task<void> setAccentLights(std::vector<ShowcaseAccentLight> lights) override;
  QCoro::Task<void> setKeyLight(ShowcaseKeyLight light) override;
  QCoro::Task<void> setProps(std::vector<ShowcasePropModel> props) override;
  QCoro::Task<void> loadDevice(ShowcaseDeviceAsset asset) override;
  QCoro::Task<void> loadBackdrop(ShowcaseBackdropAsset asset) override;
  QCoro::Task<int64_t> attachTexture(toolkit::Size size) override;
  QCoro::Task<int64_t> resizeTexture(toolkit::Size size) override;
  QCoro::Task<void> detachTexture() override;
  QCoro::Task<std::optional<ShowcasePick>> pick(toolkit::Offset position) override;
  QCoro::Task<void> releaseDocumentResources() override;
  QCoro::Task<void> dispose() override;

  // What tests and the other backend steps read.
  bool isStarted() const { return viewer_ != nullptr; }
  const std::shared_ptr<viewer::CorvaneViewerFFI>& viewer() const { return viewer_; }
  std::optional<::EntityId> keyLight() const { return keyLight_; }
  const std::shared_ptr<viewer::Material>& screenMaterial() const { return screenMaterial_; }
  const std::shared_ptr<viewer::MaterialInstance>& mainScreenInstance() const { return mainScreen_; }
  const std::shared_ptr<viewer::MaterialInstance>& outerScreenInstance() const { return outerScreen_; }
  const std::shared_ptr<viewer::Texture>& placeholder() const { return placeholder_; }
  const std::shared_ptr<viewer::PlatformTextureDescriptor>& liveTexture() const { return descriptor_; }
  bool isLivePaused() const { return paused_; }
  bool isIdleTimerArmed() const { return idleTimer_->isActive(); }
  int framesRendered() const { return framesRendered_; }
  int liveMaxCoc() const { return liveMaxCoc_; }
  const ShowcaseGrade& currentGrade() const { return grade_; }

 private:
  viewer::CorvaneViewerFFI& _v() const;
  std::shared_ptr<viewer::FFIFilamentApp> _app() const;
  viewer::CorvaneViewPluginImpl& _plugin();
  QCoro::Task<void> _settleOrWait();
  QCoro::Task<void> _goIdle();
  QCoro::Task<void> _onFrame();
  void _frame();
  void _armIdleTimer(std::chrono::milliseconds delay);
  QCoro::Task<void> _softShadows(std::shared_ptr<viewer::View> view);
  void _applyKeyLight(const ShowcaseKeyLight& light);
  QCoro::Task<void> _applyGrade(std::shared_ptr<viewer::View> view, ShowcaseGrade grade);
  QCoro::Task<void> _createScreenMaterial();
  QCoro::Task<std::shared_ptr<viewer::Texture>> _upload(std::vector<std::uint8_t> rgba, int width, int height,
                                                        bool mipLevels = true);
  QCoro::Task<void> _disposeViewerMaterials(std::weak_ptr<viewer::CorvaneViewerFFI> viewer);
  std::vector<std::uint8_t> _assetBytes(const char* key) const;

  std::function<std::chrono::milliseconds()> now_;
  std::unique_ptr<ShowcaseTimer> idleTimer_;
  viewer::CorvaneViewPluginImpl* plugin_;
  std::function<QCoro::Task<std::shared_ptr<viewer::CorvaneViewerFFI>>()> createViewer_;
  ShowcaseExitRegistrar beforeExit_;
  std::shared_ptr<const AssetBundle> assets_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // viewer
  std::shared_ptr<viewer::CorvaneViewerFFI> viewer_;
  std::shared_ptr<viewer::FFIFilamentApp> app_;
  std::shared_ptr<viewer::Camera> liveCamera_;
  std::optional<::EntityId> keyLight_;
  viewer::RequestFrameHook onFrameHook_;
  // screen materials
  std::shared_ptr<viewer::Material> screenMaterial_;
  std::shared_ptr<viewer::MaterialInstance> mainScreen_;
  std::shared_ptr<viewer::MaterialInstance> outerScreen_;
  std::shared_ptr<viewer::TextureSampler> sampler_;
  std::shared_ptr<viewer::Texture> placeholder_;
  // grading
  std::map<const viewer::View*, std::shared_ptr<viewer::ColorGrading>> gradings_;
  ShowcaseGrade grade_;
  // live texture and loop
  std::shared_ptr<viewer::PlatformTextureDescriptor> descriptor_;
  bool paused_ = false;
  int framesRendered_ = 0;
  int framesAtWake_ = 0;
  std::chrono::milliseconds wokeAt_{0};
  std::shared_ptr<viewer::OneShot> firstFrame_;
  std::chrono::milliseconds lastSampledFrame_{-1};
  // depth of field
  int liveMaxCoc_ = 0;
  // last state
  std::optional<ShowcaseRenderState> lastState_;
};

// Installs `next`, then disposes `previous` when there is one and it is another object, so
// a view never points at a destroyed grading. Answers `next`.
QCoro::Task<std::shared_ptr<viewer::ColorGrading>> showcaseSwapOwned(
    std::shared_ptr<viewer::ColorGrading> previous, std::shared_ptr<viewer::ColorGrading> next,
    std::function<QCoro::Task<void>(std::shared_ptr<viewer::ColorGrading>)> installer,
    std::function<QCoro::Task<void>(std::shared_ptr<viewer::ColorGrading>)> disposer);

}  // namespace kestrune
