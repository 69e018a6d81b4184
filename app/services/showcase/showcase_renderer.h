#pragma once
// The one process-wide entry point to the showcase's 3D backend. It owns the backend and
// decides when each backend operation may start: a ready gate that closes at disposal, the
// operations in flight (which disposal waits for), three chains that run scene loads,
// live-texture changes and export frames one at a time in call order, the cached
// availability, and the depth-of-field limit of the live view.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "app/services/showcase/showcase_backend.h"
#include "app/services/showcase/showcase_listenable.h"
#include "app/viewer_client/viewer/one_shot.h"

namespace kestrune {

// Live height × 32 ÷ export height, rounded (halves away from zero) and clamped to 1..32;
// a zero export height gives 32.
int showcaseLiveMaxCoc(double exportFrameHeight, double liveHeight);

class ShowcaseRenderer {
 public:
  using BackendFactory = std::function<std::unique_ptr<ShowcaseBackend>()>;

  // The process's renderer, made on first use with createShowcaseBackend().
  static ShowcaseRenderer& instance();
  // The process's renderer when it was made, else null (never makes it).
  static ShowcaseRenderer* existing();
  // Tests: what `instance` makes the backend with, and forgetting the made renderer.
  static void setBackendFactoryForTesting(BackendFactory factory);
  static void resetForTesting();

  explicit ShowcaseRenderer(std::unique_ptr<ShowcaseBackend> backend);
  ShowcaseRenderer(const ShowcaseRenderer&) = delete;
  ShowcaseRenderer& operator=(const ShowcaseRenderer&) = delete;

  // Incremented after each finished release of document resources.
  ListenableCount releases;

  QCoro::Task<ShowcaseRendererAvailability> probe();
  QCoro::Task<void> show(ShowcaseRenderState state);
  QCoro::Task<std::vector<std::uint8_t>> renderFrame(ShowcaseRenderState state, toolkit::Size size,
                                                     ShowcaseQuality quality);
  QCoro::Task<int64_t> attachTexture(toolkit::Size logicalSize, double devicePixelRatio);
  QCoro::Task<void> detachTexture();
  QCoro::Task<void> setExportFrameHeight(int height);
  // While an export runs the live view draws at a reduced rate, so that the export gets the
  // machine; false returns it to its full rate. Nothing once disposed.
  QCoro::Task<void> setLiveRateReduced(bool reduced);
  QCoro::Task<std::optional<ShowcasePick>> pick(toolkit::Offset position);
  QCoro::Task<void> setIconTexture(toolkit::Image image);
  QCoro::Task<void> setScreenTexture(toolkit::Image image, std::optional<ShowcaseIconSlots> iconSlots,
                                     ShowcaseScreenSlot slot = ShowcaseScreenSlot::main,
                                     std::optional<toolkit::Image> wallpaper = std::nullopt);
  QCoro::Task<void> setScreenPixels(std::shared_ptr<const std::vector<std::uint8_t>> rgba, int width, int height,
                                    ShowcaseScreenSlot slot);
  // The work the backend runs before each live frame, for `owner` (the live scene driver):
  // true when the backend runs it. A later owner's work replaces an earlier one's; clearing
  // is done only by the owner that set it.
  bool setBeforeLiveFrame(const void* owner, ShowcaseLiveFrameHook hook);
  void clearBeforeLiveFrame(const void* owner);
  QCoro::Task<void> setBackdropFill(std::optional<toolkit::Image> image);
  QCoro::Task<void> setBackdrop(Color color);
  QCoro::Task<void> setEnvironmentBackground(std::shared_ptr<const std::vector<std::uint8_t>> ktx);
  QCoro::Task<void> setEnvironment(ShowcaseEnvironment environment);
  QCoro::Task<void> setFinish(ShowcaseFinish finish);
  QCoro::Task<void> setColorGrade(ShowcaseGrade grade);
  QCoro::Task<void> setAccentLights(std::vector<ShowcaseAccentLight> lights);
  QCoro::Task<void> setKeyLight(ShowcaseKeyLight light);
  QCoro::Task<void> setProps(std::vector<ShowcasePropModel> props);
  QCoro::Task<void> loadDevice(ShowcaseDeviceAsset asset);
  QCoro::Task<void> loadBackdrop(ShowcaseBackdropAsset asset);

