#pragma once
// Paints a corner art into a new raster image on the UI thread: recorded into a picture, then
// turned into pixels.
#include <QCoroTask>
#include <cstdint>

#include "app/generators/corner_art/corner_art.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class CornerArtRasterizer {
 public:
  // An image of round(size) pixels (half away from zero, each side clamped to 1..16384) with
  // the art painted for that size; transparent where the art draws nothing. An error of the
  // painting or the conversion fails the task.
  static QCoro::Task<toolkit::Image> rasterize(CornerArtPtr art, ArtStyle style, std::int64_t seed, toolkit::Size size);
};

}  // namespace kestrune
