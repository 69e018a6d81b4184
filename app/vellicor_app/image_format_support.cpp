#include "app/vellicor_app/image_format_support.h"

#include <exception>

#include "toolkit/channels/method_channel.h"

namespace kestrune {

QCoro::Task<void> ImageFormatSupport::warmUp(toolkit::BinaryMessenger& messenger) {
  try {
    const toolkit::MethodChannel channel(messenger, "kestrune/image-encoder");
    auto asked = channel.invokeMethod("writableTypes");
    co_await std::move(asked);
  } catch (const std::exception&) {
    // No handler or an error reply: the encoder gets ready on first use instead.
  }
}

}  // namespace kestrune
