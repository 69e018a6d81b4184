/*
 * Exercises the encoder from the channel down to the finished file. Most tests send calls through
 * an in-process messenger pair to the real handler and worker, wait for the reply, and then
 * inspect the output with the ffprobe and ffmpeg command-line tools, which must be installed. The
 * session and its worker are shared by the whole process, so the fixture cancels and shuts down
 * after each test. The failed-write test uses an EncoderSession directly in a forked child, and
 * the last test checks the two formula helpers alone.
 */
#include "runner/media/video_encoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/method_channel.h"
#include "toolkit/testing/test_support.h"
#include "runner/native_channel.h"

namespace vellicor {
namespace {

using toolkit::EncodableMap;
using toolkit::EncodableValue;
using toolkit::testing::await;

struct Colour {
  std::uint8_t r, g, b;
};
const Colour kColours[] = {{220, 30, 30}, {30, 200, 40}, {40, 60, 210}, {240, 240, 240}};

// Alpha defaults to 0, fully transparent, yet the decoded colours must still match, which shows
// that the encoder ignores alpha.
std::vector<std::uint8_t> solidFrame(int width, int height, Colour c, std::uint8_t alpha = 0) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < out.size(); i += 4) {
    out[i] = c.r;
    out[i + 1] = c.g;
    out[i + 2] = c.b;
    out[i + 3] = alpha;
  }
  return out;
}

// Hidden names are listed too, so a leftover ".name.xxxxxxxx.part" would make a comparison fail.
// Sorting is needed because directory iteration has no fixed order.
std::vector<std::string> filesIn(const QString& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.toStdString()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as an empty string, so comparing with known contents also
// proves that the file exists.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Joins a caller on the app side to the real handler on the platform side, so the tests see the
// same codes, messages and values as a client of the channel.
class VideoEncoderChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pair = toolkit::InProcessMessenger::createPair();
    app = std::move(pair.first);
    platform = std::move(pair.second);
    channel = std::make_unique<NativeChannel>(*platform, "kestrune/video-encoder", &handleVideoEncoderCall);
    caller = std::make_unique<toolkit::MethodChannel>(*app, "kestrune/video-encoder");
    // Without a main window, the replies are delivered by a timer on this thread.
    QObject::connect(&delivery, &QTimer::timeout, [] { videoEncoderMediaWorker().DeliverReplies(); });
    // Every 2 ms, finished replies are handed over on this thread; without this a waiting call
    // would get no answer from the worker.
    delivery.start(2);
    ASSERT_TRUE(dir.isValid());
  }
  // The worker stops here, while the channel can still take its answers; the next call starts it again.
  void TearDown() override {
    (void)call("cancel");
    // The cancel above has already closed a session that a test left open and removed its
    // temporary file, while the directory still exists.
    videoEncoderMediaWorker().Shutdown();
  }

  // Waits for the reply. An error reply is thrown as PlatformException, which failure() turns into
  // a pair.
  EncodableValue call(const std::string& method, EncodableValue arguments = {}) {
    return await(caller->invokeMethod(method, std::move(arguments)));
  }
  // The error code and message of a call that must fail.
  std::pair<std::string, std::string> failure(const std::string& method, EncodableValue arguments = {}) {
    try {
      call(method, std::move(arguments));
    } catch (const toolkit::PlatformException& e) {
      // The handler sends only a code and a message, so details must stay null.
      EXPECT_TRUE(e.details.isNull());
      return {e.code, e.message.value_or("")};
    }
    // Reached only when the call did not throw. The empty pair returned next makes the caller's
    // comparison fail as well.
    ADD_FAILURE() << method << " succeeded";
    return {};
  }
  // The default 64 × 36 at 30 fps keeps encoding quick and falls under the bit rate floor.
  EncodableMap begin(const std::string& path, std::int32_t w = 64, std::int32_t h = 36, std::int32_t fps = 30) {
    return EncodableMap{{"path", path}, {"width", w}, {"height", h}, {"fps", fps}};
  }
  EncodableMap frame(std::vector<std::uint8_t> rgba, std::int32_t index) {
    return EncodableMap{{"rgba", std::move(rgba)}, {"frameIndex", index}};
  }
  std::string pathIn(const char* name) { return dir.filePath(name).toStdString(); }

  // Members are destroyed in reverse order, so the two channels go before the messengers they were
  // built on.
  std::unique_ptr<toolkit::InProcessMessenger> app, platform;
  std::unique_ptr<NativeChannel> channel;
  std::unique_ptr<toolkit::MethodChannel> caller;
  QTimer delivery;
  QTemporaryDir dir;
};

