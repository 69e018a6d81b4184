#pragma once
// The showcase's 3D backend on the viewer client: one viewer whose live view renders into
// a toolkit texture, its start-up, the live texture and the live frame loop (which renders
// only while something changes and lets the frame scheduler sleep otherwise); the scene a
// render state describes (camera, lens, device pose, fold or lid, icon, props); the screen,
// deck and backdrop materials with their textures; the lights, environment, sky and colour
// grade; the device, backdrop and prop models; the depth pick; release and teardown.
#include <QCoroTask>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/showcase_backend.h"
#include "app/services/showcase/showcase_listenable.h"
#include "app/services/showcase/showcase_macbook_deck.h"
#include "app/viewer_client/interface/shadow_options.h"
#include "app/viewer_client/interface/view_options.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "app/viewer_client/viewer/corvane_viewer_ffi.h"
#include "app/viewer_client/viewer/one_shot.h"

namespace kestrune {

// The key light's shadow map.
// The image's pixels with straight alpha, as the screen materials blend them; the rows are
// un-premultiplied in bands on the thread pool (empty for an empty image).
std::vector<std::uint8_t> showcaseStraightPixels(const toolkit::Image& image);

extern const viewer::ShadowOptions kShowcaseShadowOptions;
// The live view's ambient occlusion.
extern const viewer::AmbientOcclusionOptions kShowcaseLiveAmbientOcclusion;

// Stops the viewer's frame loop; by default the viewer client's frame scheduler. May be
// reassigned; the exit hook always runs the current value.
extern std::function<void()> debugShowcaseStopFrameLoop;
void stopFrameLoopAtExit();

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

// What the device screens of a live frame show, for diagnostics: the raw pixels each screen
// texture was last given before the frame's render was queued (none where a screen shows a
// painted home screen, or nothing yet).
struct ShowcaseLiveFrameScreens {
  struct Pixels {
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;
    int width = 0;
    int height = 0;
  };
  std::optional<Pixels> main;
  std::optional<Pixels> outer;
};
// Told of each live frame while set: `begins` as the frame begins, before the work that runs
// before it (what the frame is drawn for is settled then), and `screens` with what its
// screens show once its render is about to be queued. Unset, nothing is told.
struct ShowcaseLiveFrameWatch {
  std::function<void()> begins;
  std::function<void(const ShowcaseLiveFrameScreens&)> screens;
  static ShowcaseLiveFrameWatch& current();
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
  // Sees every material instance the backend makes or reads from a model and answers the
  // one to use (tests wrap them to watch the parameters); unset, they are used as they are.
  ShowcaseInstanceHook materialInstances;
  // Runs one capture of the export view: given the view and the real capture (the viewer
  // client's, through the headless swap chain), answers the pixels. Unset, the real capture
  // runs; tests count renders and play a busy GPU with it.
  std::function<QCoro::Task<std::vector<std::uint8_t>>(std::shared_ptr<viewer::View>,
                                                       std::function<QCoro::Task<std::vector<std::uint8_t>>()>)>
      exportCapture;
  // Waits between capture attempts; a timer when empty.
  std::function<QCoro::Task<void>(std::chrono::milliseconds)> sleep;
};

// The view's up vector for a camera: (0, 1, 0) turned about the view direction by the roll.
ShowcaseVector3 showcaseUpFor(const ShowcaseCamera& camera);

// The point of window coordinates (x, y from the top left, depth 0 at the near plane and 1
// at the far one) under `matrix` (projection x view).
ShowcaseVector3 showcaseUnproject(const toolkit::Matrix4& matrix, double x, double y, double depth, double height,
                                  double width);

// Aperture, shutter time (s) and sensitivity (ISO) for an f-stop: the shutter follows the
// aperture so the exposure value stays 14 at ISO 100, and the f-stop changes only the blur.
struct ShowcaseExposure {
  double aperture = 0, shutterSpeed = 0, sensitivity = 0;
};
ShowcaseExposure showcaseExposureFor(double fStop);

// The file name of an environment's baked light in the backend's private folder: the id
// itself when it is one plain path segment, else its SHA-256 in hex.
std::string showcaseIblFileName(const std::string& environmentId);

// Depth-of-field options last sent to a view.
struct ShowcaseDofOptions {
  double cocScale = 1;
  int maxCoc = 0;
  bool nativeResolution = false;
  bool operator==(const ShowcaseDofOptions&) const = default;
};

class CorvaneShowcaseBackend final : public ShowcaseBackend {
 public:
  static constexpr std::chrono::milliseconds kSettleDelay{400};
  static constexpr std::chrono::milliseconds kSettleRecheck{100};
  static constexpr std::chrono::milliseconds kMaxWake{5000};
  static constexpr std::chrono::milliseconds kFirstFrameWait{3000};
  static constexpr int kSettleFrames = 5;
  // The longest a live frame waits for the work that runs before it; a frame that waited
  // that long is drawn without it, and the work lands in a later frame.
  static constexpr std::chrono::milliseconds kBeforeFrameWait{1000};
  // The live view's slowest pace, while an export runs: two frames a second at most.
  static constexpr std::chrono::milliseconds kReducedLiveInterval{500};
  static constexpr const char* kScreenMaterial = "assets/appicon_showcase/materials/screen.filamat";
  static constexpr const char* kBackdropMaterial = "assets/appicon_showcase/materials/backdrop.filamat";
  static constexpr const char* kDeckMaterial = "assets/appicon_showcase/materials/macbook_deck.filamat";

