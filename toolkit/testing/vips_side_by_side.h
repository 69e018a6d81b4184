#pragma once
// The side-by-side harness of the benchmarks against libvips (started in process, with as many
// threads as ours), and against OpenCV for the benchmarks that link it: images moved between
// the sides, the shared deterministic source pictures, and side-by-side rows. A row's two
// outputs are compared within a stated tolerance before any timing, then the sides take turns
// after a warm-up and every round's ratio is printed with the smallest and the middle of them.
// A benchmark includes this first: glib's headers name a member `signals`, which Qt defines as
// a keyword. Benchmarks that include it link vips-cpp themselves.
//
// Each row also prints one line "@row<TAB>what<TAB>peer<TAB>min<TAB>median<TAB>goal"
// ("disagree" for min and median when the outputs were too far apart to time): scripts/bench
// gathers those lines of every benchmark into one table.
#include <vips/vips8>

#if defined(KESTRUNE_BENCH_OPENCV)
#include <opencv2/core.hpp>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/canvas/image.h"
#include "toolkit/testing/vips_peer.h"

namespace toolkit::testing {

// Starts libvips with `threads` workers and no operation cache (every call computes); false,
// with a line saying so, when it does not start.
inline bool startVips(const char* argv0, int threads) {
  if (VIPS_INIT(argv0)) {
    std::printf("libvips did not start\n");
    return false;
  }
  vips_concurrency_set(threads);
  vips_cache_set_max(0);
  return true;
}

using VipsPixels = std::unique_ptr<std::uint8_t[], void (*)(void*)>;

// The image's premultiplied bytes as a vips image (shared, not copied: the image must outlive it).
inline vips::VImage toVips(const toolkit::Image& image) {
  return vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.premultipliedData()), image.byteCount(),
                                       image.width(), image.height(), 4, VIPS_FORMAT_UCHAR);
}

// Computes the vips image and answers its bytes.
inline VipsPixels vipsBytes(const vips::VImage& image) {
  std::size_t size = 0;
  return VipsPixels(static_cast<std::uint8_t*>(image.write_to_memory(&size)), g_free);
}

// An opaque picture with smooth areas, sharp edges and fine noise, the same on every run.
inline toolkit::Image benchPicture(int width, int height) {
  std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = int(state >> 28) - 8;
      const bool block = ((x / 256) ^ (y / 256)) & 1;
      std::uint8_t* p = &px[(std::size_t(y) * width + x) * 4];
      p[0] = std::uint8_t(std::clamp(x * 255 / std::max(width - 1, 1) + noise, 0, 255));
      p[1] = std::uint8_t(std::clamp(y * 255 / std::max(height - 1, 1) + noise, 0, 255));
      p[2] = std::uint8_t(std::clamp((block ? 200 : 40) + noise, 0, 255));
      p[3] = 255;
    }
  }
  return toolkit::Image::fromPremultiplied(width, height, std::move(px));
}

// The opaque checker source of the benchmarks that move pixels: red rising across and green
// down the square of `side` (0 to 255), blue a checker of 64-pixel cells.
inline toolkit::Image checkerPicture(int side) {
  std::vector<std::uint8_t> px(std::size_t(side) * side * 4);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * side + x) * 4];
      p[0] = std::uint8_t(std::size_t(x) * 256 / std::size_t(side));
      p[1] = std::uint8_t(std::size_t(y) * 256 / std::size_t(side));
      p[2] = std::uint8_t(((x / 64) ^ (y / 64)) & 1 ? 255 : 0);
      p[3] = 255;
    }
  }
  return toolkit::Image::fromPremultiplied(side, side, std::move(px));
}

// The rows whose outputs were too far apart to be timed; a benchmark's exit status.
inline int& disagreeingRows() {
  static int count = 0;
  return count;
}

// Whether a row is run: all rows, or those whose name holds VELLICOR_BENCH_ROWS when it is set.
inline bool rowWanted(const std::string& what) {
  const char* only = std::getenv("VELLICOR_BENCH_ROWS");
  return !only || !*only || what.find(only) != std::string::npos;
}

