#pragma once
// Finished pixels of a showcase: a still written as a PNG file, or the frames of an H.264
// MP4 video. Each frame evaluates the timeline, has the scene driver apply the shot for
// export, asks the renderer for the frame and blurs the focus region when the shot asks.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/export/export_service.h"
#include "app/services/export/showcase_export_resolution.h"
#include "app/services/export/video_export_service.h"
#include "app/services/showcase/showcase_renderer.h"
#include "app/services/showcase/showcase_scene_driver.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_timeline.h"

namespace kestrune {

// The scene could not be applied for an export frame; carries the driver's status then.
class ShowcaseExportSceneError : public std::runtime_error {
 public:
  explicit ShowcaseExportSceneError(ShowcaseSceneStatus status);
  ShowcaseSceneStatus status() const { return status_; }

 private:
  ShowcaseSceneStatus status_;
};

class ShowcaseExporter {
 public:
  ShowcaseExporter(std::shared_ptr<ShowcaseSceneDriver> driver, ShowcaseRenderer& renderer);

  // The frame of the timeline's aspect at the resolution.
  static toolkit::Size sizeOf(const ShowcaseTimeline& timeline, ShowcaseExportResolution resolution);

  // Renders the shot at `timeMs` and writes it to `path` as an opaque PNG flattened onto
  // the shot's backdrop colour; completes with the path. The file appears only when it is
  // complete: a failed encode or write leaves an existing file at the path as it was.
  QCoro::Task<std::string> exportFrame(ShowcaseTimeline timeline, ShowcaseStage stage, double timeMs,
                                       std::string path, ShowcaseExportResolution resolution,
                                       bool enhancedAntialiasing = true);

  // Renders the video frame times of the timeline (showcaseVideoFrameTimes) into an MP4 at
  // `path`; the written path, or none when the token was cancelled (the encoder then deletes
  // the partial file).
  QCoro::Task<std::optional<std::string>> exportVideo(ShowcaseTimeline timeline, ShowcaseStage stage,
                                                      VideoExportCancelTokenPtr cancelToken,
                                                      std::function<void()> onFinishing,
                                                      std::function<void(int done, int total)> onProgress,
                                                      std::string path, ShowcaseExportResolution resolution,
                                                      bool enhancedAntialiasing = true);

  // exportFrame and exportVideo at a frame size of the caller's (tests use small frames).
  QCoro::Task<std::string> exportFrameAtSize(ShowcaseTimeline timeline, ShowcaseStage stage, double timeMs, std::string path,
                                             toolkit::Size size, bool enhanced);
  QCoro::Task<std::optional<std::string>> exportVideoAtSize(ShowcaseTimeline timeline, ShowcaseStage stage,
                                                            VideoExportCancelTokenPtr cancelToken,
                                                            std::function<void()> onFinishing,
                                                            std::function<void(int done, int total)> onProgress,
                                                            std::string path, toolkit::Size size, bool enhanced);

  // One export frame: straight RGBA bytes of round(width) x round(height) pixels.
  QCoro::Task<std::vector<std::uint8_t>> _frame(ShowcaseTimeline timeline, ShowcaseStage stage, double timeMs,
                                                toolkit::Size size, bool enhanced);

 private:
  std::shared_ptr<ShowcaseSceneDriver> driver_;
  ShowcaseRenderer* renderer_;
  VideoExportService video_;
  ExportService export_;
};

// The two exports of an exporter, as the window's export action and the MCP render tool drive them.
struct ShowcaseExportJobs {
  std::function<QCoro::Task<std::string>(ShowcaseTimeline, ShowcaseStage, double timeMs, std::string path,
                                         ShowcaseExportResolution, bool enhancedAntialiasing)>
      exportFrame;
  std::function<QCoro::Task<std::optional<std::string>>(
      ShowcaseTimeline, ShowcaseStage, VideoExportCancelTokenPtr, std::function<void()> onFinishing,
      std::function<void(int done, int total)> onProgress, std::string path, ShowcaseExportResolution,
      bool enhancedAntialiasing)>
      exportVideo;
};

}  // namespace kestrune
