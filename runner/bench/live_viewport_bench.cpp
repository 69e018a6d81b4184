// Live viewport speed: the frames per second that reach the showcase viewport's paint, and
// the frames per second of a bare loop of our own on Filament's C++ API drawing the same
// scene (the phone with its screen material showing a picture of the live screen's size, the
// backdrop model, the environment, the background colour), with the same camera path, view
// options and frame size, read back with readPixels into a buffer of its own. Both run in one
// process under the X server and Mesa's software rasteriser, in alternating slices (live,
// bare, live, bare ..., at least three of each) so that both see the same load of a shared
// machine; each side's time per frame is given as the minimum and median over its slices, and
// the ratio live / bare says what every step between the engine's render and the pixels on
// screen costs. Each side's output is checked: the live view's last frame and the bare loop's
// last read-back must hold a picture, not one flat colour. While the bare loop runs, the live
// view is paused and renders nothing.
//
// Without arguments it runs three set-ups, each in a child process of its own (the device
// pixel ratio is fixed when the application starts): the viewport at 1280 x 800 and at
// 1920 x 1080 at a pixel ratio of 1, and at 1280 x 800 at a ratio of 2 (the texture twice the
// frame's logical size). Options: --seconds N (each half in all, default 12), --slices N (the
// slices each half is cut into, default 4), and for one set-up --width W --height H --ratio R.
// Needs a display (scripts/bench starts none: run it under xvfb-run, as the test suite runs).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>


#include "app/core/app_data_directory.h"
#include "app/core/asset_bundle.h"
#include "app/core/color/gradient_ramp.h"
#include "app/online/account/parse_client.h"
#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_renderer.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/state/showcase/showcase_icon_render_provider.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_viewport.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "app/viewer_client/bindings/engine_library.h"
#include "app/viewer_client/platform/corvane_view_plugin.h"
#include "app/viewer_client/platform/frame_scheduler.h"
#include "corvane_view_plugin/corvane_view_plugin_c_api.h"
#include "rendering/frame_stage_times.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/plugin_registrar.h"
#include "toolkit/testing/test_support.h"
#include "toolkit/textures/texture_registrar.h"
#include "toolkit/textures/texture_view.h"

// Filament's own headers after ours: they define macros that nlohmann's headers trip over.
#include "runner/bench/bare_filament_scene.h"
#include "runner/bench/bench_media.h"
#include "runner/bench/bench_showcase.h"

