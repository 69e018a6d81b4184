#pragma once
// What the runner's benchmarks share: the median of a series of times, and reading a video
// file back to check what a side wrote.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vellicor::bench {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// The frames of a file's video stream as decoded, its size, and the mean luma of every 16th
// row of frame `probe` (count -1 when the file does not read).
struct VideoReadBack {
  int count = -1;
  int width = 0, height = 0;
  std::vector<double> lumaRows;
};

inline VideoReadBack readVideoBack(const std::string& path, int probe) {
  VideoReadBack out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  const AVCodec* codec = nullptr;
  const int stream = avformat_find_stream_info(format, nullptr) >= 0
                         ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                         : -1;
  AVCodecContext* ctx = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
  if (ctx && avcodec_parameters_to_context(ctx, format->streams[stream]->codecpar) >= 0 &&
      avcodec_open2(ctx, codec, nullptr) >= 0) {
    out.count = 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
      while (avcodec_receive_frame(ctx, frame) == 0) {
        out.width = frame->width, out.height = frame->height;
        if (out.count == probe) {
          for (int y = 0; y < frame->height; y += 16) {
            const std::uint8_t* row = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
            double sum = 0;
            for (int x = 0; x < frame->width; ++x) sum += row[x];
            out.lumaRows.push_back(sum / frame->width);
          }
        }
        ++out.count;
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream && avcodec_send_packet(ctx, packet) >= 0) drain();
      av_packet_unref(packet);
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  avcodec_free_context(&ctx);
  avformat_close_input(&format);
  return out;
}

// The largest difference between the row means of two read-backs' probed frames (255 when
// either has none or they differ in size).
inline double lumaRowsDifference(const VideoReadBack& a, const VideoReadBack& b) {
  if (a.lumaRows.empty() || a.lumaRows.size() != b.lumaRows.size()) return 255;
  double worst = 0;
  for (std::size_t i = 0; i < a.lumaRows.size(); ++i) worst = std::max(worst, std::abs(a.lumaRows[i] - b.lumaRows[i]));
  return worst;
}

}  // namespace vellicor::bench
