/*
 * Drives a 3D product view on a Filament-based engine: it creates the viewer, configures its view,
 * light and grade, binds it to a platform texture and runs a frame loop that sleeps when nothing
 * changes. probe() has to succeed first, since it sets the viewer and app that the other calls use
 * through _v() and _app(), which throw without them. renderLive() then wakes the loop, _onFrame()
 * counts the frames, and an idle timer runs _settleOrWait() until enough have been drawn. Waking,
 * sleeping and pausing meet in _followAwake(), which brings the engine in line with awake_.
 * Callbacks that can outlive the backend hold a weak pointer to alive_ and do nothing once it has
 * expired.
 */
#include "app/services/showcase/corvane_showcase_backend.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/core/color/gradient_ramp.h"
#include "app/services/showcase/showcase_evaluator.h"
#include "app/viewer_client/implementation/ffi_filament_app.h"
#include "app/viewer_client/implementation/ffi_tone_mapper.h"
#include "app/viewer_client/platform/frame_scheduler.h"
#include "toolkit/async/detach.h"
#include "toolkit/async/timers.h"

namespace kestrune {

namespace {

const Log kLog("showcase");

// With one cascade the split positions have no effect, and the vsm values do not apply while
// _softShadows() selects PCSS. The transform is the identity quaternion. The contact shadow ray
// covers 0.05 units in 16 steps, about 0.003 per step, so a longer distance needs more steps to
// stay as fine.
viewer::ShadowOptions makeShadowOptions() {
  viewer::ShadowOptions o;
  o.mapSize = 2048;
  o.shadowCascades = 1;
  o.cascadeSplitPositions = {0.125, 0.25, 0.5};
  o.constantBias = 0.001;
  o.normalBias = 1;
  o.shadowFar = 0;
  o.shadowNearHint = 1;
  o.shadowFarHint = 100;
  o.stable = false;
  o.lispsm = true;
  o.polygonOffsetConstant = 0.5;
  o.polygonOffsetSlope = 2;
  o.screenSpaceContactShadows = true;
  o.stepCount = 16;
  o.maxShadowDistance = 0.05;
  o.vsmElvsm = false;
  o.vsmBlurWidth = 0;
  o.shadowBulbRadius = 0.02;
  o.transform = {0, 0, 0, 1};
  return o;
}

// Half resolution keeps the live pass cheap: a 1080 x 1920 view computes its occlusion at 540 x
// 960 and scales it up. The ssct values take effect only if ssct.enabled is turned on.
viewer::AmbientOcclusionOptions makeLiveAmbientOcclusion() {
  viewer::AmbientOcclusionOptions o;
  o.radius = 0.3;
  o.power = 1.0;
  o.bias = 0.0005;
  o.resolution = 0.5;
  o.intensity = 1.0;
  o.bilateralThreshold = 0.05;
  o.quality = viewer::QualityLevel::LOW;
  o.lowPassFilter = viewer::QualityLevel::MEDIUM;
  o.upsampling = viewer::QualityLevel::LOW;
  o.enabled = true;
  o.bentNormals = false;
  o.minHorizonAngleRad = 0;
  o.ssct.lightConeRad = 1.0;
  o.ssct.shadowDistance = 0.3;
  o.ssct.contactDistanceMax = 1.0;
  o.ssct.intensity = 0.8;
  o.ssct.lightDirection = {0, -1, 0};
  o.ssct.depthBias = 0.01;
  o.ssct.depthSlopeBias = 0.01;
  o.ssct.sampleCount = 4;
  o.ssct.rayCount = 1;
  o.ssct.enabled = false;
  return o;
}

// A function-local static is built on first use, so a registrar can be set from another file's
// static initialiser without depending on initialisation order.
ShowcaseExitRegistrar& exitRegistrar() {
  static ShowcaseExitRegistrar registrar;
  return registrar;
}

// Single-shot timer on the Qt event loop, holding one callback at a time. Starting it again
// replaces both the pending callback and its delay, so two starts in a row give one call.
class QtShowcaseTimer final : public ShowcaseTimer {
 public:
  QtShowcaseTimer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The callback is moved out and the member cleared before the call, because the callback may
      // call start() again, as the idle timer's does through _settleOrWait(). Clearing afterwards
      // would wipe out the callback just set.
      auto callback = std::move(callback_);
      callback_ = nullptr;
      if (callback) callback();
    });
  }
  void start(std::chrono::milliseconds delay, std::function<void()> callback) override {
    callback_ = std::move(callback);
    timer_.start(delay);
  }
  // Dropping the callback also releases what it captured, instead of keeping it until the next
  // start.
  void cancel() override {
    timer_.stop();
    callback_ = nullptr;
  }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> callback_;
};

// The steady clock never jumps with the system time, so wake lengths and frame intervals cannot
// come out negative or stretched by a clock change.
std::chrono::milliseconds steadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