// The bytes of a side's output.
inline const std::uint8_t* outputBytes(const toolkit::Image& image) { return image.premultipliedData(); }
inline const std::uint8_t* outputBytes(const VipsPixels& pixels) { return pixels.get(); }
#if defined(KESTRUNE_BENCH_OPENCV)
inline const std::uint8_t* outputBytes(const cv::Mat& mat) { return mat.isContinuous() ? mat.data : nullptr; }

// The image's premultiplied bytes as a four-channel OpenCV matrix (shared, not copied: the image
// must outlive it, and OpenCV must not write into it).
inline cv::Mat toMat(const toolkit::Image& image) {
  return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<std::uint8_t*>(image.premultipliedData()));
}
#endif

inline void printRounds(const std::vector<RoundPair>& times, const RatioFigures& figures, const std::string& what,
                        const std::string& peer, double goal) {
  std::printf("  rounds, ours / theirs ms (ratio):");
  for (const auto& t : times) std::printf(" %.1f/%.1f (%.2f)", t.ours, t.theirs, t.ratio());
  std::printf("\n  ratio min %.2f median %.2f (goal <= %.2f)%s\n", figures.min, figures.median, goal,
              figures.median <= goal ? "" : " NOT MET");
  std::printf("@row\t%s\t%s\t%.2f\t%.2f\t%.2f\n", what.c_str(), peer.c_str(), figures.min, figures.median, goal);
}

// A side-by-side row of outputs already compared: `apart` they must lie within `tolerance`
// levels or the row is not timed; then a warm-up call of each and `rounds` rounds taking turns.
inline RatioFigures comparedRow(const std::string& what, const std::string& peer, ByteDifference apart, int tolerance,
                                const std::function<void()>& ours, const std::function<void()>& theirs, int rounds,
                                double goal = 1.0) {
  if (!rowWanted(what)) return {};
  std::printf("%s vs %s: outputs apart mean %.3f, largest %d (tolerance %d)\n", what.c_str(), peer.c_str(), apart.mean,
              apart.largest, tolerance);
  if (apart.largest > tolerance) {
    ++disagreeingRows();
    std::printf("  OUTPUTS DISAGREE: not timed\n@row\t%s\t%s\tdisagree\tdisagree\t%.2f\n", what.c_str(), peer.c_str(),
                goal);
    return {};
  }
  ours();
  theirs();
  const auto times = alternatingRounds(ours, theirs, rounds);
  const auto figures = ratioFigures(times);
  printRounds(times, figures, what, peer, goal);
  return figures;
}

// One side-by-side row: `what` (ours, an image of `bytes` bytes) against `peer`. Each side is
// called once and their outputs compared: they must agree within `tolerance` levels (largest byte
// difference), or the row is not timed. Those calls are the warm-up; then `rounds` rounds taking
// turns, each round's times and ratio printed, and the ratio's min and median against `goal`.
// Answers the ratio figures (zeros when not run or not timed).
template <typename Ours, typename Theirs>
RatioFigures peerRow(const std::string& what, const std::string& peer, int tolerance, Ours ours, Theirs theirs,
                     int rounds, double goal = 1.0) {
  if (!rowWanted(what)) return {};
  ByteDifference apart;
  {
    const auto mine = ours();
    const auto other = theirs();
    const std::uint8_t* a = outputBytes(mine);
    const std::uint8_t* b = outputBytes(other);
    apart.largest = 256;
    if (a && b) apart = byteDifference(a, b, mine.byteCount());
  }
  return comparedRow(what, peer, apart, tolerance, [&] { (void)ours(); }, [&] { (void)theirs(); }, rounds, goal);
}

// A row with no outputs to compare (ours against ours, a cost that should not grow with a
// setting, or a peer whose output is not ours to read): a warm-up call of each, then timed and
// printed like a peer row.
inline RatioFigures timedRow(const std::string& what, const std::string& against, const std::function<void()>& ours,
                             const std::function<void()>& theirs, int rounds, double goal) {
  if (!rowWanted(what)) return {};
  ours();
  theirs();
  std::printf("%s vs %s:\n", what.c_str(), against.c_str());
  const auto times = alternatingRounds(ours, theirs, rounds);
  const auto figures = ratioFigures(times);
  printRounds(times, figures, what, against, goal);
  return figures;
}

}  // namespace toolkit::testing
