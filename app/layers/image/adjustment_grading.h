#pragma once
// Drawing an image graded by an adjustment set: through the adjustment kernel when the set
// needs it and the kernel is loaded, otherwise through the colour filter of the set's matrix.
// The textures (the tone-curve strip and the LUT image) are passed in by the caller, who owns
// their caches; a null image means none.
#include <QCoroTask>

#include "app/layers/image/image_adjustments.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// True when the set needs the kernel and its program is loaded. A set that needs the kernel
// while it is not loaded is noted once per process (the matrix stands in).
bool adjustmentsUseShader(const ImageAdjustments& set);

// True at once when the program is loaded, false at once when its load failed; otherwise waits
// for the load (ignoring its error) and answers whether the program is loaded.
QCoro::Task<bool> ensureAdjustmentShaderReady();

// Paints `source` graded by `set` over (0, 0) to `size`: a rectangle filled with the kernel
// (LUT strength the set's lutIntensity when a LUT image is given, else 0; LUT size 64), or the
// source drawn through the colour matrix of the set (identity or not). The blur radius is
// applied on neither path.
void paintGradedImage(const ImageAdjustments& set, toolkit::Canvas& canvas, const toolkit::Image& curveLut,
                      const toolkit::Image& lut, toolkit::Size size, const toolkit::Image& source);

// paintGradedImage at the source's pixel size, recorded and turned into an image at once.
toolkit::Image gradeImageSync(const ImageAdjustments& set, const toolkit::Image& curveLut, const toolkit::Image& lut,
                              const toolkit::Image& source);

}  // namespace kestrune
