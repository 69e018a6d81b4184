/*
 * Tests the decoder's client side against a scripted peer in the same process. RawDecoder installs
 * one end of a messenger pair as the decoder's messenger and answers on the other, recording each
 * call, so a test can script replies or errors and then check both the arguments sent and the
 * values read back. The messenger slot is shared by the whole program, so each test creates its
 * own RawDecoder first and its destructor clears the slot.
 */
#include "app/services/export/native_video_decoder.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;

// The platform side answers every call with what `reply` gives for it, or fails it.
class RawDecoder {
 public:
  // pair_.first is the application's end, pair_.second the platform's, where this class listens.
  RawDecoder() : pair_(toolkit::InProcessMessenger::createPair()), channel_(*pair_.second, NativeVideoDecoder::kChannelName) {
    NativeVideoDecoder::setMessenger(pair_.first.get());
    // The handler captures this, so the object must stay where it was built.
    channel_.setMethodCallHandler([this](toolkit::MethodCall call, toolkit::MethodResult result) {
      // Recorded before answering, so failed calls are counted as well.
      calls.push_back(call);
      // failWith wins over reply: setting it is enough to make calls fail while a reply is still
      // in place.
      if (failWith) {
        result.error(*failWith, std::string("failed"));
        return;
      }
      // With no reply function the answer is null, which next() takes as the end of the clip and
      // open() as a failure.
      result.success(reply ? reply(call) : EncodableValue());
    });
  }
  // Without this the slot would keep pointing at a messenger destroyed with pair_.
  ~RawDecoder() { NativeVideoDecoder::setMessenger(nullptr); }

  std::function<EncodableValue(const toolkit::MethodCall&)> reply;
  std::optional<std::string> failWith;
  std::vector<toolkit::MethodCall> calls;

 private:
  // Must stay declared before channel_, which is built on *pair_.second and has to be destroyed
  // first.
  std::pair<std::unique_ptr<toolkit::InProcessMessenger>, std::unique_ptr<toolkit::InProcessMessenger>> pair_;
  toolkit::MethodChannel channel_;
};

// Keeps the map's own order. The tests expect "path" before "maxEdge", the order of insertion and
// not of the alphabet.
std::vector<std::string> keysOf(const EncodableValue& arguments) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : arguments.asMap()) keys.push_back(k.asString());
  return keys;
}

TEST(NativeVideoDecoderOpen, SendsStartOnlyAboveZeroAndReadsTheReply) {
  RawDecoder decoder;
  decoder.reply = [](const toolkit::MethodCall&) {
    // The width is a real number to show truncation, 1279.6 to 1279, and fps is left out to show
    // its default.
    return EncodableValue(EncodableMap{{"width", 1279.6}, {"height", 720}, {"sourceWidth", 3840},
                                       {"sourceHeight", 2160}, {"frameCount", 90}, {"durationMs", 3000},
                                       {"handle", 7}});
  };
  const VideoClipReader a = toolkit::testing::await(NativeVideoDecoder::open("/v/a.mp4", 1280, 0));
  // A maxEdge of 0 is still sent, unlike a startMs of 0.
  const VideoClipReader b = toolkit::testing::await(NativeVideoDecoder::open("/v/a.mp4", 0, 1500));
  ASSERT_EQ(decoder.calls.size(), 2u);
  EXPECT_EQ(keysOf(decoder.calls[0].arguments), (std::vector<std::string>{"path", "maxEdge"}));
  EXPECT_EQ(keysOf(decoder.calls[1].arguments), (std::vector<std::string>{"path", "maxEdge", "startMs"}));
  EXPECT_EQ(decoder.calls[0].argument(std::string("maxEdge"))->asInteger(), 1280);
  EXPECT_EQ(decoder.calls[1].argument(std::string("startMs"))->asInteger(), 1500);
  EXPECT_EQ(a.width(), 1279);
  EXPECT_EQ(a.height(), 720);
  EXPECT_EQ(a.info().sourceWidth, 3840);
  EXPECT_EQ(a.info().sourceHeight, 2160);
  EXPECT_EQ(a.info().fps, 30.0);  // not reported
  EXPECT_EQ(a.info().durationMs, 3000);
  EXPECT_EQ(a.handle(), 7);
  EXPECT_FALSE(b.isClosed());
}