  explicit CorvaneShowcaseBackend(CorvaneShowcaseBackendDependencies dependencies = {});
  ~CorvaneShowcaseBackend() override;

  bool setBeforeLiveFrame(ShowcaseLiveFrameHook hook) override;
  QCoro::Task<ShowcaseRendererAvailability> probe() override;
  QCoro::Task<void> apply(ShowcaseRenderState state) override;
  QCoro::Task<void> renderLive() override;
  QCoro::Task<std::vector<std::uint8_t>> renderFrame(ShowcaseRenderState state, toolkit::Size size,
                                                     ShowcaseQuality quality) override;
  QCoro::Task<void> setLivePaused(bool paused) override;
  // At the reduced rate frames begin at least kReducedLiveInterval apart, and an export
  // frame's end wakes the live loop only for a change that came while it rendered.
  QCoro::Task<void> setLiveRateReduced(bool reduced) override;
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
  bool isLiveRateReduced() const { return reduced_; }
  bool isIdleTimerArmed() const { return idleTimer_->isActive(); }
  int framesRendered() const { return framesRendered_; }
  int liveMaxCoc() const { return liveMaxCoc_; }
  const ShowcaseGrade& currentGrade() const { return grade_; }
  int dofCalls() const { return dofCalls_; }
  // Whether the depth of field was last switched on or off for the live view (or the export
  // view); none before the first lens reached it.
  std::optional<bool> dofEnabled(bool live) const { return live ? liveDofOn_ : exportDofOn_; }
  const std::shared_ptr<viewer::Camera>& liveCamera() const { return liveCamera_; }
  // screen content
  const std::shared_ptr<viewer::Texture>& mainScreenTexture() const { return mainScreenTexture_; }
  const std::shared_ptr<viewer::Texture>& outerScreenTexture() const { return outerScreenTexture_; }
  const std::shared_ptr<viewer::Texture>& mainWallpaper() const { return mainWallpaper_; }
  const std::shared_ptr<viewer::Texture>& outerWallpaper() const { return outerWallpaper_; }
  const std::shared_ptr<viewer::Texture>& iconTexture() const { return iconTexture_; }
  double iconPad() const { return iconPad_; }
  const std::shared_ptr<viewer::TextureSampler>& sampler() const { return sampler_; }
  const std::optional<ShowcaseIconSlots>& mainIconSlots() const { return mainIconSlots_; }
  const std::optional<ShowcaseIconSlots>& outerIconSlots() const { return outerIconSlots_; }
  std::optional<std::pair<int, int>> mainPixelSize() const { return mainPixelSize_; }
  int texturesMade() const { return texturesMade_; }
  // device, backdrop, props
  const std::shared_ptr<viewer::FFIAsset>& deviceAsset() const { return device_; }
  const ShowcaseMacBookDeck* deck() const { return deck_.get(); }
  std::optional<::EntityId> pivotEntity() const { return pivot_; }
  std::optional<::EntityId> spineEntity() const { return spine_; }
  const std::shared_ptr<viewer::FFIAsset>& backdropAsset() const { return backdrop_; }
  const std::shared_ptr<viewer::MaterialInstance>& tintInstance() const { return tintInstance_; }
  const std::shared_ptr<viewer::MaterialInstance>& fillInstance() const { return fillInstance_; }
  const std::shared_ptr<viewer::Texture>& fillTexture() const { return fillTexture_; }
  const std::vector<std::shared_ptr<viewer::FFIAsset>>& props() const { return props_; }
  // lights and environment
  const std::vector<::EntityId>& accentLights() const { return accentLights_; }
  double backdropGain() const { return backdropGain_; }
  const Color& backdropColor() const { return backdropColor_; }
  const std::optional<std::filesystem::path>& iblFile() const { return iblFile_; }
  const std::optional<std::filesystem::path>& skyFile() const { return skyFile_; }
  // export
  const std::shared_ptr<viewer::View>& exportView() const { return exportView_; }
  const std::shared_ptr<viewer::Camera>& exportCamera() const { return exportCamera_; }
  const std::shared_ptr<viewer::RenderTarget>& exportTarget() const { return exportTarget_; }
  const std::shared_ptr<viewer::SwapChain>& exportSwapChain() const { return exportSwapChain_; }
  std::optional<std::pair<int, int>> exportSize() const { return exportSize_; }
  const std::optional<ShowcaseDofOptions>& lastExportDof() const { return lastExportDof_; }