QCoro::Task<std::shared_ptr<viewer::CorvaneViewerFFI>> createPluginViewer() {
  QCoro::Task<std::shared_ptr<viewer::CorvaneViewerFFI>> creating =
      viewer::CorvaneViewPlugin::createViewer<viewer::CorvaneViewerFFI>();
  co_return co_await std::move(creating);
}

// Completes when `signal` completes or `timeout` passes, whichever is first.
QCoro::Task<void> waitAtMost(std::shared_ptr<viewer::OneShot> signal, std::chrono::milliseconds timeout) {
  // The timer and the forwarding task share this signal, so it lives until the later of them is
  // done, even after the waiter has gone on. Both call complete() on it, so OneShot has to accept
  // a second completion.
  auto either = std::make_shared<viewer::OneShot>();
  QTimer::singleShot(timeout, [either] { either->complete(); });
  // The lambda captures nothing and takes the signals as parameters, which are copied into the
  // coroutine frame. Captures would belong to the lambda object, which is gone once this function
  // returns, while the detached task may still be waiting.
  auto forward = [](std::shared_ptr<viewer::OneShot> from, std::shared_ptr<viewer::OneShot> to) -> QCoro::Task<void> {
    // A signal that fails also ends the wait: the error is swallowed here and the waiter goes on
    // as after a normal completion.
    try {
      QCoro::Task<void> waiting = from->wait();
      co_await std::move(waiting);
    } catch (...) {
    }
    to->complete();
  };
  toolkit::detach(forward(std::move(signal), either), "showcase first frame");
  QCoro::Task<void> waiting = either->wait();
  co_await std::move(waiting);
}

}  // namespace

const viewer::ShadowOptions kShowcaseShadowOptions = makeShadowOptions();
const viewer::AmbientOcclusionOptions kShowcaseLiveAmbientOcclusion = makeLiveAmbientOcclusion();

std::function<void()> debugShowcaseStopFrameLoop = [] { viewer::FrameScheduler::instance().stop(); };

// Handed to the exit registrar by address, so repeated probes register the same function. It reads
// the replaceable hook at exit time, and an empty hook makes it do nothing.
void stopFrameLoopAtExit() {
  if (debugShowcaseStopFrameLoop) debugShowcaseStopFrameLoop();
}

void setShowcaseExitRegistrar(ShowcaseExitRegistrar registrar) { exitRegistrar() = std::move(registrar); }
const ShowcaseExitRegistrar& showcaseExitRegistrar() { return exitRegistrar(); }

// ---- frame sampling ----

void FrameStats::add(double intervalMs) {
  // Decided before the push: with a capacity of 240 and 240 intervals held, the new one makes 241
  // and the oldest is dropped, leaving 240. The window therefore slides and keeps the latest
  // intervals in order.
  const bool full = intervals_.size() > capacity_ - 1;
  intervals_.push_back(intervalMs);
  if (full) intervals_.pop_front();
}

FrameStats& ShowcaseSpikeStats::live() {
  static FrameStats stats(240);
  return stats;
}
ListenableCount& ShowcaseSpikeStats::changed() {
  static ListenableCount count;
  return count;
}
// The interval is stored before the count moves, so whoever reacts to the count already finds the
// new interval in live().
void ShowcaseSpikeStats::addFrame(double intervalMs) {
  live().add(intervalMs);
  changed().increment();
}
bool& ShowcaseSpikeStats::sampling() {
  static bool on = false;
  return on;
}

ShowcaseLiveFrameWatch& ShowcaseLiveFrameWatch::current() {
  static ShowcaseLiveFrameWatch watch;
  return watch;
}

// Installs next before disposing of previous, so the view never refers to a destroyed grading. If
// the installer throws, previous is neither disposed nor replaced in the caller's records. Passing
// the same object twice installs it again and disposes of nothing.
QCoro::Task<std::shared_ptr<viewer::ColorGrading>> showcaseSwapOwned(
    std::shared_ptr<viewer::ColorGrading> previous, std::shared_ptr<viewer::ColorGrading> next,
    std::function<QCoro::Task<void>(std::shared_ptr<viewer::ColorGrading>)> installer,
    std::function<QCoro::Task<void>(std::shared_ptr<viewer::ColorGrading>)> disposer) {
  QCoro::Task<void> installing = installer(next);
  co_await std::move(installing);
  if (previous && previous != next) {
    QCoro::Task<void> disposing = disposer(previous);
    co_await std::move(disposing);
  }
  co_return next;
}

std::unique_ptr<ShowcaseBackend> createShowcaseBackend() { return std::make_unique<CorvaneShowcaseBackend>(); }

// ---- the backend ----

