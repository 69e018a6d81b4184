// One encoder session writing 240 generated 1920 x 1080 frames, beside the ffmpeg tool
// encoding the same frames from a pipe with libx264 at the session's settings: bit rate,
// preset, key-frame interval, pixel format and thread count. Both are timed in the same
// run; the counters hold both times and their ratio (session / tool).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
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
// The session leaves libx264 at FFmpeg's default of one thread; the tool is told the same.
constexpr int kThreads = 1;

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

// Seconds spent in the session's calls; generating the frames is not counted.
double encodeWithSession(const std::string& path, std::string& error) {
  vellicor::EncoderSession session;
  std::vector<std::uint8_t> rgba;
  Clock::duration spent{};
  auto start = Clock::now();
  vellicor::EncoderOutcome outcome = session.Begin(path, kWidth, kHeight, kFps);
  spent += Clock::now() - start;
  for (int i = 0; i < kFrames && outcome.ok; ++i) {
    makeFrame(i, rgba);
    start = Clock::now();
    outcome = session.Append(rgba, i);
    spent += Clock::now() - start;
  }
  if (outcome.ok) {
    start = Clock::now();
    outcome = session.Finish();
    spent += Clock::now() - start;
  }
  if (!outcome.ok) error = outcome.message;
  return std::chrono::duration<double>(spent).count();
}

// Seconds from starting the tool until it has written its file. The next frame is made while
// the tool encodes the previous one.
double encodeWithTool(const QString& path, std::string& error) {
  const QString bitRate = QString::number(vellicor::encoderBitRate(kWidth, kHeight, kFps));
  QProcess ffmpeg;
  std::vector<std::uint8_t> rgba;
  const auto start = Clock::now();
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                          QString("%1x%2").arg(kWidth).arg(kHeight), "-r", QString::number(kFps), "-i", "-", "-c:v",
                          "libx264", "-preset", "medium", "-profile:v", "high", "-b:v", bitRate, "-g",
                          QString::number(kFps * 2), "-threads", QString::number(kThreads), "-pix_fmt", "yuv420p",
                          "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range",
                          "tv", path});
  if (!ffmpeg.waitForStarted()) {
    error = "ffmpeg did not start";
    return 0;
  }
  for (int i = 0; i < kFrames; ++i) {
    makeFrame(i, rgba);
    ffmpeg.write(reinterpret_cast<const char*>(rgba.data()), static_cast<qint64>(rgba.size()));
    while (ffmpeg.bytesToWrite() > 0) ffmpeg.waitForBytesWritten(-1);
  }
  ffmpeg.closeWriteChannel();
  ffmpeg.waitForFinished(-1);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
    error = "ffmpeg failed: " + ffmpeg.readAllStandardError().toStdString();
  return seconds;
}

void BM_SessionBesideFfmpeg(benchmark::State& state) {
  // Large scratch output goes to memory when it can.
  QTemporaryDir inMemory(QStringLiteral("/dev/shm/vellicor-encoder-bench-XXXXXX"));
  QTemporaryDir onDisk;
  const QTemporaryDir& dir = inMemory.isValid() ? inMemory : onDisk;
  double sessionTotal = 0, toolTotal = 0;
  for (auto _ : state) {
    std::string error;
    const double session = encodeWithSession(dir.filePath("session.mp4").toStdString(), error);
    const double tool = error.empty() ? encodeWithTool(dir.filePath("tool.mp4"), error) : 0;
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(session);
    sessionTotal += session;
    toolTotal += tool;
    std::printf("session %.2f s, ffmpeg %.2f s, ratio %.3f\n", session, tool, session / tool);
  }
  if (toolTotal > 0) {
    state.counters["session_s"] = sessionTotal / double(state.iterations());
    state.counters["ffmpeg_s"] = toolTotal / double(state.iterations());
    state.counters["ratio"] = sessionTotal / toolTotal;
  }
}

BENCHMARK(BM_SessionBesideFfmpeg)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  av_log_set_level(AV_LOG_ERROR);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
