#pragma once
// From a chart recipe to an image: the geometry recorded into a picture, then turned into
// pixels. Depends on nothing but the recipe and the size.
#include <QCoroTask>

#include <memory>

#include "app/generators/chart/chart_kind.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class ChartRasterizer {
 public:
  // An image of the size rounded (halves away from zero) and clamped to 1..16384 per side (a
  // side that is not a number is 1) with the chart drawn for that size; transparent where no
  // shape is drawn. The caller owns the image; only a failing conversion fails the task.
  static QCoro::Task<toolkit::Image> rasterize(std::shared_ptr<const ChartRecipe> recipe, toolkit::Size size);
};

}  // namespace kestrune
