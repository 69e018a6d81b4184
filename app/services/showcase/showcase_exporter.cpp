#include "app/services/showcase/showcase_exporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "app/services/showcase/showcase_region_blur.h"

namespace kestrune {

namespace {

std::string statusName(ShowcaseSceneStatus status) {
  const std::string text = toString(status);
  const auto dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(dot + 1);
}

}  // namespace

void showcaseWriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const auto fail = [&path](const std::string& why) { throw std::runtime_error("Cannot write " + path + ": " + why); };
  // A short name of our own, made exclusively: a long target name still leaves room for it,
  // and nothing already there (a link least of all) is opened.
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, ".showcase-%016" PRIx64 ".part", std::uint64_t(random()));
    temporary = (folder / name).string();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) fail(std::strerror(errno));
  }
  if (fd < 0) fail(std::strerror(EEXIST));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(n < 0 ? errno : EIO);
      ::close(fd);
      ::unlink(temporary.c_str());
      fail(why);
    }
    done += std::size_t(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    fail(why);
  }
  // rename() replaces the name itself: a link at `path` is replaced, never followed.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    fail(why);
  }
}

ShowcaseExportSceneError::ShowcaseExportSceneError(ShowcaseSceneStatus status)
    : std::runtime_error("ShowcaseExportSceneError(" + statusName(status) + ")"), status_(status) {}

ShowcaseExporter::ShowcaseExporter(std::shared_ptr<ShowcaseSceneDriver> driver, ShowcaseRenderer& renderer)
    : driver_(std::move(driver)), renderer_(&renderer) {}

toolkit::Size ShowcaseExporter::sizeOf(const ShowcaseTimeline& timeline, ShowcaseExportResolution resolution) {
  return showcaseExportSize(timeline.settings.aspect, resolution);
}

QCoro::Task<std::vector<std::uint8_t>> ShowcaseExporter::_frame(ShowcaseTimeline timeline, ShowcaseStage stage,
                                                                double timeMs, toolkit::Size size, bool enhanced) {
  // 1.
  const ShowcaseShot shot = evaluateShowcase(timeline, timeMs, stage);
  // 2.
  QCoro::Task<bool> applying = driver_->applyScene(shot, true);
  const bool applied = co_await std::move(applying);
  if (!applied) throw ShowcaseExportSceneError(driver_->status());
  // 3.
  const ShowcaseRenderState state = driver_->stateFor(shot);
  QCoro::Task<std::vector<std::uint8_t>> rendering = renderer_->renderFrame(
      state, size, enhanced ? ShowcaseQuality::exportQuality : ShowcaseQuality::exportFast);
  std::vector<std::uint8_t> pixels = co_await std::move(rendering);
  // 4.
  if (shot.regionBlur) {
    QCoro::Task<std::vector<std::uint8_t>> blurring = _regionBlurred(std::move(pixels), size, *shot.regionBlur);
    co_return co_await std::move(blurring);
  }
  co_return pixels;
}

QCoro::Task<std::string> ShowcaseExporter::exportFrame(ShowcaseTimeline timeline, ShowcaseStage stage, double timeMs,
                                                       std::string path, ShowcaseExportResolution resolution,
                                                       bool enhancedAntialiasing) {
  const toolkit::Size size = sizeOf(timeline, resolution);
  QCoro::Task<std::string> writing =
      _still(std::move(timeline), std::move(stage), timeMs, std::move(path), size, enhancedAntialiasing);
  co_return co_await std::move(writing);
}

QCoro::Task<std::string> ShowcaseExporter::_still(ShowcaseTimeline timeline, ShowcaseStage stage, double timeMs,
                                                  std::string path, toolkit::Size size, bool enhanced) {
  // 1.
  QCoro::Task<void> settling = driver_->presentSettled();
  co_await std::move(settling);
  // 2.
  QCoro::Task<std::vector<std::uint8_t>> rendering = _frame(timeline, stage, timeMs, size, enhanced);
  std::vector<std::uint8_t> pixels = co_await std::move(rendering);
  // 3.
  QCoro::Task<toolkit::Image> converting = VideoExportService::imageFromRgba(
      std::move(pixels), int(std::lround(size.width)), int(std::lround(size.height)));
  toolkit::Image image = co_await std::move(converting);
  // 4.
  const ShowcaseShot shot = evaluateShowcase(timeline, timeMs, stage);
  // The image goes to the encoder, which lets go of it once it has read the pixels.
  QCoro::Task<std::vector<std::uint8_t>> encoding =
      export_.encode(std::move(image), Color::fromArgb(shot.backdropColor));
  const std::vector<std::uint8_t> png = co_await std::move(encoding);
  // 5.
  showcaseWriteFileReplacing(path, png);
  co_return path;
}

QCoro::Task<std::optional<std::string>> ShowcaseExporter::exportVideo(
    ShowcaseTimeline timeline, ShowcaseStage stage, VideoExportCancelTokenPtr cancelToken,
    std::function<void()> onFinishing, std::function<void(int, int)> onProgress, std::string path,
    ShowcaseExportResolution resolution, bool enhancedAntialiasing) {
  const toolkit::Size size = sizeOf(timeline, resolution);
  QCoro::Task<std::optional<std::string>> exporting =
      _video(std::move(timeline), std::move(stage), std::move(cancelToken), std::move(onFinishing),
             std::move(onProgress), std::move(path), size, enhancedAntialiasing);
  co_return co_await std::move(exporting);
}

QCoro::Task<std::optional<std::string>> ShowcaseExporter::_video(
    ShowcaseTimeline timeline, ShowcaseStage stage, VideoExportCancelTokenPtr cancelToken,
    std::function<void()> onFinishing, std::function<void(int, int)> onProgress, std::string path,
    toolkit::Size size, bool enhancedAntialiasing) {
  // 1.
  QCoro::Task<void> settling = driver_->presentSettled();
  co_await std::move(settling);
  // 2.
  const std::vector<std::int64_t> times = showcaseFrameTimes(timeline.settings.durationMs, timeline.settings.fps);
  // 3.
  VideoExportRequest request;
  request.cancelToken = std::move(cancelToken);
  request.fps = timeline.settings.fps;
  request.frameCount = int(times.size());
  request.width = int(std::lround(size.width));
  request.height = int(std::lround(size.height));
  request.outputPath = std::move(path);
  request.onFinishing = std::move(onFinishing);
  request.onProgress = std::move(onProgress);
  request.frameAt = [this, timeline, stage, times, size, enhancedAntialiasing](int index) {
    return _frame(timeline, stage, double(times.at(std::size_t(index))), size, enhancedAntialiasing);
  };
  QCoro::Task<std::optional<std::string>> exporting = video_.exportMp4Rgba(std::move(request));
  co_return co_await std::move(exporting);
}

}  // namespace kestrune
