#include "runner/media/video_decoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runner/media/video_encoder.h"
#include "runner/media/video_frame_reader.h"
#include "runner/native_channel.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/channels/method_codec.h"
#include "toolkit/testing/test_support.h"

namespace vellicor {
namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::testing::await;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 64;
constexpr int kHeight = 36;

// A frame that carries its index: eight black or white blocks in the top rows are its bits;
// below them a gradient that changes with the index, for the resampler to chew on.
Bytes indexFrame(int index) {
  Bytes rgba(std::size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * kWidth + x) * 4];
      if (y < 12) {
        const std::uint8_t v = (index >> (x / 8)) & 1 ? 235 : 16;
        p[0] = p[1] = p[2] = v;
      } else {
        p[0] = static_cast<std::uint8_t>(x * 4);
        p[1] = static_cast<std::uint8_t>(40 + y * 6);
        p[2] = static_cast<std::uint8_t>(30 + (index * 7) % 200);
      }
      p[3] = 0;  // the decoder hands out A = 255 whatever was encoded
    }
  }
  return rgba;
}

int indexOf(const Bytes& rgba) {
  int index = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const std::uint8_t* p = &rgba[(std::size_t(6) * kWidth + bit * 8 + 4) * 4];
    if (p[1] > 128) index |= 1 << bit;
  }
  return index;
}

// The bilinear resampler written out per pixel, as the decoder promises to apply it.
Bytes bilinear(const Bytes& in, int w, int h, int outW, int outH) {
  Bytes out(std::size_t(outW) * outH * 4);
  for (int r = 0; r < outH; ++r) {
    double sy = std::clamp((r + 0.5) * h / outH - 0.5, 0.0, double(h - 1));
    const int y0 = int(sy), y1 = std::min(y0 + 1, h - 1);
    const double fy = sy - y0;
    for (int c = 0; c < outW; ++c) {
      double sx = std::clamp((c + 0.5) * w / outW - 0.5, 0.0, double(w - 1));
      const int x0 = int(sx), x1 = std::min(x0 + 1, w - 1);
      const double fx = sx - x0;
      const auto p = [&](int x, int y, int k) { return double(in[(std::size_t(y) * w + x) * 4 + k]); };
      for (int k = 0; k < 3; ++k) {
        const double top = p(x0, y0, k) + (p(x1, y0, k) - p(x0, y0, k)) * fx;
        const double bottom = p(x0, y1, k) + (p(x1, y1, k) - p(x0, y1, k)) * fx;
        out[(std::size_t(r) * outW + c) * 4 + k] =
            std::uint8_t(std::clamp(top + (bottom - top) * fy + 0.5, 0.0, 255.0));
      }
      out[(std::size_t(r) * outW + c) * 4 + 3] = 255;
    }
  }
  return out;
}

void encodeClip(const std::string& path, int frames, int fps) {
  EncoderSession session;
  ASSERT_TRUE(session.Begin(path, kWidth, kHeight, fps).ok);
  for (int i = 0; i < frames; ++i) ASSERT_TRUE(session.Append(indexFrame(i), i).ok);
  ASSERT_TRUE(session.Finish().ok);
}

// A raw YUV 4:2:0 stream of `frames` grey frames with the header's size.
std::string y4m(int width, int height, int frames) {
  std::string out = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F30:1 Ip A1:1 C420jpeg\n";
  const std::size_t frameBytes = std::size_t(width) * height + 2 * (std::size_t((width + 1) / 2) * ((height + 1) / 2));
  for (int i = 0; i < frames; ++i) out += "FRAME\n" + std::string(frameBytes, char(128));
  return out;
}

