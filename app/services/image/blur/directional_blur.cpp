/*
 * Blurs an image along a straight line, around a centre or towards it by drawing one kernel
 * repeatedly with different tap positions. motionBlur and radialBlur turn their settings into a
 * motion and the two ends of a path; uniformAverage then covers that path with two-tap passes,
 * whose number grows with the logarithm of its length. The kernel draws go through
 * DirectionalBlurShader::_draw, which waits for the shared program and the noise texture before
 * building the shader. The blurs ask for cancellation before each kernel draw, so a cancelled run
 * ends between draws with an exception.
 */
#include "app/services/image/blur/directional_blur.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/services/image/filter_engine.h"
#include "app/services/image/shader_wrappers.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

using toolkit::Image;
using U = toolkit::DirectionalBlurUniforms;

// Bounds a run at 2^14 = 16384 samples; a path longer than 16384 spacings gets samples further
// apart than asked.
constexpr int kMaxPasses = 14;

// A context without a probe never cancels, and the first test keeps an empty function from being
// called.
void checkCancel(const FilterRunContext& context) {
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
}

// Runs draw before returning, so callers may capture their locals by reference. The inner scope
// destroys the canvas before endRecording is called.
template <typename Draw>
toolkit::Picture record(Draw&& draw) {
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder);
    draw(canvas);
  }
  return recorder.endRecording();
}

// The picture goes with this frame on every path.
QCoro::Task<Image> render(toolkit::Picture picture, int width, int height) {
  QCoro::Task<Image> drawing = picture.toImage(width, height);
  Image image = co_await std::move(drawing);
  co_return image;
}

}  // namespace

// The variant index is the mode number sent to the kernel, so reordering the alternatives of
// BlurMotion changes what the kernel is told.
int motionMode(const BlurMotion& motion) { return static_cast<int>(motion.index()); }

DirectionalBlurShader& DirectionalBlurShader::instance() {
  static DirectionalBlurShader shader;
  return shader;
}

DirectionalBlurShader::DirectionalBlurShader()
    : KernelShaderWrapper(*kernelProgramFor(U::kAsset), &toolkit::registerDirectionalBlurKernel) {}

toolkit::DirectionalBlurUniforms DirectionalBlurShader::uniformsFor(const Image& image, bool jitter,
                                                                    const BlurMotion& motion, double a, double b) {
  U u;
  u.sourceWidth = image.width();
  u.sourceHeight = image.height();
  u.mode = motionMode(motion);
  if (const auto* t = std::get_if<TranslateMotion>(&motion)) {
    u.directionX = t->direction.dx;
    u.directionY = t->direction.dy;
  } else {
    // Whatever is neither a translation nor a spin is read as a zoom; a fourth kind of motion
    // without its own branch would make std::get throw.
    const toolkit::Offset c = std::holds_alternative<SpinMotion>(motion) ? std::get<SpinMotion>(motion).center
                                                                          : std::get<ZoomMotion>(motion).center;
    u.centerX = c.dx;
    u.centerY = c.dy;
  }
  u.tapA = a;
  u.tapB = b;
  u.jitter = jitter ? 1 : 0;
  return u;
}

std::shared_ptr<toolkit::FragmentShader> DirectionalBlurShader::_build(const Image& image, bool jitter,
                                                                      const BlurMotion& motion, const Image& noise,
                                                                      double a, double b) const {
  const auto values = uniformsFor(image, jitter, motion, a, b).slotValues();
  // The order is the kernel's sampler numbering: image first, noise second. The image is read
  // linearly because taps can land between pixels. The noise is bound even when jitter is off.
  const KernelSampler samplers[] = {{image, toolkit::SamplerFilter::linear}, {noise, toolkit::SamplerFilter::nearest}};
  return build(values, samplers);
}

QCoro::Task<void> DirectionalBlurShader::_ensureReady() {
  // The lambdas refer to the program across the wait, which holds because instance() returns a
  // function static.
  DirectionalBlurShader& program = instance();
  QCoro::Task<void> checking =
      ensureShaderReady([&program] { return program.isLoaded(); }, [&program] { return program.preload(); });
  co_await std::move(checking);
}

