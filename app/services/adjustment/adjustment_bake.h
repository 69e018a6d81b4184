#pragma once
// Grading an image by an adjustment set into a new image for a bake (the adjust entries of
// smart objects): unlike painting, a bake waits for what the grade reads, the adjustment
// kernel's program, the set's LUT image and its tone-curve strip, which is kept in the
// tone-curve cache under the caller's scope key until the caller releases it. UI thread only.
#include <QCoroTask>

#include <optional>
#include <string>

#include "app/layers/image/image_adjustments.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// A new image of the source's size graded by the set, owned by the caller; none when the set
// needs the adjustment kernel and its program cannot be loaded. A LUT or a curve strip that
// cannot be had is no failure: the grade goes on without it.
QCoro::Task<std::optional<toolkit::Image>> gradeImageForBake(ImageAdjustmentsPtr adjustments, std::string scopeKey,
                                                             toolkit::Image image);

// Drops the tone-curve strip kept under the scope key.
void releaseBakeCurveTexture(const std::string& scopeKey);

}  // namespace kestrune
