#pragma once
// What the filter-kernel benchmarks add to the side-by-side harness of toolkit/testing: both
// sides sized to the processors this process is given, our band runner among them, and running
// a kernel's task to its end. A benchmark includes this first: glib's headers name a member
// `signals`, which Qt defines as a keyword.
#include "toolkit/testing/vips_side_by_side.h"

#include <QGuiApplication>
#include <QThreadPool>

#include <cmath>

#include "app/services/image/kernels/band_runner.h"
#include "toolkit/async/blocking_wait.h"

namespace kestrune::bench {

using toolkit::testing::benchPicture;
using toolkit::testing::comparedRow;
using toolkit::testing::disagreeingRows;
using toolkit::testing::peerRow;
using toolkit::testing::rowWanted;
using toolkit::testing::timedRow;
using toolkit::testing::toVips;
using toolkit::testing::vipsBytes;
using toolkit::testing::VipsPixels;
#if defined(KESTRUNE_BENCH_OPENCV)
using toolkit::testing::toMat;
#endif

// The threads each side computes on: the processors this process is given (its affinity mask,
// so `taskset -c 0-4` means 5), not the machine's count.
inline int benchThreads() { return toolkit::testing::affinityProcessors(); }

// Sizes our side to T = benchThreads() threads: the band runner plans with T + 1 processors, so
// that its T workers compute while the benchmark's calling thread only waits (as the UI thread
// does), and the global pool, whose row bands the calling thread shares, holds T. Starts libvips
// with T threads and no operation cache (every call computes), and OpenCV with T threads where
// the benchmark links it. Answers T; 0 when vips did not start.
inline int startVipsPeer(const char* argv0) {
  const int threads = benchThreads();
  if (!toolkit::testing::startVips(argv0, threads)) return 0;
  setBandRunnerProcessorsForTesting(threads + 1);
  QThreadPool::globalInstance()->setMaxThreadCount(threads);
#if defined(KESTRUNE_BENCH_OPENCV)
  cv::setNumThreads(threads);
#endif
  return threads;
}

// Runs a kernel's task to its end on the calling thread.
template <typename T>
T run(QCoro::Task<T> task) {
  return toolkit::blockingWait(std::move(task));
}

}  // namespace kestrune::bench