// A tenth of a second of 16 kHz mono silence.
std::string wav() {
  const std::uint32_t samples = 1600, dataBytes = samples * 2;
  std::string out = "RIFF";
  const auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF); };
  const auto u16 = [&](std::uint16_t v) { out += char(v & 0xFF); out += char(v >> 8); };
  u32(36 + dataBytes);
  out += "WAVEfmt ";
  u32(16); u16(1); u16(1); u32(16000); u32(32000); u16(2); u16(16);
  out += "data";
  u32(dataBytes);
  out += std::string(dataBytes, '\0');
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class VideoDecoderChannel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures = new QTemporaryDir;
    ASSERT_TRUE(fixtures->isValid());
    clip90 = fixtures->filePath("index90.mp4").toStdString();
    encodeClip(clip90, 90, 30);  // three seconds, key frames at 0 s and 2 s
  }
  static void TearDownTestSuite() {
    delete fixtures;
    fixtures = nullptr;
  }

  void SetUp() override {
    auto pair = toolkit::InProcessMessenger::createPair();
    app = std::move(pair.first);
    platform = std::move(pair.second);
    decoderChannel = std::make_unique<NativeChannel>(*platform, "kestrune/video-decoder", &handleVideoDecoderCall);
    encoderChannel = std::make_unique<NativeChannel>(*platform, "kestrune/video-encoder", &handleVideoEncoderCall);
    decoder = std::make_unique<toolkit::MethodChannel>(*app, "kestrune/video-decoder");
    encoder = std::make_unique<toolkit::MethodChannel>(*app, "kestrune/video-encoder");
    // Without a main window, the replies are delivered by a timer on this thread.
    QObject::connect(&delivery, &QTimer::timeout, [] {
      videoDecoderMediaWorker().DeliverReplies();
      videoEncoderMediaWorker().DeliverReplies();
    });
    delivery.start(2);
    ASSERT_TRUE(dir.isValid());
  }
  // The workers stop here, closing every video; the next call starts them again.
  void TearDown() override {
    setVideoDecoderStartUpForTesting({});
    setVideoDecoderBeforeOpenForTesting({});
    videoDecoderMediaWorker().Shutdown();
    videoEncoderMediaWorker().Shutdown();
  }

  EncodableValue call(const std::string& method, EncodableValue arguments = {}) {
    return await(decoder->invokeMethod(method, std::move(arguments)));
  }
  std::pair<std::string, std::string> failure(const std::string& method, EncodableValue arguments = {}) {
    try {
      call(method, std::move(arguments));
    } catch (const toolkit::PlatformException& e) {
      EXPECT_TRUE(e.details.isNull());
      return {e.code, e.message.value_or("")};
    }
    ADD_FAILURE() << method << " succeeded";
    return {};
  }
  EncodableMap open(const std::string& path, EncodableMap extra = {}) {
    EncodableMap arguments{{"path", path}};
    for (auto& [key, value] : extra) arguments[key] = value;
    return call("open", arguments).asMap();
  }
  static std::int32_t handleOf(const EncodableMap& answer) { return answer.at(EncodableValue("handle")).asInt32(); }
  // The next frame's pixels and time; no value at the end.
  std::optional<std::pair<Bytes, std::int64_t>> next(std::int32_t handle, EncodableValue skip = {}) {
    EncodableMap arguments{{"handle", handle}};
    if (!skip.isNull()) arguments[EncodableValue("skipUntilMs")] = skip;
    const EncodableValue answer = call("next", arguments);
    if (answer.isNull()) return std::nullopt;
    const EncodableMap& map = answer.asMap();
    return std::make_pair(map.at(EncodableValue("rgba")).asUint8List(), map.at(EncodableValue("ptsMs")).asInt64());
  }
  std::string pathIn(const char* name) { return dir.filePath(name).toStdString(); }

  static inline QTemporaryDir* fixtures = nullptr;
  static inline std::string clip90;
  std::unique_ptr<toolkit::InProcessMessenger> app, platform;
  std::unique_ptr<NativeChannel> decoderChannel, encoderChannel;
  std::unique_ptr<toolkit::MethodChannel> decoder, encoder;
  QTimer delivery;
  QTemporaryDir dir;
};