QJsonObject probeStream(const std::string& path) {
  QProcess probe;
  // -count_frames makes ffprobe decode the stream and report nb_read_frames, a real count and not
  // a figure taken from the header.
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_streams", "-show_format",
                          "-of", "json", QString::fromStdString(path)});
  EXPECT_TRUE(probe.waitForFinished(60000));
  const QJsonObject root = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
  QJsonObject stream = root["streams"].toArray().at(0).toObject();
  // The container's duration and format name are copied into the stream object so that tests can
  // read everything from one place.
  stream["format_duration"] = root["format"].toObject()["duration"];
  stream["format_name"] = root["format"].toObject()["format_name"];
  return stream;
}

// Every frame of the file as RGBA, decoded by the ffmpeg tool.
std::vector<std::vector<std::uint8_t>> decodeFrames(const std::string& path, int width, int height) {
  QProcess decode;
  decode.start("ffmpeg", {"-v", "error", "-i", QString::fromStdString(path), "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
  EXPECT_TRUE(decode.waitForFinished(60000));
  const QByteArray bytes = decode.readAllStandardOutput();
  const std::size_t size = static_cast<std::size_t>(width) * height * 4;
  std::vector<std::vector<std::uint8_t>> frames;
  // Cuts the raw output into whole frames, 9216 bytes each at 64 × 36; an incomplete tail is
  // dropped, so a truncated stream shows up as a lower frame count.
  for (std::size_t at = 0; at + size <= static_cast<std::size_t>(bytes.size()); at += size)
    frames.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
  return frames;
}

TEST_F(VideoEncoderChannel, WritesAnH264Mp4WhoseFramesDecodeToTheSentColours) {
  const std::string path = pathIn("clip.mp4");
  EXPECT_TRUE(call("beginSession", begin(path)).isNull());
  constexpr int kFrames = 12;
  for (int i = 0; i < kFrames; ++i) {
    // Twelve frames over four colours: i / 3 holds each colour for three frames, so a lost or
    // reordered frame near a change would show as a wrong colour.
    std::vector<std::uint8_t> rgba = solidFrame(64, 36, kColours[i / 3]);
    rgba.resize(rgba.size() + 17, 9);  // bytes past the frame are ignored
    EXPECT_TRUE(call("appendFrame", frame(std::move(rgba), i)).isNull());
  }
  EXPECT_EQ(call("finish"), EncodableValue(path));
  // Nothing else may remain, because the temporary file became clip.mp4 through the rename.
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"clip.mp4"});

  const QJsonObject stream = probeStream(path);
  EXPECT_EQ(stream["codec_name"].toString(), "h264");
  EXPECT_EQ(stream["profile"].toString(), "High");
  EXPECT_EQ(stream["pix_fmt"].toString(), "yuv420p");
  EXPECT_EQ(stream["color_space"].toString(), "bt709");
  EXPECT_EQ(stream["color_primaries"].toString(), "bt709");
  EXPECT_EQ(stream["color_transfer"].toString(), "bt709");
  // "tv" is ffprobe's name for limited range, which the session requests as AVCOL_RANGE_MPEG.
  EXPECT_EQ(stream["color_range"].toString(), "tv");
  EXPECT_EQ(stream["width"].toInt(), 64);
  EXPECT_EQ(stream["height"].toInt(), 36);
  EXPECT_EQ(stream["r_frame_rate"].toString(), "30/1");
  EXPECT_EQ(stream["nb_read_frames"].toString(), QString::number(kFrames));
  // 12 / 30 = 0.4 s. This holds only if the last frame has a length of its own, which the packet
  // duration of 1 provides.
  EXPECT_NEAR(stream["format_duration"].toString().toDouble(), kFrames / 30.0, 0.001);
  EXPECT_TRUE(stream["format_name"].toString().contains("mp4"));

  const auto frames = decodeFrames(path, 64, 36);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    const Colour c = kColours[i / 3];
    const auto& f = frames[i];
    // Row 18, column 32, at byte (18 × 64 + 32) × 4 = 4736.
    const std::size_t middle = (18 * 64 + 32) * 4;
    // The margin of 6 allows for lossy coding and rounding between RGB and YUV, while swapped
    // channels would be far outside it.
    EXPECT_NEAR(f[middle], c.r, 6) << "frame " << i;
    EXPECT_NEAR(f[middle + 1], c.g, 6) << "frame " << i;
    EXPECT_NEAR(f[middle + 2], c.b, 6) << "frame " << i;
  }
}