namespace {

using namespace kestrune;
using namespace std::chrono_literals;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kDevice = "phone_island";

double ms(std::chrono::nanoseconds n) { return n.count() / 1e6; }

// One camera of the live path, as the backend was told it, at a time since playback began.
struct CameraSample {
  std::chrono::nanoseconds at{0};
  ShowcaseCamera camera;
  ShowcaseLens lens;
  toolkit::Matrix4 devicePose;
};

// The real backend, passing everything on and noting every applied camera, so that the
// bare loop follows the very same path.
class CameraRecordingBackend final : public ShowcaseBackend {
 public:
  CameraRecordingBackend(std::unique_ptr<ShowcaseBackend> b, std::vector<CameraSample>* log,
                         std::optional<Clock::time_point>* since)
      : b_(std::move(b)), log_(log), since_(since) {}
  QCoro::Task<ShowcaseRendererAvailability> probe() override { return b_->probe(); }
  QCoro::Task<void> apply(ShowcaseRenderState s) override {
    if (*since_) log_->push_back({Clock::now() - **since_, s.camera, s.lens, s.devicePose});
    return b_->apply(std::move(s));
  }
  QCoro::Task<void> renderLive() override { return b_->renderLive(); }
  QCoro::Task<std::vector<std::uint8_t>> renderFrame(ShowcaseRenderState s, toolkit::Size size,
                                                     ShowcaseQuality q) override {
    return b_->renderFrame(std::move(s), size, q);
  }
  QCoro::Task<void> setLivePaused(bool p) override { return b_->setLivePaused(p); }
  QCoro::Task<void> setLiveMaxCoc(int c) override { return b_->setLiveMaxCoc(c); }
  QCoro::Task<void> setLiveRateReduced(bool r) override { return b_->setLiveRateReduced(r); }
  QCoro::Task<void> setIconTexture(toolkit::Image i) override {
    iconSide = i.width();
    return b_->setIconTexture(std::move(i));
  }
  QCoro::Task<void> setScreenTexture(toolkit::Image i, std::optional<ShowcaseIconSlots> s, ShowcaseScreenSlot slot,
                                     std::optional<toolkit::Image> w) override {
    return b_->setScreenTexture(std::move(i), s, slot, std::move(w));
  }
  QCoro::Task<void> setScreenPixels(std::shared_ptr<const std::vector<std::uint8_t>> px, int w, int h,
                                    ShowcaseScreenSlot slot) override {
    if (slot == ShowcaseScreenSlot::main) screenWidth = w, screenHeight = h;
    return b_->setScreenPixels(std::move(px), w, h, slot);
  }
  QCoro::Task<void> setBackdropFill(std::optional<toolkit::Image> i) override {
    return b_->setBackdropFill(std::move(i));
  }
  QCoro::Task<void> setBackdrop(Color c) override {
    backdrop = c;
    return b_->setBackdrop(c);
  }
  QCoro::Task<void> setEnvironmentBackground(std::shared_ptr<const std::vector<std::uint8_t>> k) override {
    return b_->setEnvironmentBackground(std::move(k));
  }
  QCoro::Task<void> setEnvironment(ShowcaseEnvironment e) override {
    environment = e;
    return b_->setEnvironment(std::move(e));
  }
  QCoro::Task<void> setFinish(ShowcaseFinish f) override { return b_->setFinish(std::move(f)); }
  QCoro::Task<void> setColorGrade(ShowcaseGrade g) override { return b_->setColorGrade(g); }
  QCoro::Task<void> setAccentLights(std::vector<ShowcaseAccentLight> l) override {
    return b_->setAccentLights(std::move(l));
  }
  QCoro::Task<void> setKeyLight(ShowcaseKeyLight l) override { return b_->setKeyLight(l); }
  QCoro::Task<void> setProps(std::vector<ShowcasePropModel> p) override { return b_->setProps(std::move(p)); }
  QCoro::Task<void> loadDevice(ShowcaseDeviceAsset a) override { return b_->loadDevice(std::move(a)); }
  QCoro::Task<void> loadBackdrop(ShowcaseBackdropAsset a) override { return b_->loadBackdrop(std::move(a)); }
  QCoro::Task<int64_t> attachTexture(toolkit::Size s) override {
    textureSize = s;
    return b_->attachTexture(s);
  }
  QCoro::Task<int64_t> resizeTexture(toolkit::Size s) override {
    textureSize = s;
    return b_->resizeTexture(s);
  }
  QCoro::Task<void> detachTexture() override { return b_->detachTexture(); }
  QCoro::Task<std::optional<ShowcasePick>> pick(toolkit::Offset p) override { return b_->pick(p); }
  QCoro::Task<void> releaseDocumentResources() override { return b_->releaseDocumentResources(); }
  QCoro::Task<void> dispose() override { return b_->dispose(); }

  // Stops (or restarts) the live loop between slices, as an export frame does.
  QCoro::Task<void> pauseLive(bool paused) { return b_->setLivePaused(paused); }

  std::optional<ShowcaseEnvironment> environment;
  toolkit::Size textureSize{0, 0};
  // What the live screen shows: a picture of this size, an icon of this side (0: none).
  int screenWidth = 0, screenHeight = 0, iconSide = 0;
  std::optional<Color> backdrop;