TEST_F(VideoDecoderChannel, FramesEncodedThroughTheChannelDecodeBackWithTheirSizeRateTimesAndColours) {
  struct Colour {
    std::uint8_t r, g, b;
  };
  const Colour colours[] = {{220, 30, 30}, {30, 200, 40}, {40, 60, 210}, {240, 240, 240}};
  const std::string path = pathIn("round.mp4");
  await(encoder->invokeMethod("beginSession", EncodableMap{{"path", path}, {"width", kWidth}, {"height", kHeight}, {"fps", 30}}));
  for (int i = 0; i < 12; ++i) {
    Bytes rgba(std::size_t(kWidth) * kHeight * 4, 0);
    for (std::size_t p = 0; p < rgba.size(); p += 4) {
      rgba[p] = colours[i / 3].r;
      rgba[p + 1] = colours[i / 3].g;
      rgba[p + 2] = colours[i / 3].b;
    }
    await(encoder->invokeMethod("appendFrame", EncodableMap{{"rgba", rgba}, {"frameIndex", i}}));
  }
  ASSERT_EQ(await(encoder->invokeMethod("finish")), EncodableValue(path));

  const EncodableMap answer = open(path);
  const std::int32_t handle = handleOf(answer);
  EXPECT_GE(handle, 1);
  // The keys and their kinds: 32-bit integers, a double and a 64-bit duration.
  EXPECT_EQ(answer, (EncodableMap{{"handle", handle},
                                  {"width", kWidth},
                                  {"height", kHeight},
                                  {"sourceWidth", kWidth},
                                  {"sourceHeight", kHeight},
                                  {"fps", 30.0},
                                  {"frameCount", 12},
                                  {"durationMs", std::int64_t{400}}}));
  for (int i = 0; i < 12; ++i) {
    auto frame = next(handle);
    ASSERT_TRUE(frame) << "frame " << i;
    EXPECT_EQ(frame->second, i * 1000 / 30) << "frame " << i;
    ASSERT_EQ(frame->first.size(), std::size_t(kWidth) * kHeight * 4);
    // The coded picture is 48 rows high; the bottom row handed out is still the picture's.
    for (auto [x, y] : {std::pair{0, 0}, {32, 18}, {63, 35}, {5, 34}}) {
      const std::uint8_t* p = &frame->first[(std::size_t(y) * kWidth + x) * 4];
      EXPECT_NEAR(p[0], colours[i / 3].r, 8) << "frame " << i << " at " << x << "," << y;
      EXPECT_NEAR(p[1], colours[i / 3].g, 8) << "frame " << i << " at " << x << "," << y;
      EXPECT_NEAR(p[2], colours[i / 3].b, 8) << "frame " << i << " at " << x << "," << y;
    }
    for (std::size_t a = 3; a < frame->first.size(); a += 4) ASSERT_EQ(frame->first[a], 255);
  }
  // After the end: no value, every time; the video stays open until closed.
  EXPECT_FALSE(next(handle));
  EXPECT_FALSE(next(handle));
  EXPECT_TRUE(call("close", EncodableMap{{"handle", handle}}).isNull());
  EXPECT_EQ(failure("next", EncodableMap{{"handle", handle}}),
            std::make_pair(std::string("NO_READER"), "No open video " + std::to_string(handle) + "."));
}

TEST_F(VideoDecoderChannel, StartAndSkipPositionsHandOutTheFirstFrameNoMoreThanHalfAFrameEarly) {
  struct Case {
    EncodableValue startMs;
    std::optional<int> frame;  // nothing: the end
  } cases[] = {
      {EncodableValue(), 0},
      {1010, 30},  // 1000 ms is 10 ms early, within half a frame (16.7 ms)
      {1020, 31},  // 1000 ms is 20 ms early: the next frame
      {std::int64_t{1010}, 30},
      {(std::int64_t{1} << 32) + 1020, 31},  // the low 32 bits count
      {2510, 75},  // after the key frame at 2 s
      {2520, 76},
      {1010.0, 0},  // a double is no integer: the beginning
      {-500, 0},    // a negative start is the beginning
      {5000, std::nullopt},
  };
  for (const Case& c : cases) {
    EncodableMap extra;
    if (!c.startMs.isNull()) extra[EncodableValue("startMs")] = c.startMs;
    const std::int32_t handle = handleOf(open(clip90, extra));
    const auto frame = next(handle);
    ASSERT_EQ(frame.has_value(), c.frame.has_value());
    if (frame) {
      EXPECT_EQ(indexOf(frame->first), *c.frame);
      EXPECT_EQ(frame->second, *c.frame * 1000 / 30);
    }
    call("close", EncodableMap{{"handle", handle}});
  }

  // skipUntilMs reads forward only.
  const std::int32_t handle = handleOf(open(clip90));
  const std::pair<EncodableValue, int> steps[] = {
      {EncodableValue(), 0}, {1510, 45}, {2020, 61}, {500, 62}, {std::int64_t{2110}, 63}, {2120, 64}};
  // 2110: frame 63 (2100 ms) is 10 ms early; 2120 after frame 63 was handed out: frame 64 anyway.
  for (const auto& [skip, expected] : steps) {
    const auto frame = next(handle, skip);
    ASSERT_TRUE(frame);
    EXPECT_EQ(indexOf(frame->first), expected);
    EXPECT_EQ(frame->second, expected * 1000 / 30);
  }
  EXPECT_EQ(indexOf(next(handle, 2200)->first), 66);  // 2166 ms is 34 ms early, 2200 ms is on time
}

