#pragma once
// The application's side of the executable's video decoder, channel
// "kestrune/video-decoder": a video opened at a size limit and a start time becomes a clip
// reader that pulls RGBA frames one at a time and closes its handle once.
#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"

namespace kestrune {

// What the decoder reported when the video was opened.
struct VideoClipInfo {
  int width = 0;   // size of the frames the reader delivers
  int height = 0;
  int sourceWidth = 0;  // the video's own visible size; 0 when not reported
  int sourceHeight = 0;
  double fps = 30;
  std::int64_t durationMs = 0;  // 0 when not reported
};

struct VideoFrame {
  std::vector<std::uint8_t> rgba;  // width x height x 4, row-major
  std::int64_t ptsMs = 0;
};

// One open decoder handle. Copies share the handle and its closed flag.
class VideoClipReader {
 public:
  VideoClipReader(std::int64_t handle, VideoClipInfo info);

  std::int64_t handle() const { return state_->handle; }
  const VideoClipInfo& info() const { return state_->info; }
  int width() const { return state_->info.width; }
  int height() const { return state_->info.height; }
  bool isClosed() const { return state_->closed; }

  // The next frame at or after `skipUntilMs` (0: the very next one); none at the end of the
  // clip or once closed. A reply without frame bytes, or with bytes that are not
  // width x height x 4, fails with "Video decoder returned no frame data".
  QCoro::Task<std::optional<VideoFrame>> next(std::int64_t skipUntilMs = 0) const;
  // Only the first call sends "close"; never fails.
  QCoro::Task<void> close() const;

 private:
  struct State {
    std::int64_t handle = 0;
    VideoClipInfo info;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
};

class NativeVideoDecoder {
 public:
  static constexpr const char* kChannelName = "kestrune/video-decoder";

  // The messenger the calls go over (the executable's); must outlive the calls. Without one
  // every call fails with toolkit::MissingPluginException.
  static void setMessenger(toolkit::BinaryMessenger* messenger);
  // The channel on the current messenger; throws toolkit::MissingPluginException naming
  // `method` when none is set.
  static toolkit::MethodChannel channel(const std::string& method);

  // Opens the video with frames scaled to a longer edge of at most `maxEdge` (0: the video's
  // own size), reading from `startMs`. Fails with "Video decoder returned nothing for open"
  // or "Video decoder reported no size"; channel errors reach the caller unchanged.
  static QCoro::Task<VideoClipReader> open(std::string path, int maxEdge = 0, std::int64_t startMs = 0);
};

}  // namespace kestrune
