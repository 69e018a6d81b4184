/*
 * Times a video encode done by an ffmpeg child process and sets two sides' results next to each
 * other. Generated RGBA frames go down a pipe to the tool's standard input, and the run's
 * wall-clock and processor seconds come back as a Timing. The alternating loop collects such
 * timings into each side's SideTimes, which the report prints after decoding both output files to
 * check them.
 */
#include "runner/bench/bench_media.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "runner/media/video_encoder.h"

namespace vellicor::bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// One write to a pipe may take only part of the buffer, so this goes on from the first unsent byte
// until all are gone. An empty buffer succeeds without a write.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return false;
    at += std::size_t(n);
  }
  return true;
}

}  // namespace

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void makeTestFrame(int index, int width, int height, std::vector<std::uint8_t>& rgba) {
  rgba.resize(std::size_t(width) * std::size_t(height) * 4);
  // The seed depends on the index alone, so frames can be made in any order and still repeat
  // exactly.
  std::uint32_t seed = 7u + std::uint32_t(index) * 2654435761u;
  // At width 1024 the bar starts at 100 * 12 % 864 = 336 in frame 100. The lower limit of 1 keeps
  // the modulus above zero for widths up to 160, where the bar then covers the whole row.
  const int barX = (index * 12) % std::max(1, width - 160);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = &rgba[std::size_t(y) * std::size_t(width) * 4];
    for (int x = 0; x < width; ++x, p += 4) {
      seed = seed * 1664525u + 1013904223u;
      const bool bar = x >= barX && x < barX + 160;
      // Noise of 0 to 3 from the generator's high bits, as its low bits repeat after short cycles.
      const int n = static_cast<int>((seed >> 29) & 3);
      // No clamp is needed: outside the bar the channels reach at most 199 + 3, 179 + 3 and 90 + 3
      // + 39.
      p[0] = static_cast<std::uint8_t>(bar ? 235 : x * 200 / width + n);
      p[1] = static_cast<std::uint8_t>(bar ? 220 : y * 180 / height + n);
      p[2] = static_cast<std::uint8_t>(bar ? 80 : 90 + n + index % 40);
      p[3] = 255;
    }
  }
}

Timing encodeWithTool(const std::string& path, int width, int height, int fps, int frames,
                      const std::function<void(int, std::vector<std::uint8_t>&)>& frameAt, std::string& error) {
  // Raw video has no header, so the tool cuts the stream into frames by this size alone; each
  // buffer must hold exactly width * height * 4 bytes.
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string rate = std::to_string(fps), keyInterval = std::to_string(fps * 2);
  const std::string bitRate = std::to_string(vellicor::encoderBitRate(width, height, fps));
  // The session leaves libx264's thread count at FFmpeg's default for it, automatic (0: x264
  // picks it from the processor count); the tool is told the same. Its scaler is bilinear,
  // full-range RGBA in, BT.709 limited range out, as the session's.
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "rgba",
                                   "-s", size, "-r", rate, "-i", "pipe:0", "-c:v", "libx264", "-preset", "medium",
                                   "-profile:v", "high", "-b:v", bitRate, "-g", keyInterval, "-threads", "0",
                                   "-vf", "scale=out_color_matrix=bt709:out_range=tv:flags=bilinear",
                                   "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                                   "-color_trc", "bt709", "-color_range", "tv", path};
  // These pointers lead into the strings of args, which must stay unchanged until the spawn has
  // returned.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
  // open and never see it end. The copy made on descriptor 0 does not inherit the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = "no pipe";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  Timing timing;
  const auto wallStart = Clock::now();
  const double cpuStart = processCpuSeconds();
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (spawned != 0) {
    ::close(fds[1]);
    error = "ffmpeg did not start";
    return {};
  }
  bool written = true;
  {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < frames && written; ++i) {
      frameAt(i, rgba);
      written = writeAll(fds[1], rgba);
    }
  }
  ::close(fds[1]);
  // The write end has to be closed before this wait: end of input is what lets the tool finish its
  // file.
  int status = 0;
  rusage usage{};
  // wait4 gives this child's usage alone, so earlier runs do not add to it.
  wait4(child, &status, 0, &usage);
  timing.wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  timing.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime) + processCpuSeconds() - cpuStart;
  if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0) error = "ffmpeg failed";
  return timing;
}

void alternate(int rounds, SideTimes& a, const std::function<Timing()>& runA, SideTimes& b,
               const std::function<Timing()>& runB, const std::function<bool()>& failed) {
  for (int round = 0; round < rounds && !failed(); ++round) {
    for (int side = 0; side < 2 && !failed(); ++side) {
      // Round 0 runs a then b, round 1 b then a, so a slow drift of the machine does not always
      // fall on the same side.
      if ((side == 0) == (round % 2 == 0)) {
        const Timing t = runA();
        // Asked again after the run, so a failed run's time stays out of the figures.
        if (!failed()) a.add(t);
      } else {
        const Timing t = runB();
        if (!failed()) b.add(t);
      }
    }
  }
}

bool reportVideoSides(const SideTimes& a, const std::string& aPath, const SideTimes& b, const std::string& bPath,
                      int frames, int width, int height) {
  const int probe = frames / 2;
  const VideoReadBack ra = readVideoBack(aPath, probe), rb = readVideoBack(bPath, probe);
  // Read-backs without comparable rows give 255 here, which fails the limit of 2.
  const double worstRow = lumaRowsDifference(ra, rb);
  auto sized = [&](const VideoReadBack& r) { return r.count == frames && r.width == width && r.height == height; };
  const bool ok = sized(ra) && sized(rb) && worstRow <= 2.0;
  std::printf("%-8s %8s %8s %10s %7s %11s\n", "", "min s", "median s", "median cpu", "frames", "size");
  for (const auto& [side, r] : {std::pair{&a, &ra}, std::pair{&b, &rb}}) {
    std::printf("%-8s %8.2f %8.2f %10.2f %7d %5d x %4d\n", side->name, minimum(side->wall), median(side->wall),
                median(side->cpu), r->count, r->width, r->height);
  }
  std::printf("%s / %s: min %.3f, median %.3f, cpu %.3f; frame %d mean luma rows differ by at most %.2f: %s\n", a.name,
              b.name, minimum(a.wall) / minimum(b.wall), median(a.wall) / median(b.wall), median(a.cpu) / median(b.cpu),
              probe, worstRow, ok ? "outputs checked" : "OUTPUTS DIFFER");
  return ok;
}

}  // namespace vellicor::bench