TEST_F(VideoDecoderChannel, AScaledFrameIsTheBilinearResamplingOfTheFullFrameByteForByte) {
  const std::int32_t full = handleOf(open(clip90));
  const EncodableMap scaledAnswer = open(clip90, EncodableMap{{"maxEdge", 40}});
  EXPECT_EQ(scaledAnswer.at(EncodableValue("width")), EncodableValue(40));
  EXPECT_EQ(scaledAnswer.at(EncodableValue("height")), EncodableValue(23));  // 22.5 rounds up, not to even
  EXPECT_EQ(scaledAnswer.at(EncodableValue("sourceWidth")), EncodableValue(kWidth));
  const std::int32_t scaled = handleOf(scaledAnswer);
  // maxEdge at or above the longer edge: the frames are copied.
  const std::int32_t same = handleOf(open(clip90, EncodableMap{{"maxEdge", kWidth}}));
  const std::int32_t larger = handleOf(open(clip90, EncodableMap{{"maxEdge", std::int64_t{4000}}}));
  const std::int32_t negative = handleOf(open(clip90, EncodableMap{{"maxEdge", -40}}));
  for (int i = 0; i < 6; ++i) {
    const Bytes reference = next(full)->first;
    EXPECT_EQ(next(scaled)->first, bilinear(reference, kWidth, kHeight, 40, 23)) << "frame " << i;
    EXPECT_EQ(next(same)->first, reference) << "frame " << i;
    EXPECT_EQ(next(larger)->first, reference) << "frame " << i;
    EXPECT_EQ(next(negative)->first, reference) << "frame " << i;
  }
}

TEST_F(VideoDecoderChannel, ArgumentKindsAndErrorTexts) {
  const std::string text = pathIn("notes.mp4");
  writeFile(text, "these are not the frames you are looking for");
  const std::string audio = pathIn("tone.wav");
  writeFile(audio, wav());
  const std::string wide = pathIn("wide.y4m");
  writeFile(wide, y4m(16386, 2, 1));
  const std::string tall = pathIn("tall.y4m");
  writeFile(tall, y4m(2, 16400, 1));
  const std::string edge = pathIn("edge.y4m");
  writeFile(edge, y4m(16384, 2, 1));

  const std::string fifo = pathIn("stream.mp4");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const std::string openText = "open requires { path }";
  const std::string nextText = "next requires { handle }";
  const std::string sizeText = "Frame size within 16384 x 16384 failed (0xFFFFFFDE).";
  struct Case {
    const char* method;
    EncodableValue arguments;
    std::string code, message;
  } cases[] = {
      {"open", EncodableValue(), "INVALID_ARGS", openText},
      {"open", EncodableMap{{"path", 5}}, "INVALID_ARGS", openText},
      {"open", EncodableMap{{"path", Bytes{'a'}}}, "INVALID_ARGS", openText},
      {"open", toolkit::EncodableList{EncodableValue(clip90)}, "INVALID_ARGS", openText},
      {"open", EncodableMap{{"path", pathIn("missing.mp4")}}, "OPEN_FAILED",
       "avformat_open_input failed (0xFFFFFFFE)."},
      // A FIFO or a device would hold the open or read without end.
      {"open", EncodableMap{{"path", fifo}}, "OPEN_FAILED", "Regular file check failed (0xFFFFFFEA)."},
      {"open", EncodableMap{{"path", "/dev/zero"}}, "OPEN_FAILED", "Regular file check failed (0xFFFFFFEA)."},
      // A path is a file name, never a protocol: this one would read the standard input.
      {"open", EncodableMap{{"path", "pipe:0"}}, "OPEN_FAILED", "avformat_open_input failed (0xFFFFFFFE)."},
      {"open", EncodableMap{{"path", text}}, "OPEN_FAILED", "avformat_open_input failed (0xBEBBB1B7)."},
      {"open", EncodableMap{{"path", audio}}, "OPEN_FAILED", "No video stream failed (0xADABAC08)."},
      {"open", EncodableMap{{"path", wide}}, "OPEN_FAILED", sizeText},
      {"open", EncodableMap{{"path", tall}}, "OPEN_FAILED", sizeText},
      {"next", EncodableValue(), "INVALID_ARGS", nextText},
      {"next", EncodableMap{{"handle", -5}}, "INVALID_ARGS", nextText},
      {"next", EncodableMap{{"handle", 1.0}}, "INVALID_ARGS", nextText},
      {"next", EncodableMap{{"handle", std::int64_t{0xFFFFFFFB}}}, "INVALID_ARGS", nextText},  // low bits: -5
      {"next", EncodableMap{{"handle", 0}}, "NO_READER", "No open video 0."},
      {"next", EncodableMap{{"handle", std::int64_t{1} << 32}}, "NO_READER", "No open video 0."},
      {"next", EncodableMap{{"handle", 99999}}, "NO_READER", "No open video 99999."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(c.method, c.arguments), std::make_pair(c.code, c.message)) << c.method << " " << c.message;
  }
  for (const EncodableValue& arguments : {EncodableValue(), EncodableValue(EncodableMap{{"handle", 12345}}),
                                          EncodableValue(EncodableMap{{"handle", -3}}),
                                          EncodableValue(EncodableMap{{"handle", "1"}})}) {
    EXPECT_TRUE(call("close", arguments).isNull());
  }
  for (const char* method : {"transcodeProxy", "Open", "seek"}) {
    EXPECT_THROW(call(method, EncodableMap{{"path", clip90}, {"handle", 1}}), toolkit::MissingPluginException)
        << method;
  }
  // Exactly at the bound is fine.
  const EncodableMap answer = open(edge);
  EXPECT_EQ(answer.at(EncodableValue("width")), EncodableValue(16384));
  EXPECT_EQ(answer.at(EncodableValue("height")), EncodableValue(2));

  // probe is answered by the handler: the worker does not start for it.
  videoDecoderMediaWorker().Shutdown();
  EXPECT_EQ(call("probe"), EncodableValue(EncodableMap{{"available", true}}));
  EXPECT_FALSE(videoDecoderMediaWorker().threadStarted());
}

