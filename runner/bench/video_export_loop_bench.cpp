// The application's export loop over 120 frames of 1920 x 1080 (frames handed to the
// executable's encoder one at a time) beside the ffmpeg tool encoding the same raw RGBA
// frames from a pipe with libx264 at the encoder's settings.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/services/export/native_video_encoder.h"
#include "app/services/export/video_export_service.h"
#include "runner/media/video_encoder.h"
#include "runner/native_channel.h"
#include "toolkit/channels/binary_messenger.h"
#include "toolkit/async/blocking_wait.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 30;
constexpr int kFrames = 120;

// Rendered-looking frames: a gradient with a moving bright bar and a little noise.
const std::vector<std::vector<std::uint8_t>>& frames() {
  static const std::vector<std::vector<std::uint8_t>> all = [] {
    std::vector<std::vector<std::uint8_t>> out;
    std::uint32_t seed = 7;
    for (int f = 0; f < kFrames; ++f) {
      std::vector<std::uint8_t> rgba(std::size_t(kWidth) * kHeight * 4);
      const int barX = (f * 12) % (kWidth - 160);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          seed = seed * 1664525u + 1013904223u;
          std::uint8_t* p = &rgba[(std::size_t(y) * kWidth + x) * 4];
          const bool bar = x >= barX && x < barX + 160;
          const int n = static_cast<int>((seed >> 29) & 3);
          p[0] = static_cast<std::uint8_t>(bar ? 235 : x * 200 / kWidth + n);
          p[1] = static_cast<std::uint8_t>(bar ? 220 : y * 180 / kHeight + n);
          p[2] = static_cast<std::uint8_t>(bar ? 80 : 90 + n);
          p[3] = 255;
        }
      }
      out.push_back(std::move(rgba));
    }
    return out;
  }();
  return all;
}

void BM_ExportLoop(benchmark::State& state) {
  frames();
  auto pair = toolkit::InProcessMessenger::createPair();
  vellicor::NativeChannel channel(*pair.second, kestrune::NativeVideoEncoder::kChannelName,
                                  &vellicor::handleVideoEncoderCall);
  kestrune::NativeVideoEncoder::setMessenger(pair.first.get());
  QTimer delivery;
  QObject::connect(&delivery, &QTimer::timeout, [] { vellicor::videoEncoderMediaWorker().DeliverReplies(); });
  delivery.start(1);
  QTemporaryDir dir;
  for (auto _ : state) {
    kestrune::VideoExportRequest r;
    r.fps = kFps;
    r.frameCount = kFrames;
    r.width = kWidth;
    r.height = kHeight;
    r.outputPath = dir.filePath("loop.mp4").toStdString();
    r.frameAt = [](int i) -> QCoro::Task<std::vector<std::uint8_t>> { co_return frames()[i]; };
    auto path = toolkit::blockingWait(kestrune::VideoExportService().exportMp4Rgba(r));
    if (!path) state.SkipWithError("the export was cancelled");
  }
  kestrune::NativeVideoEncoder::setMessenger(nullptr);
  vellicor::videoEncoderMediaWorker().Shutdown();
}

void BM_FfmpegPipe(benchmark::State& state) {
  frames();
  QTemporaryDir dir;
  const QString bitRate = QString::number(vellicor::encoderBitRate(kWidth, kHeight, kFps));
  for (auto _ : state) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                            QString("%1x%2").arg(kWidth).arg(kHeight), "-r", QString::number(kFps), "-i", "-",
                            "-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-b:v", bitRate, "-g",
                            QString::number(kFps * 2), "-pix_fmt", "yuv420p", "-colorspace", "bt709",
                            "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
                            dir.filePath("pipe.mp4")});
    if (!ffmpeg.waitForStarted()) {
      state.SkipWithError("ffmpeg did not start");
      break;
    }
    for (const auto& f : frames()) {
      ffmpeg.write(reinterpret_cast<const char*>(f.data()), static_cast<qint64>(f.size()));
      while (ffmpeg.bytesToWrite() > 0) ffmpeg.waitForBytesWritten(-1);
    }
    ffmpeg.closeWriteChannel();
    ffmpeg.waitForFinished(-1);
    if (ffmpeg.exitCode() != 0) state.SkipWithError("ffmpeg failed");
  }
}

BENCHMARK(BM_ExportLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FfmpegPipe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