TEST_F(VideoEncoderChannel, AFileNameOfTheLongestLengthIsWritten) {
  std::string name;
  // 123 × 2 bytes plus the 9 of "xclip.mp4" give 255. The temporary name keeps 240 of them, 120
  // whole characters, and with its dot and 14-byte suffix is again exactly 255 bytes.
  for (int i = 0; i < 123; ++i) name += "\xC3\xA9";  // two bytes each
  name += "xclip.mp4";
  ASSERT_EQ(name.size(), 255u);
  const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
  EXPECT_TRUE(call("beginSession", begin(path)).isNull());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(call("appendFrame", frame(solidFrame(64, 36, kColours[0]), i)).isNull());
  EXPECT_EQ(call("finish"), EncodableValue(path));
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{name});
  EXPECT_EQ(probeStream(path)["nb_read_frames"].toString(), "3");
}

TEST_F(VideoEncoderChannel, ALinkAtThePathIsReplacedNotWrittenThrough) {
  const std::string outside = pathIn("outside.txt");
  { std::ofstream(outside) << "keep me"; }
  const std::string path = pathIn("clip.mp4");
  // Writing to the path directly would follow this link and overwrite outside.txt. The rename
  // swaps out the link itself, so the text survives and the path becomes a regular file.
  std::filesystem::create_symlink(outside, path);
  EXPECT_TRUE(call("beginSession", begin(path)).isNull());
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(call("appendFrame", frame(solidFrame(64, 36, kColours[1]), i)).isNull());
  EXPECT_EQ(call("finish"), EncodableValue(path));
  EXPECT_EQ(readFile(outside), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(probeStream(path)["nb_read_frames"].toString(), "2");
}

TEST_F(VideoEncoderChannel, TheFlipVariableEvenEmptyWritesTheRowsBottomUp) {
  ::setenv("KESTRUNE_VIDEO_FLIP", "", 1);
  const std::string path = pathIn("flipped.mp4");
  // The variable is read while the session begins, and this call returns only after the answer, so
  // unsetting it next does not affect the later frame.
  call("beginSession", begin(path));
  ::unsetenv("KESTRUNE_VIDEO_FLIP");
  // Top half red, bottom half blue.
  std::vector<std::uint8_t> rgba = solidFrame(64, 36, kColours[0]);
  const std::vector<std::uint8_t> blue = solidFrame(64, 18, kColours[2]);
  // Half the buffer is 4608 bytes, which is 18 rows of 256, so blue starts exactly at row 18.
  std::copy(blue.begin(), blue.end(), rgba.begin() + rgba.size() / 2);
  call("appendFrame", frame(rgba, 0));
  call("finish");
  const auto frames = decodeFrames(path, 64, 36);
  ASSERT_EQ(frames.size(), 1u);
  // Rows 2 and 33 lie well inside their halves, away from the blurred edge at row 18. Channel 2 is
  // blue and channel 0 is red; the sent colours have 210 and 220 there against 30 and 40 in the
  // other half, so 150 separates them clearly.
  const std::uint8_t* top = &frames[0][(2 * 64 + 32) * 4];
  const std::uint8_t* bottom = &frames[0][(33 * 64 + 32) * 4];
  EXPECT_GT(top[2], 150) << "blue on top";
  EXPECT_GT(bottom[0], 150) << "red at the bottom";
}

TEST_F(VideoEncoderChannel, ArgumentsOfTheWrongKindAndBadSizesAreRefused) {
  const std::string path = pathIn("x.mp4");
  const std::string beginText = "beginSession requires { path, width, height, fps }";
  const std::string sizeText = "beginSession requires even width/height and positive fps.";
  const std::string frameText = "appendFrame requires { rgba, frameIndex }";
  // The rows follow the order of the checks. Missing or wrongly typed arguments stop in the
  // handler, where a double or a 64-bit integer does not pass as a 32-bit one. Sizes are judged by
  // Begin: 1001 is odd, while 16386 is even and so gets as far as the side limit. The missing
  // directory gives ENOENT, -2, shown as 0xFFFFFFFE. The four-byte frame gets NO_SESSION because
  // that is tested before its size.
  struct Case {
    const char* method;
    EncodableValue arguments;
    std::string code, message;
  } cases[] = {
      {"beginSession", EncodableValue(), "INVALID_ARGS", beginText},
      {"beginSession", EncodableMap{{"path", path}, {"width", 64}, {"height", 36}}, "INVALID_ARGS", beginText},
      {"beginSession", EncodableMap{{"path", path}, {"width", 64}, {"height", 36}, {"fps", 30.0}}, "INVALID_ARGS",
       beginText},
      {"beginSession", EncodableMap{{"path", path}, {"width", std::int64_t{64}}, {"height", 36}, {"fps", 30}},
       "INVALID_ARGS", beginText},
      {"beginSession", EncodableMap{{"path", 5}, {"width", 64}, {"height", 36}, {"fps", 30}}, "INVALID_ARGS",
       beginText},
      {"beginSession", begin(path, 1001, 36, 30), "INVALID_ARGS", sizeText},
      {"beginSession", begin(path, 64, 0, 30), "INVALID_ARGS", sizeText},
      {"beginSession", begin(path, 64, 36, 0), "INVALID_ARGS", sizeText},
      {"beginSession", begin(path, 16386, 36, 30), "BEGIN_FAILED",
       "The frame size is beyond the H.264 encoder's limits."},
      {"beginSession", begin(pathIn("missing/x.mp4")), "BEGIN_FAILED",
       "avio_open failed: No such file or directory (0xFFFFFFFE)"},
      {"appendFrame", EncodableMap{{"rgba", std::string("abc")}, {"frameIndex", 0}}, "INVALID_ARGS", frameText},
      {"appendFrame", EncodableMap{{"rgba", std::vector<std::uint8_t>{1}}, {"frameIndex", std::int64_t{0}}},
       "INVALID_ARGS", frameText},
      {"appendFrame", frame({1, 2, 3, 4}, 0), "NO_SESSION", "appendFrame called with no active session."},
      {"finish", EncodableValue(), "NO_SESSION", "finish called with no active session."},
  };
  // The cases share one worker, so the NO_SESSION rows at the end also prove that none of the
  // refused begins left a session open.
  for (const Case& c : cases) {
    EXPECT_EQ(failure(c.method, c.arguments), std::make_pair(c.code, c.message)) << c.method;
  }
  EXPECT_TRUE(call("cancel").isNull());
  EXPECT_EQ(call("probe"), EncodableValue(EncodableMap{{"available", true}}));
  // Method names are matched exactly, case included; an unknown one is answered as not
  // implemented, which the caller sees as this exception.
  EXPECT_THROW(call("beginsession", begin(path)), toolkit::MissingPluginException);
  // The refused calls leave no temporary files either.
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{});
}

