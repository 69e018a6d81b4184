#pragma once
// The executable's method channels to the application: a name on the platform side of the
// messenger, the standard method codec and one handler function.
//
// Every handler follows the same rules: method names match whole and case-sensitively;
// unknown methods are answered not-implemented; an argument counts only when it has the
// expected kind (see argumentOf); errors carry a code and a message, never details; the
// handler answers before it returns unless its channel hands work to a worker.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/encodable_value.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/method_codec.h"

namespace vellicor {

// A handler needs nothing but the call and its result: it captures nothing.
using NativeCallHandler = void (*)(const toolkit::MethodCall& call, toolkit::MethodResult result);

class NativeChannel {
 public:
  // Installs the handler on `messenger`, which must outlive the channel.
  NativeChannel(toolkit::BinaryMessenger& messenger, std::string name, NativeCallHandler handler);
  // Removes the handler: later calls find nothing on the channel.
  ~NativeChannel();
  NativeChannel(const NativeChannel&) = delete;
  NativeChannel& operator=(const NativeChannel&) = delete;

  const std::string& name() const { return name_; }
  // Calls `method` on the application with one argument, without waiting for, decoding or
  // looking at an answer.
  void send(const std::string& method, toolkit::EncodableValue argument) const;

 private:
  toolkit::BinaryMessenger& messenger_;
  std::string name_;
};

// Answers every call not-implemented: the handler of a channel whose methods are not served.
void answerNotImplemented(const toolkit::MethodCall& call, toolkit::MethodResult result);

// The argument under `key` when the call's arguments are a map and the value has exactly
// the kind T; nullptr otherwise (no conversion between kinds: an int64 is no int32).
template <typename T>
const T* argumentOf(const toolkit::EncodableValue& arguments, std::string_view key) {
  static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, double> ||
                    std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::uint8_t>> ||
                    std::is_same_v<T, toolkit::EncodableMap>,
                "channel arguments are booleans, 32-bit integers, doubles, strings, byte lists or maps");
  if (!arguments.isMap()) return nullptr;
  const toolkit::EncodableValue* value = arguments.find(toolkit::EncodableValue(std::string(key)));
  return value ? value->getIf<T>() : nullptr;
}

}  // namespace vellicor
