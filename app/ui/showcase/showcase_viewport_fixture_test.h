/*
 * Stands in for the renderer's backend so that viewport tests run without a GPU. A test holds one
 * shared log, sets its failure flags and prepared pick, then reads back what the backend wrote
 * there. Each method runs to its end without suspending, so a call is in the log before its task
 * is awaited. Calls the log has no place for succeed and leave no trace.
 */
#pragma once
// What the viewport's tests share: a backend that records the live-texture calls, scene
// loads and picks and answers each at once, and the catalog the application ships.
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_backend.h"

namespace kestrune::viewport_testing {

// Live-texture calls, scene loads and picks, answered at once.
class RecordingBackend final : public ShowcaseBackend {
 public:
  // Sizes are kept exactly as they arrive, in physical pixels: a 100 x 200 frame at pixel ratio 2
  // is logged as 200 x 400. The flags are read at each call, so a test can fail one attach, clear
  // the flag and let the next succeed.
  struct Log {
    std::vector<toolkit::Size> attached, resized;
    std::vector<bool> liveRateReduced;  // each call, in order
    int detached = 0, applied = 0;
    bool failAttach = false;
    std::vector<toolkit::Offset> picked;  // physical pixels asked
    std::optional<ShowcasePick> pickAnswer;
    bool failPick = false;
  };
  // The log must not be null: the recording methods dereference it unchecked.
  explicit RecordingBackend(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  QCoro::Task<ShowcaseRendererAvailability> probe() override { co_return ShowcaseAvailable{}; }
  QCoro::Task<void> apply(ShowcaseRenderState) override {
    ++log_->applied;
    co_return;
  }
  QCoro::Task<void> renderLive() override { co_return; }
  // The result is empty whatever size is asked, so nothing may index into it as pixels.
  QCoro::Task<std::vector<std::uint8_t>> renderFrame(ShowcaseRenderState, toolkit::Size, ShowcaseQuality) override {
    co_return std::vector<std::uint8_t>{};
  }
  QCoro::Task<void> setLivePaused(bool) override { co_return; }
  QCoro::Task<void> setLiveMaxCoc(int) override { co_return; }
  QCoro::Task<void> setLiveRateReduced(bool reduced) override {
    log_->liveRateReduced.push_back(reduced);
    co_return;
  }
  QCoro::Task<void> setIconTexture(toolkit::Image) override { co_return; }
  QCoro::Task<void> setScreenTexture(toolkit::Image, std::optional<ShowcaseIconSlots>, ShowcaseScreenSlot,
                                     std::optional<toolkit::Image>) override {
    co_return;
  }
  QCoro::Task<void> setScreenPixels(std::shared_ptr<const std::vector<std::uint8_t>>, int, int,
                                    ShowcaseScreenSlot) override {
    co_return;
  }
  QCoro::Task<void> setBackdropFill(std::optional<toolkit::Image>) override { co_return; }
  QCoro::Task<void> setBackdrop(Color) override { co_return; }
  QCoro::Task<void> setEnvironmentBackground(std::shared_ptr<const std::vector<std::uint8_t>>) override { co_return; }
  QCoro::Task<void> setEnvironment(ShowcaseEnvironment) override { co_return; }
  QCoro::Task<void> setFinish(ShowcaseFinish) override { co_return; }
  QCoro::Task<void> setColorGrade(ShowcaseGrade) override { co_return; }
  QCoro::Task<void> setAccentLights(std::vector<ShowcaseAccentLight>) override { co_return; }
  QCoro::Task<void> setKeyLight(ShowcaseKeyLight) override { co_return; }
  QCoro::Task<void> setProps(std::vector<ShowcasePropModel>) override { co_return; }
  QCoro::Task<void> loadDevice(ShowcaseDeviceAsset) override { co_return; }
  QCoro::Task<void> loadBackdrop(ShowcaseBackdropAsset) override { co_return; }
  QCoro::Task<int64_t> attachTexture(toolkit::Size size) override {
    // Thrown before the size is logged, so `attached` counts successes only: one failure and then
    // one success leave one entry. The exception reaches the caller when it awaits the task.
    if (log_->failAttach) throw std::runtime_error("no texture today");
    log_->attached.push_back(size);
    co_return 7;
  }
  QCoro::Task<int64_t> resizeTexture(toolkit::Size size) override {
    log_->resized.push_back(size);
    // The same id as from the attach, so a resize looks like the same texture.
    co_return 7;
  }
  QCoro::Task<void> detachTexture() override {
    ++log_->detached;
    co_return;
  }
  QCoro::Task<std::optional<ShowcasePick>> pick(toolkit::Offset at) override {
    log_->picked.push_back(at);
    // Unlike a failed attach, a failed pick is already logged here, and the failure wins over any
    // `pickAnswer`.
    if (log_->failPick) throw std::runtime_error("no answer in time");
    co_return log_->pickAnswer;
  }
  QCoro::Task<void> releaseDocumentResources() override { co_return; }
  QCoro::Task<void> dispose() override { co_return; }

 private:
  // Shared with the test, so the records outlive this backend and can be read after it is
  // destroyed.
  std::shared_ptr<Log> log_;
};

inline const ShowcaseAssetCatalog& bundledCatalog() {
  // Parsed on the first call and kept until the program ends, so references stay valid across
  // tests. If the initialiser throws, the next call tries again.
  static const ShowcaseAssetCatalog catalog =
      ShowcaseAssetCatalog::parse(rootAssetBundle()->loadString("assets/appicon_showcase/catalog.json")).value();
  return catalog;
}

}  // namespace kestrune::viewport_testing
