#pragma once
// One open video of the video decoder: the file's best video stream decoded by FFmpeg in
// software, handed out frame by frame as tightly packed RGBA (A always 255) at the visible
// size, scaled down so that the longer edge is at most a requested size, from a requested
// position on. Readers live only on the decoder worker thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVFrame;

namespace vellicor {

// The outcome of open and read. A failed step reads "<step> failed (0xXXXXXXXX).".
struct ReaderStatus {
  bool ok = true;
  std::string code, message;
  static ReaderStatus failure(const std::string& code, const char* step, int error);
};

struct ScaledSize {
  std::int32_t width = 0, height = 0;
  bool operator==(const ScaledSize&) const = default;
};

// The size whose longer edge is at most `maxEdge` (0: no limit), each edge at least 1;
// nothing rounds to even.
ScaledSize ScaleToMaxEdge(std::int32_t width, std::int32_t height, std::int32_t maxEdge);

// The visible area a decoder reports for a frame: offsets and size, in pixels.
struct VideoArea {
  std::int64_t offsetX = 0, offsetY = 0, width = 0, height = 0;
};
struct CropRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const CropRect&) const = default;
};
// The crop of a frameWidth × frameHeight frame: the whole frame without an area or with an
// empty one; otherwise the offsets clamped into the frame and the size cut to fit.
CropRect ReadDisplayAperture(const std::optional<VideoArea>& aperture, std::uint32_t frameWidth,
                             std::uint32_t frameHeight);

// Bilinear resampling of the crop of an RGBA frame (`stride` bytes a row) into
// outWidth × outHeight RGBA pixels with A = 255; a crop of the output size is copied.
void ResampleRgba(const std::uint8_t* frame, std::int64_t stride, const CropRect& crop, std::int32_t outWidth,
                  std::int32_t outHeight, std::uint8_t* out);

// Streams whose visible size exceeds this on either side are refused, as by the raster decoders.
inline constexpr std::int32_t kMaxVideoEdge = 16384;

class VideoFrameReader {
 public:
  VideoFrameReader();
  ~VideoFrameReader();
  VideoFrameReader(const VideoFrameReader&) = delete;
  VideoFrameReader& operator=(const VideoFrameReader&) = delete;

  // `path` is UTF-8; negative maxEdge and startMs count as 0. A failed open leaves the
  // reader unusable.
  ReaderStatus Open(const std::string& path, std::int32_t maxEdge, std::int64_t startMs);

  struct Frame {
    std::vector<std::uint8_t> rgba;  // outWidth × outHeight × 4 at the time of the frame
    std::int64_t ptsMs = 0;
    bool endOfStream = false;  // then there are no pixels
  };
  // The next frame that is no more than half a frame before startMs and skipUntilMs (when
  // above 0). A failed read leaves the reader open.
  ReaderStatus ReadFrame(std::int64_t skipUntilMs, Frame& frame);
  void Close();

  std::int32_t sourceWidth() const { return sourceWidth_; }
  std::int32_t sourceHeight() const { return sourceHeight_; }
  std::int32_t outWidth() const { return outWidth_; }
  std::int32_t outHeight() const { return outHeight_; }
  double fps() const { return fps_; }
  std::int32_t frameCount() const { return frameCount_; }
  std::int64_t durationMs() const { return durationMs_; }

 private:
  struct Decoder;
  ReaderStatus readCurrentType(const AVFrame& decoded);
  ReaderStatus convert(const AVFrame& decoded, std::vector<std::uint8_t>& out);

  std::unique_ptr<Decoder> decoder_;
  std::int32_t sourceWidth_ = 0, sourceHeight_ = 0;
  std::int32_t maxEdge_ = 0;
  std::int64_t startMs_ = 0;
  std::uint32_t frameWidth_ = 0, frameHeight_ = 0;
  CropRect crop_;
  std::int32_t outWidth_ = 0, outHeight_ = 0;
  double fps_ = 30.0;
  std::int32_t frameCount_ = 0;
  std::int64_t durationMs_ = 0;
  bool endOfStream_ = false;
};

}  // namespace vellicor
