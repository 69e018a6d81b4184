/*
 * Exercises the channel wrapper over an in-process messenger pair, with the application end
 * calling and the platform end serving. The tests cover how method names and argument kinds are
 * matched, what an undecodable message gives back, and that a handler is removed when its channel
 * object ends. Replies arrive asynchronously, so the tests wait with await or pumpUntil before
 * they check. The last test fixes the names and order of the executable's channel table.
 */
#include "runner/native_channel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/kestrune_channels.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/test_support.h"

namespace vellicor {
namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// A handler with one served method that echoes its "family" string argument.
void fontsLike(const toolkit::MethodCall& call, toolkit::MethodResult result) {
  if (call.method != "getFontFaceFiles") {
    result.notImplemented();
    return;
  }
  const std::string* family = argumentOf<std::string>(call.arguments, "family");
  if (!family) {
    result.error("INVALID_ARGS", std::string("getFontFaceFiles requires a family"));
    return;
  }
  result.success(*family);
}

// Gives each test a fresh pair of connected messengers. The channels are locals of the test
// bodies, so they are destroyed before the messengers they refer to.
class NativeChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pair = toolkit::InProcessMessenger::createPair();
    app = std::move(pair.first);
    platform = std::move(pair.second);
  }
  std::unique_ptr<toolkit::InProcessMessenger> app, platform;
};

TEST_F(NativeChannels, MethodNamesMatchWholeAndCaseSensitively) {
  NativeChannel channel(*platform, "kestrune/fonts", &fontsLike);
  toolkit::MethodChannel caller(*app, "kestrune/fonts");
  EXPECT_EQ(await(caller.invokeMethod("getFontFaceFiles", EncodableMap{{"family", "Sans"}})), EncodableValue("Sans"));
  // Near misses of the served name: wrong case, one letter short, one letter too many, and empty.
  // The arguments are valid, so only the name can cause the refusal.
  for (const char* other : {"getfontfacefiles", "getFontFaceFile", "getFontFaceFilesX", ""}) {
    EXPECT_THROW(await(caller.invokeMethod(other, EncodableMap{{"family", "Sans"}})), toolkit::MissingPluginException)
        << other;
  }
}

TEST_F(NativeChannels, AnArgumentCountsOnlyWithItsExactKindAndErrorsCarryNoDetails) {
  NativeChannel channel(*platform, "kestrune/fonts", &fontsLike);
  toolkit::MethodChannel caller(*app, "kestrune/fonts");
  // Five ways to lack a usable family: null arguments, a bare string instead of a map, an integer
  // value, a key in the wrong case, and a null value. All must give the same error.
  for (const EncodableValue& arguments :
       {EncodableValue(), EncodableValue("Sans"), EncodableValue(EncodableMap{{"family", 3}}),
        EncodableValue(EncodableMap{{"Family", "Sans"}}), EncodableValue(EncodableMap{{"family", EncodableValue()}})}) {
    try {
      await(caller.invokeMethod("getFontFaceFiles", arguments));
      // Reached only when the call succeeds, since an error answer makes await throw.
      ADD_FAILURE() << "answered " << arguments;
    } catch (const toolkit::PlatformException& e) {
      EXPECT_EQ(e.code, "INVALID_ARGS") << arguments;
      EXPECT_EQ(e.message, "getFontFaceFiles requires a family");
      EXPECT_TRUE(e.details.isNull());
    }
  }
}