  // Attempts of one capture, and the wait before attempt n + 1 is n times this.
  static constexpr int kCaptureAttempts = 20;
  static constexpr std::chrono::milliseconds kCaptureBackOff{8};
  // Runs `capture` until it succeeds, again after a wait while it fails with "Failed to
  // begin frame" (at most kCaptureAttempts runs); any other failure propagates at once.
  QCoro::Task<std::vector<std::uint8_t>> _captureWithRetry(
      std::function<QCoro::Task<std::vector<std::uint8_t>>()> capture);
  // The private folder of the environment files (made on first use).
  std::optional<std::filesystem::path> fileFolder() const;

 private:
  viewer::CorvaneViewerFFI& _v() const;
  std::shared_ptr<viewer::FFIFilamentApp> _app() const;
  viewer::CorvaneViewPluginImpl& _plugin();
  QCoro::Task<void> _settleOrWait();
  QCoro::Task<void> _goIdle();
  QCoro::Task<void> _followAwake();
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
  std::shared_ptr<viewer::MaterialInstance> _seen(std::shared_ptr<viewer::MaterialInstance> instance) const;
  // scene application
  QCoro::Task<void> _applyCamera(std::shared_ptr<viewer::Camera> camera, const ShowcaseRenderState& state, double aspect);
  QCoro::Task<void> _applyLens(std::shared_ptr<viewer::Camera> camera, const ShowcaseRenderState& state);
  double _liveAspect() const;
  QCoro::Task<void> _syncDof(std::shared_ptr<viewer::View> view, const ShowcaseRenderState& state, bool live);
  QCoro::Task<void> _applyFold(const ShowcaseRenderState& state);
  void _applyIcon(const ShowcaseRenderState& state);
  void _applyIconOn(const std::shared_ptr<viewer::MaterialInstance>& instance,
                    const std::optional<ShowcaseIconSlots>& iconSlots, const ShowcaseIconState& icon);
  void _applyProps(const ShowcaseRenderState& state);
  // export
  QCoro::Task<std::shared_ptr<viewer::View>> _exportViewFor(std::shared_ptr<viewer::CorvaneViewerFFI> viewer,
                                                            int width, int height);
  QCoro::Task<void> _destroyExportView();
  QCoro::Task<std::vector<std::uint8_t>> _captureExport();
  QCoro::Task<void> _restoreLiveScene();
  QCoro::Task<void> _liveFrameSettled();
  // textures and materials
  QCoro::Task<std::shared_ptr<viewer::Texture>> _uploadImage(toolkit::Image image);
  QCoro::Task<void> _setWallpaper(ShowcaseScreenSlot slot, std::shared_ptr<viewer::Texture> texture);
  QCoro::Task<void> _createFillMaterial();
  QCoro::Task<void> _dropFillTexture();
  void _applyFinishTo(viewer::FFIAsset& asset, const std::vector<std::pair<std::string, ShowcaseSurface>>& surfaces,
                      const std::string& label, const std::optional<Color>& tint);
  QCoro::Task<void> _destroyTexture(std::shared_ptr<viewer::Texture> texture);
  // environment
  std::filesystem::path _privateFolder();
  void _deleteQuietly(const std::filesystem::path& file);
  // models
  QCoro::Task<std::shared_ptr<viewer::FFIAsset>> _loadModel(const std::shared_ptr<const std::vector<std::uint8_t>>& glb);
  QCoro::Task<void> _destroyModel(std::shared_ptr<viewer::FFIAsset> asset);
  QCoro::Task<void> _releaseMacBookDeck();

