#pragma once
// What the runner's benchmarks share: the median of a series of times, reading a video file
// back to check what a side wrote, and (in bench_media.cpp, for the video benchmarks) the
// generated frames, the ffmpeg tool as the encoders' peer and the comparison of two sides.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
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

// One run of a side: wall-clock seconds from its start until its file is written, and the
// processor seconds spent meanwhile (every thread, and the tool's too where it has one).
struct Timing {
  double wall = 0;
  double cpu = 0;
};

// This process's processor seconds so far, every thread.
double processCpuSeconds();

// Rendered-looking frame `index` of `width` x `height` RGBA: a gradient with a moving bright
// bar and a little noise, the same bytes every time it is asked for.
void makeTestFrame(int index, int width, int height, std::vector<std::uint8_t>& rgba);

// The ffmpeg tool encoding `frames` raw RGBA frames from a pipe into `path` with libx264 at
// the encoder session's settings (bit rate, preset, profile, key-frame interval, thread
// count, pixel format and the BT.709 limited-range colour matrix of its RGB to YUV
// conversion; the tool's own default would be BT.601). `frameAt(i, buffer)` puts frame i in
// the buffer (kept from one call to the next, let go before the clock stops) just before it
// is written. Timed from starting the tool until it has written its file; the processor time
// is the tool's and this process's together. `error` is set when the tool does not start or
// fails.
Timing encodeWithTool(const std::string& path, int width, int height, int fps, int frames,
                      const std::function<void(int, std::vector<std::uint8_t>&)>& frameAt, std::string& error);

// The times of one side over the rounds.
struct SideTimes {
  explicit SideTimes(const char* sideName) : name(sideName) {}
  const char* name;
  std::vector<double> wall, cpu;
  void add(const Timing& t) { wall.push_back(t.wall), cpu.push_back(t.cpu); }
};

// `rounds` runs of each side, alternating: `a` first in even rounds, `b` first in odd ones.
// Stops once `failed` returns true.
void alternate(int rounds, SideTimes& a, const std::function<Timing()>& runA, SideTimes& b,
               const std::function<Timing()>& runB, const std::function<bool()>& failed);

// Reads both files back and prints each side's minimum and median wall-clock time, median
// processor time and frame count, and a / b of each; true when both files hold `frames`
// frames of `width` x `height` and their middle frames' mean luma rows differ by at most 2.
bool reportVideoSides(const SideTimes& a, const std::string& aPath, const SideTimes& b, const std::string& bPath,
                      int frames, int width, int height);

}  // namespace vellicor::bench