TEST_F(VideoDecoderChannel, AnAudioTrackIsIgnoredAndTimesCountFromTheStreamStart) {
  // MPEG-TS starts its clock at 1.4 s; the frames still start at 0 ms.
  const std::string audio = pathIn("tone.wav");
  writeFile(audio, wav());
  const std::string muxed = pathIn("muxed.ts");
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(clip90), "-i", QString::fromStdString(audio),
                          "-map", "1:a", "-map", "0:v", "-c:v", "copy", "-c:a", "mp2", "-f", "mpegts",
                          QString::fromStdString(muxed)});
  ASSERT_TRUE(ffmpeg.waitForFinished(30000));
  ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();

  const EncodableMap answer = open(muxed);
  EXPECT_EQ(answer.at(EncodableValue("width")), EncodableValue(kWidth));
  EXPECT_EQ(answer.at(EncodableValue("fps")), EncodableValue(30.0));
  const std::int32_t handle = handleOf(answer);
  int frames = 0;
  while (auto frame = next(handle)) {
    EXPECT_EQ(indexOf(frame->first), frames);
    EXPECT_EQ(frame->second, frames * 1000 / 30);
    ++frames;
  }
  EXPECT_EQ(frames, 90);
}

TEST_F(VideoDecoderChannel, AStreamThatChangesItsSizeHandsOutLaterFramesAtTheNewSize) {
  // Two H.264 streams back to back: 64 x 36, then 32 x 18 in a new sequence header.
  const std::string small = pathIn("small.mp4");
  {
    EncoderSession session;
    ASSERT_TRUE(session.Begin(small, 32, 18, 30).ok);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(session.Append(Bytes(32 * 18 * 4, 200), i).ok);
    ASSERT_TRUE(session.Finish().ok);
  }
  std::string joined;
  for (const std::string& part : {clip90, small}) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(part), "-c:v", "copy", "-bsf:v",
                            "h264_mp4toannexb", "-f", "h264", "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);
    joined += ffmpeg.readAllStandardOutput().toStdString();
  }
  const std::string path = pathIn("joined.h264");
  writeFile(path, joined);

  const EncodableMap answer = open(path, EncodableMap{{"maxEdge", 40}});
  EXPECT_EQ(answer.at(EncodableValue("width")), EncodableValue(40));
  EXPECT_EQ(answer.at(EncodableValue("height")), EncodableValue(23));
  const std::int32_t handle = handleOf(answer);
  std::vector<std::size_t> sizes;
  while (auto frame = next(handle)) sizes.push_back(frame->first.size());
  std::vector<std::size_t> expected(90, 40 * 23 * 4);
  expected.insert(expected.end(), 6, 32 * 18 * 4);  // below maxEdge: the visible size
  EXPECT_EQ(sizes, expected);
}

