// One encoder session writing 240 generated 1920 x 1080 frames, beside the ffmpeg tool
// encoding the same frames from a pipe with libx264 at the session's settings: bit rate,
// preset, key-frame interval, pixel format, thread count and the BT.709 colour matrix of the
// RGB to YUV conversion (the tool's own default would be BT.601; see bench_media.h). On both
// sides the frames are made inside the timed part (for the session before each Append, for
// the tool while it encodes the ones before). After a short warm-up of each side, the two
// alternate over several rounds; the table gives each side's minimum and median, wall-clock
// and processor time (the latter moves less when the machine is busy), and both files are
// read back: each must hold every frame at the frames' size, and the same frame of the two
// must show the same colours.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runner/bench/bench_media.h"
#include "runner/media/video_encoder.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace vellicor::bench;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 30;
constexpr int kFrames = 240;
constexpr int kWarmUpFrames = 30;
constexpr int kRounds = 3;

// From Begin until Finish has returned, making each frame before its Append.
Timing encodeWithSession(const std::string& path, int frames, std::string& error) {
  vellicor::EncoderSession session;
  std::vector<std::uint8_t> rgba;
  Timing timing;
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = processCpuSeconds();
  vellicor::EncoderOutcome outcome = session.Begin(path, kWidth, kHeight, kFps);
  for (int i = 0; i < frames && outcome.ok; ++i) {
    makeTestFrame(i, kWidth, kHeight, rgba);
    outcome = session.Append(rgba, i);
  }
  if (outcome.ok) outcome = session.Finish();
  timing.cpu = processCpuSeconds() - cpuStart;
  timing.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  if (!outcome.ok) error = outcome.message;
  return timing;
}

// The frames are made here while the tool encodes them.
Timing encodeWithFfmpeg(const std::string& path, int frames, std::string& error) {
  return encodeWithTool(path, kWidth, kHeight, kFps, frames,
                        [](int i, std::vector<std::uint8_t>& rgba) { makeTestFrame(i, kWidth, kHeight, rgba); }, error);
}

int compare() {
  // Large scratch output goes to memory when it can.
  QTemporaryDir inMemory(QStringLiteral("/dev/shm/vellicor-encoder-bench-XXXXXX"));
  QTemporaryDir onDisk;
  const QTemporaryDir& dir = inMemory.isValid() ? inMemory : onDisk;
  const std::string sessionPath = dir.filePath("session.mp4").toStdString();
  const std::string toolPath = dir.filePath("tool.mp4").toStdString();
  std::string error;
  encodeWithSession(sessionPath, kWarmUpFrames, error);
  if (error.empty()) encodeWithFfmpeg(toolPath, kWarmUpFrames, error);
  SideTimes session{"session"}, tool{"ffmpeg"};
  alternate(
      kRounds, session, [&] { return encodeWithSession(sessionPath, kFrames, error); }, tool,
      [&] { return encodeWithFfmpeg(toolPath, kFrames, error); }, [&] { return !error.empty(); });
  if (!error.empty()) {
    std::printf("failed: %s\n", error.c_str());
    return 1;
  }
  std::printf("%d frames of %d x %d at %d fps, H.264 High, BT.709 limited range; %d rounds alternating after a warm-up\n",
              kFrames, kWidth, kHeight, kFps, kRounds);
  return reportVideoSides(session, sessionPath, tool, toolPath, kFrames, kWidth, kHeight) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  av_log_set_level(AV_LOG_ERROR);
  std::signal(SIGPIPE, SIG_IGN);  // a tool that died shows as a failed write
  return compare();
}
