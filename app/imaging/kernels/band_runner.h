#pragma once
// The CPU band runner: a kernel's pixel work in horizontal bands of rows, run in waves on
// background workers, each band on its own copy of its rows plus a halo.
//
// Buffers are RGBA8: width x height x 4 bytes, rows top to bottom, R, G, B, A, colour
// premultiplied by alpha, no padding. A band function sees only its slice and the plain values
// it captured; it must not touch images, the canvas or anything of the calling thread.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/imaging/filters/filter_engine_support.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

using Bytes = std::vector<std::uint8_t>;

// One band's rows: image rows sliceTop up to min(height, end + halo), copied.
struct BandSlice {
  Bytes bytes;
  std::int64_t sliceTop = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // of the whole image
  std::int64_t start = 0;   // first row of the band
  std::int64_t end = 0;     // row after the band's last

  // The pixel index (not byte) in `bytes` of image row y clamped to 0..height - 1: rows outside
  // the image repeat the edge row.
  std::int64_t rowStart(std::int64_t y) const;
};

struct SliceRows {
  std::int64_t sliceTop = 0;
  std::int64_t sliceEnd = 0;
};
struct StraightRows {
  std::int64_t sliceTop = 0;
  std::int64_t sliceEnd = 0;
  Bytes straightBytes;  // R, G, B un-premultiplied, A copied
};

// The image rows a slice holds.
SliceRows sliceRows(const BandSlice& slice);
// The same, with the rows' colour made straight.
StraightRows straightRows(const BandSlice& slice);
// `bytes` bytes of premultiplied RGBA pixels from `src` written straight to `out` (alpha copied).
void straightenPixels(const std::uint8_t* src, std::uint8_t* out, std::size_t bytes);

// One channel made straight: 0 for alpha 0, c for alpha 255, else
// min(255, (255 c + floor(a / 2)) div a).
inline int unpremultiply(int c, int a) {
  if (a == 0) return 0;
  if (a == 255) return c;
  const int v = (255 * c + a / 2) / a;
  return v < 255 ? v : 255;
}

// Answers exactly (end - start) x width x 4 bytes: the output rows start .. end - 1.
using BandFunction = std::function<Bytes(const BandSlice& slice)>;

// What a writing band sees: its rows and halo in the input itself, not a copy. Image row y
// (sliceTop <= y < sliceEnd) starts at rows + (y - sliceTop) x width x 4.
struct BandView {
  const std::uint8_t* rows = nullptr;
  std::int64_t sliceTop = 0;
  std::int64_t sliceEnd = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // of the whole image
  std::int64_t start = 0;   // first row of the band
  std::int64_t end = 0;     // row after the band's last
};

// Writes exactly (end - start) x width x 4 bytes at `out`: the output rows start .. end - 1. It
// reads only its view's rows (the input, which no one changes while the run lasts) and writes
// only its own rows of the output.
using BandWriter = std::function<void(const BandView& view, std::uint8_t* out)>;

// How a run splits its rows: W workers (processors - 1, at least 1), at most 2 W bands of R
// rows; the band starts 0, R, 2R ... below the height.
struct BandPlan {
  int workers = 1;
  int rowsPerBand = 0;
  std::vector<int> starts;
};
BandPlan planBands(int height, int minBandRows, int processors);

// The processor count the runner plans with: the host's, unless a test set one (0 clears).
int bandRunnerProcessors();
void setBandRunnerProcessorsForTesting(int processors);

// Runs `band` over every band and answers the whole output buffer, or none when the probe
// stopped the run (asked before each wave, never after the last). A zero-sized image answers
// an empty buffer at once. A band that throws (or answers the wrong number of bytes) fails the
// run with the first such error once its wave has settled; no later wave starts. `rgba` must
// stay alive and unchanged until the task ends.
QCoro::Task<std::optional<Bytes>> runInBands(std::span<const std::uint8_t> rgba, int width, int height, int halo,
                                             BandFunction band, std::function<bool()> isCancelled,
                                             int minBandRows = 32);

// runInBands for a band that writes its rows straight into the output from a view of the
// input: no slice copy, no band buffer. The same plan, waves, probe and failures; a band that
// throws fails the run.
QCoro::Task<std::optional<Bytes>> writeInBands(std::span<const std::uint8_t> rgba, int width, int height, int halo,
                                               BandWriter band, std::function<bool()> isCancelled,
                                               int minBandRows = 32);

// The image's pixels through runInBands with minBandRows max(2 x halo, 32), as a new image of
// the same size. FilterRefusal(kFilterCouldNotRead) when the pixels cannot be read,
// FilterCancelledSignal when the probe stops the run.
QCoro::Task<toolkit::Image> runPixelateBands(toolkit::Image image, int halo, FilterRunContext context,
                                             BandFunction band);
// The same through writeInBands.
QCoro::Task<toolkit::Image> writePixelateBands(toolkit::Image image, int halo, FilterRunContext context,
                                               BandWriter band);

}  // namespace kestrune
