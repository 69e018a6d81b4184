#include "toolkit/canvas/parallel.h"

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/mman.h>

#include "toolkit/core/logger.h"

namespace toolkit {

void parallelFor(int count, int minPerBand, const std::function<void(int, int)>& fn) {
  if (count <= 0) return;
  const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
  minPerBand = std::max(1, minPerBand);
  int bands = std::min(threads * 2, count / minPerBand);
  if (bands <= 1) {
    fn(0, count);  // on the caller's thread an exception simply propagates
    return;
  }
  struct Shared {
    std::atomic<int> next{0};
    int done = 0;
    std::mutex m;
    std::condition_variable cv;
  };
  auto shared = std::make_shared<Shared>();
  const int per = (count + bands - 1) / bands;
  bands = (count + per - 1) / per;
  // Helpers hold `fn` by pointer: the caller waits until every band that was taken is finished,
  // and a helper starting after that finds no band left and never touches it.
  const auto* f = &fn;
  auto work = [shared, per, count, bands, f] {
    for (;;) {
      const int b = shared->next.fetch_add(1);
      if (b >= bands) return;
      try {
        (*f)(b * per, std::min(count, (b + 1) * per));
      } catch (...) {
        // Nothing may escape a pool thread; the band stays as far as it got.
        static const Logger log("canvas");
        log.severe("a parallel band failed with an exception");
      }
      std::lock_guard lock(shared->m);
      if (++shared->done == bands) shared->cv.notify_all();
    }
  };
  const int helpers = std::min(threads, bands) - 1;
  for (int i = 0; i < helpers; ++i) QThreadPool::globalInstance()->start(work);
  work();
  std::unique_lock lock(shared->m);
  shared->cv.wait(lock, [&] { return shared->done == bands; });
}

void populatePagesInParallel(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::size_t kChunk = std::size_t(2) << 20;  // one huge page a band
  constexpr std::uintptr_t kPage = 4096;
  if (data == nullptr || bytes < 2 * kChunk) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t end = start + bytes;
  const int chunks = int((bytes + kChunk - 1) / kChunk);
  parallelFor(chunks, 1, [start, end](int first, int last) {
    // Whole pages that hold a byte of the buffer: the page of its first byte onwards.
    const std::uintptr_t from = (start + std::size_t(first) * kChunk) & ~(kPage - 1);
    const std::uintptr_t to = std::min(end, start + std::size_t(last) * kChunk);
    // Advice only: a kernel without it (or a failure) leaves the faults to the first writes.
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace toolkit