  // Fire and forget; nothing when no renderer was made or it is disposed.
  static void releaseDocumentResources();
  // Disposes the process's renderer when one was made; later calls share the disposal.
  static QCoro::Task<void> disposeIfStarted();

  // The same two on this renderer.
  void releaseDocumentResourcesNow();
  QCoro::Task<void> disposeNow();

  // The live view's first frame on the screen: the view that shows it tells the renderer once
  // a process. The task completes when that happened, when the probe found no renderer (no
  // live frame comes) or at disposal; start-up holds work that frame does not need until then.
  void noteFirstLiveFrameShown() { firstLiveFrame_->complete(); }
  QCoro::Task<void> firstLiveFrameShown() { return firstLiveFrame_->wait(); }

  bool isDisposed() const { return disposed_; }
  const std::optional<ShowcaseRendererAvailability>& availability() const { return availability_; }
  std::optional<int64_t> liveTextureId() const { return liveTextureId_; }
  std::optional<int> liveMaxCoc() const { return liveMaxCoc_; }
  bool isLiveRateReduced() const { return liveRateReduced_; }
  std::size_t inFlightCount() const { return inFlight_.size(); }

 private:
  using Done = std::shared_ptr<viewer::OneShot>;
  template <typename T>
  using Op = std::function<QCoro::Task<T>(ShowcaseBackend&)>;

  ShowcaseBackend& _ready();
  template <typename T>
  QCoro::Task<T> _run(Op<T> op);
  template <typename T>
  QCoro::Task<T> _sceneOp(Op<T> op);
  template <typename T>
  QCoro::Task<T> _textureOp(Op<T> op);
  template <typename T>
  static QCoro::Task<T> _afterChain(Done previous, Done mine, Op<T> op, ShowcaseBackend& backend);

  QCoro::Task<ShowcaseRendererAvailability> _probeNow(ShowcaseBackend& backend, Done running);
  QCoro::Task<ShowcaseRendererAvailability> _awaitProbe(Done running);
  QCoro::Task<void> _showNow(ShowcaseBackend& backend, ShowcaseRenderState state);
  static QCoro::Task<std::vector<std::uint8_t>> _exportStep(ShowcaseBackend& backend, Done previous, Done mine,
                                                            ShowcaseRenderState state, toolkit::Size size,
                                                            ShowcaseQuality quality);
  QCoro::Task<int64_t> _attachNow(ShowcaseBackend& backend, toolkit::Size logicalSize, double ratio);
  QCoro::Task<int64_t> _resizeNow(ShowcaseBackend& backend, toolkit::Size logicalSize, double ratio);
  QCoro::Task<void> _detachNow(ShowcaseBackend& backend);
  QCoro::Task<void> _syncLiveMaxCoc(ShowcaseBackend& backend);
  QCoro::Task<void> _releaseNow();
  QCoro::Task<void> _runDispose(Done done);

  std::unique_ptr<ShowcaseBackend> backend_;
  std::optional<ShowcaseRendererAvailability> availability_;
  Done probeRunning_;
  std::optional<int64_t> liveTextureId_;
  bool disposed_ = false;
  Done dispose_;
  std::set<Done> inFlight_;
  Done exportChain_;
  bool showing_ = false;
  std::optional<double> liveHeight_;
  std::optional<int> exportFrameHeight_;
  std::optional<int> liveMaxCoc_;
  bool liveRateReduced_ = false;
  Done textureChain_;
  Done sceneChain_;
  Done firstLiveFrame_ = std::make_shared<viewer::OneShot>();
  const void* liveFrameOwner_ = nullptr;
};

}  // namespace kestrune
