#pragma once
// Records a code symbol into a new raster image: painted into a picture, then turned into
// pixels.
#include <QCoroTask>

#include "app/generators/code/code_symbol.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class CodeRasterizer {
 public:
  // An image of the size rounded and clamped to 1..16384 per side (a side that is not a number
  // is 1) with the symbol painted for that size; transparent where nothing is drawn, all of it
  // for a symbol that cannot be drawn.
  static QCoro::Task<toolkit::Image> rasterize(CodeSymbolPtr symbol, CodeStyle style, toolkit::Size size);
};

}  // namespace kestrune
