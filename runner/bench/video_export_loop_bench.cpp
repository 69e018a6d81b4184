// The application's export loop (VideoExportService handing 120 frames of 1920 x 1080 one at
// a time to the executable's encoder over its channel, the replies delivered to a window as
// the program delivers them) beside the ffmpeg tool encoding the same raw RGBA frames from a
// pipe with libx264 at the encoder's settings, its BT.709 colour matrix among them (see
// bench_media.h). The frames are made once; before each run, outside its clock, each side gets
// a fresh copy of them, and inside it takes frame after frame out of that copy, hands it over
// and lets it go, as the export lets go of each rendered frame once it is encoded. After a
// short warm-up of each side, the two alternate over several rounds; the table gives each
// side's minimum and median, wall-clock and processor time, and both files are read back:
// each must hold every frame at the frames' size, and the same frame of the two must show the
// same colours.
#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/services/export/native_video_encoder.h"
#include "app/services/export/video_export_service.h"
#include "runner/bench/bench_media.h"
#include "runner/media/video_encoder.h"
#include "runner/native_channel.h"
#include "runner/view_window.h"
#include "runner/window_placement.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/channels/binary_messenger.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace vellicor::bench;
using Frames = std::vector<std::vector<std::uint8_t>>;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 30;
constexpr int kFrames = 120;
constexpr int kWarmUpFrames = 30;
constexpr int kRounds = 3;

const Frames& madeFrames() {
  static const Frames all = [] {
    Frames out(kFrames);
    for (int i = 0; i < kFrames; ++i) makeTestFrame(i, kWidth, kHeight, out[std::size_t(i)]);
    return out;
  }();
  return all;
}

Frames firstFrames(int count) { return Frames(madeFrames().begin(), madeFrames().begin() + count); }

QCoro::Task<std::vector<std::uint8_t>> takeFrame(Frames* frames, int index) {
  co_return std::move((*frames)[std::size_t(index)]);
}

// From the export's start until it has returned the written file's path.
Timing exportLoop(const std::string& path, int count, std::string& error) {
  Frames frames = firstFrames(count);
  kestrune::VideoExportRequest r;
  r.fps = kFps;
  r.frameCount = count;
  r.width = kWidth;
  r.height = kHeight;
  r.outputPath = path;
  r.frameAt = [frames = &frames](int i) { return takeFrame(frames, i); };
  Timing timing;
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = processCpuSeconds();
  try {
    if (!toolkit::blockingWait(kestrune::VideoExportService().exportMp4Rgba(std::move(r)))) error = "the export was cancelled";
  } catch (const std::exception& e) {
    error = std::string("the export failed: ") + e.what();
  }
  timing.cpu = processCpuSeconds() - cpuStart;
  timing.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  return timing;
}

Timing ffmpegPipe(const std::string& path, int count, std::string& error) {
  Frames frames = firstFrames(count);
  return encodeWithTool(path, kWidth, kHeight, kFps, count,
                        [&](int i, std::vector<std::uint8_t>& rgba) { rgba = std::move(frames[std::size_t(i)]); },
                        error);
}

int compare() {
  // The encoder's channel as the program registers it, its replies delivered by a window of
  // the program's kind (which is never shown).
  auto pair = toolkit::InProcessMessenger::createPair();
  vellicor::NativeChannel channel(*pair.second, kestrune::NativeVideoEncoder::kChannelName,
                                  &vellicor::handleVideoEncoderCall);
  kestrune::NativeVideoEncoder::setMessenger(pair.first.get());
  QTemporaryDir scratch;
  vellicor::ViewWindow window({}, vellicor::PlacementStore(scratch.filePath("placement.ini").toStdString()));
  vellicor::installVideoEncoderHooks();
  vellicor::videoEncoderMediaWorker().SetWindow(&window);

  // Large scratch output goes to memory when it can.
  QTemporaryDir inMemory(QStringLiteral("/dev/shm/vellicor-export-loop-bench-XXXXXX"));
  const QTemporaryDir& dir = inMemory.isValid() ? inMemory : scratch;
  const std::string loopPath = dir.filePath("loop.mp4").toStdString();
  const std::string toolPath = dir.filePath("pipe.mp4").toStdString();
  madeFrames();
  std::string error;
  exportLoop(loopPath, kWarmUpFrames, error);
  if (error.empty()) ffmpegPipe(toolPath, kWarmUpFrames, error);
  SideTimes loop{"export"}, tool{"ffmpeg"};
  alternate(
      kRounds, loop, [&] { return exportLoop(loopPath, kFrames, error); }, tool,
      [&] { return ffmpegPipe(toolPath, kFrames, error); }, [&] { return !error.empty(); });

  kestrune::NativeVideoEncoder::setMessenger(nullptr);
  vellicor::videoEncoderMediaWorker().Shutdown();
  if (!error.empty()) {
    std::printf("failed: %s\n", error.c_str());
    return 1;
  }
  std::printf("%d frames of %d x %d at %d fps made beforehand, H.264 High, BT.709 limited range; "
              "%d rounds alternating after a warm-up\n",
              kFrames, kWidth, kHeight, kFps, kRounds);
  return reportVideoSides(loop, loopPath, tool, toolPath, kFrames, kWidth, kHeight) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  av_log_set_level(AV_LOG_ERROR);
  std::signal(SIGPIPE, SIG_IGN);  // a tool that died shows as a failed write
  return compare();
}
