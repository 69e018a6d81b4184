// One encoder session writing 240 generated 1920 x 1080 frames, beside the ffmpeg tool
// encoding the same frames from a pipe with libx264 at the session's settings: bit rate,
// preset, key-frame interval, pixel format and thread count. Both are timed in the same
// run; the counters hold both times and their ratio (session / tool), in wall-clock time and
// in processor time (the latter barely moves when the machine is busy).
#include <benchmark/benchmark.h>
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

#include "runner/media/video_encoder.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 30;
constexpr int kFrames = 240;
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

// The session's calls only; generating the frames is not counted.
Timing encodeWithSession(const std::string& path, std::string& error) {
  vellicor::EncoderSession session;
  std::vector<std::uint8_t> rgba;
  Timing timing;
  const auto timed = [&](auto&& step) {
    const auto wallStart = Clock::now();
    const double cpuStart = processCpu();
    vellicor::EncoderOutcome outcome = step();
    timing.cpu += processCpu() - cpuStart;
    timing.wall += std::chrono::duration<double>(Clock::now() - wallStart).count();
    return outcome;
  };
  vellicor::EncoderOutcome outcome = timed([&] { return session.Begin(path, kWidth, kHeight, kFps); });
  for (int i = 0; i < kFrames && outcome.ok; ++i) {
    makeFrame(i, rgba);
    outcome = timed([&] { return session.Append(rgba, i); });
  }
  if (outcome.ok) outcome = timed([&] { return session.Finish(); });
  if (!outcome.ok) error = outcome.message;
  return timing;
}

// From starting the tool until it has written its file; its processor time is its own. The
// frames are made here while the tool encodes.
Timing encodeWithTool(const std::string& path, std::string& error) {
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::string rate = std::to_string(kFps), keyInterval = std::to_string(kFps * 2);
  const std::string bitRate = std::to_string(vellicor::encoderBitRate(kWidth, kHeight, kFps));
  const std::string threads = std::to_string(kThreads);
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                                   "-s", size, "-r", rate, "-i", "pipe:0", "-c:v", "libx264", "-preset", "medium",
                                   "-profile:v", "high", "-b:v", bitRate, "-g", keyInterval, "-threads", threads,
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
  for (int i = 0; i < kFrames && written; ++i) {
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
  timing.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0) error = "ffmpeg failed";
  return timing;
}

void BM_SessionBesideFfmpeg(benchmark::State& state) {
  // Large scratch output goes to memory when it can.
  QTemporaryDir inMemory(QStringLiteral("/dev/shm/vellicor-encoder-bench-XXXXXX"));
  QTemporaryDir onDisk;
  const QTemporaryDir& dir = inMemory.isValid() ? inMemory : onDisk;
  Timing session, tool;
  for (auto _ : state) {
    std::string error;
    const Timing s = encodeWithSession(dir.filePath("session.mp4").toStdString(), error);
    const Timing t = error.empty() ? encodeWithTool(dir.filePath("tool.mp4").toStdString(), error) : Timing{};
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(s.wall);
    session.wall += s.wall;
    session.cpu += s.cpu;
    tool.wall += t.wall;
    tool.cpu += t.cpu;
    std::printf("session %.2f s (cpu %.2f s), ffmpeg %.2f s (cpu %.2f s), ratio %.3f (cpu %.3f)\n", s.wall, s.cpu,
                t.wall, t.cpu, s.wall / t.wall, s.cpu / t.cpu);
    std::fflush(stdout);
  }
  if (tool.wall > 0 && tool.cpu > 0) {
    const double n = double(state.iterations());
    state.counters["session_s"] = session.wall / n;
    state.counters["ffmpeg_s"] = tool.wall / n;
    state.counters["ratio"] = session.wall / tool.wall;
    state.counters["session_cpu_s"] = session.cpu / n;
    state.counters["ffmpeg_cpu_s"] = tool.cpu / n;
    state.counters["cpu_ratio"] = session.cpu / tool.cpu;
  }
}

BENCHMARK(BM_SessionBesideFfmpeg)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  av_log_set_level(AV_LOG_ERROR);
  std::signal(SIGPIPE, SIG_IGN);  // a tool that died shows as a failed write
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
