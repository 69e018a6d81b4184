#include "app/generators/chart/chart_rasterizer.h"

#include <cmath>
#include <stdexcept>

#include "app/generators/chart/chart_geometry_builder.h"
#include "app/generators/chart/chart_painter.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

int rasterSide(double side) {
  if (!(side == side)) return 1;
  const double r = std::round(side);
  if (r < 1) return 1;
  if (r > 16384) return 16384;
  return static_cast<int>(r);
}

}  // namespace

QCoro::Task<toolkit::Image> ChartRasterizer::rasterize(std::shared_ptr<const ChartRecipe> recipe, toolkit::Size size) {
  if (!recipe) throw std::invalid_argument("no chart recipe to rasterize");
  const int width = rasterSide(size.width), height = rasterSide(size.height);
  toolkit::Picture picture;
  {
    toolkit::PictureRecorder recorder;
    toolkit::Canvas canvas(recorder, toolkit::Rect::fromLTWH(0, 0, width, height));
    const ChartGeometry geometry =
        buildChartGeometry(recipe->kind, recipe->data, recipe->style, toolkit::Size(width, height));
    paintChartGeometry(canvas, geometry, recipe->style);
    picture = recorder.endRecording();
  }
  // The picture is a local: it is released on the way out, whether the conversion succeeds or
  // throws. Awaited apart from co_return (GCC 12 runs temporaries' destructors twice there).
  QCoro::Task<toolkit::Image> converting = picture.toImage(width, height);
  toolkit::Image image = co_await std::move(converting);
  picture = toolkit::Picture();
  co_return image;
}

}  // namespace kestrune