 private:
  std::unique_ptr<ShowcaseBackend> b_;
  std::vector<CameraSample>* log_;
  std::optional<Clock::time_point>* since_;
};

struct LiveResult {
  bool ok = false;
  std::string error;
  int textureWidth = 0, textureHeight = 0;
  double seconds = 0;  // from each slice's start to its last painted frame, summed
  std::uint64_t painted = 0;      // paints inside the live slices that showed a new frame
  std::uint64_t engineFrames = 0;
  // Share of the live slices in which the engine was rendering or reading back a frame: what
  // is missing to 100 % is time between frames that the live path added.
  double engineBusy = 0;
  double renderMs = 0, readBackMs = 0, blitMs = 0, frontMs = 0, pullMs = 0, paintMs = 0;  // per frame
  std::vector<CameraSample> cameras;
  std::optional<ShowcaseEnvironment> environment;
  int screenWidth = 0, screenHeight = 0, iconSide = 0;
  std::optional<Color> backdrop;
  std::vector<double> sliceMsPerFrame;  // each live slice's time per painted frame
  bool lastFrameVaries = false;
};

struct BareResult {
  bool ok = false;
  std::string error;
  double seconds = 0;
  std::uint64_t frames = 0;
  std::vector<double> sliceMsPerFrame;
  bool lastFrameVaries = false;
};

// One slice of the bare loop, run while the live view is paused; the first call sets the loop
// up from what the live path has shown so far. False when the loop failed.
using BareSlice = std::function<bool(const LiveResult&, std::chrono::nanoseconds)>;

// The live path: the showcase viewport in a window of `size` playing the starter template on
// the phone, whose screen shows a screenshot.
LiveResult runLive(QSize size, std::chrono::seconds duration, int slices, const BareSlice& bareSlice) {
  LiveResult out;
  QTemporaryDir tmp;
  toolkit::setPlatformFoldersForTesting(
      std::make_shared<toolkit::RootedPlatformFolders>(fs::path(tmp.path().toStdString()) / "home"));
  AppDataDirectory::resetForTesting();

  viewer::EngineLibrary::setSharedLocation(CORVANE_ENGINE_PATH);
  auto [appSide, platformSide] = toolkit::InProcessMessenger::createPair();
  static toolkit::BinaryMessenger* appMessenger = appSide.release();
  static toolkit::BinaryMessenger* platformMessenger = platformSide.release();
  static auto* textures = new toolkit::TextureRegistrar();
  static auto* registrar = new toolkit::PluginRegistrar("corvane_view_plugin", *platformMessenger, *textures);
  CorvaneViewPluginCApiRegisterWithRegistrar(registrar->ref());
  viewer::CorvaneViewPlugin::setMessenger(appMessenger);

  std::optional<Clock::time_point> playingSince;
  CameraRecordingBackend* recording = nullptr;
  ShowcaseRenderer::setBackendFactoryForTesting([&] {
    auto made = std::make_unique<CameraRecordingBackend>(createShowcaseBackend(), &out.cameras, &playingSince);
    recording = made.get();
    return made;
  });
  if (!std::holds_alternative<ShowcaseAvailable>(await(ShowcaseRenderer::instance().probe()))) {
    out.error = "the 3D renderer is not available";
    return out;
  }

  ShowcaseAssetCatalog catalog = await(ShowcaseAssetCatalog::bundled(rootAssetBundle()));
  const ShowcaseCatalogEntry* entry = catalog[kDevice];
  if (!entry) {
    out.error = "no phone in the catalog";
    return out;
  }
  auto client = std::make_shared<ParseClient>();  // no service configured: nothing is asked
  auto store = std::make_shared<ShowcaseAssetStore>(catalog, std::make_shared<ParseShowcaseRemoteRows>(client));

  toolkit::ProviderContainer c;
  vellicor::bench::overrideShowcaseScene(c, catalog, store);
  ShowcaseTimeline timeline = showcaseStarterTimeline(7, kDevice, showcaseRestPose(entry, std::nullopt), 1);
  timeline.settings.screen = PictureScreen{(fs::path(VELLICOR_ASSETS_DIR) / "appicon_showcase" / "iphone_home_apps.png").string()};
  const std::int64_t length = std::max<std::int64_t>(timeline.settings.durationMs, 1);
  c.notifier(appIconStudioProvider).setShowcase(timeline);

  {
    QWidget window;
    window.resize(size);
    auto* viewport = new ShowcaseViewport(textures, c, &window);
    viewport->setGeometry(QRect(QPoint(0, 0), size));
    window.show();
    std::optional<std::int64_t> id;
    const bool ready = pumpUntil(
        [&] {
          id = viewport->textureId();
          return viewport->shownStatus() == ShowcaseSceneStatus::ready && id && textures->framesShown(*id) >= 2;
        },
        60s);
    auto* view = viewport->findChild<toolkit::TextureView*>("showcase-texture");
    if (!ready || !view) {
      out.error = "the viewport showed no live frame";
    } else {
      // Playback as the showcase screen's ticker drives it: the playhead follows the clock.
      auto& workspace = c.notifier(showcaseWorkspaceProvider);
      workspace.play();
      out.textureWidth = int(std::ceil(recording ? recording->textureSize.width : 0));
      out.textureHeight = int(std::ceil(recording ? recording->textureSize.height : 0));
      out.environment = recording ? recording->environment : std::nullopt;
      if (recording) {
        out.screenWidth = recording->screenWidth, out.screenHeight = recording->screenHeight;
        out.iconSide = recording->iconSide;
        out.backdrop = recording->backdrop;
      }
      const auto totals0 = corvane::rendering::frameStageTotals();
      const std::uint64_t painted0 = view->newFramesPainted();
      const auto paint0 = view->paintTime();
      const auto pull0 = textures->pullTime(*id);
      playingSince = Clock::now();
      QTimer ticker;
      QObject::connect(&ticker, &QTimer::timeout, [&] {
        workspace.advanceTo(std::int64_t(ms(Clock::now() - *playingSince)) % length);
      });
      const int count = std::max(slices, 3);
      const auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(duration) / count;
      bool bareOk = true;
      std::chrono::nanoseconds busyTime{0};
      for (int k = 0; k < count && bareOk; ++k) {
        // A live slice: the time until its last painted frame counts, as the bare loop
        // counts until the end of its last frame.
        if (k > 0) await(recording->pauseLive(false));
        const auto sliceStart = Clock::now();
        auto lastPaint = sliceStart;
        const std::uint64_t first = view->newFramesPainted();
        std::uint64_t seen = first;
        const auto busy0 = corvane::rendering::frameStageTotals();
        auto busy = busy0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
          if (view->newFramesPainted() != seen) {
            seen = view->newFramesPainted();
            lastPaint = Clock::now();
            busy = corvane::rendering::frameStageTotals();
          }
        });
        watch.start(2);
        ticker.start(16);
        // An event loop that sleeps while nothing happens, as the application's does: a loop
        // polling for events would keep one core busy and take it from the rasteriser.
        QEventLoop loop;
        QTimer::singleShot(slice, &loop, &QEventLoop::quit);
        loop.exec();
        ticker.stop();
        watch.stop();
        const double sliceSeconds = std::chrono::duration<double>(lastPaint - sliceStart).count();
        out.seconds += sliceSeconds;
        out.painted += seen - first;  // frames painted inside the slice only
        if (seen > first) out.sliceMsPerFrame.push_back(1000 * sliceSeconds / double(seen - first));
        busyTime += (busy.render - busy0.render) + (busy.readBack - busy0.readBack);
        // The live view stops before the bare slice: nothing of it renders meanwhile.
        pumpUntil([] { return ShowcaseRenderer::instance().inFlightCount() == 0; }, 5s);
        await(recording->pauseLive(true));
        pumpUntil([] { return !viewer::FrameScheduler::instance().isFrameInFlight(); }, 10s);
        pumpUntil([] { return false; }, 50ms);  // the last frame's blit and paint
        bareOk = bareSlice(out, slice);
      }
      out.engineBusy = out.seconds > 0 ? std::chrono::duration<double>(busyTime).count() / out.seconds : 0;
      const auto totals = corvane::rendering::frameStageTotals();
      const std::uint64_t painted = view->newFramesPainted() - painted0;
      out.engineFrames = totals.frames - totals0.frames;
      const double frames = std::max<double>(out.engineFrames, 1);
      out.renderMs = ms(totals.render - totals0.render) / frames;
      out.readBackMs = ms(totals.readBack - totals0.readBack) / frames;
      out.blitMs = ms(totals.blit - totals0.blit) / std::max<double>(totals.blits - totals0.blits, 1);
      out.frontMs = ms(totals.front - totals0.front) / std::max<double>(totals.fronts - totals0.fronts, 1);
      const double shown = std::max<double>(painted, 1);
      out.pullMs = ms(textures->pullTime(*id) - pull0) / shown;
      out.paintMs = ms(view->paintTime() - paint0) / shown;
      // The live view's last frame, as the viewport was handed it.
      const toolkit::Image lastFrame = textures->currentFrame(*id);
      const std::vector<std::uint8_t> shownPixels = lastFrame.isNull() ? std::vector<std::uint8_t>() : lastFrame.straightBytes();
      for (std::size_t i = 4; i < shownPixels.size() && !out.lastFrameVaries; i += 4) {
        out.lastFrameVaries = shownPixels[i] != shownPixels[0] || shownPixels[i + 1] != shownPixels[1] ||
                              shownPixels[i + 2] != shownPixels[2];
      }
      out.ok = bareOk && out.textureWidth > 0 && out.textureHeight > 0 && out.seconds > 0;
      if (!bareOk) out.error = "the bare loop failed";
      await(recording->pauseLive(false));
      workspace.pause();
    }
    std::weak_ptr<ShowcaseSceneDriver> driver = viewport->sceneDriver();
    delete viewport;
    pumpUntil([&] { return driver.expired(); }, 5s);
    if (ShowcaseRenderer* renderer = ShowcaseRenderer::existing()) {
      pumpUntil([renderer] { return renderer->inFlightCount() == 0; }, 5s);
      await(ShowcaseRenderer::disposeIfStarted());
    }
  }
  client->close();
  return out;
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Hands slices of time to the bare loop, which runs on a thread of its own (its engine is
// made, used and destroyed there), and waits for each slice to end.
class BareGate {
 public:
  // Bare loop: the next slice to run, or nothing once the loop is to end.
  std::optional<std::chrono::nanoseconds> next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return asked_ || stop_; });
    if (!asked_) return std::nullopt;
    asked_ = false;
    return slice_;
  }
  void finished(std::uint64_t frames, double seconds) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      result_ = {frames, seconds};
      done_ = true;
    }
    changed_.notify_all();
  }
  struct Slice {
    std::uint64_t frames = 0;
    double seconds = 0;
  };
  // Live side: runs one slice of the bare loop and answers what it rendered.
  Slice run(std::chrono::nanoseconds slice) {
    std::unique_lock<std::mutex> lock(mutex_);
    slice_ = slice;
    asked_ = true;
    done_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_; });
    return result_;
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::nanoseconds slice_{0};
  Slice result_;
  bool asked_ = false, done_ = false, stop_ = false;
};

