/*
 * Drives MethodChannel end to end over a connected in-process pair of messengers, with handlers on
 * the platform side and calls from the app side. Tasks are mostly finished with blockingWait,
 * which hands back the result or throws the call's exception. The cases cover answers, errors,
 * missing handlers, throwing and asynchronous handlers, data that cannot be encoded or decoded,
 * object lifetime and reply order. Many channels are temporaries, which works because the handler
 * is registered with the messenger under the channel name.
 */
#include "toolkit/channels/method_channel.h"

#include <gtest/gtest.h>

#include <thread>

#include "toolkit/async/blocking_wait.h"
#include "toolkit/async/timers.h"
#include "toolkit/async/ui_thread.h"
#include "toolkit/async/worker.h"
#include "toolkit/testing/test_support.h"

namespace {

using toolkit::blockingWait;
using toolkit::EncodableList;
using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::InProcessMessenger;
using toolkit::MethodCall;
using toolkit::MethodChannel;
using toolkit::MethodResult;
using toolkit::MissingPluginException;
using toolkit::PlatformException;

// Two connected ends, owned here. Channels keep a plain pointer to their messenger, so a Sides
// object is declared first in each test and outlives them.
struct Sides {
  std::unique_ptr<InProcessMessenger> app, platform;
  Sides() { std::tie(app, platform) = InProcessMessenger::createPair(); }
};

// The handler echoes the method, the arguments and the kind of "n", which shows that a 64-bit 5
// arrives as int64 and is not narrowed on the way.
TEST(MethodChannel, InvokeReturnsTheResult) {
  Sides s;
  MethodChannel server(*s.platform, "test/echo");
  MethodChannel client(*s.app, "test/echo");
  server.setMethodCallHandler([](MethodCall call, MethodResult result) {
    ASSERT_TRUE(toolkit::isUiThread());
    result.success(EncodableList{call.method, call.arguments, call.arguments.at("n").kindName()});
  });
  EncodableValue r = blockingWait(client.invokeMethod("ping", EncodableMap{{"n", std::int64_t{5}}}));
  EXPECT_EQ(r, EncodableValue(EncodableList{"ping", EncodableMap{{"n", std::int64_t{5}}}, "int64"}));
}

// Code, message and details must each survive the error envelope, since the caller's exception is
// rebuilt from those bytes alone.
TEST(MethodChannel, ErrorBecomesPlatformException) {
  Sides s;
  MethodChannel(*s.platform, "test/err").setMethodCallHandler([](MethodCall, MethodResult result) {
    result.error("E_BAD", std::string("no good"), EncodableMap{{"why", 1}});
  });
  try {
    blockingWait(MethodChannel(*s.app, "test/err").invokeMethod("x"));
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "E_BAD");
    EXPECT_EQ(e.message, std::optional<std::string>("no good"));
    EXPECT_EQ(e.details, EncodableValue(EncodableMap{{"why", 1}}));
  }
}

// Two causes give the same exception: a handler that answers notImplemented, and a channel with no
// handler at all. The text is built on the calling side from the method and channel names.
TEST(MethodChannel, NotImplementedAndMissingHandlerBecomeMissingPlugin) {
  Sides s;
  MethodChannel(*s.platform, "test/partial").setMethodCallHandler([](MethodCall call, MethodResult result) {
    if (call.method == "known") {
      result.success(1);
    } else {
      result.notImplemented();
    }
  });
  MethodChannel partial(*s.app, "test/partial");
  EXPECT_EQ(blockingWait(partial.invokeMethod("known")), EncodableValue(1));
  try {
    blockingWait(partial.invokeMethod("transcodeProxy"));
    FAIL();
  } catch (const MissingPluginException& e) {
    EXPECT_STREQ(e.what(), "No implementation found for method transcodeProxy on channel test/partial");
  }
  try {
    blockingWait(MethodChannel(*s.app, "kestrune/raw-decoder").invokeMethod("probe"));
    FAIL();
  } catch (const MissingPluginException& e) {
    EXPECT_STREQ(e.what(), "No implementation found for method probe on channel kestrune/raw-decoder");
  }
}

