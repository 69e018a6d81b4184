// The application's video export over the executable's real encoder: frames rendered one
// at a time become an H.264 MP4 that ffprobe reads; a cancelled or failed export leaves no
// file and keeps an older one at the path.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/services/export/native_video_encoder.h"
#include "app/services/export/video_export_service.h"
#include "runner/media/video_encoder.h"
#include "runner/native_channel.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/testing/test_support.h"

namespace vellicor {
namespace {

using kestrune::NativeVideoEncoder;
using kestrune::VideoExportCancelToken;
using kestrune::VideoExportRequest;
using kestrune::VideoExportService;

// Both sides are even, as H.264 with halved colour planes needs, and small enough for quick
// exports. One RGBA frame is 64 * 36 * 4 = 9216 bytes, the number that the failed export's message
// is checked against.
constexpr int kVideoExportWidth = 64;
constexpr int kVideoExportHeight = 36;

// A dark frame with a light vertical bar that moves two pixels per frame.
std::vector<std::uint8_t> barFrame(int index) {
  std::vector<std::uint8_t> rgba(std::size_t(kVideoExportWidth) * kVideoExportHeight * 4);
  // The position wraps at 56, so the eight columns of the bar stay inside the row: frame 27 has
  // them at 54 to 61, and frame 28 starts again at 0.
  const int barX = (index * 2) % (kVideoExportWidth - 8);
  for (int y = 0; y < kVideoExportHeight; ++y) {
    for (int x = 0; x < kVideoExportWidth; ++x) {
      // Rows follow each other without padding, so pixel (10, 2) starts at byte (2 * 64 + 10) * 4
      // = 552.
      std::uint8_t* p = &rgba[(std::size_t(y) * kVideoExportWidth + x) * 4];
      const bool bar = x >= barX && x < barX + 8;
      p[0] = bar ? 240 : 20;
      p[1] = bar ? 230 : 30;
      p[2] = bar ? 60 : 50;
      p[3] = 255;
    }
  }
  return rgba;
}

// A missing file reads as an empty string, just like an empty one, so a test that cares about the
// difference has to check for existence itself.
std::string videoExportReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// With -count_frames ffprobe decodes the stream and reports the frames it really read instead of
// trusting the container's header. Output without a video stream gives an empty object, so the
// caller's comparisons fail rather than crash.
QJsonObject videoExportProbeStream(const std::string& path) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_streams", "-of", "json",
                          QString::fromStdString(path)});
  EXPECT_TRUE(probe.waitForFinished(60000));
  return QJsonDocument::fromJson(probe.readAllStandardOutput()).object()["streams"].toArray().at(0).toObject();
}

// Holds both ends of the messenger pair in one process: the export service speaks through app_,
// and the real encoder's handler answers through the channel on platform_.
class VideoExportOverTheEncoder : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pair = toolkit::InProcessMessenger::createPair();
    app_ = std::move(pair.first);
    platform_ = std::move(pair.second);
    channel_ = std::make_unique<NativeChannel>(*platform_, NativeVideoEncoder::kChannelName, &handleVideoEncoderCall);
    NativeVideoEncoder::setMessenger(app_.get());
    // Without a main window the encoder's replies are delivered by a timer on this thread.
    QObject::connect(&delivery_, &QTimer::timeout, [] { videoEncoderMediaWorker().DeliverReplies(); });
    // The timer fires only while this thread runs an event loop, so replies arrive during the wait
    // for an export and not between exports.
    delivery_.start(2);
    ASSERT_TRUE(dir_.isValid());
  }
  void TearDown() override {
    // The encoder client was given a bare pointer to app_. It is taken back here because the
    // fixture's members are destroyed only after TearDown.
    NativeVideoEncoder::setMessenger(nullptr);
    videoEncoderMediaWorker().Shutdown();
  }

  // Runs an export of `frames` bar frames; `hook` sees each frame index before it renders.
  std::optional<std::string> run(const std::string& path, int frames, std::function<void(int)> hook = {},
                                 std::shared_ptr<VideoExportCancelToken> token = {}) {
    VideoExportRequest r;
    r.cancelToken = token;
    r.fps = 30;
    r.frameCount = frames;
    r.width = kVideoExportWidth;
    r.height = kVideoExportHeight;
    r.outputPath = path;
    // The hook runs before the frame's bytes are handed over, so a cancel made in it takes effect
    // with that frame already requested. The lambda's captures live in the closure and not in the
    // coroutine, so the request must outlive each frame task.
    r.frameAt = [hook](int i) -> QCoro::Task<std::vector<std::uint8_t>> {
      if (hook) hook(i);
      co_return barFrame(i);
    };
    // Progress adds up over all exports of one test; a test that runs more than one and counts the
    // calls has to clear it in between.
    r.onProgress = [this](int done, int) { progress_.push_back(done); };
    r.onFinishing = [this] { ++finishing_; };
    // The request and the temporary service both last until the wait is over, which is what the
    // running export relies on.
    return toolkit::testing::await(VideoExportService().exportMp4Rgba(r));
  }

  std::string pathIn(const char* name) const { return dir_.filePath(name).toStdString(); }

  std::unique_ptr<toolkit::InProcessMessenger> app_, platform_;
  // Declared after the messengers, so it is destroyed before the one it was made on.
  std::unique_ptr<NativeChannel> channel_;
  QTimer delivery_;
  QTemporaryDir dir_;
  std::vector<int> progress_;
  int finishing_ = 0;
};

