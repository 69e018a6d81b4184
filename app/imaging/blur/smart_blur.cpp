/*
 * Draws a threshold blur in bands and, unless the mode is normal, draws a second pass with the
 * edge flag set over the blurred result. smartBlur first waits for the shader program and the
 * noise texture, then hands drawInBands a callback that builds a shader for a band from its top.
 * That shader takes its float slots from uniformsFor and its two samplers from _build. Both passes
 * share one Run, so between them only the input image and the edge flag change.
 */
#include "app/imaging/blur/smart_blur.h"

#include <algorithm>
#include <utility>

#include "app/imaging/kernels/band_pass.h"
#include "app/imaging/shader_wrappers.h"

namespace kestrune {

using toolkit::Image;

std::string toString(SmartBlurMode value) {
  switch (value) {
    case SmartBlurMode::normal: return "SmartBlurMode.normal";
    case SmartBlurMode::edgeOnly: return "SmartBlurMode.edgeOnly";
    case SmartBlurMode::overlayEdge: return "SmartBlurMode.overlayEdge";
  }
  // Reached by a value outside the enumerators, which then reads as the default mode instead of
  // running off the end of the function.
  return "SmartBlurMode.normal";
}

std::string toString(SmartBlurQuality value) {
  switch (value) {
    case SmartBlurQuality::low: return "SmartBlurQuality.low";
    case SmartBlurQuality::medium: return "SmartBlurQuality.medium";
    case SmartBlurQuality::high: return "SmartBlurQuality.high";
  }
  return "SmartBlurQuality.medium";
}

int smartBlurQualityCode(SmartBlurQuality quality) {
  switch (quality) {
    case SmartBlurQuality::low: return 3;
    case SmartBlurQuality::medium: return 6;
    case SmartBlurQuality::high: return 12;
  }
  return 6;
}

SmartBlurShader& SmartBlurShader::instance() {
  static SmartBlurShader shader;
  return shader;
}

SmartBlurShader::SmartBlurShader()
    : KernelShaderWrapper(*kernelProgramFor(toolkit::SmartBlurUniforms::kAsset), &toolkit::registerSmartBlurKernel) {}

toolkit::SmartBlurUniforms SmartBlurShader::uniformsFor(const Image& input, double top, bool edges, const Run& run) {
  toolkit::SmartBlurUniforms u;
  u.width = input.width();
  u.height = input.height();
  u.bandTop = top;
  u.edgePass = edges ? 1 : 0;
  u.radius = std::max(0.0, run.radius);
  u.threshold = run.threshold;
  u.quality = smartBlurQualityCode(run.quality);
  u.jitter = run.jitter ? 1 : 0;
  // Normal and edge-only both give 1. Normal returns from smartBlur before an edge pass is drawn,
  // so this value only has to tell the two edge modes apart.
  u.edgeMode = run.mode == SmartBlurMode::overlayEdge ? 2 : 1;
  u.noiseOriginX = run.noiseOrigin.dx;
  u.noiseOriginY = run.noiseOrigin.dy;
  return u;
}

std::shared_ptr<toolkit::FragmentShader> SmartBlurShader::_build(const Image& input, double top, bool edges,
                                                                const Run& run, const Image& noise) const {
  const auto values = uniformsFor(input, top, edges, run).slotValues();
  const KernelSampler samplers[] = {{input, toolkit::SamplerFilter::linear}, {noise, toolkit::SamplerFilter::nearest}};
  return build(values, samplers);
}

QCoro::Task<Image> smartBlur(Image image, SmartBlurMode mode, SmartBlurQuality quality, FilterRunContext context,
                             double radius, double threshold, bool jitter, toolkit::Offset noiseOrigin) {
  SmartBlurShader& program = SmartBlurShader::instance();
  QCoro::Task<void> ready =
      ensureShaderReady([&program] { return program.isLoaded(); }, [&program] { return program.preload(); });
  co_await std::move(ready);
  QCoro::Task<Image> noising = FrostNoiseTexture::instance().ensure();
  const Image noise = co_await std::move(noising);
  const SmartBlurShader::Run run{mode, quality, radius, threshold, jitter, noiseOrigin};
  // pass: the shader of the band at `top` over `input`.
  auto pass = [&program, run, noise](Image input, bool edges) {
    // The callback owns its input, settings and noise by value, so it does not depend on the
    // locals of smartBlur while bands are drawn. Only the program goes by reference, and as a
    // function-local static it outlives the run.
    return [&program, run, noise, input = std::move(input), edges](double top) {
      auto shader = program._build(input, top, edges, run, noise);
      if (!shader) throw FilterRefusal(kFilterCouldNotStart);
      return shader;
    };
  };
  const int w = image.width(), h = image.height();
  QCoro::Task<Image> blurring = drawInBands(h, w, kSmartBlurPixelBudget, context, pass(image, false));
  Image first = co_await std::move(blurring);
  if (mode == SmartBlurMode::normal) co_return first;
  // The first pass goes with this frame, also when the edge pass fails.
  QCoro::Task<Image> edging = drawInBands(h, w, kSmartBlurPixelBudget, context, pass(first, true));
  // The callback made above already holds its own copy of the image, so the edge pass can still
  // read it.
  first = Image();
  Image result = co_await std::move(edging);
  co_return result;
}

}  // namespace kestrune
