#pragma once
// The banded fragment-program pass: a per-band shader evaluated over the output in horizontal
// bands of at most a pixel budget each, one band at a time with a cancel check before each,
// the band images stitched into one image. Each band is drawn as the rectangle (0, 0) to
// (width, band height), so the shader sees band-local coordinates; the top row it was built for
// lets it address image rows.
#include <QCoroTask>

#include <functional>
#include <memory>

#include "app/imaging/filters/filter_engine_support.h"
#include "toolkit/canvas/image.h"
#include "toolkit/shaders/fragment_program.h"

namespace kestrune {

// A new shader for the band whose top image row is `top`, every uniform and sampler set.
using BandShaderFactory = std::function<std::shared_ptr<toolkit::FragmentShader>(double top)>;

// The rows of one band: max(1, min(height, pixelBudget div max(width, 1))).
int bandPassRows(int width, int height, int pixelBudget);

// A width x height image owned by the caller. FilterCancelledSignal when the probe answers true
// before a band; a failing band releases what was made and passes its error on. One band is
// answered as it is, without a stitch. A zero or negative size is an std::invalid_argument.
QCoro::Task<toolkit::Image> drawInBands(int height, int width, int pixelBudget, FilterRunContext context,
                                        BandShaderFactory shaderForTop);

}  // namespace kestrune