// Taking the image and motion by value keeps them alive in the coroutine frame across the waits.
// The output has the input's size, so a caller that needs room beyond the edges must pad first, as
// motionBlur does.
QCoro::Task<Image> DirectionalBlurShader::_draw(Image image, BlurMotion motion, bool jitter, double a, double b) {
  QCoro::Task<void> ready = _ensureReady();
  co_await std::move(ready);
  QCoro::Task<Image> noising = FrostNoiseTexture::instance().ensure();
  const Image noise = co_await std::move(noising);
  auto shader = instance()._build(image, jitter, motion, noise, a, b);
  if (!shader) throw FilterRefusal(kFilterCouldNotStart);
  QCoro::Task<Image> drawing = FilterEngine::_drawShader(std::move(shader), image.width(), image.height());
  Image out = co_await std::move(drawing);
  co_return out;
}

// Finds the smallest n for which 2^n samples lie no more than spacing apart, as the base 2
// logarithm rounded up. A path of 100 at spacing 1 gives 6.64, so 7 passes and 128 samples.
int uniformAveragePasses(double pathLength, double spacing) {
  const double n = std::ceil(std::log(pathLength / spacing) / 0.6931471805599453);
  if (!(n >= 1)) return 1;  // also NaN
  return static_cast<int>(std::min<double>(n, kMaxPasses));
}

// Averages the image over the motion's positions from b to a. lengthScale converts those positions
// to pixels: 1 for a unit direction, the farthest corner's distance for a spin or zoom.
QCoro::Task<Image> uniformAverage(Image image, BlurMotion motion, FilterRunContext context, double a, double b,
                                  double spacing, double lengthScale) {
  QCoro::Task<void> ready = DirectionalBlurShader::_ensureReady();
  co_await std::move(ready);
  const double d = a - b;
  const double length = std::abs(d) * lengthScale;
  // Written as a negation so that a NaN length also takes the copy.
  if (!(length >= 0.5)) {
    Image copy = co_await copyImage(image);
    co_return copy;
  }
  const int passes = uniformAveragePasses(length, spacing);
  const double g = std::ldexp(1.0, passes);
  Image current = image;  // the input until the first draw; intermediates go when replaced
  for (int i = 0; i < passes; ++i) {
    checkCancel(context);
    // Pass i sets its two taps 2^i steps of d / g apart, so the passes together reach g evenly
    // spaced positions centred on zero. With d = 8 and 3 passes, t is 0.5, 1 and 2, and their
    // signed sums run from -3.5 to 3.5 in steps of 1.
    const double t = d / g * std::ldexp(1.0, i) / 2;
    QCoro::Task<Image> drawing = twoTapPass(current, motion, -t, t);
    current = co_await std::move(drawing);
  }
  const double m = (a + b) / 2;
  // The passes above are centred on zero, the path on m. Motion blur and spin pass a and -a, which
  // cancel exactly; a zoom path starts at 0 and needs the shift.
  if (m == 0) co_return current;
  checkCancel(context);
  // Two equal taps read one position, so this draw moves the image without averaging.
  QCoro::Task<Image> shifting = twoTapPass(current, motion, m, m);
  Image shifted = co_await std::move(shifting);
  co_return shifted;
}

QCoro::Task<Image> twoTapPass(Image image, BlurMotion motion, double a, double b) {
  QCoro::Task<Image> drawing = DirectionalBlurShader::_draw(std::move(image), std::move(motion), false, a, b);
  Image out = co_await std::move(drawing);
  co_return out;
}

QCoro::Task<Image> jitterPass(Image image, BlurMotion motion, double a, double b) {
  QCoro::Task<Image> drawing = DirectionalBlurShader::_draw(std::move(image), std::move(motion), true, a, b);
  Image out = co_await std::move(drawing);
  co_return out;
}

