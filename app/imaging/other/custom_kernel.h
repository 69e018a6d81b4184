#pragma once
// Custom: a 5 x 5 integer correlation of the straight colour, divided by a scale and moved by an
// offset, edges repeated; alpha is kept and fully transparent pixels stay transparent.
#include <QCoroTask>

#include <array>
#include <cstdint>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/band_runner.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// Weight (k, l) at 5k + l: row offset k - 2, column offset l - 2; applied as written, unflipped.
using CustomWeights = std::array<std::int32_t, 25>;

// The output rows of one band (halo 2). A scale of 0 counts as 1.
Bytes customKernelRows(const BandSlice& slice, const CustomWeights& weights, int scale, int offset);
BandFunction customKernelBand(CustomWeights weights, int scale, int offset);

// Over CPU bands; the failures of runPixelateBands.
QCoro::Task<toolkit::Image> customKernel(toolkit::Image image, CustomWeights weights, int offset,
                                         FilterRunContext context, int scale);

}  // namespace kestrune
