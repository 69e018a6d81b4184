#pragma once
// Method calls and result envelopes over the standard message codec.
//
//   call:    method name (string), arguments (any value)
//   success: byte 0, result value
//   error:   byte 1, code (string), message (string or null), details (any value)
//            [, stack trace (string or null), read when present]
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/channels/encodable_value.h"
#include "toolkit/channels/standard_codec.h"

namespace toolkit {

struct MethodCall {
  std::string method;
  EncodableValue arguments;

  // For map arguments: the value under `key`, or nullptr (also when the arguments are no map).
  const EncodableValue* argument(const EncodableValue& key) const { return arguments.find(key); }

  friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

// A call answered with an error envelope. Fields as the caller sees them.
class PlatformException : public std::runtime_error {
 public:
  explicit PlatformException(std::string code, std::optional<std::string> message = std::nullopt,
                             EncodableValue details = {}, std::optional<std::string> stacktrace = std::nullopt);

  std::string code;
  std::optional<std::string> message;
  EncodableValue details;
  std::optional<std::string> stacktrace;
};

// A call that nothing answered: no handler on the channel, or the handler did not implement
// the method.
class MissingPluginException : public std::runtime_error {
 public:
  explicit MissingPluginException(std::string message);
  // "No implementation found for method <method> on channel <channel>"
  static MissingPluginException forMethod(const std::string& method, const std::string& channel);

  std::string message;
};

class StandardMethodCodec {
 public:
  static const StandardMethodCodec& instance();

  const StandardMessageCodec& messageCodec() const { return StandardMessageCodec::instance(); }

  std::vector<std::uint8_t> encodeMethodCall(const MethodCall& call) const;
  // Throws CodecError when the bytes are not a method call.
  MethodCall decodeMethodCall(std::span<const std::uint8_t> message) const;

  std::vector<std::uint8_t> encodeSuccessEnvelope(const EncodableValue& result = {}) const;
  std::vector<std::uint8_t> encodeErrorEnvelope(const std::string& code,
                                                const std::optional<std::string>& message = std::nullopt,
                                                const EncodableValue& details = {}) const;
  // Returns the result of a success envelope; throws PlatformException for an error
  // envelope and CodecError for anything else.
  EncodableValue decodeEnvelope(std::span<const std::uint8_t> envelope) const;
};

}  // namespace toolkit
