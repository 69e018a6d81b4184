#pragma once
// MP4 videos from frames the caller renders one at a time: the application hands raw RGBA
// frames to the executable's encoder (NativeVideoEncoder), keeping one frame in flight.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/canvas/image.h"

namespace kestrune {

// Cooperative cancellation of one export: false when made; cancel() sets it.
class VideoExportCancelToken {
 public:
  bool cancelled() const { return cancelled_; }
  bool cancel() {
    cancelled_ = true;
    return true;
  }

 private:
  bool cancelled_ = false;
};

using VideoExportCancelTokenPtr = std::shared_ptr<VideoExportCancelToken>;

// A frame of the wrong size, with the export's own text.
class VideoExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct VideoExportRequest {
  VideoExportCancelTokenPtr cancelToken;  // may be null
  int fps = 30;
  int frameCount = 0;
  int width = 0;
  int height = 0;
  std::string outputPath;
  // Frame i as straight RGBA bytes, row-major, exactly width x height x 4 at the session's
  // (even) size.
  std::function<QCoro::Task<std::vector<std::uint8_t>>(int frameIndex)> frameAt;
  // After each frame was handed over: (frames handed over, frameCount).
  std::function<void(int done, int total)> onProgress;
  // Once, after the last frame was handed over and before the file is finalised.
  std::function<void()> onFinishing;
};

class VideoExportService {
 public:
  // A size side the encoder takes: above 2 it loses its lowest bit, otherwise it is 2.
  static int evenSide(int side);

  // Writes the video; the written file's path, or none when the token was cancelled. After
  // any failure once the session was open, "cancel" is sent before the first error is
  // passed on; a failed "beginSession" sends nothing more.
  QCoro::Task<std::optional<std::string>> exportMp4Rgba(VideoExportRequest request) const;

  // The save dialog "Export Video" for an ".mp4" file named after `baseName`, in the folder
  // last used for exports, which a picked path replaces. None when cancelled.
  QCoro::Task<std::optional<std::string>> pickOutputPath(std::string baseName) const;

  // A canvas image of width x height from straight 8-bit RGBA pixels; throws
  // std::invalid_argument when the buffer does not hold exactly that many.
  static QCoro::Task<toolkit::Image> imageFromRgba(std::vector<std::uint8_t> rgba, int width, int height);
};

}  // namespace kestrune
