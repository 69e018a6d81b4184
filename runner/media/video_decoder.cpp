#include "runner/media/video_decoder.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "runner/media/video_frame_reader.h"
#include "runner/native_channel.h"
#include "runner/runner_hooks.h"
#include "runner/view_window.h"

namespace vellicor {
namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;

// The open videos; touched only by the decoder worker thread. Handles start at 1 and are
// never given out twice in a process.
struct ReaderTable {
  std::map<std::int32_t, std::unique_ptr<VideoFrameReader>> readers;
  std::int32_t nextHandle = 1;
};

ReaderTable& table() {
  static ReaderTable instance;
  return instance;
}

std::mutex& startUpLock() {
  static std::mutex lock;
  return lock;
}
std::function<long()>& startUpOverride() {
  static std::function<long()> startUp;
  return startUp;
}
std::function<void()>& beforeOpenHook() {
  static std::function<void()> hook;
  return hook;
}

DecoderReply failed(std::string code, std::string message) {
  return {false, std::move(code), std::move(message), {}, std::nullopt};
}
DecoderReply failed(const ReaderStatus& status) { return failed(status.code, status.message); }
DecoderReply succeeded(EncodableValue value = {}) { return {true, {}, {}, std::move(value), std::nullopt}; }

DecoderReply open(const DecoderRequest& request) {
  ReaderTable& t = table();
  if (t.readers.size() >= kMaxOpenVideos) return failed("TOO_MANY", "Too many open videos.");
  {
    std::function<void()> hook;
    {
      std::lock_guard lock(startUpLock());
      hook = beforeOpenHook();
    }
    if (hook) hook();
  }
  auto reader = std::make_unique<VideoFrameReader>();
  const ReaderStatus status = reader->Open(request.path, request.maxEdge, request.startMs);
  if (!status.ok) return failed(status);
  const std::int32_t handle = t.nextHandle++;
  EncodableMap answer{
      {"handle", handle},
      {"width", reader->outWidth()},
      {"height", reader->outHeight()},
      {"sourceWidth", reader->sourceWidth()},
      {"sourceHeight", reader->sourceHeight()},
      {"fps", reader->fps()},
      {"frameCount", reader->frameCount()},
      {"durationMs", std::int64_t{reader->durationMs()}},
  };
  t.readers.emplace(handle, std::move(reader));
  return succeeded(EncodableValue(std::move(answer)));
}

DecoderReply next(const DecoderRequest& request) {
  ReaderTable& t = table();
  auto it = t.readers.find(request.handle);
  if (it == t.readers.end()) return failed("NO_READER", "No open video " + std::to_string(request.handle) + ".");
  VideoFrameReader::Frame frame;
  const ReaderStatus status = it->second->ReadFrame(request.skipUntilMs, frame);
  if (!status.ok) return failed(status);
  if (frame.endOfStream) return succeeded();
  return succeeded(EncodableValue(EncodableMap{{"rgba", std::move(frame.rgba)}, {"ptsMs", std::int64_t{frame.ptsMs}}}));
}

DecoderReply process(DecoderRequest& request) {
  try {
    switch (request.kind) {
      case DecoderRequest::Kind::open: return open(request);
      case DecoderRequest::Kind::next: return next(request);
      case DecoderRequest::Kind::close: table().readers.erase(request.handle); return succeeded();
    }
  } catch (const std::bad_alloc&) {
    // A frame too large for the memory left fails this request; the worker goes on.
    const char* code = request.kind == DecoderRequest::Kind::open ? "OPEN_FAILED" : "READ_FAILED";
    return failed(ReaderStatus::failure(code, "Frame buffer allocation", AVERROR(ENOMEM)));
  }
  return succeeded();
}

void answer(DecoderReply& reply) {
  if (!reply.result) return;
  if (!reply.ok)
    reply.result->error(reply.code, reply.message);
  else
    reply.result->success(reply.value);
}

MediaWorkerTraits<DecoderRequest, DecoderReply> decoderTraits() {
  MediaWorkerTraits<DecoderRequest, DecoderReply> traits;
  traits.threadName = "KestruneVideoDecoder";
  traits.startUp = []() -> long {
    av_log_set_level(AV_LOG_ERROR);
    std::lock_guard lock(startUpLock());
    return startUpOverride() ? startUpOverride()() : 0;
  };
  traits.process = &process;
  traits.startUpFailure = [](long status) {
    char message[96];
    std::snprintf(message, sizeof message, "The video decoder could not start (0x%08" PRIX32 ").",
                  static_cast<std::uint32_t>(status));
    return failed("OPEN_FAILED", message);
  };
  traits.shutdownReply = [] { return failed("SHUTDOWN", "The app is closing."); };
  traits.cleanUp = [] { table().readers.clear(); };
  traits.answer = &answer;
  traits.post = &ViewWindow::postDecoderReplies;
  return traits;
}

// An integer argument sent as a 32-bit or a 64-bit integer: its low 32 bits, signed.
std::optional<std::int32_t> integerArgument(const EncodableValue& arguments, const char* key) {
  if (!arguments.isMap()) return std::nullopt;
  const EncodableValue* value = arguments.find(EncodableValue(key));
  if (!value) return std::nullopt;
  if (const auto* v = value->getIf<std::int32_t>()) return *v;
  if (const auto* v = value->getIf<std::int64_t>()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
  return std::nullopt;
}

}  // namespace

VideoDecoderWorker& videoDecoderMediaWorker() {
  // Kept until the process exits: no destructor may answer calls after the channels are gone.
  static VideoDecoderWorker* const worker = new VideoDecoderWorker(decoderTraits());
  return *worker;
}

void installVideoDecoderHooks() {
  MediaWorkerHooks& hooks = videoDecoderWorker();
  hooks.setWindow = [](QWidget* window) { videoDecoderMediaWorker().SetWindow(window); };
  hooks.deliverReplies = [] { videoDecoderMediaWorker().DeliverReplies(); };
  hooks.shutdown = [] { videoDecoderMediaWorker().Shutdown(); };
}

void setVideoDecoderStartUpForTesting(std::function<long()> startUp) {
  std::lock_guard lock(startUpLock());
  startUpOverride() = std::move(startUp);
}

void handleVideoDecoderCall(const toolkit::MethodCall& call, toolkit::MethodResult result) {
  DecoderRequest request;
  if (call.method == "probe") {
    result.success(EncodableValue(EncodableMap{{"available", true}}));
    return;
  } else if (call.method == "open") {
    const auto* path = argumentOf<std::string>(call.arguments, "path");
    if (!path) {
      result.error("INVALID_ARGS", std::string("open requires { path }"));
      return;
    }
    request.kind = DecoderRequest::Kind::open;
    request.path = *path;
    request.startMs = integerArgument(call.arguments, "startMs").value_or(0);
    request.maxEdge = integerArgument(call.arguments, "maxEdge").value_or(0);
  } else if (call.method == "next") {
    request.handle = integerArgument(call.arguments, "handle").value_or(-1);
    if (request.handle < 0) {
      result.error("INVALID_ARGS", std::string("next requires { handle }"));
      return;
    }
    request.kind = DecoderRequest::Kind::next;
    request.skipUntilMs = integerArgument(call.arguments, "skipUntilMs").value_or(0);
  } else if (call.method == "close") {
    request.kind = DecoderRequest::Kind::close;
    request.handle = integerArgument(call.arguments, "handle").value_or(-1);
  } else {
    // transcodeProxy too: the application then does without a proxy copy.
    result.notImplemented();
    return;
  }
  request.result.emplace(std::move(result));
  videoDecoderMediaWorker().Enqueue(std::move(request));
}

void setVideoDecoderBeforeOpenForTesting(std::function<void()> hook) {
  std::lock_guard lock(startUpLock());
  beforeOpenHook() = std::move(hook);
}

}  // namespace vellicor
