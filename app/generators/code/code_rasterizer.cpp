/*
 * Paints a symbol into a recorded picture at whole-pixel size, then awaits the picture's
 * conversion to an image.
 */
#include "app/generators/code/code_rasterizer.h"

#include <cmath>
#include <stdexcept>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

int rasterSide(double side) {
  // Only NaN differs from itself. It would pass both comparisons below and reach the cast.
  if (!(side == side)) return 1;
  const double r = std::round(side);
  if (r < 1) return 1;
  // Clamping happens before the cast because an infinite or huge double does not fit an int.
  if (r > 16384) return 16384;
  return static_cast<int>(r);
}

}  // namespace

QCoro::Task<toolkit::Image> CodeRasterizer::rasterize(CodeSymbolPtr symbol, CodeStyle style, toolkit::Size size) {
  if (!symbol) throw std::invalid_argument("no code symbol to rasterize");
  const int width = rasterSide(size.width), height = rasterSide(size.height);
  toolkit::Picture picture;
  {
    // The recorder and canvas end with this block, so they are not kept alive across the await.
    toolkit::PictureRecorder recorder;
    toolkit::Canvas canvas(recorder, toolkit::Rect::fromLTWH(0, 0, width, height));
    symbol->paint(canvas, toolkit::Size(width, height), style);
    picture = recorder.endRecording();
  }
  // Awaited apart from co_return (GCC 12 runs temporaries' destructors twice there).
  QCoro::Task<toolkit::Image> converting = picture.toImage(width, height);
  toolkit::Image image = co_await std::move(converting);
  picture = toolkit::Picture();
  co_return image;
}

}  // namespace kestrune
