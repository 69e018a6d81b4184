/*
 * Turns a showcase timeline into a still image or a video file. Both exports first await the
 * driver's presentSettled and then get their pixels from _frame, which evaluates the timeline at
 * one time, applies the shot to the scene, renders it and blurs it if asked. The still is
 * converted and encoded here, whereas the video hands _frame to the video service as a callback
 * that takes a frame index. The driver's scene is shared by all frames, so each one has to be
 * applied before its state is read. The variants taking a resolution only work out the size and
 * delegate.
 */
#include "app/services/showcase/showcase_exporter.h"

#include <cmath>
#include <utility>

#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "app/services/showcase/showcase_region_blur.h"

namespace kestrune {

namespace {

// Keeps what follows the last dot, so "Type.value" becomes "value"; a text without a dot is kept
// whole.
std::string statusName(ShowcaseSceneStatus status) {
  const std::string text = toString(status);
  const auto dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(dot + 1);
}

}  // namespace

ShowcaseExportSceneError::ShowcaseExportSceneError(ShowcaseSceneStatus status)
    : std::runtime_error("ShowcaseExportSceneError(" + statusName(status) + ")"), status_(status) {}

// Shares ownership of the driver but keeps only a plain pointer to the renderer, which therefore
// has to outlive the exporter.
ShowcaseExporter::ShowcaseExporter(std::shared_ptr<ShowcaseSceneDriver> driver, ShowcaseRenderer& renderer)
    : driver_(std::move(driver)), renderer_(&renderer) {}

toolkit::Size ShowcaseExporter::sizeOf(const ShowcaseTimeline& timeline, ShowcaseExportResolution resolution) {
  return showcaseExportSize(timeline.settings.aspect, resolution);
}

// Timeline and stage are taken by value: the coroutine suspends several times, and references
// could outlive what the caller passed.
QCoro::Task<std::vector<std::uint8_t>> ShowcaseExporter::_frame(ShowcaseTimeline timeline, ShowcaseStage stage,
                                                                double timeMs, toolkit::Size size, bool enhanced) {
  // 1.
  const ShowcaseShot shot = evaluateShowcase(timeline, timeMs, stage);
  // 2.
  QCoro::Task<bool> applying = driver_->applyScene(shot, true);
  const bool applied = co_await std::move(applying);
  // Stops before anything is rendered, so a scene that could not be applied does not end up as a
  // picture of the previous one. The status is read at once, while it still describes this
  // attempt.
  if (!applied) throw ShowcaseExportSceneError(driver_->status());
  // 3.
  const ShowcaseRenderState state = driver_->stateFor(shot);
  // The state passed here was taken after the scene was applied. `enhanced` affects nothing in
  // this function but the quality asked of the renderer.
  QCoro::Task<std::vector<std::uint8_t>> rendering = renderer_->renderFrame(
      state, size, enhanced ? ShowcaseQuality::exportQuality : ShowcaseQuality::exportFast);
  std::vector<std::uint8_t> pixels = co_await std::move(rendering);
  // 4.
  if (shot.regionBlur) {
    // The blur takes over the buffer and its result is returned in its place; a shot without a
    // region returns the rendered pixels directly.
    QCoro::Task<std::vector<std::uint8_t>> blurring = regionBlurredPixels(std::move(pixels), size, *shot.regionBlur);
    co_return co_await std::move(blurring);
  }
  co_return pixels;
}

QCoro::Task<std::string> ShowcaseExporter::exportFrame(ShowcaseTimeline timeline, ShowcaseStage stage, double timeMs,
                                                       std::string path, ShowcaseExportResolution resolution,
                                                       bool enhancedAntialiasing) {
  // Read before the call below moves the timeline away.
  const toolkit::Size size = sizeOf(timeline, resolution);
  QCoro::Task<std::string> writing =
      exportFrameAtSize(std::move(timeline), std::move(stage), timeMs, std::move(path), size, enhancedAntialiasing);
  co_return co_await std::move(writing);
}

QCoro::Task<std::string> ShowcaseExporter::exportFrameAtSize(ShowcaseTimeline timeline, ShowcaseStage stage, double timeMs,
                                                             std::string path, toolkit::Size size, bool enhanced) {
  // 1.
  QCoro::Task<void> settling = driver_->presentSettled();
  // Awaited to the end before _frame applies its own shot to the same driver.
  co_await std::move(settling);
  // 2.
  QCoro::Task<std::vector<std::uint8_t>> rendering = _frame(timeline, stage, timeMs, size, enhanced);
  std::vector<std::uint8_t> pixels = co_await std::move(rendering);
  // 3.
  QCoro::Task<toolkit::Image> converting = VideoExportService::imageFromRgba(
      std::move(pixels), int(std::lround(size.width)), int(std::lround(size.height)));
  // Width and height are rounded to the nearest integer, as the frame's pixel count is; cutting
  // off the fraction could disagree with the buffer's length.
  toolkit::Image image = co_await std::move(converting);
  // 4.
  const ShowcaseShot shot = evaluateShowcase(timeline, timeMs, stage);
  // 4 and 5: the image goes to the encoder, which lets go of it once it has read the pixels and
  // writes the file as it encodes it: the file is never held whole.
  QCoro::Task<void> encoding = export_.encodeToFile(std::move(image), path, Color::fromArgb(shot.backdropColor));
  co_await std::move(encoding);
  // The path was passed to the encoder without a move so that it can be returned here.
  co_return path;
}

QCoro::Task<std::optional<std::string>> ShowcaseExporter::exportVideo(
    ShowcaseTimeline timeline, ShowcaseStage stage, VideoExportCancelTokenPtr cancelToken,
    std::function<void()> onFinishing, std::function<void(int, int)> onProgress, std::string path,
    ShowcaseExportResolution resolution, bool enhancedAntialiasing) {
  const toolkit::Size size = sizeOf(timeline, resolution);
  QCoro::Task<std::optional<std::string>> exporting =
      exportVideoAtSize(std::move(timeline), std::move(stage), std::move(cancelToken), std::move(onFinishing),
                        std::move(onProgress), std::move(path), size, enhancedAntialiasing);
  co_return co_await std::move(exporting);
}

QCoro::Task<std::optional<std::string>> ShowcaseExporter::exportVideoAtSize(
    ShowcaseTimeline timeline, ShowcaseStage stage, VideoExportCancelTokenPtr cancelToken,
    std::function<void()> onFinishing, std::function<void(int, int)> onProgress, std::string path,
    toolkit::Size size, bool enhancedAntialiasing) {
  // 1.
  QCoro::Task<void> settling = driver_->presentSettled();
  // Awaited once for the whole video, not per frame.
  co_await std::move(settling);
  // 2.
  const std::vector<std::int64_t> times = showcaseVideoFrameTimes(timeline.settings.durationMs, timeline.settings.fps);
  // 3.
  VideoExportRequest request;
  request.cancelToken = std::move(cancelToken);
  request.fps = timeline.settings.fps;
  // Count and callback come from the same list, so indices from 0 to frameCount - 1 are valid.
  // 6000 ms at 30 fps gives 181 frames, unless a frame limit is set.
  request.frameCount = int(times.size());
  request.width = int(std::lround(size.width));
  request.height = int(std::lround(size.height));
  request.outputPath = std::move(path);
  request.onFinishing = std::move(onFinishing);
  request.onProgress = std::move(onProgress);
  // Timeline, stage and times are captured by value because the request is moved on to the
  // service. `this` is a plain pointer, so the exporter has to stay alive until the export has
  // completed.
  request.frameAt = [this, timeline, stage, times, size, enhancedAntialiasing](int index) {
    // at() throws std::out_of_range for an index outside the list instead of reading past it.
    return _frame(timeline, stage, double(times.at(std::size_t(index))), size, enhancedAntialiasing);
  };
  QCoro::Task<std::optional<std::string>> exporting = video_.exportMp4Rgba(std::move(request));
  // An empty result, meaning a cancelled export, is passed on to the caller unchanged.
  co_return co_await std::move(exporting);
}

}  // namespace kestrune
