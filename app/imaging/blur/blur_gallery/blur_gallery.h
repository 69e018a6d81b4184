#pragma once
// The Blur Gallery's run: the enabled pins become geometry, every iris and tilt-shift pin is
// applied by a lens pass in list order, then every spin pin by a spin pass, each pass reading the
// previous pass's output, and the optional grain comes last.
#include <QCoroTask>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/filters/filter_values.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// An image of the input image's size that the caller owns (a copy when no pass runs). Pins
// whose blur or angle is 0, or whose values are not finite, run no pass. The intermediate images
// go on every path; FilterRefusal and FilterCancelledSignal pass on from the passes, and the
// probe is also asked before each pass.
QCoro::Task<toolkit::Image> runBlurGallery(FilterInput input, FilterValues values, FilterRunContext context);

}  // namespace kestrune
