#pragma once
// The render filters (Clouds, Difference Clouds, Fibers, Lens Flare) paint generated pixels into
// a rectangle of the image: a pixel generator runs on a background worker for that rectangle
// only, and its pixels replace the image's, or are their difference, or are added to them.
#include <QCoroTask>

#include <cstdint>

#include "app/generators/generator.h"
#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/filters/render_distort_options.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// Image pixels; right and bottom exclusive.
struct RenderRegion {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const RenderRegion&) const = default;
};

// Each edge of a rectangle in image pixels rounded to the nearest integer (halves away from
// zero), left and right held to 0 .. width, top and bottom to 0 .. height.
RenderRegion renderFrameOf(const toolkit::Rect& rect, int width, int height);

// The worker's part: a copy of the RGBA8 bytes (rows of `width` pixels) with the generator's
// pixels for the region composited in (composite code 0 replace, 1 difference, 2 plus); pixels
// outside the region stay as they were. A region without width or height runs no generator.
// The region is held to the image. The generator's errors pass through.
Bytes renderFilterPixels(const Bytes& rgba, int width, GeneratorParamsPtr params, std::int64_t seed,
                         RenderRegion region, int composite);

// The image with the generated pixels composited into the region, a new image owned by the
// caller. FilterRefusal(kFilterCouldNotRead) when the pixels cannot be read;
// FilterCancelledSignal when the probe says stop before or after the worker; a generator's
// error fails the run.
QCoro::Task<toolkit::Image> renderFilterImage(toolkit::Image image, RenderComposite composite, RenderRegion region,
                                              GeneratorParamsPtr params, FilterRunContext context, std::int64_t seed);

}  // namespace kestrune
