/*
 * Turns method-channel calls and their loosely typed replies into clip readers and RGBA frames.
 * open() sends the path and limits, checks the reported size and puts the handle and info into a
 * VideoClipReader, whose next() and close() send that handle back. Each call builds its channel
 * from one shared messenger slot, so setMessenger has to come first. Copies of a reader share one
 * State, so closing one ends reading through the others.
 */
#include "app/services/export/native_video_decoder.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace kestrune {
namespace {

// Returns the pointer by reference so that setMessenger can assign through it; the slot owns
// nothing.
toolkit::BinaryMessenger*& messengerSlot() {
  static toolkit::BinaryMessenger* messenger = nullptr;
  return messenger;
}

// An integer or real entry of the reply, truncated; `fallback` when absent or of another kind.
std::int64_t integerOf(const toolkit::EncodableValue& reply, const char* key, std::int64_t fallback) {
  const toolkit::EncodableValue* v = reply.find(std::string(key));
  if (!v) return fallback;
  if (v->isInteger()) return v->asInteger();
  // The finite check keeps NaN and infinity out of the cast, whose result would be undefined. A
  // width of 1279.6 becomes 1279.
  if (v->isDouble() && std::isfinite(v->asDouble())) return static_cast<std::int64_t>(std::trunc(v->asDouble()));
  return fallback;
}

double realOf(const toolkit::EncodableValue& reply, const char* key, double fallback) {
  const toolkit::EncodableValue* v = reply.find(std::string(key));
  if (!v || !v->isNumber()) return fallback;
  return v->asNumber();
}

// Clamps to 0..2^30 so the narrowing to int cannot overflow. A negative side becomes 0, which
// open() rejects for the frame size.
int sideOf(std::int64_t v) {
  if (v < 0) return 0;
  return v > 1 << 30 ? 1 << 30 : static_cast<int>(v);
}

// The handle as the executable gave it: a 32-bit integer when it fits.
toolkit::EncodableValue handleValue(std::int64_t handle) {
  // 2147483647 still goes out as 32 bits, 2147483648 as 64.
  if (handle >= INT32_MIN && handle <= INT32_MAX) return toolkit::EncodableValue(static_cast<std::int32_t>(handle));
  return toolkit::EncodableValue(handle);
}

}  // namespace

VideoClipReader::VideoClipReader(std::int64_t handle, VideoClipInfo info)
    : state_(std::make_shared<State>(State{handle, info, false})) {}

QCoro::Task<std::optional<VideoFrame>> VideoClipReader::next(std::int64_t skipUntilMs) const {
  // The coroutine may outlive the reader it was called on, so it holds its own reference to the
  // state across the await.
  auto state = state_;
  if (state->closed) co_return std::nullopt;
  const toolkit::MethodChannel c = NativeVideoDecoder::channel("next");
  toolkit::EncodableMap args;
  args.insert_or_assign(std::string("handle"), handleValue(state->handle));
  // Zero and negative values are left out of the call rather than sent.
  if (skipUntilMs > 0) args.insert_or_assign(std::string("skipUntilMs"), skipUntilMs);
  QCoro::Task<toolkit::EncodableValue> call = c.invokeMethod(std::string("next"), toolkit::EncodableValue(std::move(args)));
  toolkit::EncodableValue reply = co_await std::move(call);
  if (reply.isNull()) co_return std::nullopt;
  // find() gives a const pointer, but the reply is a non-const local, so casting const away is
  // allowed and lets the frame bytes be moved out instead of copied.
  toolkit::EncodableValue* rgba = reply.isMap() ? const_cast<toolkit::EncodableValue*>(reply.find(std::string("rgba")))
                                                : nullptr;
  auto* bytes = rgba ? rgba->getIf<std::vector<std::uint8_t>>() : nullptr;
  // The frame size can change mid-stream; a frame of another size than the reader was
  // opened with would be read past its end by everything downstream.
  const std::uint64_t expected = std::uint64_t(state->info.width) * std::uint64_t(state->info.height) * 4u;
  // A 2x2 reader expects 16 bytes, so a 3x2 frame of 24 fails. With sides clamped by open() the
  // product is at most 2^62, which fits 64 bits.
  if (!bytes || bytes->size() != expected) throw std::runtime_error("Video decoder returned no frame data");
  VideoFrame frame;
  frame.rgba = std::move(*bytes);
  frame.ptsMs = integerOf(reply, "ptsMs", 0);
  co_return frame;
}

QCoro::Task<void> VideoClipReader::close() const {
  auto state = state_;
  if (state->closed) co_return;
  // Set before the await, so a second close() or a next() made while the call is pending sends
  // nothing. It stays set when the call fails.
  state->closed = true;
  try {
    // Inside the try because channel() throws when no messenger is set.
    const toolkit::MethodChannel c = NativeVideoDecoder::channel("close");
    toolkit::EncodableMap args;
    args.insert_or_assign(std::string("handle"), handleValue(state->handle));
    QCoro::Task<toolkit::EncodableValue> call =
        c.invokeMethod(std::string("close"), toolkit::EncodableValue(std::move(args)));
    co_await std::move(call);
  } catch (...) {
  }
}

void NativeVideoDecoder::setMessenger(toolkit::BinaryMessenger* messenger) { messengerSlot() = messenger; }

toolkit::MethodChannel NativeVideoDecoder::channel(const std::string& method) {
  toolkit::BinaryMessenger* messenger = messengerSlot();
  if (!messenger) throw toolkit::MissingPluginException::forMethod(method, kChannelName);
  return toolkit::MethodChannel(*messenger, kChannelName);
}

QCoro::Task<VideoClipReader> NativeVideoDecoder::open(std::string path, int maxEdge, std::int64_t startMs) {
  const toolkit::MethodChannel c = channel("open");
  toolkit::EncodableMap args;
  args.insert_or_assign(std::string("path"), std::move(path));
  args.insert_or_assign(std::string("maxEdge"), std::int32_t{maxEdge});
  if (startMs > 0) args.insert_or_assign(std::string("startMs"), startMs);
  QCoro::Task<toolkit::EncodableValue> call = c.invokeMethod(std::string("open"), toolkit::EncodableValue(std::move(args)));
  const toolkit::EncodableValue reply = co_await std::move(call);
  if (!reply.isMap()) throw std::runtime_error("Video decoder returned nothing for open");
  VideoClipInfo info;
  info.width = sideOf(integerOf(reply, "width", 0));
  info.height = sideOf(integerOf(reply, "height", 0));
  info.sourceWidth = sideOf(integerOf(reply, "sourceWidth", 0));
  info.sourceHeight = sideOf(integerOf(reply, "sourceHeight", 0));
  info.fps = realOf(reply, "fps", 30.0);
  info.durationMs = integerOf(reply, "durationMs", 0);
  (void)integerOf(reply, "frameCount", 0);
  // A missing, negative or non-numeric side has become 0 by now and ends here too. The source size
  // is not checked and may stay 0.
  if (info.width <= 0 || info.height <= 0) throw std::runtime_error("Video decoder reported no size");
  co_return VideoClipReader(integerOf(reply, "handle", 0), info);
}

}  // namespace kestrune
