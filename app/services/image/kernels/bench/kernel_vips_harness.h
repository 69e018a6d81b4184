#pragma once
// What the filter-kernel benchmarks share: libvips started in process with the band runner's
// worker count as its concurrency, images moved between the two sides, a deterministic test
// picture, and side-by-side timing that takes turns so a spell of load on a shared machine
// falls on both alike. A benchmark includes this first: glib's headers name a member
// `signals`, which Qt defines as a keyword.
#include <vips/vips8>

#include <QGuiApplication>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/image/kernels/band_runner.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/testing/vips_peer.h"

namespace kestrune::bench {

// Starts libvips with W = max(processors - 1, 1) threads, the band runner's own count, and no
// operation cache (every call computes); the canvas's row bands run on W threads too (the
// drawing thread and W - 1 of the pool). Answers W; 0 when vips did not start.
inline int startVipsPeer(const char* argv0) {
  if (VIPS_INIT(argv0)) {
    std::printf("libvips did not start\n");
    return 0;
  }
  const int workers = std::max(bandRunnerProcessors() - 1, 1);
  QThreadPool::globalInstance()->setMaxThreadCount(workers);
  vips_concurrency_set(workers);
  vips_cache_set_max(0);
  return workers;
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

// The image's premultiplied bytes as a vips image (shared, not copied: the image must outlive it).
inline vips::VImage toVips(const toolkit::Image& image) {
  return vips::VImage::new_from_memory(const_cast<std::uint8_t*>(image.premultipliedData()), image.byteCount(),
                                       image.width(), image.height(), 4, VIPS_FORMAT_UCHAR);
}

using VipsPixels = std::unique_ptr<std::uint8_t[], void (*)(void*)>;

// Computes the vips image and answers its bytes.
inline VipsPixels vipsBytes(const vips::VImage& image) {
  std::size_t size = 0;
  return VipsPixels(static_cast<std::uint8_t*>(image.write_to_memory(&size)), g_free);
}

// Runs a kernel's task to its end on the calling thread.
template <typename T>
T run(QCoro::Task<T> task) {
  return toolkit::blockingWait(std::move(task));
}

using toolkit::testing::RoundTimes;

// Best and middle of `rounds` for each side, taking turns after one warm-up call of each.
inline RoundTimes sideBySide(const std::function<void()>& ours, const std::function<void()>& theirs, int rounds) {
  ours();
  theirs();
  return toolkit::testing::alternatingRoundsMs(ours, theirs, rounds);
}

// One line for a side-by-side goal: both sides' min and median and the ratios of each.
inline void printRoundTimes(const char* what, const char* peer, const RoundTimes& t) {
  std::printf("%s: ours min %.0f median %.0f ms | %s min %.0f median %.0f ms | ratio min %.2f median %.2f "
              "(goal <= 1.0)\n",
              what, t.ours, t.median.ours, peer, t.theirs, t.median.theirs, t.ratio(), t.median.ratio());
}

// Mean and largest absolute difference of two byte buffers of `count` bytes.
inline std::pair<double, int> difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  long long sum = 0;
  int worst = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int d = std::abs(int(a[i]) - int(b[i]));
    sum += d;
    worst = std::max(worst, d);
  }
  return {count ? double(sum) / double(count) : 0.0, worst};
}

}  // namespace kestrune::bench
