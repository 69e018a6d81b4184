// PNG encoding of one 3840 x 2160 frame: the export's encoder (Paeth on every row, zlib
// level 6, sRGB profile) beside FFmpeg's PNG encoder at the same prediction and level.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/services/export/export_service.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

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

void BM_ExportPng(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    kestrune::EncodeJob job{frame(), kWidth, kHeight, false};
    std::vector<std::uint8_t> png = kestrune::ExportService::encodePngJob(std::move(job));
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}

void BM_FfmpegPng(benchmark::State& state) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!codec) {
    state.SkipWithError("FFmpeg has no PNG encoder");
    return;
  }
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_RGBA;
  f->width = kWidth;
  f->height = kHeight;
  av_frame_get_buffer(f, 0);
  for (int y = 0; y < kHeight; ++y) {
    std::copy_n(&frame()[std::size_t(y) * kWidth * 4], kWidth * 4, f->data[0] + std::size_t(y) * f->linesize[0]);
  }
  AVPacket* packet = av_packet_alloc();
  std::size_t bytes = 0;
  for (auto _ : state) {
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = kWidth;
    ctx->height = kHeight;
    ctx->pix_fmt = AV_PIX_FMT_RGBA;
    ctx->time_base = AVRational{1, 1};
    ctx->compression_level = 6;
    ctx->thread_count = 1;
    av_opt_set(ctx->priv_data, "pred", "paeth", 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
      state.SkipWithError("could not open FFmpeg's PNG encoder");
      avcodec_free_context(&ctx);
      break;
    }
    avcodec_send_frame(ctx, f);
    while (avcodec_receive_packet(ctx, packet) == 0) {
      bytes = static_cast<std::size_t>(packet->size);
      av_packet_unref(packet);
    }
    avcodec_free_context(&ctx);
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  av_packet_free(&packet);
  av_frame_free(&f);
}

BENCHMARK(BM_ExportPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegPng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
