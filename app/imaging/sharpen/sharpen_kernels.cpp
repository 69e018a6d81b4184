/*
 * Runs the sharpening filters as coroutines: load the program, blur the source, then draw source
 * and blur together in one full-size pass. basicSharpen takes one binomial blur through
 * drawUnsharp, while smartSharpen picks a removal blur, adds up to two tone blurs and draws with
 * SmartSharpenShader. The load must finish before the draw, because buildShader gives nothing
 * without a program and the draw is then refused. Cancellation is checked between the stages and
 * leaves as an exception, and images held by a coroutine's frame go with it.
 */
#include "app/imaging/sharpen/sharpen_kernels.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/imaging/blur/directional_blur.h"
#include "app/imaging/blur/smart_blur.h"
#include "app/imaging/filter_engine.h"
#include "app/imaging/shader_wrappers.h"

namespace kestrune {

namespace {

using toolkit::Image;
using U = toolkit::SmartSharpenUniforms;

// The callback may be unset, so it is tested before it is called. Throwing ends the calling
// coroutine and destroys its locals, intermediates included.
void checkCancel(const FilterRunContext& context) {
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
}

// The program is held by reference across the wait, so it must outlive the task; the callers pass
// the static instances.
template <typename Wrapper>
QCoro::Task<void> ensureReady(Wrapper& program) {
  QCoro::Task<void> checking =
      ensureShaderReady([&program] { return program.isLoaded(); }, [&program] { return program.preload(); });
  co_await std::move(checking);
}

// The blur that judges a tone, or the source itself when the tone fades nothing.
QCoro::Task<Image> toneFor(const SmartSharpenTone& tone, Image image, std::vector<Image>& dispose) {
  if (!tone.isActive()) co_return image;
  QCoro::Task<Image> blurring = FilterEngine::gaussianBlur(image, tone.radius);
  Image blurred = co_await std::move(blurring);
  dispose.push_back(blurred);
  co_return blurred;
}

}  // namespace

std::string toString(SmartSharpenRemove value) {
  switch (value) {
    case SmartSharpenRemove::gaussian: return "SmartSharpenRemove.gaussian";
    case SmartSharpenRemove::lens: return "SmartSharpenRemove.lens";
    case SmartSharpenRemove::motion: return "SmartSharpenRemove.motion";
  }
  // Reached only by a value outside the three enumerators.
  return "SmartSharpenRemove.lens";
}

SmartSharpenShader& SmartSharpenShader::instance() {
  static SmartSharpenShader shader;
  return shader;
}

// The lookup's result is dereferenced at once, so kernelProgramFor must know U::kAsset.
SmartSharpenShader::SmartSharpenShader()
    : KernelShaderWrapper(*kernelProgramFor(U::kAsset), &toolkit::registerSmartSharpenKernel) {}

U SmartSharpenShader::uniformsFor(const Image& source, double amount, double noise, const SmartSharpenTone& shadow,
                                  const SmartSharpenTone& highlight) {
  U u;
  u.width = source.width();
  u.height = source.height();
  u.amount = amount;
  // A noise of 0.5 gives 12 / 255, about 0.047; input outside 0 to 1 is clamped first.
  u.noiseThreshold = std::clamp(noise, 0.0, 1.0) * 24 / 255;
  // The tones' radii are not passed on: they matter only to the blurs made in toneFor.
  u.shadowFade = shadow.fade;
  u.shadowTonalWidth = shadow.tonalWidth;
  u.highlightFade = highlight.fade;
  u.highlightTonalWidth = highlight.tonalWidth;
  return u;
}

std::shared_ptr<toolkit::FragmentShader> SmartSharpenShader::buildShader(
    const Image& source, const Image& removal, const Image& shadowBlur, const Image& highlightBlur, double amount,
    double noise, const SmartSharpenTone& shadow, const SmartSharpenTone& highlight) const {
  const auto values = uniformsFor(source, amount, noise, shadow, highlight).slotValues();
  const auto nearest = toolkit::SamplerFilter::nearest;
  // The array order is the sampler order. A tone's slot holds the source itself when that tone is
  // inactive.
  const KernelSampler samplers[] = {{source, nearest}, {removal, nearest}, {shadowBlur, nearest}, {highlightBlur, nearest}};
  return build(values, samplers);
}

QCoro::Task<Image> drawUnsharp(Image source, Image blurred, double amount, double knee, double threshold) {
  // buildShader takes threshold before knee, the reverse of this function's own parameters. Both
  // are doubles, so a swap would compile unnoticed.
  auto shader = UnsharpMaskShader::instance().buildShader(blurred, toolkit::Size(source.width(), source.height()),
                                                          source, amount, threshold, knee);
  // Nothing here loads the program, so the caller must have awaited ensureReady first.
  if (!shader) throw FilterRefusal(kFilterCouldNotStart);
  QCoro::Task<Image> drawing = FilterEngine::_drawShader(std::move(shader), source.width(), source.height());
  Image out = co_await std::move(drawing);
  co_return out;
}

QCoro::Task<Image> basicSharpen(Image image, FilterRunContext context, double amount, double kneeHighLevels,
                                double kneeLowLevels) {
  QCoro::Task<void> ready = ensureReady(UnsharpMaskShader::instance());
  co_await std::move(ready);
  QCoro::Task<Image> blurring = binomialBlur(image, 1, context);
  Image blurred = co_await std::move(blurring);  // goes with this frame on every path
  checkCancel(context);
  // Levels become fractions of 255. Sharpen Edges, with 24 and 8, gets a knee of 16 / 255 and a
  // threshold of 8 / 255; the defaults make both 0.
  const double knee = std::clamp(kneeHighLevels - kneeLowLevels, 0.0, 255.0) / 255;
  const double threshold = kneeLowLevels / 255;
  QCoro::Task<Image> drawing = drawUnsharp(image, blurred, amount, knee, threshold);
  Image out = co_await std::move(drawing);
  co_return out;
}

QCoro::Task<Image> smartSharpen(Image image, SmartSharpenTone highlight, SmartSharpenRemove removal,
                                FilterRunContext context, SmartSharpenTone shadow, double amount, double angle,
                                double radius, double noise) {
  QCoro::Task<void> ready = ensureReady(SmartSharpenShader::instance());
  co_await std::move(ready);
  // Everything made on the way; released when this frame goes, on every path. Never the source.
  std::vector<Image> dispose;
  Image removed;
  switch (removal) {
    case SmartSharpenRemove::gaussian: {
      // This blur is given no context, so the check after the switch is where a cancellation
      // during it is noticed.
      QCoro::Task<Image> blurring = FilterEngine::gaussianBlur(image, radius);
      removed = co_await std::move(blurring);
      break;
    }
    case SmartSharpenRemove::lens: {
      QCoro::Task<Image> blurring =
          smartBlur(image, SmartBlurMode::normal, SmartBlurQuality::high, context, 2 * radius, 255, false);
      removed = co_await std::move(blurring);
      break;
    }
    case SmartSharpenRemove::motion: {
      // The blur is given a length rather than a deviation: radius 2 becomes about 6.93 pixels.
      QCoro::Task<Image> blurring = motionBlur(image, context, angle, kSmartSharpenMotionLengthPerSigma * radius);
      removed = co_await std::move(blurring);
      break;
    }
  }
  dispose.push_back(removed);
  checkCancel(context);
  // The tone blurs run one after the other, each from the untouched source, with a check between
  // them so that a cancelled run skips the second.
  QCoro::Task<Image> shadowing = toneFor(shadow, image, dispose);
  const Image shadowBlur = co_await std::move(shadowing);
  checkCancel(context);
  QCoro::Task<Image> lighting = toneFor(highlight, image, dispose);
  const Image highlightBlur = co_await std::move(lighting);
  checkCancel(context);
  auto shader = SmartSharpenShader::instance().buildShader(image, removed, shadowBlur, highlightBlur, amount, noise,
                                                           shadow, highlight);
  if (!shader) throw FilterRefusal(kFilterCouldNotStart);
  QCoro::Task<Image> drawing = FilterEngine::_drawShader(std::move(shader), image.width(), image.height());
  Image out = co_await std::move(drawing);
  co_return out;
}

double smartSharpenSupport(const SmartSharpenTone& highlight, SmartSharpenRemove removal,
                           const SmartSharpenTone& shadow, double radius) {
  // The blurs all read the source and not one another, so their reaches are compared and the
  // largest kept, not added up. Radius 4 gives a margin of about 9.9 for motion, 11 for lens and
  // 14 for Gaussian, the final 2 included.
  double reach = 0;
  switch (removal) {
    case SmartSharpenRemove::motion: reach = radius * kSmartSharpenMotionLengthPerSigma / 2 + 1; break;
    case SmartSharpenRemove::lens: reach = 2 * radius + 1; break;
    case SmartSharpenRemove::gaussian: reach = 3 * radius; break;
  }
  for (const SmartSharpenTone* tone : {&shadow, &highlight}) {
    // An inactive tone makes no blur, so its radius must not widen the margin. An active one of
    // radius 10 raises the reach to 30 and the result to 32.
    if (tone->isActive()) reach = std::max(reach, 3 * tone->radius);
  }
  return reach + 2;
}

}  // namespace kestrune
