/*
 * Sends the encoder's session calls over its channel and checks the path that "finish" answers
 * with. No session state is kept here, so the caller must keep the order: beginSession, the
 * "appendFrame" calls it makes itself through channel(), then finish or cancel. Channel errors
 * reach whoever awaits the task.
 */
#include "app/services/export/native_video_encoder.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace kestrune {
namespace {

// Separate from the decoder's slot, so each class needs its own setMessenger call.
toolkit::BinaryMessenger*& nativeVideoEncoderMessengerSlot() {
  static toolkit::BinaryMessenger* messenger = nullptr;
  return messenger;
}

}  // namespace

void NativeVideoEncoder::setMessenger(toolkit::BinaryMessenger* messenger) { nativeVideoEncoderMessengerSlot() = messenger; }

toolkit::MethodChannel NativeVideoEncoder::channel(const std::string& method) {
  toolkit::BinaryMessenger* messenger = nativeVideoEncoderMessengerSlot();
  if (!messenger) throw toolkit::MissingPluginException::forMethod(method, kChannelName);
  return toolkit::MethodChannel(*messenger, kChannelName);
}

QCoro::Task<void> NativeVideoEncoder::beginSession(std::string path, int width, int height, int fps) {
  const toolkit::MethodChannel c = channel("beginSession");
  toolkit::EncodableMap args;
  args.insert_or_assign(std::string("path"), std::move(path));
  // The size goes out as given; rounding to even sides is the caller's job, done by
  // VideoExportService::evenSide.
  args.insert_or_assign(std::string("width"), std::int32_t{width});
  args.insert_or_assign(std::string("height"), std::int32_t{height});
  args.insert_or_assign(std::string("fps"), std::int32_t{fps});
  QCoro::Task<toolkit::EncodableValue> call = c.invokeMethod(std::string("beginSession"), toolkit::EncodableValue(std::move(args)));
  co_await std::move(call);
}

QCoro::Task<std::string> NativeVideoEncoder::finish() {
  const toolkit::MethodChannel c = channel("finish");
  QCoro::Task<toolkit::EncodableValue> call = c.invokeMethod(std::string("finish"));
  const toolkit::EncodableValue reply = co_await std::move(call);
  const std::string* path = reply.getIf<std::string>();
  // A null reply, a value of another kind and an empty string all count as no path.
  if (!path || path->empty()) throw std::runtime_error("Video encoder returned no output path");
  co_return *path;
}

QCoro::Task<void> NativeVideoEncoder::cancel() {
  const toolkit::MethodChannel c = channel("cancel");
  QCoro::Task<toolkit::EncodableValue> call = c.invokeMethod(std::string("cancel"));
  // The reply is ignored, but an error is thrown to the caller, unlike in VideoClipReader::close.
  co_await std::move(call);
}

}  // namespace kestrune
