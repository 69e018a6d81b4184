#pragma once
// Offset: the content region shifted by whole pixels, the uncovered part filled by a rule.
#include <QCoroTask>

#include <string>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

enum class OffsetUndefined { transparent, repeatEdge, wrapAround };
// "OffsetUndefined." + the value's name.
std::string toString(OffsetUndefined value);

// Image pixels; right and bottom exclusive.
struct OffsetRegion {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// A copy of the pixels in which every pixel (i, j) of the region (clamped to the image) takes the
// source pixel (i - dx, j - dy); a source outside the region is transparent, the nearest edge
// pixel or the wrapped one, by `rule`. Pixels outside the region are copied.
Bytes offsetPixels(const Bytes& rgba, int width, int height, int dx, int dy, OffsetUndefined rule,
                   OffsetRegion region);

// offsetPixels on one worker, with a cancel check before and after it.
// FilterRefusal(kFilterCouldNotRead) when the pixels cannot be read; FilterCancelledSignal.
QCoro::Task<toolkit::Image> offsetImage(toolkit::Image image, int dx, int dy, OffsetRegion region,
                                        FilterRunContext context, OffsetUndefined rule);

}  // namespace kestrune