TEST(ArgumentOf, KindsAreStrict) {
  const EncodableValue arguments(EncodableMap{{"i32", std::int32_t{7}},
                                              {"i64", std::int64_t{7}},
                                              {"d", 7.0},
                                              {"b", true},
                                              {"s", "text"},
                                              {"bytes", std::vector<std::uint8_t>{1, 2}},
                                              {"ints", std::vector<std::int32_t>{1, 2}},
                                              {"map", EncodableMap{{"k", 1}}}});
  // One key of the map above and, for each kind argumentOf is asked for, whether a pointer is
  // expected.
  struct Row {
    const char* key;
    bool asInt32, asDouble, asBool, asString, asBytes, asMap;
  };
  // At most one kind matches per key. The i64 row is false throughout although its value 7 would
  // fit 32 bits, and so is ints, because a list of 32-bit integers is not a byte list.
  const Row rows[] = {
      {"i32", true, false, false, false, false, false},  {"i64", false, false, false, false, false, false},
      {"d", false, true, false, false, false, false},    {"b", false, false, true, false, false, false},
      {"s", false, false, false, true, false, false},    {"bytes", false, false, false, false, true, false},
      {"ints", false, false, false, false, false, false}, {"map", false, false, false, false, false, true},
      {"absent", false, false, false, false, false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(argumentOf<std::int32_t>(arguments, r.key) != nullptr, r.asInt32) << r.key;
    EXPECT_EQ(argumentOf<double>(arguments, r.key) != nullptr, r.asDouble) << r.key;
    EXPECT_EQ(argumentOf<bool>(arguments, r.key) != nullptr, r.asBool) << r.key;
    EXPECT_EQ(argumentOf<std::string>(arguments, r.key) != nullptr, r.asString) << r.key;
    EXPECT_EQ((argumentOf<std::vector<std::uint8_t>>(arguments, r.key) != nullptr), r.asBytes) << r.key;
    EXPECT_EQ(argumentOf<EncodableMap>(arguments, r.key) != nullptr, r.asMap) << r.key;
  }
  // The table checks only for null, so this also confirms that the pointer leads to the stored
  // value.
  EXPECT_EQ(*argumentOf<std::int32_t>(arguments, "i32"), 7);
  // Arguments that are not a map have no arguments at all.
  EXPECT_EQ(argumentOf<std::string>(EncodableValue("s"), "s"), nullptr);
  // A list that contains the key as an element is not searched either.
  EXPECT_EQ(argumentOf<std::string>(EncodableValue(toolkit::EncodableList{"s"}), "s"), nullptr);
}

TEST_F(NativeChannels, AnUndecodableMessageIsNotImplementedWithALineOnStandardError) {
  NativeChannel channel(*platform, "kestrune/system", &fontsLike);
  // The outer optional tells whether the callback has run, the inner one whether the answer holds
  // bytes. An empty answer is therefore distinct from none so far.
  std::optional<std::optional<toolkit::ByteBuffer>> reply;
  ::testing::internal::CaptureStderr();
  app->sendMessage("kestrune/system", toolkit::ByteBuffer{0xFF, 0x01, 0x02},
                   [&](std::optional<toolkit::ByteBuffer> bytes) { reply = std::move(bytes); });
  const bool answered = pumpUntil([&] { return reply.has_value(); });
  // The capture is ended before the assertion, which could otherwise leave the test with standard
  // error still redirected.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answered);
  EXPECT_FALSE(reply->has_value()) << "not-implemented is an empty answer";
  EXPECT_NE(err.find("Unable to construct method call from message on channel kestrune/system\n"), std::string::npos)
      << err;
}

TEST_F(NativeChannels, OutgoingCallsExpectNoAnswerAndTheChannelEndsWithItsObject) {
  std::vector<std::string> seen;
  // The MethodChannel is a temporary, but the handler stays with the messenger after this
  // statement; the wait below depends on that. The lambda refers to `seen`, which is declared
  // first.
  toolkit::MethodChannel(*app, "kestrune/fileopen").setMethodCallHandler([&](toolkit::MethodCall call, toolkit::MethodResult r) {
    seen.push_back(call.method + ":" + call.arguments.asString());
    r.error("IGNORED", std::string("the executable never reads this"));
  });
  {
    // The inner scope destroys the channel before the last check, which expects the name to have
    // no handler any more.
    NativeChannel channel(*platform, "kestrune/fileopen", &answerNotImplemented);
    EXPECT_TRUE(platform->hasMessageHandler("kestrune/fileopen"));
    channel.send("onOpenFile", "/x.png");
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 1; }));
  }
  EXPECT_EQ(seen.front(), "onOpenFile:/x.png");
  EXPECT_FALSE(platform->hasMessageHandler("kestrune/fileopen"));
}

TEST(KestruneChannelTable, NineChannelsInCreationOrder) {
  std::vector<std::string> names;
  for (const KestruneChannelEntry& e : kestruneChannels()) {
    names.push_back(e.name);
    EXPECT_NE(e.handler, nullptr) << e.name;
  }
  // Comparing whole vectors checks the number of channels, their spelling and their order at once.
  EXPECT_EQ(names, (std::vector<std::string>{"kestrune/deeplink", "kestrune/fileopen", "kestrune/fonts",
                                             "kestrune/cursor", "kestrune/image-encoder", "kestrune/video-encoder",
                                             "kestrune/video-decoder", "kestrune/code_decoder", "kestrune/system"}));
}

}  // namespace
}  // namespace vellicor
