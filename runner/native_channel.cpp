/*
 * Binds one handler function to a channel name on a messenger for as long as the channel object
 * lives. An incoming message is decoded and handed to the handler with a result object. A message
 * that does not decode is answered empty, and a handler that throws before replying is answered
 * with an error. Outgoing calls go through the same codec without a reply callback.
 */
#include "runner/native_channel.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "toolkit/core/logger.h"

namespace vellicor {
namespace {

const toolkit::Logger& log() {
  static const toolkit::Logger l("channels");
  return l;
}

}  // namespace

NativeChannel::NativeChannel(toolkit::BinaryMessenger& messenger, std::string name, NativeCallHandler handler)
    : messenger_(messenger), name_(std::move(name)) {
  // Captures copies of the handler pointer and the name instead of `this`. The member name_ is
  // read because the parameter has been moved from.
  messenger_.setMessageHandler(name_, [handler, channel = name_](toolkit::ByteBuffer message,
                                                                  toolkit::BinaryReply reply) {
    const toolkit::StandardMethodCodec& codec = toolkit::StandardMethodCodec::instance();
    std::optional<toolkit::MethodCall> call;
    try {
      call = codec.decodeMethodCall(message);
    } catch (const std::exception&) {
      std::fprintf(stderr, "Unable to construct method call from message on channel %s\n", channel.c_str());
      std::fflush(stderr);
      reply.sendEmpty();
      return;
    }
    toolkit::MethodResult result(reply, codec);
    try {
      handler(*call, result);
    } catch (const std::exception& e) {
      // A handler reports its own failures; this only keeps a call from going unanswered.
      log().severe("handler of " + call->method + " on " + channel + " failed: " + e.what());
      // A handler may throw after it has answered, so the error goes out only when there was no
      // reply.
      if (!result.hasReplied()) result.error("INTERNAL", std::string("internal error"));
    }
  });
}

NativeChannel::~NativeChannel() { messenger_.setMessageHandler(name_, nullptr); }

void NativeChannel::send(const std::string& method, toolkit::EncodableValue argument) const {
  toolkit::ByteBuffer bytes;
  try {
    bytes = toolkit::StandardMethodCodec::instance().encodeMethodCall({method, std::move(argument)});
  } catch (const std::exception& e) {
    // A failed encode is logged and dropped; the caller of send is not told.
    log().warning("cannot encode " + method + " on " + name_ + ": " + e.what());
    return;
  }
  messenger_.sendMessage(name_, std::move(bytes), nullptr);
}

void answerNotImplemented(const toolkit::MethodCall&, toolkit::MethodResult result) { result.notImplemented(); }

}  // namespace vellicor
