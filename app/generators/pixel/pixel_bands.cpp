/*
 * Splits an image's rows into bands, lets the calling thread and pool jobs claim them from a
 * shared counter, and returns once the count of ended bands is complete. An exception from a band
 * is stored, the remaining bands still run, and the caller rethrows it at the end. The rest are
 * the checked conversions from real numbers to indices and bytes, which overDisc uses to find the
 * pixels a disc may touch before blending them one by one.
 */
#include "app/generators/pixel/pixel_bands.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "app/generators/color_math.h"
#include "toolkit/async/worker.h"

namespace kestrune {

namespace {

// Zero means that the pool's own thread count applies. The setting is shared by the whole process.
std::atomic<int> bandThreads{0};

// About this many pixels a band, so a band is worth handing to another thread.
constexpr std::int64_t kBandPixels = 1 << 13;

[[noreturn]] void notFinite(const char* what) { throw std::domain_error(std::string(what) + " is not a finite number"); }

std::int64_t saturated(double integral) {
  // The literal is 2 to the power 63, the first double too large for the type. Casting such a
  // value would be undefined, so the comparison includes equality.
  if (integral >= 9.2233720368547758e18) return INT64_MAX;
  if (integral <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<std::int64_t>(integral);
}

}  // namespace

int pixelBandThreads() { return bandThreads.load(); }
void setPixelBandThreads(int threads) { bandThreads.store(std::max(threads, 0)); }

void fillRowBands(int height, int width, const std::function<void(int, int)>& rows) {
  if (height <= 0) return;
  // A width of 4096 gives bands of 2 rows and a width of 64 gives 128. A row wider than the target
  // still gets a band of its own, and the inner maximum avoids dividing by zero.
  const int bandRows = static_cast<int>(std::clamp<std::int64_t>(kBandPixels / std::max(width, 1), 1, height));
  const int count = (height + bandRows - 1) / bandRows;
  const int wanted = bandThreads.load();
  const int threads = std::min(wanted > 0 ? wanted : toolkit::workerThreadCount(), count);
  if (threads <= 1) {
    // A single thread gets all rows in one call, and an exception passes straight through.
    rows(0, height);
    return;
  }
  // Bands are claimed from a shared counter by the caller and by pool jobs. The caller never
  // waits for a job that has not started, so running from a busy pool cannot starve; a late
  // job finds nothing left and returns without touching the caller's state.
  struct Work {
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex failureLock;
    std::exception_ptr failure;
  };
  // Shared ownership keeps the counters alive for a job that starts after the caller has returned.
  auto work = std::make_shared<Work>();
  // rows is held by reference and so is valid just while the caller waits. A job touches it after
  // claiming a band, and the caller can't return before that band is counted as done.
  auto drain = [work, count, bandRows, height, &rows] {
    for (int i = work->next.fetch_add(1); i < count; i = work->next.fetch_add(1)) {
      const int top = i * bandRows;
      try {
        rows(top, std::min(top + bandRows, height));
      } catch (...) {
        std::lock_guard lock(work->failureLock);
        // The first failure to be stored wins; later ones are dropped.
        if (!work->failure) work->failure = std::current_exception();
      }
      // A failed band is counted too, or the caller would wait for ever. The count comes after the
      // failure is stored, so the caller sees it.
      work->done.fetch_add(1);
      work->done.notify_all();
    }
  };
  // Starts at 1 because the caller itself is one of the threads.
  for (int h = 1; h < threads; ++h) toolkit::detail::startOnWorkerPool("pixel bands", drain);
  drain();
  // wait returns when the count is no longer d, which may still be short of the total, so it is
  // loaded again.
  for (int d = work->done.load(); d < count; d = work->done.load()) work->done.wait(d);
  if (work->failure) std::rethrow_exception(work->failure);
}

std::int64_t floorIndex(double v, const char* what) {
  if (!std::isfinite(v)) notFinite(what);
  return saturated(std::floor(v));
}

std::int64_t ceilIndex(double v, const char* what) {
  if (!std::isfinite(v)) notFinite(what);
  return saturated(std::ceil(v));
}

std::int64_t roundIndex(double v, const char* what) {
  if (!std::isfinite(v)) notFinite(what);
  return saturated(std::round(v));
}

int channelByte(double v, const char* what) {
  if (!std::isfinite(v)) notFinite(what);
  const double r = std::round(v);
  // The limits are tested before the cast, so a huge value such as 1e30 gives 255.
  return r <= 0 ? 0 : r >= 255 ? 255 : static_cast<int>(r);
}

double finiteOrFail(double v, const char* what) {
  if (!std::isfinite(v)) notFinite(what);
  return v;
}

void overDisc(std::uint8_t* bytes, int w, int h, double cx, double cy, double r, int red, int green, int blue, double o,
              double offset) {
  // Written as a negation so that an opacity that is not a number also draws nothing. The bounds
  // are not checked in that case.
  if (!(o > 0)) return;
  constexpr const char* what = "disc bounds";
  // A disc wholly outside the image gives an end before its start, and the loops do not run.
  const auto x0 = std::max<std::int64_t>(floorIndex(cx - r - 1, what), 0);
  const auto x1 = std::min<std::int64_t>(ceilIndex(cx + r + 1, what), w - 1);
  const auto y0 = std::max<std::int64_t>(floorIndex(cy - r - 1, what), 0);
  const auto y1 = std::min<std::int64_t>(ceilIndex(cy + r + 1, what), h - 1);
  for (std::int64_t y = y0; y <= y1; ++y) {
    const double dy = y + offset - cy;
    for (std::int64_t x = x0; x <= x1; ++x) {
      const double dx = x + offset - cx;
      // With r = 3, a pixel at distance 2.5 is fully covered, one at 3 is half covered and one at
      // 3.5 is not covered.
      const double coverage = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
      if (coverage > 0) compositeOver(bytes, (static_cast<std::size_t>(w) * y + x) * 4, red, green, blue, coverage * o);
    }
  }
}

}  // namespace kestrune