CorvaneShowcaseBackend::CorvaneShowcaseBackend(CorvaneShowcaseBackendDependencies dependencies)
    : now_(dependencies.now ? std::move(dependencies.now) : steadyNow),
      idleTimer_(dependencies.idleTimer ? std::move(dependencies.idleTimer) : std::make_unique<QtShowcaseTimer>()),
      plugin_(dependencies.plugin),
      createViewer_(dependencies.createViewer ? std::move(dependencies.createViewer) : createPluginViewer),
      beforeExit_(std::move(dependencies.beforeExit)),
      assets_(dependencies.assets ? std::move(dependencies.assets) : rootAssetBundle()),
      instanceHook_(std::move(dependencies.materialInstances)) {
  // A missing sleep, clock, timer, viewer factory or asset bundle falls back to the real one, so
  // tests can replace one dependency and leave the rest.
  exportCapture_ = std::move(dependencies.exportCapture);
  sleep_ = dependencies.sleep ? std::move(dependencies.sleep) : [](std::chrono::milliseconds wait) {
    return toolkit::delay(wait);
  };
  wokeAt_ = now_();
}

CorvaneShowcaseBackend::~CorvaneShowcaseBackend() {
  *alive_ = false;
  // The timer is stopped before the members go. Hooks held elsewhere test whether their weak
  // pointer to alive_ has expired, which happens when that member is destroyed.
  idleTimer_->cancel();
}

viewer::CorvaneViewerFFI& CorvaneShowcaseBackend::_v() const {
  if (!viewer_) throw std::logic_error("Showcase backend not started");
  return *viewer_;
}

std::shared_ptr<viewer::FFIFilamentApp> CorvaneShowcaseBackend::_app() const {
  if (!app_) throw std::logic_error("Showcase backend not started");
  return app_;
}

viewer::CorvaneViewPluginImpl& CorvaneShowcaseBackend::_plugin() {
  return plugin_ ? *plugin_ : viewer::CorvaneViewPlugin::instance();
}

// The hook's return value is what the backend goes on to use, so a hook can wrap or replace an
// instance but has to return a usable one.
std::shared_ptr<viewer::MaterialInstance> CorvaneShowcaseBackend::_seen(
    std::shared_ptr<viewer::MaterialInstance> instance) const {
  return instanceHook_ ? instanceHook_(std::move(instance)) : instance;
}