QCoro::Task<Image> motionBlur(Image image, FilterRunContext context, double angle, double distance) {
  if (!(distance >= 1)) {
    Image copy = co_await copyImage(image);
    co_return copy;
  }
  const int w = image.width(), h = image.height();
  const double t = angle * std::numbers::pi / 180;
  // Image y grows downwards, so the negated sine makes positive angles point up.
  const toolkit::Offset direction(std::cos(t), -std::sin(t));
  // The margin is half the path on each side, rounded up, plus two pixels. Angle 0 and distance 10
  // give padX 5 and padY 0, so the source sits at (7, 2) in an image 14 wider and 4 taller.
  const int padX = static_cast<int>(std::ceil(std::abs(std::cos(t)) * distance / 2));
  const int padY = static_cast<int>(std::ceil(std::abs(std::sin(t)) * distance / 2));
  const int left = padX + 2, top = padY + 2;
  const int paddedW = w + 2 * padX + 4, paddedH = h + 2 * padY + 4;
  toolkit::Picture padding = record([&](toolkit::Canvas& canvas) {
    toolkit::Paint paint;
    // Clamping fills the margin with the edge pixels; otherwise taps past the edge would mix
    // transparency into the border.
    paint.shader = toolkit::Shader::image(image, toolkit::TileMode::clamp, toolkit::TileMode::clamp,
                                          toolkit::Matrix4::translationValues(left, top), toolkit::FilterQuality::none);
    canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, paddedW, paddedH), paint);
  });
  QCoro::Task<Image> padding_ = render(std::move(padding), paddedW, paddedH);
  Image padded = co_await std::move(padding_);
  QCoro::Task<Image> averaging =
      uniformAverage(padded, TranslateMotion{direction}, context, distance / 2, -distance / 2, 1, 1);
  padded = Image();  // the average holds it while it needs it
  Image blurred = co_await std::move(averaging);
  toolkit::Picture crop = record([&](toolkit::Canvas& canvas) {
    toolkit::Paint paint;
    paint.filterQuality = toolkit::FilterQuality::none;
    canvas.drawImageRect(blurred, toolkit::Rect::fromLTWH(left, top, w, h), toolkit::Rect::fromLTWH(0, 0, w, h), paint);
  });
  blurred = Image();  // the recording holds it until the crop is drawn
  QCoro::Task<Image> cropping = render(std::move(crop), w, h);
  Image out = co_await std::move(cropping);
  co_return out;
}

QCoro::Task<Image> radialBlur(Image image, toolkit::Offset center, RadialMethod method, RadialQuality quality,
                              FilterRunContext context, double amount) {
  if (!(amount >= 0.01)) {
    Image copy = co_await copyImage(image);
    co_return copy;
  }
  // The corner farthest from the centre travels the longest path, so its distance decides how many
  // samples the whole image gets.
  const double w = image.width(), h = image.height();
  double farthest = 0;
  for (const toolkit::Offset corner : {toolkit::Offset(0, 0), toolkit::Offset(w, 0), toolkit::Offset(0, h),
                                       toolkit::Offset(w, h)}) {
    farthest = std::max(farthest, std::hypot(corner.dx - center.dx, corner.dy - center.dy));
  }
  BlurMotion motion;
  double a, b;
  if (method == RadialMethod::zoom) {
    motion = ZoomMotion{center};
    a = 0;
    // Scales multiply where the passes add, so the path is in logarithms: amount 100 runs from 0
    // to ln 0.5 = -0.693, a scale of 1 down to one half. The logarithm needs an amount below 200.
    b = std::log(1 - amount / 200);
  } else {
    motion = SpinMotion{center};
    a = amount / 2 * std::numbers::pi / 180;
    b = -a;
  }
  if (quality == RadialQuality::draft) {
    // One draw, asked before like every other draw.
    checkCancel(context);
    QCoro::Task<Image> drawing = jitterPass(image, motion, b, a);
    Image out = co_await std::move(drawing);
    co_return out;
  }
  // A 10 degree spin whose farthest corner is 500 pixels away has a path of 87.3 pixels: 6 passes
  // at spacing 2, 8 at spacing 0.5.
  const double spacing = quality == RadialQuality::best ? 0.5 : 2;
  QCoro::Task<Image> averaging = uniformAverage(image, motion, context, a, b, spacing, farthest);
  Image out = co_await std::move(averaging);
  co_return out;
}

// A tap half a pixel off centre reads the mean of two neighbours, so one round weighs a pixel and
// its neighbours 1/4, 1/2, 1/4 on each axis. Further rounds widen this along the binomial rows:
// two give 1, 4, 6, 4, 1 over 16.
QCoro::Task<Image> binomialBlur(Image image, int rounds, FilterRunContext context) {
  QCoro::Task<void> ready = DirectionalBlurShader::_ensureReady();
  co_await std::move(ready);
  if (rounds <= 0) {
    Image copy = co_await copyImage(image);
    co_return copy;
  }
  Image current = image;
  for (int r = 0; r < rounds; ++r) {
    for (const toolkit::Offset axis : {toolkit::Offset(1, 0), toolkit::Offset(0, 1)}) {
      checkCancel(context);
      QCoro::Task<Image> drawing = twoTapPass(current, TranslateMotion{axis}, -0.5, 0.5);
      current = co_await std::move(drawing);
    }
  }
  co_return current;
}

}  // namespace kestrune
