#include "app/imaging/kernels/band_runner.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <future>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/huge_pages.h"
#include "app/core/isolate.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kestrune {

namespace {

std::atomic<int> processorsForTesting{0};

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Room for n bytes of rows. Touching fresh memory page by page is what a large buffer costs
// most on some hosts, so its aligned middle asks for huge pages; the request is only a hint and
// changes nothing where the system declines it.
void reserveRows(Bytes& bytes, std::size_t n) {
  bytes.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
  if (n < 2 * kHugePage) return;
  const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t begin = (at + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (at + n) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

std::int64_t BandSlice::rowStart(std::int64_t y) const {
  const std::int64_t clamped = std::clamp<std::int64_t>(y, 0, std::max<std::int64_t>(height - 1, 0));
  return (clamped - sliceTop) * width;
}

SliceRows sliceRows(const BandSlice& slice) {
  const std::int64_t rowBytes = slice.width * 4;
  const std::int64_t rows = rowBytes > 0 ? static_cast<std::int64_t>(slice.bytes.size()) / rowBytes : 0;
  return {slice.sliceTop, slice.sliceTop + rows};
}

StraightRows straightRows(const BandSlice& slice) {
  const SliceRows rows = sliceRows(slice);
  StraightRows out{rows.sliceTop, rows.sliceEnd, Bytes(slice.bytes.size())};
  straightenPixels(slice.bytes.data(), out.straightBytes.data(), slice.bytes.size() / 4 * 4);
  return out;
}

void straightenPixels(const std::uint8_t* src, std::uint8_t* out, std::size_t bytes) {
  for (std::size_t i = 0; i + 3 < bytes; i += 4) {
    const int a = src[i + 3];
    for (int k = 0; k < 3; ++k) out[i + k] = static_cast<std::uint8_t>(unpremultiply(src[i + k], a));
    out[i + 3] = static_cast<std::uint8_t>(a);
  }
}

BandPlan planBands(int height, int minBandRows, int processors) {
  BandPlan plan;
  plan.workers = std::max(processors - 1, 1);
  if (height <= 0) return plan;
  const std::int64_t bands =
      std::min<std::int64_t>(2 * plan.workers, ceilDiv(height, std::max(minBandRows, 1)));
  plan.rowsPerBand = static_cast<int>(ceilDiv(height, std::max<std::int64_t>(bands, 1)));
  for (int s = 0; s < height; s += plan.rowsPerBand) plan.starts.push_back(s);
  return plan;
}

int bandRunnerProcessors() {
  const int forced = processorsForTesting.load();
  return forced > 0 ? forced : HostPlatform::numberOfProcessors();
}

void setBandRunnerProcessorsForTesting(int processors) { processorsForTesting.store(std::max(processors, 0)); }

namespace {

// Runs `job` on a worker for every band of the plan, in waves of W with a probe call before
// each; `whileFirstWave` runs on the calling thread once the first wave has started. Answers
// false when the probe stopped the run. A job that throws (or a throwing `whileFirstWave`) fails
// the run with the first such error once its wave has settled; no later wave starts.
QCoro::Task<bool> runBandWaves(std::span<const std::uint8_t> rgba, int width, int height, int halo,
                               int minBandRows, std::function<bool()> isCancelled,
                               std::function<void(const BandView& view)> job, std::function<void()> whileFirstWave) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  if (rgba.size() < rowBytes * static_cast<std::size_t>(height)) {
    throw std::invalid_argument("runInBands: " + std::to_string(rgba.size()) + " bytes for a " +
                                std::to_string(width) + " x " + std::to_string(height) + " image");
  }
  halo = std::max(halo, 0);
  const BandPlan plan = planBands(height, minBandRows, bandRunnerProcessors());
  auto shared = std::make_shared<const std::function<void(const BandView&)>>(std::move(job));
  for (std::size_t first = 0; first < plan.starts.size(); first += static_cast<std::size_t>(plan.workers)) {
    if (isCancelled && isCancelled()) co_return false;
    const std::size_t last = std::min(plan.starts.size(), first + static_cast<std::size_t>(plan.workers));
    std::vector<QCoro::Task<void>> jobs;
    jobs.reserve(last - first);
    for (std::size_t b = first; b < last; ++b) {
      BandView view;
      view.start = plan.starts[b];
      view.end = std::min(height, plan.starts[b] + plan.rowsPerBand);
      view.sliceTop = std::max<std::int64_t>(view.start - halo, 0);
      view.sliceEnd = std::min<std::int64_t>(height, view.end + halo);
      view.width = width;
      view.height = height;
      view.rows = rgba.data() + rowBytes * static_cast<std::size_t>(view.sliceTop);
      jobs.push_back(runIsolated([shared, view] { (*shared)(view); }, "filter band"));
    }
    // Every job of the wave settles before a failure goes on.
    std::exception_ptr failure;
    if (first == 0 && whileFirstWave) {
      try {
        whileFirstWave();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    for (QCoro::Task<void>& running : jobs) {
      try {
        co_await std::move(running);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }
  co_return true;
}

// The band's rows of the slice function, checked.
Bytes sliceBandRows(const BandFunction& band, const BandView& view) {
  const std::size_t rowBytes = static_cast<std::size_t>(view.width) * 4;
  BandSlice slice;
  slice.sliceTop = view.sliceTop;
  slice.width = view.width;
  slice.height = view.height;
  slice.start = view.start;
  slice.end = view.end;
  reserveRows(slice.bytes, rowBytes * static_cast<std::size_t>(view.sliceEnd - view.sliceTop));
  slice.bytes.assign(view.rows, view.rows + rowBytes * static_cast<std::size_t>(view.sliceEnd - view.sliceTop));
  Bytes rows = band(slice);
  const std::size_t expected = rowBytes * static_cast<std::size_t>(view.end - view.start);
  if (rows.size() != expected) {
    throw std::length_error("band function answered " + std::to_string(rows.size()) + " bytes for " +
                            std::to_string(expected));
  }
  return rows;
}

// writeInBands into `out`, the whole output, which exists before the first band starts.
QCoro::Task<bool> writeBandsInto(std::span<const std::uint8_t> rgba, int width, int height, int halo,
                                 BandWriter band, std::function<bool()> isCancelled, int minBandRows,
                                 std::uint8_t* out) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  QCoro::Task<bool> running = runBandWaves(
      rgba, width, height, halo, minBandRows, std::move(isCancelled),
      [band = std::move(band), out, rowBytes](const BandView& view) {
        band(view, out + rowBytes * static_cast<std::size_t>(view.start));
      },
      {});
  const bool done = co_await std::move(running);
  co_return done;
}

}  // namespace

QCoro::Task<std::optional<Bytes>> runInBands(std::span<const std::uint8_t> rgba, int width, int height, int halo,
                                             BandFunction band, std::function<bool()> isCancelled,
                                             int minBandRows) {
  if (width <= 0 || height <= 0) co_return Bytes();
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  // Each job copies its own slice out of `rgba`. With more than one band, each writes its rows
  // straight into the output, which this thread allocates while the first wave runs (a job done
  // before that waits for it); bands cover every row, so whatever the allocation fills in is
  // overwritten. A single band's rows are the output as they come back.
  const bool intoOutput = planBands(height, minBandRows, bandRunnerProcessors()).starts.size() > 1;
  auto output = std::make_shared<Bytes>();
  auto outputReady = std::make_shared<std::promise<std::uint8_t*>>();
  const std::shared_future<std::uint8_t*> outputRows = outputReady->get_future().share();
  auto singleBand = std::make_shared<Bytes>();
  auto job = [band = std::move(band), intoOutput, outputRows, singleBand, rowBytes](const BandView& view) {
    Bytes rows = sliceBandRows(band, view);
    if (!intoOutput) {
      *singleBand = std::move(rows);
      return;
    }
    std::uint8_t* target = outputRows.get();
    if (target) std::memcpy(target + rowBytes * static_cast<std::size_t>(view.start), rows.data(), rows.size());
  };
  auto allocate = [intoOutput, output, outputReady, rowBytes, height] {
    if (!intoOutput) return;
    try {
      reserveRows(*output, rowBytes * static_cast<std::size_t>(height));
      output->resize(rowBytes * static_cast<std::size_t>(height));
      outputReady->set_value(output->data());
    } catch (...) {
      outputReady->set_value(nullptr);
      throw;
    }
  };
  QCoro::Task<bool> running =
      runBandWaves(rgba, width, height, halo, minBandRows, std::move(isCancelled), std::move(job), std::move(allocate));
  if (!co_await std::move(running)) co_return std::nullopt;
  co_return intoOutput ? std::move(*output) : std::move(*singleBand);
}

QCoro::Task<std::optional<Bytes>> writeInBands(std::span<const std::uint8_t> rgba, int width, int height, int halo,
                                               BandWriter band, std::function<bool()> isCancelled,
                                               int minBandRows) {
  if (width <= 0 || height <= 0) co_return Bytes();
  Bytes output(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
  QCoro::Task<bool> running =
      writeBandsInto(rgba, width, height, halo, std::move(band), std::move(isCancelled), minBandRows, output.data());
  if (!co_await std::move(running)) co_return std::nullopt;
  co_return output;
}

namespace {

const std::uint8_t* readablePixels(const toolkit::Image& image) {
  const std::uint8_t* pixels = image.premultipliedData();
  if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
  return pixels;
}

}  // namespace

QCoro::Task<toolkit::Image> runPixelateBands(toolkit::Image image, int halo, FilterRunContext context,
                                             BandFunction band) {
  const std::uint8_t* pixels = readablePixels(image);
  const int width = image.width(), height = image.height();
  QCoro::Task<std::optional<Bytes>> running =
      runInBands(std::span<const std::uint8_t>(pixels, image.byteCount()), width, height, halo, std::move(band),
                 context.isCancelled, std::max(2 * halo, 32));
  std::optional<Bytes> result = co_await std::move(running);
  if (!result) throw FilterCancelledSignal::instance();
  co_return toolkit::Image::fromPremultiplied(width, height, std::move(*result));
}

QCoro::Task<toolkit::Image> writePixelateBands(toolkit::Image image, int halo, FilterRunContext context,
                                               BandWriter band) {
  const std::uint8_t* pixels = readablePixels(image);
  const int width = image.width(), height = image.height();
  if (width <= 0 || height <= 0) co_return toolkit::Image();
  // Bands write every byte of the store: it needs no clearing, and memory the heap hands out
  // again comes without faults.
  auto store = hugePageBytesToFill(image.byteCount());
  QCoro::Task<bool> running =
      writeBandsInto(std::span<const std::uint8_t>(pixels, image.byteCount()), width, height, halo, std::move(band),
                     context.isCancelled, std::max(2 * halo, 32), store.get());
  if (!co_await std::move(running)) throw FilterCancelledSignal::instance();
  co_return toolkit::Image::fromFilledBytes(width, height, std::move(store));
}

}  // namespace kestrune