TEST(NativeVideoDecoderOpen, NoAnswerNoSizeAndChannelErrors) {
  RawDecoder decoder;
  // Gives the exception's message as text, so a missing exception shows up as a plain mismatch
  // with "no failure".
  auto failure = [](std::function<void()> f) {
    try {
      f();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  // No reply is set yet, so the answer is null and not a map.
  EXPECT_EQ(failure([] { toolkit::testing::await(NativeVideoDecoder::open("/v/a.mp4")); }),
            "Video decoder returned nothing for open");
  decoder.reply = [](const toolkit::MethodCall&) {
    // One zero side is enough to fail, even with a valid height.
    return EncodableValue(EncodableMap{{"width", 0}, {"height", 720}, {"handle", 1}});
  };
  EXPECT_EQ(failure([] { toolkit::testing::await(NativeVideoDecoder::open("/v/a.mp4")); }),
            "Video decoder reported no size");
  // The zero-width reply is still set, but failWith takes precedence, so open() meets an error
  // answer and passes it on.
  decoder.failWith = "OPEN_FAILED";
  EXPECT_THROW(toolkit::testing::await(NativeVideoDecoder::open("/v/a.mp4")), toolkit::PlatformException);
  NativeVideoDecoder::setMessenger(nullptr);
  EXPECT_THROW(toolkit::testing::await(NativeVideoDecoder::open("/v/a.mp4")), toolkit::MissingPluginException);
}

TEST(VideoClipReader, NextSendsSkipOnlyAboveZeroAndChecksTheFrameBytes) {
  RawDecoder decoder;
  // Captured by reference below; 2 x 2 x 4 gives the 16 bytes this reader's size calls for.
  std::size_t bytes = 2 * 2 * 4;
  decoder.reply = [&](const toolkit::MethodCall&) {
    return EncodableValue(EncodableMap{{"rgba", std::vector<std::uint8_t>(bytes, 9)}, {"ptsMs", 40}});
  };
  // Built directly, without open(), so calls[0] is the first "next".
  const VideoClipReader reader(3, VideoClipInfo{2, 2, 2, 2, 25, 1000});
  const auto frame = toolkit::testing::await(reader.next());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->ptsMs, 40);
  EXPECT_EQ(frame->rgba.size(), 16u);
  (void)toolkit::testing::await(reader.next(120));
  EXPECT_EQ(keysOf(decoder.calls[0].arguments), std::vector<std::string>{"handle"});
  EXPECT_EQ(keysOf(decoder.calls[1].arguments), (std::vector<std::string>{"handle", "skipUntilMs"}));
  EXPECT_EQ(decoder.calls[1].argument(std::string("skipUntilMs"))->asInteger(), 120);

  // A frame of another size than the reader's (the stream changed size), or no bytes at all.
  for (const EncodableValue& bad : {EncodableValue(EncodableMap{{"rgba", std::vector<std::uint8_t>(3 * 2 * 4, 9)}}),
                                    EncodableValue(EncodableMap{{"ptsMs", 40}}),
                                    EncodableValue(EncodableMap{{"rgba", std::string("x")}})}) {
    // The replies are 24 bytes where 16 are due, no "rgba" at all, and "rgba" holding text.
    // Captured by copy because the function is stored beyond this iteration.
    decoder.reply = [bad](const toolkit::MethodCall&) { return bad; };
    try {
      (void)toolkit::testing::await(reader.next());
      // Records the failure without leaving the test, so the remaining replies are still tried.
      ADD_FAILURE() << "no failure for " << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Video decoder returned no frame data");
    }
  }
  decoder.reply = {};
  EXPECT_FALSE(toolkit::testing::await(reader.next()).has_value());  // the end of the clip
}

TEST(VideoClipReader, CloseActsOnceSwallowsErrorsAndEndsReading) {
  RawDecoder decoder;
  decoder.failWith = "NO_READER";
  const VideoClipReader reader(5, VideoClipInfo{2, 2});
  // Shares the state with reader, so the second close() below finds the flag set and the call
  // count stays at 1.
  const VideoClipReader copy = reader;
  EXPECT_NO_THROW(toolkit::testing::await(reader.close()));
  EXPECT_NO_THROW(toolkit::testing::await(copy.close()));
  EXPECT_TRUE(copy.isClosed());
  ASSERT_EQ(decoder.calls.size(), 1u);
  EXPECT_EQ(decoder.calls[0].method, "close");
  EXPECT_EQ(decoder.calls[0].argument(std::string("handle"))->asInteger(), 5);
  EXPECT_FALSE(toolkit::testing::await(reader.next()).has_value());
  EXPECT_EQ(decoder.calls.size(), 1u);  // nothing sent once closed
  // Without a messenger the close still does not fail.
  NativeVideoDecoder::setMessenger(nullptr);
  // Needs a new reader: one already closed would return before looking for a messenger.
  EXPECT_NO_THROW(toolkit::testing::await(VideoClipReader(6, VideoClipInfo{2, 2}).close()));
}

}  // namespace
}  // namespace kestrune