  std::function<std::chrono::milliseconds()> now_;
  std::unique_ptr<ShowcaseTimer> idleTimer_;
  viewer::CorvaneViewPluginImpl* plugin_;
  std::function<QCoro::Task<std::shared_ptr<viewer::CorvaneViewerFFI>>()> createViewer_;
  ShowcaseExitRegistrar beforeExit_;
  std::shared_ptr<const AssetBundle> assets_;
  ShowcaseInstanceHook instanceHook_;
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
  bool reduced_ = false;
  bool wakeWhenUnpaused_ = false;  // a renderLive came while the live view was paused
  bool awake_ = false;  // what the last renderLive or _goIdle asked of the view
  // The live loop went to sleep by its own rule after the last renderLive (not cut short by a
  // pause): the live view shows everything asked of it.
  bool liveSettled_ = false;
  int framesRendered_ = 0;
  int framesAtWake_ = 0;
  std::chrono::milliseconds wokeAt_{0};
  std::shared_ptr<viewer::OneShot> firstFrame_;
  std::chrono::milliseconds lastSampledFrame_{-1};
  ShowcaseLiveFrameHook beforeLiveFrame_;
  // The run of that work in progress; a frame that comes while it runs waits for the same run.
  std::shared_ptr<viewer::OneShot> beforeFrameRun_;
  // depth of field
  int liveMaxCoc_ = 0;
  std::optional<ShowcaseDofOptions> lastLiveDof_;
  std::optional<ShowcaseDofOptions> lastExportDof_;
  int dofCalls_ = 0;
  std::optional<bool> liveDofOn_;
  std::optional<bool> exportDofOn_;
  // screen content
  std::shared_ptr<viewer::Texture> mainScreenTexture_;
  std::shared_ptr<viewer::Texture> outerScreenTexture_;
  std::optional<std::pair<int, int>> mainPixelSize_;
  std::optional<std::pair<int, int>> outerPixelSize_;
  // The pixels last queued for each screen texture (kept only while they are what it shows).
  std::optional<ShowcaseLiveFrameScreens::Pixels> mainPixels_;
  std::optional<ShowcaseLiveFrameScreens::Pixels> outerPixels_;
  std::optional<ShowcaseIconSlots> mainIconSlots_;
  std::optional<ShowcaseIconSlots> outerIconSlots_;
  std::shared_ptr<viewer::Texture> mainWallpaper_;
  std::shared_ptr<viewer::Texture> outerWallpaper_;
  std::shared_ptr<viewer::Texture> iconTexture_;
  double iconPad_ = 0;
  int texturesMade_ = 0;
  // device
  std::shared_ptr<viewer::FFIAsset> device_;
  std::optional<::EntityId> pivot_;
  std::optional<toolkit::Matrix4> pivotRest_;
  std::optional<ShowcaseHinge> hinge_;
  std::optional<ShowcaseLaptopLid> lid_;
  std::optional<ShowcaseUiPlane> deckPlane_;
  std::unique_ptr<ShowcaseMacBookDeck> deck_;
  std::optional<::EntityId> spine_;
  std::optional<toolkit::Matrix4> spineRest_;
  std::optional<ShowcaseUiPlane> innerPlane_;
  std::optional<ShowcaseUiPlane> screenPlane_;
  // backdrop
  std::shared_ptr<viewer::FFIAsset> backdrop_;
  std::optional<::EntityId> tintEntity_;
  std::shared_ptr<viewer::MaterialInstance> tintInstance_;
  std::shared_ptr<viewer::Material> fillMaterial_;
  std::shared_ptr<viewer::MaterialInstance> fillInstance_;
  std::shared_ptr<viewer::Texture> fillTexture_;
  Color backdropColor_{1, 0, 0, 0};
  double backdropGain_ = 1;
  // props
  std::vector<std::shared_ptr<viewer::FFIAsset>> props_;
  // lights
  std::vector<::EntityId> accentLights_;
  // environment
  std::unique_ptr<QTemporaryDir> folder_;
  std::optional<std::filesystem::path> iblFile_;
  std::string iblId_;
  double iblIntensity_ = 0;
  std::optional<std::filesystem::path> skyFile_;
  int skyCounter_ = 0;
  // export view
  std::function<QCoro::Task<std::vector<std::uint8_t>>(std::shared_ptr<viewer::View>,
                                                       std::function<QCoro::Task<std::vector<std::uint8_t>>()>)>
      exportCapture_;
  std::function<QCoro::Task<void>(std::chrono::milliseconds)> sleep_;
  std::shared_ptr<viewer::View> exportView_;
  std::shared_ptr<viewer::Camera> exportCamera_;
  std::shared_ptr<viewer::RenderTarget> exportTarget_;
  std::optional<std::pair<int, int>> exportSize_;
  std::shared_ptr<viewer::SwapChain> exportSwapChain_;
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
