/*
 * Writes and reads method calls and result envelopes as runs of values from the standard message
 * codec. Fields carry no names and are known by position, so each decoder reads in exactly the
 * order its encoder writes. Decoding is strict: a wrong type or leftover bytes raise CodecError,
 * while a well-formed error envelope raises PlatformException. The codec object has no state of
 * its own, so one shared instance serves all channels.
 */
#include "toolkit/channels/method_codec.h"

namespace toolkit {
namespace {

// Builds the what() text, for example PlatformException(E1, went wrong, {"line": 3}). A missing
// message is shown as null, a missing stack trace is left out.
std::string describe(const std::string& code, const std::optional<std::string>& message,
                     const EncodableValue& details, const std::optional<std::string>& stacktrace) {
  std::string s = "PlatformException(" + code + ", " + (message ? *message : "null") + ", " + details.toString();
  if (stacktrace) s += ", " + *stacktrace;
  return s + ")";
}

// Null becomes nullopt and any other non-string is rejected; what names the field in the exception
// text.
std::optional<std::string> optionalString(const EncodableValue& v, const char* what) {
  if (v.isNull()) return std::nullopt;
  if (!v.isString()) throw CodecError(std::string("Malformed error envelope: ") + what + " is a " + v.kindName() + ", not a string or null");
  return v.asString();
}

}  // namespace

// The base class is initialised before the members, so describe reads the parameters while they
// are still intact and the moves come after.
PlatformException::PlatformException(std::string code_, std::optional<std::string> message_, EncodableValue details_,
                                     std::optional<std::string> stacktrace_)
    : std::runtime_error(describe(code_, message_, details_, stacktrace_)),
      code(std::move(code_)),
      message(std::move(message_)),
      details(std::move(details_)),
      stacktrace(std::move(stacktrace_)) {}

MissingPluginException::MissingPluginException(std::string message_)
    : std::runtime_error(message_), message(std::move(message_)) {}

MissingPluginException MissingPluginException::forMethod(const std::string& method, const std::string& channel) {
  return MissingPluginException("No implementation found for method " + method + " on channel " + channel);
}

const StandardMethodCodec& StandardMethodCodec::instance() {
  static const StandardMethodCodec codec;
  return codec;
}

// No separator or total length is needed, because each value marks its own end. Method "reset"
// with null arguments gives the eight bytes 7, 5, r, e, s, e, t, 0.
std::vector<std::uint8_t> StandardMethodCodec::encodeMethodCall(const MethodCall& call) const {
  std::vector<std::uint8_t> out;
  ByteStreamWriter w(out);
  messageCodec().writeValue(w, EncodableValue(call.method));
  messageCodec().writeValue(w, call.arguments);
  return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(std::span<const std::uint8_t> message) const {
  ByteStreamReader r(message);
  EncodableValue method = messageCodec().readValue(r);
  if (!method.isString()) throw CodecError(std::string("Malformed method call: the method name is a ") + method.kindName());
  EncodableValue args = messageCodec().readValue(r);
  // Leftover bytes mean the sender used another layout, so the call is refused. With 7, 1, a, 0, 0
  // the name and null arguments use four bytes and one remains.
  if (!r.atEnd()) {
    throw CodecError("Malformed method call: " + std::to_string(r.remaining()) + " trailing bytes after the arguments");
  }
  return MethodCall{std::move(method.asString()), std::move(args)};
}

std::vector<std::uint8_t> StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result) const {
  std::vector<std::uint8_t> out;
  ByteStreamWriter w(out);
  // The flag is a bare byte, not an encoded value. The result 1 thus becomes 0, 3, 1, 0, 0, 0,
  // with the value starting at the second byte.
  w.writeByte(0);
  messageCodec().writeValue(w, result);
  return out;
}

// All three fields are written even when absent, with null for a missing message, because the
// decoder tells them apart by position. No stack trace is written.
std::vector<std::uint8_t> StandardMethodCodec::encodeErrorEnvelope(const std::string& code,
                                                                   const std::optional<std::string>& message,
                                                                   const EncodableValue& details) const {
  std::vector<std::uint8_t> out;
  ByteStreamWriter w(out);
  w.writeByte(1);
  messageCodec().writeValue(w, EncodableValue(code));
  messageCodec().writeValue(w, message ? EncodableValue(*message) : EncodableValue());
  messageCodec().writeValue(w, details);
  return out;
}

// Returns only for a success envelope; the error branch ends in a throw on every path. Empty input
// already fails at the flag byte.
EncodableValue StandardMethodCodec::decodeEnvelope(std::span<const std::uint8_t> envelope) const {
  ByteStreamReader r(envelope);
  const std::uint8_t flag = r.readByte("envelope flag");
  if (flag == 0) {
    EncodableValue result = messageCodec().readValue(r);
    if (!r.atEnd()) throw CodecError("Malformed success envelope: " + std::to_string(r.remaining()) + " trailing bytes");
    return result;
  }
  if (flag == 1) {
    EncodableValue code = messageCodec().readValue(r);
    if (!code.isString()) throw CodecError(std::string("Malformed error envelope: the code is a ") + code.kindName());
    std::optional<std::string> message = optionalString(messageCodec().readValue(r), "the message");
    EncodableValue details = messageCodec().readValue(r);
    std::optional<std::string> stacktrace;
    // The trace is optional by position: if bytes remain after the details they must be one string
    // or null, and anything after that is an error.
    if (!r.atEnd()) stacktrace = optionalString(messageCodec().readValue(r), "the stack trace");
    if (!r.atEnd()) throw CodecError("Malformed error envelope: " + std::to_string(r.remaining()) + " trailing bytes");
    throw PlatformException(std::move(code.asString()), std::move(message), std::move(details), std::move(stacktrace));
  }
  // std::to_string turns the byte into a number, so a flag of 2 reads "first byte 2" and not as a
  // control character.
  throw CodecError("Malformed envelope: first byte " + std::to_string(flag) + " is neither 0 (success) nor 1 (error)");
}

}  // namespace toolkit
