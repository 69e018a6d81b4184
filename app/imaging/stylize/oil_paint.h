#pragma once
// Oil Paint in two stages. A flow field first: on a copy of the image scaled so that its longer
// side is at most 768 pixels, a background job smooths the structure tensor of the luminance and
// packs, per pixel, the stroke orientation (along the edges) and how strongly oriented the
// neighbourhood is into an RGBA8 image. Then two passes of the "shaders/oil_paint.frag" program
// over the full image in bands of at most 524,288 pixels: the strokes (the image smeared along
// the field, with bristles from the shared noise tile) and the clean-up with the light, the
// second pass drawn over the first pass's result.
#include <QCoroTask>

#include <cstdint>
#include <memory>

#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/band_runner.h"
#include "app/imaging/kernels/kernel_programs.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// Lengths in image pixels.
struct OilPaintParams {
  double stylizationLength = 1;  // the strokes' reach
  double cleanlinessLength = 1;  // the clean-up's reach
  double flowSigma = 0.5;        // the flow field's Gaussian sigma at full size
  double bristleDetail = 0;      // 0..1
  bool lighting = false;
  double angle = 0;  // the light's angle, degrees
  double shine = 0;  // 0..1
  double shiftX = 0;  // minus the content origin
  double shiftY = 0;
  double inverseThickness = 1;  // bristle fineness

  // From the slider values (stylization, cleanliness, scale, bristle and shine on 0..10, the angle
  // in degrees), the content origin in image pixels and the input scale s.
  static OilPaintParams from(double stylization, double cleanliness, double scale, double bristle, bool lighting,
                             double angle, double shine, double originX, double originY, double inputScale);

  bool operator==(const OilPaintParams&) const = default;
};

// The largest side the flow field is worked out at.
inline constexpr int kOilFlowSide = 768;
// The most pixels one band of a pass draws.
inline constexpr int kOilPaintBandPixels = 524288;

// Smooths float values (width x height) in place with a Gaussian of `sigma`: radius
// max(ceil(3 sigma), 1), edges repeated, a horizontal then a vertical pass with sums in double.
void _gaussian(std::vector<float>& values, int width, int height, double sigma);

// The flow field of premultiplied RGBA8 bytes: per pixel R, G = the doubled stroke angle as
// (cos, sin) x 0.5 + 0.5, B = the anisotropy, A = 255, each x 255 and rounded. The luminance is
// taken from the premultiplied bytes as they are (transparency counts as black).
Bytes oilFlowField(const Bytes& rgba, int width, int height, double sigma);

// The flow field of an image at its scaled-down size, worked out on a background job.
// FilterRefusal(kFilterCouldNotRead) when the scaled pixels cannot be read.
QCoro::Task<toolkit::Image> flowImage(toolkit::Image image, double sigma);

// The wrapper of "shaders/oil_paint.frag" (loaded once; a failed load is final).
class OilPaintShader : public KernelShaderWrapper {
 public:
  static OilPaintShader& instance();
  // A shader for one band of one pass: floats 0 width and 1 height of the pass input, 2 the band's
  // top row, 3 the pass (0 or 1), 4 the stylization length, 5 taps (8), 6 bristle detail, 7 the
  // cleanliness length, 8 cos and 9 -sin of the light's angle, 10 shine, 11 lighting (1 or 0),
  // 12, 13 the shift, 14 the inverse thickness; samplers 0 the pass input (linear), 1 the flow
  // field (linear), 2 the noise (nearest). None while the program is not loaded.
  std::shared_ptr<toolkit::FragmentShader> build(const toolkit::Image& flow, const toolkit::Image& input,
                                                 const toolkit::Image& noise, const OilPaintParams& params, int pass,
                                                 double bandTop) const;

 private:
  OilPaintShader();
};

// The painted image, owned by the caller. FilterRefusal(kFilterCouldNotStart) when the program
// cannot be loaded, FilterRefusal(kFilterCouldNotRead) when the pixels cannot be read;
// FilterCancelledSignal after the flow field and before every band of both passes. What the run
// made is released on every path.
QCoro::Task<toolkit::Image> oilPaint(toolkit::Image image, OilPaintParams params, FilterRunContext context);

}  // namespace kestrune
