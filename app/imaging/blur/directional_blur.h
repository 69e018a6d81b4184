#pragma once
// Blurs along a motion field, drawn with the directional-blur program: Motion Blur (a straight
// line), Radial Blur (arcs about a centre or rays through it), and Blur and Blur More (rounds of
// the separable 3-tap binomial kernel).
//
// Long blurs double up: n full-image draws of two taps each average 2^n samples, so the cost
// grows with the logarithm of the blur length (at most 14 draws, 16384 samples). Every kernel
// answers a new image of its input's size and never releases its input; intermediates go on
// every path. The cancel probe is asked before every draw.
#include <QCoroTask>

#include <array>
#include <memory>
#include <variant>

#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/filters/radial_blur_options.h"
#include "app/imaging/kernels/kernel_programs.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/shaders/blur_directional_kernel.h"

namespace kestrune {

// The path along which an output pixel gathers its samples.
struct TranslateMotion {
  toolkit::Offset direction;  // image pixels; offsets along it are pixels
};
struct SpinMotion {
  toolkit::Offset center;  // image pixels; offsets are radians about it
};
struct ZoomMotion {
  toolkit::Offset center;  // image pixels; offsets are natural logarithms of a scale about it
};
using BlurMotion = std::variant<TranslateMotion, SpinMotion, ZoomMotion>;

// 0 translate, 1 spin, 2 zoom.
int motionMode(const BlurMotion& motion);

class DirectionalBlurShader : public KernelShaderWrapper {
 public:
  static DirectionalBlurShader& instance();

  // The float slots of one draw over `image`.
  static toolkit::DirectionalBlurUniforms uniformsFor(const toolkit::Image& image, bool jitter,
                                                      const BlurMotion& motion, double a, double b);
  // The shader of one draw: the slots above, sampler 0 the image (bilinear), sampler 1 the
  // noise texture (nearest); none while the program is not loaded.
  std::shared_ptr<toolkit::FragmentShader> _build(const toolkit::Image& image, bool jitter, const BlurMotion& motion,
                                                  const toolkit::Image& noise, double a, double b) const;

  // ensureShaderReady with the loaded check and preload: FilterRefusal(kFilterCouldNotStart)
  // when the program does not load (a failed load is final).
  static QCoro::Task<void> _ensureReady();
  // One whole-image draw (not banded) from `image`.
  static QCoro::Task<toolkit::Image> _draw(toolkit::Image image, BlurMotion motion, bool jitter, double a, double b);

 private:
  DirectionalBlurShader();
};

// The draws of the log-step average over a path of `pathLength` pixels with samples at most
// `spacing` apart: ceil(log2(length / spacing)), at least 1, at most 14.
int uniformAveragePasses(double pathLength, double spacing);

// The mean of the image over offsets a .. b along the motion: the doubling draws with taps
// (-t, +t), t = (a - b) / 2^n x 2^i / 2, then one draw with both taps at (a + b) / 2 when that is
// not 0. `lengthScale` turns one offset unit into pixels of path (1 for translation). A path
// shorter than half a pixel answers a copy.
QCoro::Task<toolkit::Image> uniformAverage(toolkit::Image image, BlurMotion motion, FilterRunContext context,
                                           double a, double b, double spacing, double lengthScale);
// One draw, jitter off: the mean of the samples at offsets a and b.
QCoro::Task<toolkit::Image> twoTapPass(toolkit::Image image, BlurMotion motion, double a, double b);
// One draw, jitter on: each pixel samples its own offset between a and b.
QCoro::Task<toolkit::Image> jitterPass(toolkit::Image image, BlurMotion motion, double a, double b);

// Motion Blur: the mean along a line of `distance` pixels at `angle` degrees (counter-clockwise
// on screen), centred on each pixel; the image's edge pixels repeat outwards. Below 1 pixel: a
// copy.
QCoro::Task<toolkit::Image> motionBlur(toolkit::Image image, FilterRunContext context, double angle, double distance);
// Radial Blur about `center` (image pixels), amount 1..100: spin covers `amount` degrees, zoom
// scales down to 1 - amount / 200. Draft is one jittered draw; good and best keep samples at most
// 2 and 0.5 pixels apart at the farthest corner. Below 0.01: a copy.
QCoro::Task<toolkit::Image> radialBlur(toolkit::Image image, toolkit::Offset center, RadialMethod method,
                                       RadialQuality quality, FilterRunContext context, double amount);
// Rounds of [1 2 1] / 4 along x, then along y (Blur: 1 round, Blur More: 3). 0 rounds: a copy.
QCoro::Task<toolkit::Image> binomialBlur(toolkit::Image image, int rounds, FilterRunContext context);

}  // namespace kestrune
