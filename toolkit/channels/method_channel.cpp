/*
 * Turns method calls into messages on a BinaryMessenger and back. An outgoing call is encoded,
 * sent, and its reply envelope decoded in finishInvoke; an incoming message goes through
 * decodeCall to the handler, whose exceptions end in answerForException. An empty reply means "not
 * implemented" on both sides: notImplemented sends it and finishInvoke turns it into
 * MissingPluginException. Registered lambdas and pending calls hold copies of the name and a codec
 * pointer, not the MethodChannel, so the messenger and codec must live on but the channel object
 * need not.
 */
#include "toolkit/channels/method_channel.h"

#include <exception>
#include <memory>

#include "toolkit/async/detach.h"
#include "toolkit/core/logger.h"

namespace toolkit {
namespace {

const Logger& methodChannelLog() {
  static const Logger l("channels");
  return l;
}

// Answers `result` for an exception a handler ended with.
void answerForException(const MethodResult& result, const std::string& channel, const std::string& method,
                        std::exception_ptr error) {
  // Rethrowing lets one list of catch clauses serve both handler flavours. The two specific types
  // derive from std::runtime_error, so they must stay ahead of std::exception; otherwise a
  // PlatformException would lose its code and details.
  try {
    std::rethrow_exception(error);
  } catch (const PlatformException& e) {
    // A handler may answer and then throw. The first answer stands, so the exception is only
    // logged.
    if (!result.hasReplied()) {
      result.error(e.code, e.message, e.details);
      return;
    }
    methodChannelLog().warning("handler of " + method + " on channel '" + channel + "' threw after answering: " + e.what());
  } catch (const MissingPluginException& e) {
    if (!result.hasReplied()) {
      result.notImplemented();
      return;
    }
    methodChannelLog().warning("handler of " + method + " on channel '" + channel + "' threw after answering: " + e.what());
  } catch (const std::exception& e) {
    // Logged even when the error can still be sent, because the caller receives just the text
    // under the generic code "error".
    methodChannelLog().warning("handler of " + method + " on channel '" + channel + "' threw: " + e.what());
    if (!result.hasReplied()) result.error("error", std::string(e.what()));
  } catch (...) {
    methodChannelLog().warning("handler of " + method + " on channel '" + channel + "' threw an unknown exception");
    if (!result.hasReplied()) result.error("error", std::string("unknown exception"));
  }
}

// Decodes a call, or answers with an error and returns nullopt.
std::optional<MethodCall> decodeCall(const StandardMethodCodec& codec, const std::string& channel,
                                     const ByteBuffer& message, const MethodResult& result) {
  // Bytes that do not decode are answered here, so the caller gets an error and the handler is not
  // run.
  try {
    return codec.decodeMethodCall(message);
  } catch (const std::exception& e) {
    methodChannelLog().warning("malformed method call on channel '" + channel + "': " + e.what());
    result.error("error", "Malformed method call on channel " + channel + ": " + e.what());
    return std::nullopt;
  }
}

// Parameters are taken by value so they live in the coroutine frame across the wait. The codec
// stays a pointer and must outlive the pending call.
QCoro::Task<EncodableValue> finishInvoke(QCoro::Task<std::optional<ByteBuffer>> pending, std::string channel,
                                         std::string method, const StandardMethodCodec* codec) {
  std::optional<ByteBuffer> reply = co_await std::move(pending);
  // A real envelope has at least its flag byte, so an empty reply cannot be confused with a null
  // result, which is encoded as 0, 0.
  if (!reply || reply->empty()) throw MissingPluginException::forMethod(method, channel);
  co_return codec->decodeEnvelope(*reply);
}

// Delivers an exception through a task, so a call that could not be encoded fails at co_await like
// a call that failed remotely.
QCoro::Task<EncodableValue> failedInvoke(std::exception_ptr error) {
  std::rethrow_exception(error);
  // Not reached, but co_return is what makes this function a coroutine. Without it the exception
  // would leave at the call itself.
  co_return EncodableValue();
}

// The shared pointer keeps the handler and its captures alive while the task is suspended, even if
// the channel's handler is replaced meanwhile.
QCoro::Task<void> runAsyncHandler(std::shared_ptr<const AsyncMethodCallHandler> handler, MethodCall call,
                                  MethodResult result, std::string channel) {
  // Copied first because call is moved into the handler and the catch block still needs the name.
  std::string method = call.method;
  try {
    // A handler that is no coroutine can throw before it returns a task; calling it inside the try
    // covers that as well as a failure at co_await.
    QCoro::Task<EncodableValue> task = (*handler)(std::move(call));
    EncodableValue value = co_await std::move(task);
    result.success(value);
  } catch (...) {
    answerForException(result, channel, method, std::current_exception());
  }
}

}  // namespace

// ---- MethodResult ----

MethodResult::MethodResult(BinaryReply reply, const StandardMethodCodec& codec)
    : reply_(std::move(reply)), codec_(&codec) {}

void MethodResult::success(const EncodableValue& result) const {
  ByteBuffer bytes;
  // Encoding comes before sending, so a failure leaves the reply slot open for the error answer.
  try {
    bytes = codec_->encodeSuccessEnvelope(result);
  } catch (const std::exception& e) {
    methodChannelLog().warning("cannot encode the result on channel '" + reply_.channel() + "': " + e.what());
    error("error", "Cannot encode the result: " + std::string(e.what()));
    return;
  }
  reply_.send(std::move(bytes));
}

void MethodResult::error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) const {
  ByteBuffer bytes;
  try {
    bytes = codec_->encodeErrorEnvelope(code, message, details);
  } catch (const std::exception& e) {
    methodChannelLog().warning("cannot encode the error on channel '" + reply_.channel() + "': " + e.what());
    // The fallback drops message and details, either of which may hold the value that failed, and
    // names the original code in its text.
    bytes = codec_->encodeErrorEnvelope("error", "Cannot encode the error " + code + ": " + e.what());
  }
  reply_.send(std::move(bytes));
}

