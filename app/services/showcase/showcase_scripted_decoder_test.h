#pragma once
// A scripted platform side of "kestrune/video-decoder" for the showcase's tests: clips by
// path, each a run of frames whose first byte is the frame's number, opened at a size limit
// and a start time like the executable's decoder. Every call is logged; answers arrive one
// event-loop turn later.
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/export/native_video_decoder.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"

namespace kestrune::testing {

struct ScriptedClip {
  int width = 64;   // the source size
  int height = 36;
  double fps = 30;
  int frames = 30;
  bool reportDuration = true;
  // From this frame on, "next" answers bytes of another size (a size change mid-stream).
  int wrongSizeFrom = -1;
  std::int64_t ptsOf(int i) const { return std::int64_t(std::llround(i * 1000.0 / fps)); }
  // Whether frame i lies more than half a frame before `ms`: the executable's reader passes it
  // over when asked to start or skip to `ms`.
  bool before(int i, std::int64_t ms) const { return double(ms) - 500.0 / fps > i * 1000.0 / fps; }
};

class ScriptedDecoder {
 public:
  ScriptedDecoder()
      : pair_(toolkit::InProcessMessenger::createPair()), channel_(*pair_.second, NativeVideoDecoder::kChannelName) {
    NativeVideoDecoder::setMessenger(pair_.first.get());
    channel_.setMethodCallHandler(
        [this](toolkit::MethodCall call, toolkit::MethodResult result) { handle(std::move(call), result); });
  }
  ~ScriptedDecoder() { NativeVideoDecoder::setMessenger(nullptr); }

  std::map<std::string, ScriptedClip> clips;
  std::vector<std::string> log;
  std::vector<toolkit::MethodCall> calls;
  bool transcodeImplemented = false;
  bool probeAvailable = true;
  // The application's end of the channel pair (for the capability probe too).
  toolkit::BinaryMessenger* appMessenger() const { return pair_.first.get(); }
  int openHandles() const { return int(readers_.size()); }
  int count(const std::string& prefix) const {
    return int(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

  // The frame number a frame's bytes carry.
  static int frameNumber(const std::vector<std::uint8_t>& rgba) { return rgba.empty() ? -1 : rgba[0]; }

 private:
  struct Reader {
    std::string path;
    int width = 0, height = 0;
    int position = 0;  // index of the next frame
  };

  static std::int64_t integer(const toolkit::MethodCall& call, const char* key, std::int64_t fallback) {
    const toolkit::EncodableValue* v = call.argument(std::string(key));
    return v && v->isInteger() ? v->asInteger() : fallback;
  }

  void answer(toolkit::MethodResult result, toolkit::EncodableValue value) {
    QTimer::singleShot(0, [result, value] { result.success(value); });
  }

  void handle(toolkit::MethodCall call, toolkit::MethodResult result) {
    calls.push_back(call);
    if (call.method == "probe") {
      log.push_back("probe");
      if (probeAvailable) answer(result, toolkit::EncodableValue(toolkit::EncodableMap{{"available", true}}));
      else QTimer::singleShot(0, [result] { result.notImplemented(); });
      return;
    }
    if (call.method == "open") {
      const auto* pathValue = call.argument(std::string("path"));
      const std::string path = pathValue && pathValue->isString() ? pathValue->asString() : "";
      const std::int64_t maxEdge = integer(call, "maxEdge", -1);
      const std::int64_t startMs = integer(call, "startMs", 0);
      log.push_back("open " + path + " edge " + std::to_string(maxEdge) + " at " + std::to_string(startMs));
      auto clip = clips.find(path);
      if (clip == clips.end()) {
        QTimer::singleShot(0, [result] { result.error("OPEN_FAILED", std::string("cannot open")); });
        return;
      }
      const ScriptedClip& c = clip->second;
      Reader r{path, c.width, c.height, 0};
      const int longer = std::max(c.width, c.height);
      if (maxEdge > 0 && maxEdge < longer) {
        const double s = double(maxEdge) / longer;
        r.width = std::max(1, int(std::lround(c.width * s)));
        r.height = std::max(1, int(std::lround(c.height * s)));
      }
      // Like the executable's reader: starts at the first frame no more than half a frame
      // before the start time (the nearest one, which can lie after it).
      if (startMs > 0) {
        while (r.position < c.frames && c.before(r.position, startMs)) ++r.position;
      }
      const std::int32_t handle = nextHandle_++;
      readers_[handle] = r;
      toolkit::EncodableMap reply{{"width", r.width},
                                  {"height", r.height},
                                  {"sourceWidth", c.width},
                                  {"sourceHeight", c.height},
                                  {"fps", c.fps},
                                  {"frameCount", c.frames},
                                  {"handle", handle}};
      if (c.reportDuration) reply.insert_or_assign(std::string("durationMs"), c.ptsOf(c.frames));
      answer(result, toolkit::EncodableValue(std::move(reply)));
    } else if (call.method == "next") {
      const std::int64_t handle = integer(call, "handle", -1);
      const std::int64_t skip = integer(call, "skipUntilMs", 0);
      log.push_back(skip > 0 ? "next skip " + std::to_string(skip) : "next");
      auto it = readers_.find(std::int32_t(handle));
      if (it == readers_.end()) {
        QTimer::singleShot(0, [result] { result.error("NO_READER", std::string("no reader")); });
        return;
      }
      Reader& r = it->second;
      const ScriptedClip& c = clips.at(r.path);
      if (skip > 0) {
        while (r.position < c.frames && c.before(r.position, skip)) ++r.position;
      }
      if (r.position >= c.frames) {
        answer(result, toolkit::EncodableValue());
        return;
      }
      const int i = r.position++;
      std::size_t bytes = std::size_t(r.width) * r.height * 4;
      if (c.wrongSizeFrom >= 0 && i >= c.wrongSizeFrom) bytes = std::size_t(r.width + 2) * (r.height + 2) * 4;
      std::vector<std::uint8_t> rgba(bytes, 200);
      rgba[0] = std::uint8_t(i);
      answer(result, toolkit::EncodableValue(toolkit::EncodableMap{{"rgba", std::move(rgba)}, {"ptsMs", c.ptsOf(i)}}));
    } else if (call.method == "close") {
      const std::int64_t handle = integer(call, "handle", -1);
      log.push_back("close");
      readers_.erase(std::int32_t(handle));
      answer(result, toolkit::EncodableValue());
    } else if (call.method == "transcodeProxy" && !transcodeImplemented) {
      log.push_back("transcodeProxy ?");
      QTimer::singleShot(0, [result] { result.notImplemented(); });
    } else {
      log.push_back(call.method + " ?");
      QTimer::singleShot(0, [result] { result.notImplemented(); });
    }
  }

  std::pair<std::unique_ptr<toolkit::InProcessMessenger>, std::unique_ptr<toolkit::InProcessMessenger>> pair_;
  toolkit::MethodChannel channel_;
  std::map<std::int32_t, Reader> readers_;
  std::int32_t nextHandle_ = 1;
};

}  // namespace kestrune::testing