// The bare loop: Filament straight, a headless swap chain of the live texture's size, the
// scene the showcase's live view draws (the phone with its screen material and a picture of
// the live screen's size, the backdrop model, the environment, the background colour) and its
// view options, each frame read back into a buffer of its own and waited for, as the live path
// waits for its frame. It renders the slices `gate` hands it; `live` is read only while a
// slice runs.
BareResult runBare(const LiveResult& live, BareGate& gate) {
  using filament::Camera;
  BareResult out;
  const fs::path assets = fs::path(VELLICOR_ASSETS_DIR) / "appicon_showcase";
  const std::vector<std::uint8_t> glb = readFile(assets / (std::string(kDevice) + ".glb"));
  const std::vector<std::uint8_t> backdrop = readFile(assets / "studio_cyclorama.glb");
  const std::vector<std::uint8_t> screen = readFile(assets / "materials" / "screen.filamat");
  std::vector<std::uint8_t> ktx;
  if (live.environment && live.environment->bytes) ktx = *live.environment->bytes;
  if (ktx.empty()) ktx = readFile(fs::path(VELLICOR_ASSETS_DIR) / "appicon_showcase" / "env_daylight.ktx");
  if (glb.empty() || backdrop.empty() || screen.empty()) {
    out.error = "no phone model, backdrop or screen material";
    return out;
  }
  if (live.screenWidth <= 0 || live.screenHeight <= 0) {
    out.error = "the live screen showed no picture";
    return out;
  }
  const std::uint32_t w = std::uint32_t(live.textureWidth), h = std::uint32_t(live.textureHeight);
  vellicor::bench::BareFilamentScene bare(w, h, glb, ktx,
                                          float(live.environment ? live.environment->intensity : 30000));
  if (bare.error().empty() && (!bare.addBackdrop(backdrop) ||
                                !bare.dressScreen(screen, std::uint32_t(live.screenWidth),
                                                  std::uint32_t(live.screenHeight), std::uint32_t(live.iconSide)))) {
    out.error = "the backdrop or the phone's screen could not be set up";
    return out;
  }
  if (live.backdrop) {
    bare.setBackgroundColor(float(GradientRamp::toLinear(live.backdrop->r)), float(GradientRamp::toLinear(live.backdrop->g)),
                            float(GradientRamp::toLinear(live.backdrop->b)));
  }
  if (!bare.error().empty()) {
    out.error = bare.error();
  } else {
    Camera* camera = &bare.camera();
    const auto apply = [&](const CameraSample& s) {
      const ShowcaseVector3 up = showcaseUpFor(s.camera);
      camera->lookAt({s.camera.position.x, s.camera.position.y, s.camera.position.z},
                     {s.camera.target.x, s.camera.target.y, s.camera.target.z}, {up.x, up.y, up.z});
      camera->setLensProjection(s.camera.focalLengthMm, double(w) / h, 0.01, 50);
      const ShowcaseExposure exposure = showcaseExposureFor(s.lens.fStop);
      camera->setExposure(float(exposure.aperture), float(exposure.shutterSpeed), float(exposure.sensitivity));
      camera->setFocusDistance(float(s.lens.focusDistanceM));
      float pose[16];
      for (int i = 0; i < 16; ++i) pose[i] = float(s.devicePose.m[std::size_t(i)]);
      bare.setModelPose(pose);
    };
    // Warm up as the live path was before its count began: the first frames compile the
    // programs.
    if (!live.cameras.empty()) apply(live.cameras.front());
    for (int i = 0; i < 3; ++i) bare.frame(false);
    std::size_t next = 0;
    std::chrono::nanoseconds played{0};  // bare time so far, along the live camera path
    while (const std::optional<std::chrono::nanoseconds> slice = gate.next()) {
      const auto start = Clock::now();
      std::uint64_t frames = 0;
      while (Clock::now() - start < *slice) {
        const auto at = played + (Clock::now() - start);
        if (!live.cameras.empty()) {
          // The live path's camera at the same moment of its own run (looping over it).
          const auto span = live.cameras.back().at + 1ns;
          const auto wanted = at % span;
          if (next >= live.cameras.size() || live.cameras[next].at > wanted) next = 0;
          while (next + 1 < live.cameras.size() && live.cameras[next + 1].at <= wanted) ++next;
          apply(live.cameras[next]);
        }
        if (bare.frame(true)) ++frames;
      }
      played += Clock::now() - start;
      out.lastFrameVaries = bare.pixelsVary();
      gate.finished(frames, std::chrono::duration<double>(Clock::now() - start).count());
    }
    out.ok = true;
  }
  return out;
}

