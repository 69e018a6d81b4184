#pragma once
// Smart Blur: a threshold blur drawn with the smart-blur program in bands of at most 1,048,576
// pixels; in edge-only and overlay-edge modes a second banded pass of the same program, its edge
// flag set, runs over the blurred image. The Smart Sharpen kernel uses it as its lens blur.
#include <QCoroTask>

#include <array>
#include <memory>
#include <string>

#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/kernels/kernel_programs.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/shaders/smart_blur_kernel.h"

namespace kestrune {

enum class SmartBlurMode { normal, edgeOnly, overlayEdge };
enum class SmartBlurQuality { low, medium, high };

// "SmartBlurMode.normal", "SmartBlurQuality.high", ...
std::string toString(SmartBlurMode value);
std::string toString(SmartBlurQuality value);
// The integer the program reads in slot 6: samples across the radius.
int smartBlurQualityCode(SmartBlurQuality quality);

inline constexpr int kSmartBlurPixelBudget = 1048576;

class SmartBlurShader : public KernelShaderWrapper {
 public:
  static SmartBlurShader& instance();

  struct Run {
    SmartBlurMode mode = SmartBlurMode::normal;
    SmartBlurQuality quality = SmartBlurQuality::medium;
    double radius = 0;
    double threshold = 0;
    bool jitter = true;
    toolkit::Offset noiseOrigin;
  };
  // The float slots of one band of a pass over `input`.
  static toolkit::SmartBlurUniforms uniformsFor(const toolkit::Image& input, double top, bool edges, const Run& run);
  // The band's shader: sampler 0 the pass input (bilinear), 1 the noise (nearest); none while the
  // program is not loaded.
  std::shared_ptr<toolkit::FragmentShader> _build(const toolkit::Image& input, double top, bool edges, const Run& run,
                                                  const toolkit::Image& noise) const;

 private:
  SmartBlurShader();
};

// `radius` in image pixels (a negative one counts as 0), `threshold` in levels, `noiseOrigin`
// in image pixels. FilterRefusal(kFilterCouldNotStart) when the program does not load,
// FilterCancelledSignal when the probe stops a band.
QCoro::Task<toolkit::Image> smartBlur(toolkit::Image image, SmartBlurMode mode, SmartBlurQuality quality,
                                      FilterRunContext context, double radius, double threshold, bool jitter = true,
                                      toolkit::Offset noiseOrigin = {});

}  // namespace kestrune
