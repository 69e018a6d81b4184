#pragma once
// Video on a device screen: the feed that turns "the frame of this clip at time t" into RGBA
// pixels over one open decoder reader per screen (reading one frame ahead, reopening on a
// backward jump or another decode size, newer requests superseding older ones), the cover
// crop of a frame to a screen's aspect, the decode size limit for live playback, and the
// preview copies of very large videos.
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/export/native_video_decoder.h"
#include "app/services/showcase/showcase_values.h"
#include "toolkit/async/shared_future.h"

namespace kestrune {

namespace viewer {
class OneShot;
}

using ShowcaseRgba = std::shared_ptr<const std::vector<std::uint8_t>>;

struct ShowcaseScreenFrame {
  ShowcaseRgba rgba;
  int width = 0;
  int height = 0;
  std::int64_t timeMs = 0;  // after the first frame read from this clip
};

struct ShowcaseCrop {
  int h = 0;
  int w = 0;
  int x = 0;
  int y = 0;
  bool operator==(const ShowcaseCrop&) const = default;
};

// The centred part of an h x w frame that has the aspect `a` (width over height); the whole
// frame when a side is not positive or the aspect is not a positive number.
ShowcaseCrop showcaseCoverCrop(int h, int w, double a);
// The crop's pixels; the input itself when the crop is the whole frame. Fails when the
// bytes are fewer than width x height x 4 or the crop lies outside the frame.
ShowcaseRgba cropRgba(const ShowcaseRgba& rgba, int width, int height, const ShowcaseCrop& crop);
// The longer edge to decode an h x w source at so that its visible crop stays within the
// edge budget `e` and the whole frame within `p` pixels; 0 means the source size.
int showcaseDecodeMaxEdge(int e, std::int64_t p, int h, int w, double a);
// Where in the clip the shot's time falls.
std::int64_t showcaseClipTime(const VideoScreen& source, std::int64_t tMs, std::optional<std::int64_t> durationMs);

class ShowcaseScreenFeed : public std::enable_shared_from_this<ShowcaseScreenFeed> {
 public:
  using OpenFunction = std::function<QCoro::Task<VideoClipReader>(std::string path, int maxEdge, std::int64_t startMs)>;

  static std::shared_ptr<ShowcaseScreenFeed> create(OpenFunction open = {}, int defaultMaxEdge = 2048);

  // The frame shown at `tMs` of the shot; none when the clip gives none or fails (logged).
  // Requests run one at a time in arrival order; one that a newer request or a close came
  // after answers the frame at hand without decoding.
  QCoro::Task<std::optional<ShowcaseScreenFrame>> videoFrameAt(VideoScreen source, std::int64_t tMs, int edgeBudget,
                                                               std::int64_t pixelBudget, double aspect);
  // Closes the reader after the requests in the queue; they answer none.
  QCoro::Task<void> close();

  int currentMaxEdge() const { return currentMaxEdge_; }
  bool hasReader() const { return reader_.has_value(); }
  const std::optional<std::string>& openPath() const { return openPath_; }

  QCoro::Task<std::optional<ShowcaseScreenFrame>> _frameAt(VideoScreen source, std::int64_t tMs, int edgeBudget,
                                                           std::int64_t pixelBudget, double aspect);
  QCoro::Task<std::optional<ShowcaseScreenFrame>> _read(std::optional<std::int64_t> target = std::nullopt);
  QCoro::Task<void> _reopen(std::int64_t startMs, int maxEdge);
  // Where a reopen for the frame at `clipMs` starts.
  std::int64_t _startBefore(std::int64_t clipMs) const;
  QCoro::Task<void> _drop();

  ShowcaseScreenFeed(OpenFunction open, int defaultMaxEdge);

 private:
  struct SourceSize {
    int height = 0;
    int width = 0;
  };
  int _wantedMaxEdge(int edgeBudget, std::int64_t pixelBudget, double aspect) const;
  std::int64_t _clipTime(const VideoScreen& source, std::int64_t tMs) const;
  QCoro::Task<std::optional<ShowcaseScreenFrame>> _request(std::uint64_t generation,
                                                           std::shared_ptr<viewer::OneShot> before,
                                                           std::shared_ptr<viewer::OneShot> mine, VideoScreen source,
                                                           std::int64_t tMs, int edgeBudget, std::int64_t pixelBudget,
                                                           double aspect);
  QCoro::Task<void> _closeAfter(std::shared_ptr<viewer::OneShot> before, std::shared_ptr<viewer::OneShot> mine);

  OpenFunction open_;
  int defaultMaxEdge_;
  int currentMaxEdge_ = 0;
  double fps_ = 0;  // of the reader last opened
  std::optional<SourceSize> sourceSize_;
  std::optional<VideoClipReader> reader_;
  std::optional<std::string> openPath_;
  std::string readerPath_;  // the path readers open, kept while a close is pending
  std::optional<ShowcaseScreenFrame> current_;
  std::optional<ShowcaseScreenFrame> next_;
  bool ended_ = false;
  std::optional<std::int64_t> firstTime_;
  std::shared_ptr<viewer::OneShot> chain_;
  std::uint64_t generation_ = 0;
  std::optional<std::int64_t> duration_;
};

// Smaller copies (MP4, at most 2048 pixels on the longer side) of screen videos whose longer
// side exceeds 4096 pixels, kept in "showcase/screen_proxies" under the data folder and
// named by the SHA-1 of the path, size and modification time.
class ShowcaseScreenProxies {
 public:
  using OpenFunction = ShowcaseScreenFeed::OpenFunction;
  using Transcode = std::function<QCoro::Task<bool>(std::string path, std::string out, int maxEdge)>;
  using Folder = std::function<QCoro::Task<std::filesystem::path>()>;

  ShowcaseScreenProxies(OpenFunction open = {}, Transcode transcode = {}, Folder folder = {});
  static ShowcaseScreenProxies& instance();

  // The copy's path, or none (a missing file, a small video, a failed or unavailable
  // transcoding); every answer is kept for the process's life.
  QCoro::Task<std::optional<std::string>> prepare(std::string path);
  std::optional<std::string> readyCopyOf(const std::string& path) const;

  QCoro::Task<std::optional<std::string>> _make(std::string path);
  // Asks the executable for the copy; true when the output file exists afterwards.
  static QCoro::Task<bool> _transcodeNative(std::string path, std::string out, int maxEdge);

 private:
  OpenFunction open_;
  Transcode transcode_;
  Folder folder_;
  std::map<std::string, toolkit::SharedFuture<std::optional<std::string>>> pending_;
  std::map<std::string, std::string> ready_;
};

}  // namespace kestrune
