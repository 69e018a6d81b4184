// One encoder session writing 240 generated 1920 x 1080 frames, beside the ffmpeg tool
// encoding the same frames from a pipe with libx264 at the session's settings: bit rate,
// preset, key-frame interval, pixel format, thread count and the BT.709 colour matrix of the
// RGB to YUV conversion (the tool's own default would be BT.601). On both sides the frames
// are made inside the timed part (here while the tool encodes them, there before each
// Append). After a short warm-up of each side, the two alternate over several rounds; the
// table gives each side's minimum and median, wall-clock and processor time (the latter
// barely moves when the machine is busy), and both files are read back: each must hold every
// frame, and the same frame of the two must show the same colours.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 30;
constexpr int kFrames = 240;
constexpr int kWarmUpFrames = 30;
constexpr int kRounds = 3;
// The session leaves libx264's thread count at FFmpeg's default for it, automatic (0: x264
// picks it from the processor count); the tool is told the same.
constexpr int kThreads = 0;

using Clock = std::chrono::steady_clock;

// Rendered-looking frame `index`: a gradient with a moving bright bar and a little noise,
// the same bytes every time it is asked for.
void makeFrame(int index, std::vector<std::uint8_t>& rgba) {
  rgba.resize(std::size_t(kWidth) * kHeight * 4);
  std::uint32_t seed = 7u + std::uint32_t(index) * 2654435761u;
  const int barX = (index * 12) % (kWidth - 160);
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* p = &rgba[std::size_t(y) * kWidth * 4];
    for (int x = 0; x < kWidth; ++x, p += 4) {
      seed = seed * 1664525u + 1013904223u;
      const bool bar = x >= barX && x < barX + 160;
      const int n = static_cast<int>((seed >> 29) & 3);
      p[0] = static_cast<std::uint8_t>(bar ? 235 : x * 200 / kWidth + n);
      p[1] = static_cast<std::uint8_t>(bar ? 220 : y * 180 / kHeight + n);
      p[2] = static_cast<std::uint8_t>(bar ? 80 : 90 + n + index % 40);
      p[3] = 255;
    }
  }
}

struct Timing {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds of processor time, all threads
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }
double processCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// From Begin until Finish has returned, making each frame before its Append.
Timing encodeWithSession(const std::string& path, int frames, std::string& error) {
  vellicor::EncoderSession session;
  std::vector<std::uint8_t> rgba;
  Timing timing;
  const auto wallStart = Clock::now();
  const double cpuStart = processCpu();
  vellicor::EncoderOutcome outcome = session.Begin(path, kWidth, kHeight, kFps);
  for (int i = 0; i < frames && outcome.ok; ++i) {
    makeFrame(i, rgba);
    outcome = session.Append(rgba, i);
  }
  if (outcome.ok) outcome = session.Finish();
  timing.cpu = processCpu() - cpuStart;
  timing.wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  if (!outcome.ok) error = outcome.message;
  return timing;
}

// From starting the tool until it has written its file; the frames are made here while the
// tool encodes, and the processor time is the tool's and this process's together.
Timing encodeWithTool(const std::string& path, int frames, std::string& error) {
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::string rate = std::to_string(kFps), keyInterval = std::to_string(kFps * 2);
  const std::string bitRate = std::to_string(vellicor::encoderBitRate(kWidth, kHeight, kFps));
  const std::string threads = std::to_string(kThreads);
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                                   "-s", size, "-r", rate, "-i", "pipe:0", "-c:v", "libx264", "-preset", "medium",
                                   "-profile:v", "high", "-b:v", bitRate, "-g", keyInterval, "-threads", threads,
                                   "-vf", "scale=out_color_matrix=bt709:out_range=tv:flags=bilinear",
                                   "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                                   "-color_trc", "bt709", "-color_range", "tv", path};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = "no pipe";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  Timing timing;
  const auto wallStart = Clock::now();
  const double cpuStart = processCpu();
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (spawned != 0) {
    ::close(fds[1]);
    error = "ffmpeg did not start";
    return {};
  }
  std::vector<std::uint8_t> rgba;
  bool written = true;
  for (int i = 0; i < frames && written; ++i) {
    makeFrame(i, rgba);
    for (std::size_t at = 0; at < rgba.size();) {
      const ssize_t n = ::write(fds[1], rgba.data() + at, rgba.size() - at);
      if (n <= 0) {
        written = false;
        break;
      }
      at += std::size_t(n);
    }
  }
  ::close(fds[1]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  timing.wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  timing.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime) + processCpu() - cpuStart;
  if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0) error = "ffmpeg failed";
  return timing;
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
  if (error.empty()) encodeWithTool(toolPath, kWarmUpFrames, error);
  std::vector<double> sessionWall, sessionCpu, toolWall, toolCpu;
  for (int round = 0; round < kRounds && error.empty(); ++round) {
    for (int side = 0; side < 2 && error.empty(); ++side) {
      if ((side == 0) == (round % 2 == 0)) {
        const Timing t = encodeWithSession(sessionPath, kFrames, error);
        sessionWall.push_back(t.wall), sessionCpu.push_back(t.cpu);
      } else {
        const Timing t = encodeWithTool(toolPath, kFrames, error);
        toolWall.push_back(t.wall), toolCpu.push_back(t.cpu);
      }
    }
  }
  if (!error.empty()) {
    std::printf("failed: %s\n", error.c_str());
    return 1;
  }
  const int probe = kFrames / 2;
  const vellicor::bench::VideoReadBack a = vellicor::bench::readVideoBack(sessionPath, probe), b = vellicor::bench::readVideoBack(toolPath, probe);
  const double worstRow = vellicor::bench::lumaRowsDifference(a, b);
  const bool ok = a.count == kFrames && b.count == kFrames && worstRow <= 2.0;
  using vellicor::bench::median;
  const double sMin = vellicor::bench::minimum(sessionWall), tMin = vellicor::bench::minimum(toolWall);
  std::printf("%d frames of %d x %d at %d fps, H.264 High, BT.709 limited range; %d rounds alternating after a warm-up\n",
              kFrames, kWidth, kHeight, kFps, kRounds);
  std::printf("%-8s %8s %8s %10s %7s\n", "", "min s", "median s", "median cpu", "frames");
  std::printf("%-8s %8.2f %8.2f %10.2f %7d\n", "session", sMin, median(sessionWall), median(sessionCpu), a.count);
  std::printf("%-8s %8.2f %8.2f %10.2f %7d\n", "ffmpeg", tMin, median(toolWall), median(toolCpu), b.count);
  std::printf("session / ffmpeg: min %.3f, median %.3f, cpu %.3f; frame %d mean luma rows differ by at most %.2f: %s\n",
              sMin / tMin, median(sessionWall) / median(toolWall), median(sessionCpu) / median(toolCpu), probe,
              worstRow, ok ? "outputs checked" : "OUTPUTS DIFFER");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  av_log_set_level(AV_LOG_ERROR);
  std::signal(SIGPIPE, SIG_IGN);  // a tool that died shows as a failed write
  return compare();
}
