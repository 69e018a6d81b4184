// PNG encoding of one 3840 x 2160 frame: the export's encoder (Paeth on every row, zlib
// level 6, sRGB profile) beside FFmpeg's PNG encoder at the same prediction and level, both in
// this process. FFmpeg encodes a picture on one thread, as it has no other way; the export's
// encoder runs twice, on every core as the export runs it and on one thread, which is the
// same work on the same means as FFmpeg's. Each side gets the frame already in its own buffer
// before its clock starts and frees it inside, as the export does; the sides alternate over
// several rounds, the table gives each side's minimum and median, its processor time and the
// ratios, and every file is decoded again and compared with the frame.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QThreadPool>
#include <sys/resource.h>

#include "app/services/export/export_service.h"
#include "toolkit/raster/image_codec.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kRounds = 6;

using Clock = std::chrono::steady_clock;

// A rendered-looking frame: smooth gradients with a little noise and some flat areas.
const std::vector<std::uint8_t>& frame() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> p(std::size_t(kWidth) * kHeight * 4);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>((seed >> 28) & 3);
        std::uint8_t* px = &p[(std::size_t(y) * kWidth + x) * 4];
        const bool flat = (x / 480 + y / 540) % 3 == 0;
        px[0] = static_cast<std::uint8_t>(flat ? 40 : (x * 255 / kWidth + noise));
        px[1] = static_cast<std::uint8_t>(flat ? 44 : (y * 255 / kHeight + noise));
        px[2] = static_cast<std::uint8_t>(flat ? 52 : ((x + y) * 127 / (kWidth + kHeight) + 64));
        px[3] = 255;
      }
    }
    return p;
  }();
  return pixels;
}

// Processor time of the whole process, every thread, in milliseconds.
double processorMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Side {
  const char* name;
  std::vector<double> ms, cpuMs;
  std::vector<std::uint8_t> png;
};

class Timer {
 public:
  explicit Timer(Side& side) : side_(side) {}
  void stop() {
    side_.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start_).count());
    side_.cpuMs.push_back(processorMs() - cpu_);
  }

 private:
  Side& side_;
  Clock::time_point start_ = Clock::now();
  double cpu_ = processorMs();
};

// The export's encoder on `threads` threads of the shared pool (the caller's among them); the
// frame is copied into the job before the clock starts.
void runExport(Side& side, int threads) {
  QThreadPool* pool = QThreadPool::globalInstance();
  const int poolThreads = pool->maxThreadCount();
  pool->setMaxThreadCount(threads);
  kestrune::EncodeJob job{frame(), kWidth, kHeight, false};
  Timer timer(side);
  side.png = kestrune::ExportService::encodePngJob(std::move(job));
  timer.stop();
  pool->setMaxThreadCount(poolThreads);
}

// FFmpeg's encoder; the frame is copied into its picture before the clock starts, and the
// encoder is opened inside the timed part as the export's is set up inside it.
bool runFfmpeg(Side& side) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!codec) return false;
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_RGBA;
  f->width = kWidth;
  f->height = kHeight;
  av_frame_get_buffer(f, 0);
  for (int y = 0; y < kHeight; ++y) {
    std::copy_n(&frame()[std::size_t(y) * kWidth * 4], kWidth * 4, f->data[0] + std::size_t(y) * f->linesize[0]);
  }
  AVPacket* packet = av_packet_alloc();
  bool ok = false;
  Timer timer(side);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = kWidth;
  ctx->height = kHeight;
  ctx->pix_fmt = AV_PIX_FMT_RGBA;
  ctx->time_base = AVRational{1, 1};
  ctx->compression_level = 6;
  ctx->thread_count = 1;
  av_opt_set(ctx->priv_data, "pred", "paeth", 0);
  if (avcodec_open2(ctx, codec, nullptr) == 0 && avcodec_send_frame(ctx, f) == 0) {
    av_frame_free(&f);
    avcodec_send_frame(ctx, nullptr);
    side.png.clear();
    while (avcodec_receive_packet(ctx, packet) == 0) {
      side.png.assign(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
      ok = true;
    }
  }
  avcodec_free_context(&ctx);
  timer.stop();
  av_packet_free(&packet);
  av_frame_free(&f);
  return ok;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// "" when the file decodes to the frame exactly.
std::string check(const std::vector<std::uint8_t>& png) {
  try {
    const toolkit::DecodedImage d = toolkit::decodeImage(png);
    if (d.image.width() != kWidth || d.image.height() != kHeight) return "wrong size";
    return d.image.bytes() == frame() ? "" : "pixels differ";
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace

int main() {
  frame();
  const int cores = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
  Side everyCore{"export"}, oneThread{"export 1t"}, ffmpeg{"FFmpeg"};
  // Every order of the three sides in turn, so none always runs first or after the same one.
  static const int kOrders[6][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {2, 1, 0}};
  for (int round = 0; round < kRounds; ++round) {
    for (int side : kOrders[round % 6]) {
      if (side == 0) {
        runExport(everyCore, cores);
      } else if (side == 1) {
        runExport(oneThread, 1);
      } else if (!runFfmpeg(ffmpeg)) {
        std::printf("FFmpeg's PNG encoder failed or is missing\n");
        return 1;
      }
    }
  }
  auto minOf = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("3840 x 2160 RGBA PNG, Paeth, level 6, in process, %d rounds alternating; export on %d threads, "
              "export 1t and FFmpeg on one\n",
              kRounds, cores);
  std::printf("%-10s %9s %9s %9s %11s  %s\n", "", "min ms", "median ms", "cpu ms", "bytes", "output");
  bool ok = true;
  for (const Side* side : {&everyCore, &oneThread, &ffmpeg}) {
    const std::string verdict = check(side->png);
    ok = ok && verdict.empty();
    std::printf("%-10s %9.1f %9.1f %9.1f %11zu  %s\n", side->name, minOf(side->ms), median(side->ms),
                median(side->cpuMs), side->png.size(), verdict.empty() ? "decodes to the frame" : verdict.c_str());
  }
  std::printf("export / FFmpeg: min %.3f, median %.3f\n", minOf(everyCore.ms) / minOf(ffmpeg.ms),
              median(everyCore.ms) / median(ffmpeg.ms));
  std::printf("export 1t / FFmpeg (one thread each): min %.3f, median %.3f\n", minOf(oneThread.ms) / minOf(ffmpeg.ms),
              median(oneThread.ms) / median(ffmpeg.ms));
  return ok ? 0 : 1;
}
