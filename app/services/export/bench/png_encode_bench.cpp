// PNG encoding of one 3840 x 2160 frame: the export's encoder (Paeth on every row, zlib
// level 6, sRGB profile, on every core) beside FFmpeg's PNG encoder at the same prediction
// and level (one thread, as it has no other way), both in this process. Each side gets the
// frame already in its own buffer before its clock starts; the sides alternate over several
// rounds, the table gives each side's minimum and median and their ratio, and both files are
// decoded again and compared with the frame.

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

#include "app/services/export/export_service.h"
#include "toolkit/raster/image_codec.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr int kRounds = 5;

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

struct Side {
  std::vector<double> ms;
  std::vector<std::uint8_t> png;
};

// The export's encoder; the frame is copied into the job before the clock starts.
void runExport(Side& side) {
  kestrune::EncodeJob job{frame(), kWidth, kHeight, false};
  const Clock::time_point start = Clock::now();
  side.png = kestrune::ExportService::encodePngJob(std::move(job));
  side.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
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
  const Clock::time_point start = Clock::now();
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = kWidth;
  ctx->height = kHeight;
  ctx->pix_fmt = AV_PIX_FMT_RGBA;
  ctx->time_base = AVRational{1, 1};
  ctx->compression_level = 6;
  ctx->thread_count = 1;
  av_opt_set(ctx->priv_data, "pred", "paeth", 0);
  if (avcodec_open2(ctx, codec, nullptr) == 0 && avcodec_send_frame(ctx, f) == 0) {
    avcodec_send_frame(ctx, nullptr);
    side.png.clear();
    while (avcodec_receive_packet(ctx, packet) == 0) {
      side.png.assign(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
      ok = true;
    }
  }
  side.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  avcodec_free_context(&ctx);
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
  Side ours, theirs;
  for (int round = 0; round < kRounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (round % 2 == 0)) {
        runExport(ours);
      } else if (!runFfmpeg(theirs)) {
        std::printf("FFmpeg's PNG encoder failed or is missing\n");
        return 1;
      }
    }
  }
  const std::string oursCheck = check(ours.png), theirsCheck = check(theirs.png);
  const double oursMin = *std::min_element(ours.ms.begin(), ours.ms.end());
  const double theirsMin = *std::min_element(theirs.ms.begin(), theirs.ms.end());
  std::printf("3840 x 2160 RGBA PNG, Paeth, level 6, in process, %d rounds alternating\n", kRounds);
  std::printf("%-8s %9s %9s %11s  %s\n", "", "min ms", "median ms", "bytes", "output");
  std::printf("%-8s %9.1f %9.1f %11zu  %s\n", "export", oursMin, median(ours.ms), ours.png.size(),
              oursCheck.empty() ? "decodes to the frame" : oursCheck.c_str());
  std::printf("%-8s %9.1f %9.1f %11zu  %s\n", "FFmpeg", theirsMin, median(theirs.ms), theirs.png.size(),
              theirsCheck.empty() ? "decodes to the frame" : theirsCheck.c_str());
  std::printf("export / FFmpeg: min %.3f, median %.3f\n", oursMin / theirsMin, median(ours.ms) / median(theirs.ms));
  return oursCheck.empty() && theirsCheck.empty() ? 0 : 1;
}