// Both calls are pending together, the unanswered one sent first, so a failure on one channel must
// not block or spoil the other's reply.
TEST(MethodChannel, MissingChannelDoesNotDisturbAnother) {
  Sides s;
  MethodChannel(*s.platform, "test/ok").setMethodCallHandler([](MethodCall, MethodResult r) { r.success("fine"); });
  auto missing = MethodChannel(*s.app, "test/none").invokeMethod("a");
  auto ok = MethodChannel(*s.app, "test/ok").invokeMethod("b");
  EXPECT_THROW(blockingWait(std::move(missing)), MissingPluginException);
  EXPECT_EQ(blockingWait(std::move(ok)), EncodableValue("fine"));
}

// None of these branches touches the result, so the answers come from answerForException. "other"
// reaches the last throw and arrives as code "error" with the text "plain failure".
TEST(MethodChannel, ThrowingHandlerAnswersWithAnError) {
  Sides s;
  MethodChannel(*s.platform, "test/throw").setMethodCallHandler([](MethodCall call, MethodResult) {
    if (call.method == "platform") throw PlatformException("P1", std::string("thrown"));
    if (call.method == "missing") throw MissingPluginException("nope");
    throw std::runtime_error("plain failure");
  });
  MethodChannel c(*s.app, "test/throw");
  try {
    blockingWait(c.invokeMethod("platform"));
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "P1");
    EXPECT_EQ(e.message, std::optional<std::string>("thrown"));
  }
  try {
    blockingWait(c.invokeMethod("other"));
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "error");
    EXPECT_EQ(e.message, std::optional<std::string>("plain failure"));
  }
  EXPECT_THROW(blockingWait(c.invokeMethod("missing")), MissingPluginException);
}

// The handler returns before the answer exists; a copy of the result carries the reply slot into
// the thread, which answers 21 * 2 = 42.
TEST(MethodChannel, ResultFromAWorker) {
  Sides s;
  std::thread worker;
  MethodChannel(*s.platform, "test/worker").setMethodCallHandler([&worker](MethodCall call, MethodResult result) {
    worker = std::thread([call, result] { result.success(call.arguments.asInt32() * 2); });
  });
  QCoro::Task<EncodableValue> t = MethodChannel(*s.app, "test/worker").invokeMethod("double", 21);
  EXPECT_EQ(blockingWait(std::move(t)), EncodableValue(42));
  // The reply has arrived, so the handler has already assigned the thread. It must be joined
  // before it is destroyed, since destroying a joinable std::thread ends the program.
  worker.join();
}

// Being a coroutine, it stores its early throws in the returned task, so they surface where
// runAsyncHandler awaits it and not at the call.
QCoro::Task<EncodableValue> asyncHandler(MethodCall call) {
  if (call.method == "fail") throw PlatformException("ASYNC", std::string("failed later"));
  if (call.method == "unknown") throw MissingPluginException("unknown");
  co_await toolkit::delay(std::chrono::milliseconds(5));
  // The argument is read while the capture is built, so the worker gets its own int and does not
  // touch call.
  int v = co_await toolkit::runOnWorker("square", [x = call.arguments.asInt32()] { return x * x; });
  co_return EncodableValue(v);
}

// The success path suspends twice, for the delay and for the worker, before answering 9 * 9 = 81.
// The two throwing paths must map to the same exceptions as with a plain handler.
TEST(MethodChannel, AsyncHandler) {
  Sides s;
  MethodChannel(*s.platform, "test/async").setAsyncMethodCallHandler(asyncHandler);
  MethodChannel c(*s.app, "test/async");
  EXPECT_EQ(blockingWait(c.invokeMethod("square", 9)), EncodableValue(81));
  try {
    blockingWait(c.invokeMethod("fail"));
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "ASYNC");
  }
  EXPECT_THROW(blockingWait(c.invokeMethod("unknown")), MissingPluginException);
}