std::vector<std::uint8_t> CorvaneShowcaseBackend::_assetBytes(const char* key) const {
  const std::string bytes = assets_->loadString(key);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

QCoro::Task<ShowcaseRendererAvailability> CorvaneShowcaseBackend::probe() {
  // 1.
  if (viewer_) co_return ShowcaseAvailable{};
  // 2. Headless swap chains are opaque from here on.
  viewer::FFIFilamentApp::setTransparentSwapChains(false);
  // 3. The exit gate keeps one entry however often this runs.
  const ShowcaseExitRegistrar& registrar = beforeExit_ ? beforeExit_ : showcaseExitRegistrar();
  // The registrar given to this backend wins over the global one; with neither set, nothing is
  // registered for exit.
  if (registrar) registrar(&stopFrameLoopAtExit);
  // 4. Nothing renders until a live texture exists and something changes.
  QCoro::Task<std::shared_ptr<viewer::CorvaneViewerFFI>> creating = createViewer_();
  std::shared_ptr<viewer::CorvaneViewerFFI> made = co_await std::move(creating);
  if (!made) throw std::logic_error("Showcase backend not started");
  // Rendering is switched off before the scheduler is paused, the same order _followAwake() uses
  // when it puts the view to sleep.
  QCoro::Task<void> step = made->setRendering(false);
  co_await std::move(step);
  _plugin().pauseFrameScheduler();
  std::shared_ptr<viewer::FFIFilamentApp> app = made->app();
  // 5. The live view's options.
  std::shared_ptr<viewer::View> view = made->view();
  step = view->setBlendMode(viewer::BlendMode::opaque);
  co_await std::move(step);
  step = view->setPostProcessing(true);
  co_await std::move(step);
  step = view->setAntiAliasing(false, false, true);
  co_await std::move(step);
  step = view->setBloom(true, 0.08);
  co_await std::move(step);
  step = view->setAmbientOcclusionOptions(kShowcaseLiveAmbientOcclusion);
  co_await std::move(step);
  step = view->setShadowsEnabled(true);
  co_await std::move(step);
  step = view->setDepthOfField(true, 17, 1.0, 0, false);
  co_await std::move(step);
  // Records the depth of field state just given to the view; the two have to change together.
  liveDofOn_ = true;
  // Set ahead of viewer_ because _applyGrade() reaches the engine through _app(), which would
  // throw here otherwise. Until step 11, _v() still throws, and a new probe() starts from the
  // beginning.
  app_ = app;
  step = _applyGrade(view, grade_);
  co_await std::move(step);
  // 6. The sun is the key light.
  QCoro::Task<::EntityId> adding = made->addDirectLight(viewer::DirectLight::sun({-0.4, -1, -0.6}));
  // The light has to exist before _applyKeyLight() runs, as that returns silently when there is no
  // light or app.
  keyLight_ = co_await std::move(adding);
  app->lightManager().setShadowOptions(*keyLight_, kShowcaseShadowOptions);
  // 7.
  _applyKeyLight(ShowcaseKeyLight::fallback());
  // 8.
  step = _softShadows(view);
  co_await std::move(step);
  // 9. Counts frames and completes the first-frame signal.
  std::weak_ptr<bool> alive = alive_;
  // The hook is a plain function that returns a task, not a coroutine itself: it tests alive
  // before touching the backend and hands an already finished task to the engine once the backend
  // is gone.
  onFrameHook_ = std::make_shared<std::function<QCoro::Task<void>()>>([this, alive]() -> QCoro::Task<void> {
    if (alive.expired()) return []() -> QCoro::Task<void> { co_return; }();
    return _onFrame();
  });
  step = app->registerRequestFrameHook(onFrameHook_);
  co_await std::move(step);
  // 10.
  liveCamera_ = made->getActiveCamera();
  // 11. Started from here on.
  viewer_ = made;
  // The dispose callback is stored in the viewer, so a strong pointer captured here would make the
  // viewer own itself and never be freed.
  std::weak_ptr<viewer::CorvaneViewerFFI> weak = made;
  made->addOnDisposeCallback([this, alive, weak]() -> QCoro::Task<void> {
    if (alive.expired()) return []() -> QCoro::Task<void> { co_return; }();
    return _disposeViewerMaterials(weak);
  });
  // 12.
  step = _createScreenMaterial();
  co_await std::move(step);
  // 13.
  co_return ShowcaseAvailable{};
}

QCoro::Task<void> CorvaneShowcaseBackend::_softShadows(std::shared_ptr<viewer::View> view) {
  QCoro::Task<void> step = view->setShadowType(viewer::ShadowType::PCSS);
  co_await std::move(step);
  step = view->setSoftShadowOptions(viewer::SoftShadowOptions{1.0, 1.0});
  co_await std::move(step);
}

void CorvaneShowcaseBackend::_applyKeyLight(const ShowcaseKeyLight& light) {
  if (!keyLight_ || !app_) return;
  auto& lights = app_->lightManager();
  const ShowcaseVector3& d = light.direction;
  const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // The direction is normalised, so (0, 3, 4) with length 5 becomes (0, 0.6, 0.8). A zero vector
  // has no direction and would divide by zero; the light then keeps the direction it had, while
  // intensity, colour and softness still change.
  if (length > 0) lights.setDirection(*keyLight_, d.x / length, d.y / length, d.z / length);
  lights.setIntensity(*keyLight_, light.intensity);
  const toolkit::Color c(light.color);
  lights.setColor(*keyLight_, GradientRamp::toLinear(c.red() / 255.0), GradientRamp::toLinear(c.green() / 255.0),
                  GradientRamp::toLinear(c.blue() / 255.0));
  // Softness is held between 0.25 and 20 before it becomes the sun's angular radius: 0 gives 0.25
  // and 45 gives 20.
  lights.setSunAngularRadius(*keyLight_, std::clamp(light.softness, 0.25, 20.0));
}

QCoro::Task<void> CorvaneShowcaseBackend::_applyGrade(std::shared_ptr<viewer::View> view, ShowcaseGrade grade) {
  // Builds a new grading for one view and swaps it in. It uses _app() rather than _v() because
  // probe() calls it before the viewer is set.
  std::shared_ptr<viewer::FFIFilamentApp> app = _app();
  ::TEngine* engine = app->engine();
  QCoro::Task<std::shared_ptr<viewer::ToneMapper>> making;
  switch (grade.toneMapper) {
    case ShowcaseToneMapper::linear: making = viewer::FFIToneMapper::linear(engine); break;
    case ShowcaseToneMapper::filmic: making = viewer::FFIToneMapper::filmic(engine); break;
    case ShowcaseToneMapper::aces: making = viewer::FFIToneMapper::aces(engine); break;
    case ShowcaseToneMapper::agx: making = viewer::FFIToneMapper::agx(engine); break;
    case ShowcaseToneMapper::pbrNeutral: making = viewer::FFIToneMapper::pbrNeutral(engine); break;
  }
  std::shared_ptr<viewer::ToneMapper> mapper = co_await std::move(making);
  QCoro::Task<std::unique_ptr<viewer::ColorGradingBuilder>> starting = view->createColorGradingBuilder();
  std::unique_ptr<viewer::ColorGradingBuilder> builder = co_await std::move(starting);
  builder->toneMapper(*mapper);
  // Only what differs from neutral.
  if (grade.exposureEv != 0) builder->exposure(grade.exposureEv);
  if (grade.contrast != 1) builder->contrast(grade.contrast);
  if (grade.saturation != 1) builder->saturation(grade.saturation);
  // Temperature and tint share one builder call, so either being non-zero sends both. Shadows and
  // highlights below work the same way, with the midtones left neutral.
  if (grade.temperature != 0 || grade.tint != 0) builder->whiteBalance(grade.temperature, grade.tint);
  if (grade.shadows != 0 || grade.highlights != 0) {
    builder->shadowsMidtonesHighlights({1, 1, 1, grade.shadows}, {1, 1, 1, 0}, {1, 1, 1, grade.highlights},
                                       {0, 0.333, 0.55, 1});
  }
  QCoro::Task<std::shared_ptr<viewer::ColorGrading>> building = builder->build();
  std::shared_ptr<viewer::ColorGrading> grading = co_await std::move(building);
  // The builder was given a reference to the tone mapper, so the mapper has to stay alive until
  // build() has finished.
  QCoro::Task<void> step = mapper->dispose();
  co_await std::move(step);
  std::shared_ptr<viewer::ColorGrading> previous;
  // Each view owns its own grading, found by the view's address. The first grade of a view finds
  // none, so the swap installs without disposing of anything.
  if (auto it = gradings_.find(view.get()); it != gradings_.end()) previous = it->second;
  QCoro::Task<std::shared_ptr<viewer::ColorGrading>> swapping = showcaseSwapOwned(
      previous, grading, [view](std::shared_ptr<viewer::ColorGrading> g) { return view->setColorGrading(g); },
      [](std::shared_ptr<viewer::ColorGrading> g) { return g->dispose(); });
  gradings_[view.get()] = co_await std::move(swapping);
  step = view->setVignette(grade.vignette > 0, 0.5, showcaseVignetteMidPoint(grade.vignette), 0.5);
  co_await std::move(step);
}

QCoro::Task<std::shared_ptr<viewer::Texture>> CorvaneShowcaseBackend::_upload(std::vector<std::uint8_t> rgba,
                                                                              int width, int height,
                                                                              bool mipLevels) {
  std::shared_ptr<viewer::FFIFilamentApp> app = _app();
  // A full mip chain halves the longer side down to 1: for 1280 x 720, log2(1280) is about 10.3,
  // which gives 10 + 1 = 11 levels. Without mip levels there is just level 0.
  const int levels = mipLevels ? int(std::floor(std::log2(double(std::max(width, height))))) + 1 : 1;
  std::set<viewer::TextureUsage> usages{viewer::TextureUsage::TEXTURE_USAGE_SAMPLEABLE,
                                        viewer::TextureUsage::TEXTURE_USAGE_UPLOADABLE};
  if (mipLevels) usages.insert(viewer::TextureUsage::TEXTURE_USAGE_GEN_MIPMAPPABLE);
  QCoro::Task<std::shared_ptr<viewer::Texture>> creating =
      app->createTexture(width, height, usages, viewer::TextureFormat::SRGB8_A8, 0, levels);
  std::shared_ptr<viewer::Texture> texture = co_await std::move(creating);
  ++texturesMade_;
  QCoro::Task<void> step = texture->setImage(0, std::move(rgba), width, height, viewer::PixelDataFormat::RGBA,
                                             viewer::PixelDataType::UBYTE);
  co_await std::move(step);
  // The upload fills level 0 alone, so the smaller levels have to be generated after it, or a
  // mipmapping sampler would read undefined content from them.
  if (mipLevels) {
    step = texture->generateMipmaps();
    co_await std::move(step);
  }
  co_return texture;
}

QCoro::Task<void> CorvaneShowcaseBackend::_createScreenMaterial() {
  // Makes two instances of one material, for the main and the outer screen, so each can show its
  // own picture. Both start from the same neutral parameters.
  std::shared_ptr<viewer::FFIFilamentApp> app = _app();
  QCoro::Task<std::shared_ptr<viewer::Material>> building = app->createMaterial(_assetBytes(kScreenMaterial));
  std::shared_ptr<viewer::Material> material = co_await std::move(building);
  QCoro::Task<std::shared_ptr<viewer::MaterialInstance>> instancing = material->createInstance();
  std::shared_ptr<viewer::MaterialInstance> main = _seen(co_await std::move(instancing));
  instancing = material->createInstance();
  std::shared_ptr<viewer::MaterialInstance> outer = _seen(co_await std::move(instancing));
  sampler_ = app->createTextureSampler(viewer::TextureMagFilter::LINEAR, viewer::TextureMinFilter::LINEAR_MIPMAP_LINEAR);
  // One transparent black pixel stands in for the screen, icon and wallpaper, so that each texture
  // parameter is bound before the first draw.
  QCoro::Task<std::shared_ptr<viewer::Texture>> uploading = _upload(std::vector<std::uint8_t>(4, 0), 1, 1, false);
  std::shared_ptr<viewer::Texture> placeholder = co_await std::move(uploading);
  for (const auto& instance : {main, outer}) {
    instance->setParameterTexture("screen", *placeholder, *sampler_);
    instance->setParameterTexture("icon", *placeholder, *sampler_);
    instance->setParameterFloat4("iconRect", 0, 0, 0, 0);
    instance->setParameterFloat("iconScale", 1);
    instance->setParameterFloat2("iconOffset", 0, 0);
    instance->setParameterFloat("iconOpacity", 0);
    instance->setParameterFloat("iconGlow", 0);
    instance->setParameterFloat("iconPad", 0);
    instance->setParameterFloat("brightness", 1);
    instance->setParameterFloat("foldOn", 0);
    instance->setParameterFloat3("foldEye", 0, 0, 1);
    instance->setParameterFloat("foldEyeFixed", 1);
    instance->setParameterTexture("wallpaper", *placeholder, *sampler_);
    instance->setParameterFloat("wallOn", 0);
    instance->setParameterFloat3("wallOrigin", 0, 0, 0);
    instance->setParameterFloat3("wallU", 1, 0, 0);
    instance->setParameterFloat3("wallV", 0, -1, 0);
    instance->setParameterFloat3("uiOrigin", 0, 0, 0);
    instance->setParameterFloat3("uiU", 1, 0, 0);
    instance->setParameterFloat3("uiV", 0, -1, 0);
    instance->setParameterFloat("foldBlur", 0.05);
    instance->setParameterFloat("foldDim", 0.6);
  }
  // The members are set once both instances are fully prepared, so a failure in an earlier step
  // does not leave a half-configured screen behind.
  screenMaterial_ = material;
  mainScreen_ = main;
  outerScreen_ = outer;
  placeholder_ = placeholder;
}

// ---- live texture ----

QCoro::Task<int64_t> CorvaneShowcaseBackend::attachTexture(toolkit::Size size) {
  viewer::CorvaneViewerFFI& v = _v();
  // Fractional sizes round up so the texture covers the whole area: 360.4 x 640 becomes 361 x 640.
  const int width = int(std::ceil(size.width));
  const int height = int(std::ceil(size.height));
  QCoro::Task<std::shared_ptr<viewer::PlatformTextureDescriptor>> creating =
      _plugin().createTextureAndBindToView(v.view(), width, height);
  std::shared_ptr<viewer::PlatformTextureDescriptor> descriptor = co_await std::move(creating);
  if (!descriptor) throw std::logic_error("Showcase texture could not be created");
  descriptor_ = descriptor;
  // A new texture has no content yet, so the signal starts afresh and the next renderLive() waits
  // for a frame. Attaching does not wake the loop itself, unlike resizeTexture().
  firstFrame_ = std::make_shared<viewer::OneShot>();
  QCoro::Task<void> step = v.view()->setViewport(width, height);
  co_await std::move(step);
  if (lastState_ && liveCamera_) {
    step = _applyLens(liveCamera_, *lastState_);
    co_await std::move(step);
  }
  co_return descriptor->viewTextureId;
}

QCoro::Task<int64_t> CorvaneShowcaseBackend::resizeTexture(toolkit::Size size) {
  viewer::CorvaneViewerFFI& v = _v();
  if (!descriptor_) throw std::logic_error("Showcase texture not attached");
  const int width = int(std::ceil(size.width));
  const int height = int(std::ceil(size.height));
  // Sizes are compared after rounding up, so going from 360.2 to 360.9 wide, both 361, keeps the
  // texture and draws nothing.
  if (width == descriptor_->width && height == descriptor_->height) co_return descriptor_->viewTextureId;
  QCoro::Task<std::shared_ptr<viewer::PlatformTextureDescriptor>> resizing =
      _plugin().resizeTexture(descriptor_, v.view(), width, height);
  descriptor_ = co_await std::move(resizing);
  firstFrame_ = std::make_shared<viewer::OneShot>();
  QCoro::Task<void> step = v.view()->setViewport(width, height);
  co_await std::move(step);
  if (lastState_ && liveCamera_) {
    step = _applyLens(liveCamera_, *lastState_);
    co_await std::move(step);
  }
  step = renderLive();
  co_await std::move(step);
  co_return descriptor_->viewTextureId;
}

QCoro::Task<void> CorvaneShowcaseBackend::detachTexture() {
  idleTimer_->cancel();
  if (!viewer_ || !descriptor_) co_return;
  // The descriptor goes first, so a renderLive() that arrives during the waits below returns at
  // once instead of waking the view. The view is then put to sleep before its texture is
  // destroyed, so it is not left rendering into it.
  descriptor_.reset();
  QCoro::Task<void> step = _goIdle();
  co_await std::move(step);
  step = _plugin().destroyTextureForView(viewer_->view());
  co_await std::move(step);
}

// ---- the live frame loop ----

void CorvaneShowcaseBackend::_armIdleTimer(std::chrono::milliseconds delay) {
  std::weak_ptr<bool> alive = alive_;
  idleTimer_->start(delay, [this, alive] {
    if (alive.expired()) return;
    toolkit::detach(_settleOrWait(), "showcase live loop");
  });
}

// Wakes the live loop after a change. It waits for a frame only while the current texture has had
// none, and then at most kFirstFrameWait; otherwise it returns once the view is awake. Without an
// attached texture it does nothing.
QCoro::Task<void> CorvaneShowcaseBackend::renderLive() {
  if (!descriptor_) co_return;
  // Cleared even when paused, so that setLiveRateReduced(false) knows a requested frame has not
  // been shown yet.
  liveSettled_ = false;
  if (paused_) {
    // While paused the request is only noted; setLivePaused(false) reads the note to decide
    // whether to draw at the reduced rate.
    wakeWhenUnpaused_ = true;
    co_return;
  }
  wakeWhenUnpaused_ = false;
  idleTimer_->cancel();
  awake_ = true;
  if (viewer_) {
    QCoro::Task<void> step = _followAwake();
    co_await std::move(step);
  }
  // Taken after _followAwake(), so frames that began while the view was still being woken do not
  // count towards this wake. Each new call moves the mark and the start time, which prolongs the
  // wake.
  framesAtWake_ = framesRendered_;
  wokeAt_ = now_();
  _armIdleTimer(kSettleDelay);
  if (firstFrame_ && !firstFrame_->isDone()) {
    QCoro::Task<void> waiting = waitAtMost(firstFrame_, kFirstFrameWait);
    co_await std::move(waiting);
  }
}

QCoro::Task<void> CorvaneShowcaseBackend::_settleOrWait() {
  // Returns without arming the timer again; the renderLive() that follows a pause arms it.
  if (paused_) co_return;
  // A frame already under way at the wake draws the scene from before the change. On a loaded
  // machine it can outlast the longest wake; the loop then sleeps only once a frame begun after
  // the wake (which draws the change) is under way, or the live view would keep the old frame.
  const bool drawnSinceWake = framesRendered_ > framesAtWake_;
  const bool longestWakeOver =
      now_() - wokeAt_ >= kMaxWake && (drawnSinceWake || !_plugin().lifecycle().scheduler().isFrameInFlight());
  // Needs strictly more than kSettleFrames frames since the wake. If the count stood at 100, the
  // loop sleeps once it exceeds 100 + kSettleFrames, or earlier when the longest wake is over.
  if (framesRendered_ - framesAtWake_ > kSettleFrames || longestWakeOver) {
    liveSettled_ = true;
    QCoro::Task<void> idling = _goIdle();
    co_await std::move(idling);
    co_return;
  }
  _armIdleTimer(kSettleRecheck);
}

// Pausing and detaching come through here too, so it leaves liveSettled_ alone: that flag is set
// only when the loop ends by its own rule, which tells a finished wake from one cut short.
QCoro::Task<void> CorvaneShowcaseBackend::_goIdle() {
  idleTimer_->cancel();
  awake_ = false;
  if (!viewer_) co_return;
  QCoro::Task<void> step = _followAwake();
  co_await std::move(step);
}

// The viewer reports the renderable flag it was last given only once the engine has taken
// it, so a wake that comes while the view is being put to sleep still sees it rendering (and
// a sleep during a wake sees it idle). Each wake and sleep therefore states what it wants,
// and whoever's call returns carries out the latest wish: a change is never left unrendered
// behind a sleep that began before it.
QCoro::Task<void> CorvaneShowcaseBackend::_followAwake() {
  // Holds the viewer across the waits below, even if viewer_ is cleared meanwhile.
  std::shared_ptr<viewer::CorvaneViewerFFI> keep = viewer_;
  for (;;) {
    const bool awake = awake_;
    if (awake && !keep->isRendering()) {
      // The scheduler resumes before rendering is switched on, and pauses further down only after
      // rendering is off and the wish is still to sleep.
      _plugin().resumeFrameScheduler();
      QCoro::Task<void> step = keep->setRendering(true);
      co_await std::move(step);
    } else if (!awake && keep->isRendering()) {
      QCoro::Task<void> step = keep->setRendering(false);
      co_await std::move(step);
    }
    // awake_ may have changed during the wait. If a wake arrives while setRendering(false) is
    // under way, the loop goes round again and switches rendering back on rather than pausing the
    // scheduler.
    if (awake_ != awake) continue;
    if (!awake) _plugin().pauseFrameScheduler();
    co_return;
  }
}

bool CorvaneShowcaseBackend::setBeforeLiveFrame(ShowcaseLiveFrameHook hook) {
  beforeLiveFrame_ = std::move(hook);
  return true;
}

QCoro::Task<void> CorvaneShowcaseBackend::_onFrame() {
  // Counted as the frame begins, before any wait, so _settleOrWait() sees frames begun, not frames
  // finished.
  ++framesRendered_;
  if (firstFrame_ && !firstFrame_->isDone()) firstFrame_->complete();
  if (const auto& begins = ShowcaseLiveFrameWatch::current().begins) begins();
  // The work before the frame is queued ahead of its render on the render thread, so the
  // frame draws what it changed. Paused, the frame belongs to an export's pause and is left
  // as it is.
  if (beforeLiveFrame_ && !paused_) {
    // One run at a time: if the hook outlasts kBeforeFrameWait, this frame goes ahead without it,
    // and the next one waits on the same run instead of starting a second beside it.
    if (!beforeFrameRun_ || beforeFrameRun_->isDone()) {
      auto run = std::make_shared<viewer::OneShot>();
      beforeFrameRun_ = run;
      auto running = [](ShowcaseLiveFrameHook hook, std::shared_ptr<viewer::OneShot> done) -> QCoro::Task<void> {
        try {
          QCoro::Task<void> work = hook();
          co_await std::move(work);
        } catch (...) {
          kLog.info("[showcase] before the live frame: " + exceptionText(std::current_exception()));
        }
        // Completed after a failure too. Otherwise the run would never count as done, each later
        // frame would wait the full kBeforeFrameWait, and the hook would not run again.
        done->complete();
      };
      toolkit::detach(running(beforeLiveFrame_, run), "showcase before live frame");
    }
    QCoro::Task<void> waiting = waitAtMost(beforeFrameRun_, kBeforeFrameWait);
    co_await std::move(waiting);
  }
  if (ShowcaseSpikeStats::sampling()) _frame();
  if (const auto& screens = ShowcaseLiveFrameWatch::current().screens) {
    screens(ShowcaseLiveFrameScreens{mainPixels_, outerPixels_});
  }
  co_return;
}

void CorvaneShowcaseBackend::_frame() {
  const std::chrono::milliseconds t = now_();
  // A negative lastSampledFrame_ means there is no earlier frame to measure from, so the first one
  // only sets the mark. Frames at 1000 and 1016 ms then add an interval of 16.
  if (lastSampledFrame_.count() >= 0) ShowcaseSpikeStats::addFrame(double((t - lastSampledFrame_).count()));
  lastSampledFrame_ = t;
}

QCoro::Task<void> CorvaneShowcaseBackend::setLivePaused(bool paused) {
  // Set before the view is put to sleep, so a renderLive() during that wait is noted rather than
  // waking the view again.
  paused_ = paused;
  if (paused) {
    QCoro::Task<void> idling = _goIdle();
    co_await std::move(idling);
    co_return;
  }
  // At the reduced rate an export frame's end is no reason to draw: the live view holds its
  // frame unless something asked for a new one meanwhile.
  if (reduced_ && !wakeWhenUnpaused_) co_return;
  QCoro::Task<void> waking = renderLive();
  co_await std::move(waking);
}

QCoro::Task<void> CorvaneShowcaseBackend::setLiveRateReduced(bool reduced) {
  // The earlier value is kept to spot the change back to the full rate; repeating the same setting
  // does not wake the view.
  const bool was = reduced_;
  reduced_ = reduced;
  _plugin().lifecycle().scheduler().setMinimumInterval(reduced ? std::chrono::microseconds(kReducedLiveInterval)
                                                               : std::chrono::microseconds(0));
  // Back at the full rate, the view draws what was asked of it meanwhile, or what a pause cut
  // short. A live loop that had gone to sleep by its own rule already shows the live scene: the
  // export frames drew into their own view and put the live pose back, so drawing it again would
  // only repeat the same frames.
  if (was && !reduced && !liveSettled_) {
    QCoro::Task<void> waking = renderLive();
    co_await std::move(waking);
  }
}

QCoro::Task<void> CorvaneShowcaseBackend::setLiveMaxCoc(int maxCoc) {
  liveMaxCoc_ = maxCoc;
  // Before any state has been applied the limit is just stored, so this may be called before the
  // viewer exists.
  if (!lastState_) co_return;
  viewer::CorvaneViewerFFI& v = _v();
  // The live view's depth of field follows the last applied lens with the new limit.
  QCoro::Task<void> step = _syncDof(v.view(), *lastState_, true);
  co_await std::move(step);
}

// ---- lighting and grade ----

QCoro::Task<void> CorvaneShowcaseBackend::setKeyLight(ShowcaseKeyLight light) {
  // Called for its check alone: it throws if the backend has not started, where _applyKeyLight()
  // would silently do nothing. No frame is requested here, so a sleeping view shows the new light
  // after the next renderLive().
  _v();
  _applyKeyLight(light);
  co_return;
}

QCoro::Task<void> CorvaneShowcaseBackend::setColorGrade(ShowcaseGrade grade) {
  // An unchanged grade returns early, which spares building a new grading for each view.
  if (grade == grade_) co_return;
  grade_ = grade;
  viewer::CorvaneViewerFFI& v = _v();
  QCoro::Task<void> step = _applyGrade(v.view(), grade);
  co_await std::move(step);
  // The export view has its own grading, so it has to be given the new grade as well, or exported
  // frames would differ in colour from the live view.
  if (exportView_) {
    step = _applyGrade(exportView_, grade);
    co_await std::move(step);
  }
}

}  // namespace kestrune
