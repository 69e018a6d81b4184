#pragma once
// Named method channels over a binary messenger with the standard method codec.
//
//   toolkit::MethodChannel fonts(messenger, "kestrune/fonts");
//   EncodableValue families = co_await fonts.invokeMethod("getAvailableFontFamilies");
//
//   fonts.setMethodCallHandler([](toolkit::MethodCall call, toolkit::MethodResult result) {
//     if (call.method == "getAvailableFontFamilies") result.success(EncodableList{"Sans"});
//     else result.notImplemented();
//   });
//
// invokeMethod fails with PlatformException for an error answer and MissingPluginException
// when nothing answered (no handler on the channel, or notImplemented()). A handler that
// throws answers for itself: PlatformException as that error, MissingPluginException as
// not implemented, anything else as the error code "error" with the exception's text.
#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/encodable_value.h"
#include "toolkit/channels/method_codec.h"

namespace toolkit {

// The answer slot of one method call. Copies share it; use from any thread; only the first
// answer counts (later ones are ignored with a log line).
class MethodResult {
 public:
  MethodResult(BinaryReply reply, const StandardMethodCodec& codec = StandardMethodCodec::instance());

  // A result that cannot be encoded (e.g. a string that is not UTF-8) is answered as an error.
  void success(const EncodableValue& result = {}) const;
  void error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
             const EncodableValue& details = {}) const;
  void notImplemented() const;
  bool hasReplied() const { return reply_.hasReplied(); }

 private:
  BinaryReply reply_;
  const StandardMethodCodec* codec_;
};

using MethodCallHandler = std::function<void(MethodCall call, MethodResult result)>;
// The coroutine flavour: the returned value is the success result; throwing answers as above.
using AsyncMethodCallHandler = std::function<QCoro::Task<EncodableValue>(MethodCall call)>;

class MethodChannel {
 public:
  // The messenger must outlive the channel; the codec is stateless.
  MethodChannel(BinaryMessenger& messenger, std::string name,
                const StandardMethodCodec& codec = StandardMethodCodec::instance());

  const std::string& name() const { return name_; }
  BinaryMessenger& messenger() const { return *messenger_; }

  // Calls `method` on the other side. The call is sent at once; the task resumes on the UI
  // thread with the result. It does not refer to the channel afterwards, so the channel may
  // be destroyed while calls are pending.
  QCoro::Task<EncodableValue> invokeMethod(std::string method, EncodableValue arguments = {}) const;

  // Handles calls arriving on this channel (on the UI thread); an empty handler removes it.
  void setMethodCallHandler(MethodCallHandler handler) const;
  void setAsyncMethodCallHandler(AsyncMethodCallHandler handler) const;

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const StandardMethodCodec* codec_;
};

}  // namespace toolkit
