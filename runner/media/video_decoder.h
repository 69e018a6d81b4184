#pragma once
// The video frame decoder behind "kestrune/video-decoder": up to eight open videos under
// numeric handles, read frame by frame as RGBA on the decoder worker thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runner/media/media_worker.h"
#include "toolkit/channels/encodable_value.h"
#include "toolkit/channels/method_channel.h"

namespace vellicor {

struct DecoderRequest {
  enum class Kind { open, next, close } kind = Kind::close;
  std::string path;
  std::int32_t maxEdge = 0;
  std::int64_t startMs = 0;
  std::int64_t skipUntilMs = 0;
  std::int32_t handle = -1;
  std::optional<toolkit::MethodResult> result;
};

struct DecoderReply {
  bool ok = true;
  std::string code, message;
  toolkit::EncodableValue value;  // null: success with no value
  std::optional<toolkit::MethodResult> result;
};

// At most this many videos are open at a time.
inline constexpr std::size_t kMaxOpenVideos = 8;

// The channel handler of "kestrune/video-decoder".
void handleVideoDecoderCall(const toolkit::MethodCall& call, toolkit::MethodResult result);

using VideoDecoderWorker = MediaWorker<DecoderRequest, DecoderReply>;
// The process-wide worker, created on first use.
VideoDecoderWorker& videoDecoderMediaWorker();
// Points the runner's decoder hooks at the worker.
void installVideoDecoderHooks();

// Replaces the worker thread's start-up (a negative status fails every request) the next
// time the thread starts; an empty function restores the real one.
void setVideoDecoderStartUpForTesting(std::function<long()> startUp);
// Runs on the worker thread as each open begins, before the file is touched; an empty
// function removes it.
void setVideoDecoderBeforeOpenForTesting(std::function<void()> hook);

}  // namespace vellicor