TEST_F(VideoDecoderChannel, EightVideosAtMostAndHandlesAreNeverGivenTwice) {
  std::vector<std::int32_t> handles;
  for (int i = 0; i < 8; ++i) handles.push_back(handleOf(open(clip90)));
  for (int i = 1; i < 8; ++i) EXPECT_EQ(handles[i], handles[0] + i);
  EXPECT_EQ(failure("open", EncodableMap{{"path", clip90}}),
            std::make_pair(std::string("TOO_MANY"), std::string("Too many open videos.")));
  // A video read to its end still counts until it is closed.
  while (next(handles[0], 4000)) {
  }
  EXPECT_EQ(failure("open", EncodableMap{{"path", clip90}}).first, "TOO_MANY");
  call("close", EncodableMap{{"handle", handles[3]}});
  // A failed open takes no handle.
  EXPECT_EQ(failure("open", EncodableMap{{"path", pathIn("missing.mp4")}}).first, "OPEN_FAILED");
  EXPECT_EQ(handleOf(open(clip90)), handles[7] + 1);
  EXPECT_EQ(failure("next", EncodableMap{{"handle", handles[3]}}).first, "NO_READER");
  EXPECT_EQ(indexOf(next(handles[4])->first), 0);
}

TEST_F(VideoDecoderChannel, AFailedStartUpAnswersEveryRequestWithTheStartUpReply) {
  videoDecoderMediaWorker().Shutdown();
  setVideoDecoderStartUpForTesting([] { return -1072875805L; });  // 0xC00D36E3
  const auto expected = std::make_pair(std::string("OPEN_FAILED"),
                                       std::string("The video decoder could not start (0xC00D36E3)."));
  EXPECT_EQ(failure("open", EncodableMap{{"path", clip90}}), expected);
  EXPECT_EQ(failure("next", EncodableMap{{"handle", 1}}), expected);
  EXPECT_EQ(failure("close"), expected);
  EXPECT_EQ(call("probe"), EncodableValue(EncodableMap{{"available", true}}));
  // The handler's own checks come first.
  EXPECT_EQ(failure("open").first, "INVALID_ARGS");

  videoDecoderMediaWorker().Shutdown();
  setVideoDecoderStartUpForTesting({});
  EXPECT_GE(handleOf(open(clip90)), 1);
}

TEST_F(VideoDecoderChannel, ShutdownFinishesTheRequestInProgressAndAnswersTheQueuedOnesInOrder) {
  delivery.stop();
  // The open is held in the worker until the shutdown has asked the worker to stop.
  const auto openBegan = std::make_shared<std::atomic<bool>>(false);
  setVideoDecoderBeforeOpenForTesting([openBegan] {
    *openBegan = true;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!videoDecoderMediaWorker().stopRequested() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // Each call's answer, in the order the answers arrive.
  std::vector<std::pair<int, std::string>> answers;
  std::vector<toolkit::BinaryReply> replies;
  const auto send = [&](int id, const char* method, EncodableValue arguments) {
    toolkit::BinaryReply reply("kestrune/video-decoder", [&answers, id](std::optional<toolkit::ByteBuffer> bytes) {
      std::string text;
      try {
        const EncodableValue value = toolkit::StandardMethodCodec::instance().decodeEnvelope(*bytes);
        text = value.isMap() ? "opened" : "ok";
      } catch (const toolkit::PlatformException& e) {
        text = e.code + " " + e.message.value_or("");
      }
      answers.emplace_back(id, text);
    });
    replies.push_back(reply);
    handleVideoDecoderCall(toolkit::MethodCall{method, std::move(arguments)}, toolkit::MethodResult(reply));
  };

  send(0, "open", EncodableMap{{"path", clip90}});
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!*openBegan && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(*openBegan) << "the worker never began the open";
  constexpr int kQueued = 40;
  for (int id = 1; id <= kQueued; ++id) {
    if (id % 10 == 0)
      send(id, "close", EncodableMap{{"handle", id}});
    else
      send(id, "next", EncodableMap{{"handle", 1}});
  }
  videoDecoderMediaWorker().Shutdown();
  setVideoDecoderBeforeOpenForTesting({});
  for (const toolkit::BinaryReply& reply : replies) EXPECT_TRUE(reply.hasReplied());

  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return answers.size() == kQueued + 1; }));
  EXPECT_EQ(answers[0], std::make_pair(0, std::string("opened")));
  for (int id = 1; id <= kQueued; ++id) EXPECT_EQ(answers[id], std::make_pair(id, std::string("SHUTDOWN The app is closing.")));
}