int runOne(QSize size, std::chrono::seconds duration, double ratio, int slices) {
  BareGate gate;
  BareResult bare;
  std::thread bareThread;
  const BareSlice bareSlice = [&](const LiveResult& live, std::chrono::nanoseconds slice) {
    if (!bareThread.joinable()) {
      bareThread = std::thread([&gate, &bare, &live] {
        const BareResult made = runBare(live, gate);
        bare.ok = made.ok;
        bare.error = made.error;
        bare.lastFrameVaries = made.lastFrameVaries;
        while (gate.next()) gate.finished(0, 0);  // a loop that could not be set up
      });
    }
    const BareGate::Slice done = gate.run(slice);
    bare.frames += done.frames;
    bare.seconds += done.seconds;
    if (done.frames > 0) bare.sliceMsPerFrame.push_back(1000 * done.seconds / double(done.frames));
    return done.frames > 0;
  };
  const LiveResult live = runLive(size, duration, slices, bareSlice);
  gate.stop();
  if (bareThread.joinable()) bareThread.join();
  if (!live.ok) {
    std::printf("live path failed: %s%s%s\n", live.error.c_str(), bare.error.empty() ? "" : ": ", bare.error.c_str());
    return 1;
  }
  if (!bare.ok || bare.frames == 0) {
    std::printf("bare loop failed: %s\n", bare.error.c_str());
    return 1;
  }
  if (!live.lastFrameVaries || !bare.lastFrameVaries) {
    std::printf("output check failed: %s\n", !live.lastFrameVaries ? "the live view's last frame is one flat colour"
                                                                     : "the bare loop's last read-back is one flat colour");
    return 1;
  }
  const double liveFps = live.painted / live.seconds;
  const double bareFps = bare.frames / bare.seconds;
  using vellicor::bench::median;
  using vellicor::bench::minimum;
  const std::vector<double>& l = live.sliceMsPerFrame;
  const std::vector<double>& b = bare.sliceMsPerFrame;
  std::printf("RESULT viewport=%dx%d ratio=%g texture=%dx%d slices=%zu/%zu ms_per_frame live min=%.1f median=%.1f "
              "bare min=%.1f median=%.1f live_over_bare min=%.3f median=%.3f (live_fps=%.2f bare_fps=%.2f) "
              "outputs checked\n",
              size.width(), size.height(), ratio, live.textureWidth, live.textureHeight, l.size(), b.size(), minimum(l),
              median(l), minimum(b), median(b), minimum(l) / minimum(b), median(l) / median(b), liveFps, bareFps);
  std::printf(
      "STAGES engine_frames=%llu render=%.2fms read_back=%.2fms blit=%.2fms front_to_registrar=%.2fms "
      "frame_to_image=%.2fms paint=%.2fms (per frame) engine_busy=%.1f%%\n",
      static_cast<unsigned long long>(live.engineFrames), live.renderMs, live.readBackMs, live.blitMs, live.frontMs,
      live.pullMs, live.paintMs, 100 * live.engineBusy);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 0, height = 0, seconds = 12, slices = 4;
  double ratio = 1;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--width") width = std::atoi(argv[++i]);
    else if (a == "--height") height = std::atoi(argv[++i]);
    else if (a == "--seconds") seconds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--ratio") ratio = std::atof(argv[++i]);
    else if (a == "--slices") slices = std::max(1, std::atoi(argv[++i]));
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "live viewport bench: needs a display (run it under xvfb-run)\n");
    return 0;  // not a failure of the benchmark run
  }
  if (width > 0 && height > 0) {
    if (ratio != 1) qputenv("QT_SCALE_FACTOR", QByteArray::number(ratio));
    QApplication application(argc, argv);
    return runOne(QSize(width, height), std::chrono::seconds(seconds), ratio, slices);
  }
  // The three set-ups, each in a process of its own.
  QCoreApplication application(argc, argv);
  struct Setup {
    int w, h;
    double ratio;
  };
  const Setup setups[] = {{1280, 800, 1}, {1920, 1080, 1}, {1280, 800, 2}};
  std::vector<std::string> results;
  int failures = 0;
  for (const Setup& s : setups) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(argv[0]),
                {"--width", QString::number(s.w), "--height", QString::number(s.h), "--ratio", QString::number(s.ratio),
                 "--seconds", QString::number(seconds), "--slices", QString::number(slices)});
    child.waitForFinished(-1);
    const QString text = QString::fromLocal8Bit(child.readAllStandardOutput());
    std::printf("%s", text.toLocal8Bit().constData());
    if (child.exitCode() != 0) ++failures;
    for (const QString& line : text.split('\n')) {
      if (line.startsWith("RESULT")) results.push_back(line.toStdString());
    }
  }
  std::printf("\nlive / bare:\n");
  for (const std::string& r : results) std::printf("  %s\n", r.c_str());
  return failures == 0 ? 0 : 1;
}