TEST_F(VideoEncoderChannel, ASessionSurvivesASecondBeginAShortFrameAndAnOutOfOrderFrame) {
  const std::string path = pathIn("a.mp4");
  call("beginSession", begin(path));
  // The refused begin asks for another path and size; the checks below show that the first session
  // keeps its own.
  EXPECT_EQ(failure("beginSession", begin(pathIn("b.mp4"), 32, 32, 30)),
            std::make_pair(std::string("SESSION_ACTIVE"), std::string("A video encoding session is already active.")));
  std::vector<std::uint8_t> shortFrame = solidFrame(64, 36, kColours[1]);
  // One byte short: 9215 where 9216 are needed.
  shortFrame.pop_back();
  EXPECT_EQ(failure("appendFrame", frame(shortFrame, 0)),
            std::make_pair(std::string("INVALID_ARGS"), std::string("Frame buffer smaller than the session size.")));
  call("appendFrame", frame(solidFrame(64, 36, kColours[1]), 0));
  // Skips index 1, which is allowed, since indices must rise but need not be consecutive.
  call("appendFrame", frame(solidFrame(64, 36, kColours[1]), 2));
  // A repeated index and a lower one are both refused without harming the session, as the append
  // of index 3 then shows.
  for (std::int32_t stale : {2, 1}) {
    EXPECT_EQ(failure("appendFrame", frame(solidFrame(64, 36, kColours[1]), stale)).first, "APPEND_FAILED");
  }
  call("appendFrame", frame(solidFrame(64, 36, kColours[1]), 3));
  EXPECT_EQ(call("finish"), EncodableValue(path));
  // A gap in the indices is a longer frame: three frames over four frame times.
  const QJsonObject stream = probeStream(path);
  EXPECT_EQ(stream["nb_read_frames"].toString(), "3");
  // The timestamps are 0, 2 and 3, and the last frame lasts one tick, so the clip ends at tick 4.
  EXPECT_NEAR(stream["format_duration"].toString().toDouble(), 4 / 30.0, 0.001);
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"a.mp4"});
}

