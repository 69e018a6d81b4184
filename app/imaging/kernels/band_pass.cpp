/*
 * Draws a shader over an image in horizontal bands, so that a single draw covers at most the pixel
 * budget, or one row if a row alone exceeds it. Each band is recorded as a picture and rasterised
 * before the next one starts, and several bands are finally drawn below one another into a second
 * picture. Errors and cancellation leave as exceptions through the awaited task.
 */
#include "app/imaging/kernels/band_pass.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

// The picture is this frame's own: it goes on every path.
QCoro::Task<toolkit::Image> render(toolkit::Picture picture, int width, int height) {
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument("invalid image dimensions " + std::to_string(width) + " x " + std::to_string(height));
  }
  QCoro::Task<toolkit::Image> drawing = picture.toImage(width, height);
  toolkit::Image image = co_await std::move(drawing);
  co_return image;
}

}  // namespace

// 524288 pixels at width 4000 give 131 rows. At width 600000 the division gives 0, which is raised
// to 1 so that the caller's loop advances.
int bandPassRows(int width, int height, int pixelBudget) {
  return std::max(1, std::min(height, pixelBudget / std::max(width, 1)));
}

// Height comes before width here, the reverse of bandPassRows; swapped arguments would still
// compile.
QCoro::Task<toolkit::Image> drawInBands(int height, int width, int pixelBudget, FilterRunContext context,
                                        BandShaderFactory shaderForTop) {
  const int rows = bandPassRows(width, height, pixelBudget);
  struct Band {
    int top;
    toolkit::Image image;
  };
  // Band images are handles: leaving this frame, on success or failure, releases them.
  std::vector<Band> bands;
  // The first pass runs even for a height of zero or less, so that render gets to reject the size.
  for (int top = 0; top == 0 || top < height; top += rows) {
    // Asked before the shader is built, so a cancelled band costs no shader work.
    if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
    // The last band takes what is left: 10 rows in bands of 3 end with a band of 1.
    const int h = std::min(rows, height - top);
    toolkit::Picture picture;
    {
      std::shared_ptr<toolkit::FragmentShader> shader = shaderForTop(static_cast<double>(top));
      toolkit::PictureRecorder recorder;
      toolkit::Canvas canvas(recorder);
      toolkit::Paint paint;
      if (!shader) throw std::logic_error("drawInBands: no shader for the band at row " + std::to_string(top));
      paint.shader = toolkit::Shader::custom(std::move(shader));
      canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, width, h), paint);
      picture = recorder.endRecording();
    }
    QCoro::Task<toolkit::Image> drawing = render(std::move(picture), width, h);
    toolkit::Image image = co_await std::move(drawing);
    bands.push_back({top, std::move(image)});
  }
  // A single band already has the full size, so the second raster pass is skipped.
  if (bands.size() == 1) co_return std::move(bands.front().image);
  toolkit::Picture stitch;
  {
    toolkit::PictureRecorder recorder;
    toolkit::Canvas canvas(recorder);
    // Band images start at their own row 0; the offset puts them back at their image row.
    for (const Band& band : bands) canvas.drawImage(band.image, {0, static_cast<double>(band.top)}, toolkit::Paint());
    stitch = recorder.endRecording();
  }
  bands.clear();  // the recording holds the band images until the stitch is drawn
  QCoro::Task<toolkit::Image> drawing = render(std::move(stitch), width, height);
  toolkit::Image image = co_await std::move(drawing);
  co_return image;
}

}  // namespace kestrune