void MethodResult::notImplemented() const { reply_.sendEmpty(); }

// ---- MethodChannel ----

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name, const StandardMethodCodec& codec)
    : messenger_(&messenger), name_(std::move(name)), codec_(&codec) {}

// A plain function, not a coroutine: the call is encoded and sent before it returns, so calls go
// out in the order they are made.
QCoro::Task<EncodableValue> MethodChannel::invokeMethod(std::string method, EncodableValue arguments) const {
  ByteBuffer message;
  try {
    message = codec_->encodeMethodCall(MethodCall{method, std::move(arguments)});
  } catch (...) {
    return failedInvoke(std::current_exception());
  }
  QCoro::Task<std::optional<ByteBuffer>> pending = messenger_->send(name_, std::move(message));
  return finishInvoke(std::move(pending), name_, std::move(method), codec_);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    messenger_->setMessageHandler(name_, nullptr);
    return;
  }
  // Copies of the lambda share this one handler, so state inside it is not duplicated.
  auto shared = std::make_shared<const MethodCallHandler>(std::move(handler));
  messenger_->setMessageHandler(
      name_, [shared, channel = name_, codec = codec_](ByteBuffer message, BinaryReply reply) {
        MethodResult result(std::move(reply), *codec);
        std::optional<MethodCall> call = decodeCall(*codec, channel, message, result);
        if (!call) return;
        // Saved before call is moved away, for the log text in the catch block.
        std::string method = call->method;
        try {
          (*shared)(std::move(*call), result);
        } catch (...) {
          answerForException(result, channel, method, std::current_exception());
        }
      });
}

void MethodChannel::setAsyncMethodCallHandler(AsyncMethodCallHandler handler) const {
  if (!handler) {
    messenger_->setMessageHandler(name_, nullptr);
    return;
  }
  auto shared = std::make_shared<const AsyncMethodCallHandler>(std::move(handler));
  messenger_->setMessageHandler(
      name_, [shared, channel = name_, codec = codec_](ByteBuffer message, BinaryReply reply) {
        MethodResult result(std::move(reply), *codec);
        std::optional<MethodCall> call = decodeCall(*codec, channel, message, result);
        if (!call) return;
        std::string method = call->method;
        // The lambda returns void, so nothing there can await the run; detach takes the task over.
        // Handler exceptions have already become answers inside runAsyncHandler.
        QCoro::Task<void> run = runAsyncHandler(shared, std::move(*call), result, channel);
        detach(std::move(run), "handler of " + method + " on " + channel);
      });
}

}  // namespace toolkit