TEST(VideoFrameReaderSizes, ScaleToMaxEdgeKeepsTheAspectAndNeverRoundsToEven) {
  struct Case {
    std::int32_t w, h, maxEdge;
    ScaledSize out;
  } cases[] = {
      {1920, 1080, 1280, {1280, 720}}, {1000, 3, 100, {100, 1}}, {3, 1000, 100, {1, 100}},
      {64, 36, 0, {64, 36}},           {64, 36, 64, {64, 36}},   {64, 36, 500, {64, 36}},
      {64, 36, 63, {63, 35}},          {36, 64, 40, {23, 40}},   {64, 36, -8, {64, 36}},
      {1921, 1081, 1280, {1280, 720}}, {101, 51, 51, {51, 26}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleToMaxEdge(c.w, c.h, c.maxEdge), c.out) << c.w << "x" << c.h << " at " << c.maxEdge;
  }
}

TEST(VideoFrameReaderSizes, TheDisplayApertureIsClampedIntoTheFrame) {
  struct Case {
    std::optional<VideoArea> area;
    std::uint32_t w, h;
    CropRect crop;
  } cases[] = {
      {std::nullopt, 1920, 1088, {0, 0, 1920, 1088}},
      {VideoArea{0, 0, 1920, 1080}, 1920, 1088, {0, 0, 1920, 1080}},
      {VideoArea{8, 4, 100, 50}, 1920, 1088, {8, 4, 100, 50}},
      {VideoArea{2000, 5, 100, 100}, 1920, 1088, {1919, 5, 1, 100}},
      {VideoArea{10, 1100, 100, 100}, 1920, 1088, {10, 1087, 100, 1}},
      {VideoArea{-4, -4, 100, 100}, 1920, 1088, {0, 0, 100, 100}},
      {VideoArea{1900, 0, 100, 2000}, 1920, 1088, {1900, 0, 20, 1088}},
      {VideoArea{0, 0, 0, 100}, 64, 48, {0, 0, 64, 48}},
      {VideoArea{0, 0, 100, -1}, 64, 48, {0, 0, 64, 48}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadDisplayAperture(c.area, c.w, c.h), c.crop);
}

TEST(VideoFrameReaderSizes, ResamplingReadsOnlyTheCropAndSetsAlpha) {
  // A 4 x 2 crop at (1, 1) of a 6 x 4 frame whose rows are padded to 32 bytes.
  const std::int64_t stride = 32;
  Bytes frame(std::size_t(stride) * 4, 77);
  for (int y = 1; y <= 2; ++y)
    for (int x = 1; x <= 4; ++x) {
      std::uint8_t* p = &frame[std::size_t(y * stride + x * 4)];
      p[0] = std::uint8_t(x * 50);
      p[1] = std::uint8_t(y * 100);
      p[2] = 9;
      p[3] = 3;
    }
  Bytes copy(4 * 2 * 4);
  ResampleRgba(frame.data(), stride, {1, 1, 4, 2}, 4, 2, copy.data());
  EXPECT_EQ(copy, (Bytes{50, 100, 9, 255, 100, 100, 9, 255, 150, 100, 9, 255, 200, 100, 9, 255,
                         50, 200, 9, 255, 100, 200, 9, 255, 150, 200, 9, 255, 200, 200, 9, 255}));
  Bytes half(2 * 1 * 4);
  ResampleRgba(frame.data(), stride, {1, 1, 4, 2}, 2, 1, half.data());
  // Column taps at 0.5 and 2.5, the row tap at 0.5: the averages of neighbours.
  EXPECT_EQ(half, (Bytes{75, 150, 9, 255, 175, 150, 9, 255}));
}

}  // namespace
}  // namespace vellicor
