#pragma once
// The sharpen kernels. Sharpen, Sharpen More and Sharpen Edges draw the unsharp-mask program over
// one round of the 3 x 3 binomial blur; Smart Sharpen removes a modelled blur (Gaussian, lens or
// motion) with the smart-sharpen program, faded in the shadows and highlights that two more
// blurs measure. Every kernel answers a new image of its input's size, never releases its input
// and releases every intermediate on every path.
#include <QCoroTask>

#include <memory>
#include <string>

#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/kernels/kernel_programs.h"
#include "toolkit/canvas/image.h"
#include "toolkit/shaders/smart_sharpen_kernel.h"

namespace kestrune {

enum class SmartSharpenRemove { gaussian, lens, motion };

// "SmartSharpenRemove.gaussian", ...
std::string toString(SmartSharpenRemove value);

// The length of a uniform motion blur whose standard deviation is 1 pixel: sqrt(12).
inline constexpr double kSmartSharpenMotionLengthPerSigma = 3.4641016151377544;

// One tone of Smart Sharpen: how much the sharpening fades (0..1), the radius of the blur that
// judges the tone (pixels) and how far into the tones the fade reaches (0..1).
struct SmartSharpenTone {
  double fade = 0;
  double radius = 1;
  double tonalWidth = 0.5;

  bool isActive() const { return fade > 0 && tonalWidth > 0; }
  bool operator==(const SmartSharpenTone&) const = default;
};

class SmartSharpenShader : public KernelShaderWrapper {
 public:
  static SmartSharpenShader& instance();

  // The float slots of the draw: the noise threshold is clamp(noise, 0, 1) x 24 / 255.
  static toolkit::SmartSharpenUniforms uniformsFor(const toolkit::Image& source, double amount, double noise,
                                                   const SmartSharpenTone& shadow, const SmartSharpenTone& highlight);
  // Samplers (all nearest): 0 the source, 1 the removal blur, 2 the shadow tone blur, 3 the
  // highlight tone blur. None while the program is not loaded.
  std::shared_ptr<toolkit::FragmentShader> buildShader(const toolkit::Image& source, const toolkit::Image& removal,
                                                       const toolkit::Image& shadowBlur,
                                                       const toolkit::Image& highlightBlur, double amount,
                                                       double noise, const SmartSharpenTone& shadow,
                                                       const SmartSharpenTone& highlight) const;

 private:
  SmartSharpenShader();
};

// One full-size draw of the unsharp-mask program: FilterRefusal(kFilterCouldNotStart) when it
// cannot be built.
QCoro::Task<toolkit::Image> drawUnsharp(toolkit::Image source, toolkit::Image blurred, double amount, double knee,
                                        double threshold);

// Sharpen (amount 1), Sharpen More (3), Sharpen Edges (1.5, knee from 8 to 24 levels): the
// difference from the binomial blur is left alone below `kneeLowLevels` and reaches full
// strength at `kneeHighLevels` (a knee below 0 counts as 0).
QCoro::Task<toolkit::Image> basicSharpen(toolkit::Image image, FilterRunContext context, double amount,
                                         double kneeHighLevels = 0, double kneeLowLevels = 0);

// Smart Sharpen. `radius` in image pixels: the Gaussian's sigma, half the lens blur's radius, or
// the motion's standard deviation (a length of sqrt(12) x radius along `angle` degrees);
// `amount` 1 = 100 %; `noise` 0..1 of the noise threshold's 24 levels.
QCoro::Task<toolkit::Image> smartSharpen(toolkit::Image image, SmartSharpenTone highlight, SmartSharpenRemove removal,
                                         FilterRunContext context, SmartSharpenTone shadow, double amount,
                                         double angle, double radius, double noise);

// The margin Smart Sharpen reads beyond the area it changes, from the unscaled radii: the
// removal's reach (motion r x sqrt(12) / 2 + 1, lens 2r + 1, Gaussian 3r), at least 3 x the radius
// of an active tone, plus 2.
double smartSharpenSupport(const SmartSharpenTone& highlight, SmartSharpenRemove removal,
                           const SmartSharpenTone& shadow, double radius);

}  // namespace kestrune
