#pragma once
// The H.264 MP4 encoder behind "kestrune/video-encoder": one session at a time, fed RGBA
// frames by index, written by FFmpeg with libx264 on the encoder worker thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/media/media_worker.h"
#include "toolkit/channels/method_channel.h"

namespace vellicor {

struct EncoderRequest {
  enum class Kind { begin, append, finish, cancel } kind = Kind::cancel;
  std::string path;
  std::int32_t width = 0, height = 0, fps = 0, frameIndex = 0;
  std::vector<std::uint8_t> rgba;
  std::optional<toolkit::MethodResult> result;
};

struct EncoderReply {
  bool ok = true;
  std::string code, message, path;
  std::optional<toolkit::MethodResult> result;
};

// The outcome of one session operation.
struct EncoderOutcome {
  bool ok = true;
  std::string code, message, path;
  static EncoderOutcome failure(std::string code, std::string message) {
    return {false, std::move(code), std::move(message), {}};
  }
};

// One per process; touched only by the encoder worker thread. The file is written under a
// temporary name beside the target and renamed over it only by a successful finish.
class EncoderSession {
 public:
  EncoderSession();
  ~EncoderSession();
  EncoderSession(const EncoderSession&) = delete;
  EncoderSession& operator=(const EncoderSession&) = delete;

  EncoderOutcome Begin(const std::string& path, std::int32_t width, std::int32_t height, std::int32_t fps);
  EncoderOutcome Append(const std::vector<std::uint8_t>& rgba, std::int32_t frameIndex);
  EncoderOutcome Finish();
  EncoderOutcome Cancel();
  bool active() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Bits per second for a session: width × 0.15 × height × fps, at least 1,000,000.
std::int64_t encoderBitRate(std::int32_t width, std::int32_t height, std::int32_t fps);

// "<call> failed: <FFmpeg's text> (0xXXXXXXXX)".
std::string ffmpegFailure(const char* call, int error);

// The channel handler of "kestrune/video-encoder".
void handleVideoEncoderCall(const toolkit::MethodCall& call, toolkit::MethodResult result);

using VideoEncoderWorker = MediaWorker<EncoderRequest, EncoderReply>;
// The process-wide worker, created on first use.
VideoEncoderWorker& videoEncoderMediaWorker();
// Points the runner's encoder hooks at the worker.
void installVideoEncoderHooks();

}  // namespace vellicor