TEST(MethodChannel, MalformedCallIsAnsweredWithAnError) {
  Sides s;
  bool handlerRan = false;
  MethodChannel(*s.platform, "test/raw").setMethodCallHandler([&](MethodCall, MethodResult r) {
    handlerRan = true;
    r.success();
  });
  // Sent through the messenger directly, because invokeMethod could only produce well-formed
  // calls. The reply is therefore raw bytes and has to be decoded by hand below.
  auto reply = blockingWait(s.app->send("test/raw", {0xff, 0x00}));
  ASSERT_TRUE(reply.has_value());
  try {
    toolkit::StandardMethodCodec::instance().decodeEnvelope(*reply);
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "error");
    EXPECT_NE(e.message->find("Malformed method call on channel test/raw"), std::string::npos);
  }
  // The error must come from decodeCall, before the handler is reached.
  EXPECT_FALSE(handlerRan);
}

// The string is not valid UTF-8, so success() fails to encode it and sends an error envelope in
// its place; the caller is not left waiting.
TEST(MethodChannel, UnencodableResultIsAnsweredWithAnError) {
  Sides s;
  MethodChannel(*s.platform, "test/utf").setMethodCallHandler([](MethodCall, MethodResult r) {
    r.success(std::string("\xff\xfe"));
  });
  try {
    blockingWait(MethodChannel(*s.app, "test/utf").invokeMethod("x"));
    FAIL();
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, "error");
  }
}

TEST(MethodChannel, UnencodableArgumentsFailTheCall) {
  Sides s;
  // Encoding fails on the calling side, before anything is sent, so no handler is needed.
  // invokeMethod itself does not throw; the CodecError comes out of the task, unchanged and not
  // wrapped in a PlatformException.
  auto t = MethodChannel(*s.app, "test/args").invokeMethod("x", std::string("\xc0"));
  EXPECT_THROW(blockingWait(std::move(t)), toolkit::CodecError);
}

TEST(MethodChannel, ChannelMayGoAwayWhileACallIsPending) {
  Sides s;
  MethodChannel(*s.platform, "test/later").setMethodCallHandler([](MethodCall, MethodResult r) { r.success(3); });
  // The channel is destroyed when the lambda returns, while the task lives on. This holds because
  // finishInvoke owns copies of the names.
  QCoro::Task<EncodableValue> t = [&] {
    MethodChannel temporary(*s.app, "test/later");
    return temporary.invokeMethod("x");
  }();
  EXPECT_EQ(blockingWait(std::move(t)), EncodableValue(3));
}

TEST(MethodChannel, RepliesKeepTheirOrder) {
  Sides s;
  MethodChannel(*s.platform, "test/order").setMethodCallHandler([](MethodCall call, MethodResult r) {
    r.success(call.arguments);
  });
  MethodChannel c(*s.app, "test/order");
  std::vector<int> seen;
  // The target vector is passed as a parameter, not captured: parameters are kept in the coroutine
  // frame, while captures would belong to the lambda object.
  auto collect = [](QCoro::Task<EncodableValue> t, std::vector<int>* out) -> QCoro::Task<void> {
    EncodableValue v = co_await std::move(t);
    out->push_back(v.asInt32());
  };
  // Holds the tasks until the replies are in; all 50 calls are started before the loop below is
  // pumped.
  std::vector<QCoro::Task<void>> runs;
  for (int i = 0; i < 50; ++i) runs.push_back(collect(c.invokeMethod("n", i), &seen));
  // An assertion that stops the test, because the loop after it indexes seen up to 49 and must not
  // run on a shorter vector.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return seen.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
}

// Passing nullptr makes an empty std::function, which unregisters the name. Later calls then
// behave as if no handler had ever been set.
TEST(MethodChannel, RemovingTheHandler) {
  Sides s;
  MethodChannel server(*s.platform, "test/rm");
  server.setMethodCallHandler([](MethodCall, MethodResult r) { r.success(); });
  EXPECT_TRUE(s.platform->hasMessageHandler("test/rm"));
  server.setMethodCallHandler(nullptr);
  EXPECT_FALSE(s.platform->hasMessageHandler("test/rm"));
  EXPECT_THROW(blockingWait(MethodChannel(*s.app, "test/rm").invokeMethod("x")), MissingPluginException);
}

}  // namespace