TEST_F(VideoExportOverTheEncoder, SixtyFramesBecomeAnH264FileOfThatSizeRateAndCount) {
  const std::string path = pathIn("bar.mp4");
  const std::optional<std::string> written = run(path, 60);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, path);
  EXPECT_EQ(progress_.size(), 60u);
  EXPECT_EQ(progress_.back(), 60);
  EXPECT_EQ(finishing_, 1);

  const QJsonObject stream = videoExportProbeStream(path);
  EXPECT_EQ(stream["codec_name"].toString(), "h264");
  EXPECT_EQ(stream["width"].toInt(), kVideoExportWidth);
  EXPECT_EQ(stream["height"].toInt(), kVideoExportHeight);
  // ffprobe gives the rate as a fraction and the counted frames as text, hence the string
  // comparisons.
  EXPECT_EQ(stream["avg_frame_rate"].toString(), "30/1");
  EXPECT_EQ(stream["nb_read_frames"].toString(), "60");
}

TEST_F(VideoExportOverTheEncoder, ACancelAfterFrameTenLeavesNoFileAndKeepsAnOlderOne) {
  // Both passes share one folder. The pass without a file comes first, so the listing below must
  // be empty then and may hold only kept.mp4 in the second.
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "an older file" : "no file");
    const std::string path = pathIn(older ? "kept.mp4" : "none.mp4");
    if (older) std::ofstream(path, std::ios::binary) << "older export";
    auto token = std::make_shared<VideoExportCancelToken>();
    // Without this the second pass would count 20 calls instead of 10.
    progress_.clear();
    const auto written = run(path, 60, [token](int i) { if (i == 10) token->cancel(); }, token);
    // A cancel comes back as an empty result, whereas a failed export throws VideoExportError.
    EXPECT_EQ(written, std::nullopt);
    EXPECT_EQ(progress_.size(), 10u);  // frame 10 was rendered but never sent
    if (older) {
      EXPECT_EQ(videoExportReadFile(path), "older export");
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
    // Nothing is left beside the target either.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path().toStdString())) {
      EXPECT_TRUE(entry.path().filename() == "kept.mp4") << entry.path();
    }
  }
}

TEST_F(VideoExportOverTheEncoder, AFailedExportKeepsTheOlderFile) {
  const std::string path = pathIn("kept.mp4");
  std::ofstream(path, std::ios::binary) << "older export";
  VideoExportRequest r;
  r.fps = 30;
  r.frameCount = 20;
  r.width = kVideoExportWidth;
  r.height = kVideoExportHeight;
  r.outputPath = path;
  r.frameAt = [](int i) -> QCoro::Task<std::vector<std::uint8_t>> {
    std::vector<std::uint8_t> frame = barFrame(i);
    // Frames 0 to 4 are whole, so the export fails in the middle and not at its start. This is
    // also why the request is built here: run() delivers full frames only.
    if (i == 5) frame.resize(100);
    co_return frame;
  };
  try {
    toolkit::testing::await(VideoExportService().exportMp4Rgba(r));
    ADD_FAILURE() << "a short frame was accepted";
  } catch (const kestrune::VideoExportError& e) {
    EXPECT_STREQ(e.what(), "Frame 5 has 100 bytes, expected 9216 (64\u00D736 RGBA).");
  }
  EXPECT_EQ(videoExportReadFile(path), "older export");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path().toStdString()))
    names.push_back(entry.path().filename().string());
  // Comparing the whole listing catches a lost older file as well as a partial one left beside it.
  // With a single name expected, the order of the directory entries doesn't matter.
  EXPECT_EQ(names, std::vector<std::string>{"kept.mp4"});

  // The encoder is free again: the next export works.
  EXPECT_EQ(run(pathIn("next.mp4"), 3), pathIn("next.mp4"));
}

}  // namespace
}  // namespace vellicor