TEST_F(VideoEncoderChannel, CancelLeavesNoFileAndKeepsTheOlderOne) {
  const std::string path = pathIn("keep.mp4");
  std::ofstream(path) << "older export";
  call("beginSession", begin(path));
  call("appendFrame", frame(solidFrame(64, 36, kColours[3]), 0));
  // With a session open and a frame sent, the target still has its old contents, because output
  // goes to the temporary file.
  EXPECT_EQ(readFile(path), "older export");
  EXPECT_TRUE(call("cancel").isNull());
  EXPECT_EQ(readFile(path), "older export");
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"keep.mp4"});
  // A successful session replaces it.
  call("beginSession", begin(path));
  call("appendFrame", frame(solidFrame(64, 36, kColours[3]), 0));
  call("finish");
  EXPECT_NE(readFile(path), "older export");
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"keep.mp4"});
}

TEST(VideoEncoderSession, AFinishThatCannotWriteFailsDeletesItsFileAndKeepsTheOlderOne) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("limited.mp4").toStdString();
  std::ofstream(path) << "older export";
  // The file size limit cannot be raised again once lowered this way, so it is set in a child
  // process and leaves the other tests alone.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes past 4 KiB fail with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    // A session of its own, used on this thread, since the worker thread of the parent does not
    // exist after a fork.
    EncoderSession session;
    // Each exit code names the stage that went wrong: 2 for Begin, 3 for Append, 4 for an
    // unexpected result of Finish. _exit also skips destructors, so the child does not delete the
    // parent's temporary directory.
    if (!session.Begin(path, 64, 36, 30).ok) _exit(2);
    // Random pixels compress badly, which pushes the output past 4096 bytes; the fixed seed makes
    // each run the same.
    std::mt19937 noise(7);
    for (int i = 0; i < 20; ++i) {
      std::vector<std::uint8_t> rgba(64 * 36 * 4);
      for (auto& byte : rgba) byte = static_cast<std::uint8_t>(noise());
      if (!session.Append(rgba, i).ok) _exit(3);
    }
    const EncoderOutcome outcome = session.Finish();
    // Only the form of the message is checked, not which FFmpeg call reported the error. The
    // session must also be inactive after a failed Finish.
    _exit(!outcome.ok && outcome.code == "FINISH_FAILED" && outcome.message.find(" failed: ") != std::string::npos &&
                  !session.active()
              ? 0
              : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False if a signal ended the child, which tells a crash apart from a wrong exit code.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(path), "older export");
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"limited.mp4"});
}

TEST(VideoEncoderFormulas, BitRateAndFailureText) {
  // 1920 × 0.15 = 288, × 1080 = 311,040, × 30 = 9,331,200. The small size in the next line gives
  // only 10,368 and is raised to the floor of 1,000,000.
  EXPECT_EQ(encoderBitRate(1920, 1080, 30), 9331200);
  EXPECT_EQ(encoderBitRate(64, 36, 30), 1000000);
  EXPECT_EQ(encoderBitRate(3840, 2160, 60), 74649600);
  // -27 is EFBIG negated on Linux, and 2^32 - 27 is 0xFFFFFFE5.
  EXPECT_EQ(ffmpegFailure("av_write_trailer", -27), "av_write_trailer failed: File too large (0xFFFFFFE5)");
}

}  // namespace
}  // namespace vellicor
