#pragma once
// The application's side of the executable's H.264 MP4 encoder, channel
// "kestrune/video-encoder": one session at a time, opened with a path, an even size and a
// frame rate, fed RGBA frames with "appendFrame" and ended with "finish" or "cancel".
#include <QCoroTask>

#include <string>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"

namespace kestrune {

class NativeVideoEncoder {
 public:
  static constexpr const char* kChannelName = "kestrune/video-encoder";

  // The messenger the calls go over (the executable's); must outlive the calls. Without one
  // every call fails with toolkit::MissingPluginException.
  static void setMessenger(toolkit::BinaryMessenger* messenger);
  // The channel on the current messenger; throws toolkit::MissingPluginException naming
  // `method` when none is set.
  static toolkit::MethodChannel channel(const std::string& method);

  static QCoro::Task<void> beginSession(std::string path, int width, int height, int fps);
  // The written file's path; fails with "Video encoder returned no output path" when the
  // reply holds none.
  static QCoro::Task<std::string> finish();
  static QCoro::Task<void> cancel();
};

}  // namespace kestrune
