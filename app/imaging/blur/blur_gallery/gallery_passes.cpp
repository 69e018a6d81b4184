/*
 * Runs one blur pin over an image by drawing a shader band by band. Each pass first makes sure its
 * shared shader object is loaded, then hands drawInBands a callback that builds the shader for a
 * band from its top row. The lens pass needs more preparation: the noise texture and a chain of
 * blurred copies, each made from the one before. Its optional bokeh is searched for in the
 * unblurred input and drawn over the blurred result. Uniforms and samplers are passed by position,
 * so their order here has to match the kernels.
 */
#include "app/imaging/blur/blur_gallery/gallery_passes.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/core/isolate.h"
#include "app/imaging/blur/blur_gallery/bokeh.h"
#include "app/imaging/filter_engine.h"
#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/filters/filter_refusal.h"
#include "app/imaging/kernels/band_pass.h"
#include "app/imaging/shader_wrappers.h"
#include "toolkit/canvas/parallel.h"
#include "toolkit/shaders/blur_gallery_kernels.h"

namespace kestrune {

namespace {

using toolkit::Image;

// A context without a probe counts as not cancelled. The probe is called once per check, and the
// tests count those calls, so adding or moving a check changes their expected numbers.
void galleryPassesCheckCancel(const FilterRunContext& context) {
  if (context.isCancelled && context.isCancelled()) throw FilterCancelledSignal::instance();
}

// ceil(w / 2) x ceil(h / 2) averages of 2 x 2 pixels, the last row and column repeated on odd
// sizes.
Bytes halveRgba(const std::uint8_t* src, int w, int h, int W, int H) {
  Bytes out(static_cast<std::size_t>(W) * H * 4);
  // Each task writes only its own output rows and the source is just read, so the ranges need no
  // locking.
  toolkit::parallelFor(H, 16, [&](int begin, int end) {
    for (int j = begin; j < end; ++j) {
      // The clamp repeats the last row on odd heights: for h = 5 the output row j = 2 reads row 4
      // twice, not row 5.
      const std::uint8_t* r0 = src + static_cast<std::size_t>(std::min(2 * j, h - 1)) * w * 4;
      const std::uint8_t* r1 = src + static_cast<std::size_t>(std::min(2 * j + 1, h - 1)) * w * 4;
      std::uint8_t* o = out.data() + static_cast<std::size_t>(j) * W * 4;
      for (int i = 0; i < W; ++i) {
        const int a = std::min(2 * i, w - 1) * 4, b = std::min(2 * i + 1, w - 1) * 4;
        for (int c = 0; c < 4; ++c) {
          // Adding 2 before the shift rounds to nearest, halves upwards: 10, 10, 10 and 12 sum to
          // 42 and give 11.
          o[i * 4 + c] = static_cast<std::uint8_t>((r0[a + c] + r0[b + c] + r1[a + c] + r1[b + c] + 2) >> 2);
        }
      }
    }
  });
  return out;
}

// The wrapper is held by reference across the suspension, so it must outlive the task; both
// callers pass a static instance.
QCoro::Task<void> ready(KernelShaderWrapper& wrapper) {
  QCoro::Task<void> checking =
      ensureShaderReady([&wrapper] { return wrapper.isLoaded(); }, [&wrapper] { return wrapper.preload(); });
  co_await std::move(checking);
}

}  // namespace

GallerySpinShader& GallerySpinShader::instance() {
  static GallerySpinShader shader;
  return shader;
}

GallerySpinShader::GallerySpinShader()
    : KernelShaderWrapper(*kernelProgramFor(toolkit::GallerySpinProgram::kAsset), &toolkit::registerGallerySpinKernel) {}

// The size is that of the whole image and top places the band in it, so a pixel's circle can be
// sampled beyond the band's own rows. Linear filtering serves positions that fall between pixels.
std::shared_ptr<toolkit::FragmentShader> GallerySpinShader::_build(double top, const Image& source,
                                                                   const SpinPinGeometry& g) const {
  const double floats[] = {static_cast<double>(source.width()), static_cast<double>(source.height()), top,
                           g.center.x, g.center.y, g.axis.x, g.axis.y, g.rx, g.ry, g.feather, g.angle};
  const KernelSampler samplers[] = {{source, toolkit::SamplerFilter::linear}};
  return build(floats, samplers);
}

GalleryLensShader& GalleryLensShader::instance() {
  static GalleryLensShader shader;
  return shader;
}

GalleryLensShader::GalleryLensShader()
    : KernelShaderWrapper(*kernelProgramFor(toolkit::GalleryLensProgram::kAsset), &toolkit::registerGalleryLensKernel) {}

// The sampler order is fixed: the pyramid from the source downwards, then the noise. The noise is
// read with nearest filtering so that neighbouring values are not blended. An empty pyramid throws
// at at(0).
std::shared_ptr<toolkit::FragmentShader> GalleryLensShader::_build(double top, const std::vector<Image>& pyramid,
                                                                   const Image& noise, Point origin,
                                                                   const LensPinGeometry& g, int taps) const {
  const Image& source = pyramid.at(0);
  const double floats[] = {static_cast<double>(source.width()),
                           static_cast<double>(source.height()),
                           top,
                           origin.x,
                           origin.y,
                           g.tilt ? 1.0 : 0.0,
                           g.center.x,
                           g.center.y,
                           g.axis.x,
                           g.axis.y,
                           g.rx,
                           g.ry,
                           g.exponent,
                           g.inner,
                           g.maxBlur,
                           g.distortion,
                           g.symmetric ? 1.0 : 0.0,
                           static_cast<double>(taps)};
  std::vector<KernelSampler> samplers;
  for (const Image& level : pyramid) samplers.push_back({level, toolkit::SamplerFilter::linear});
  samplers.push_back({noise, toolkit::SamplerFilter::nearest});
  return build(floats, samplers);
}

QCoro::Task<Image> pyramidLevel(Image previous, int factor) {
  // The first level keeps the source's size and is only blurred. From factor 4 on, one pixel of a
  // level spans factor / 2 source pixels, so a sigma of 2 level pixels equals factor source
  // pixels.
  if (factor <= 2) {
    QCoro::Task<Image> blurring = FilterEngine::gaussianBlur(std::move(previous), 2);
    Image level = co_await std::move(blurring);
    co_return level;
  }
  const std::uint8_t* pixels = previous.premultipliedData();
  if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
  const int w = previous.width(), h = previous.height();
  const int W = std::max((w + 1) / 2, 1), H = std::max((h + 1) / 2, 1);
  QCoro::Task<Bytes> halving =
      runIsolated([previous, w, h, W, H] { return halveRgba(previous.premultipliedData(), w, h, W, H); },
                  "gallery_pyramid");
  Bytes half = co_await std::move(halving);
  previous = Image();
  // The previous level's blur is 1 pixel here and the 2 x 2 average adds a variance of 1 / 12:
  // the rest of sigma 2.
  QCoro::Task<Image> blurring =
      FilterEngine::gaussianBlur(Image::fromPremultiplied(W, H, std::move(half)), std::sqrt(4.0 - 1.0 - 1.0 / 12));
  Image level = co_await std::move(blurring);
  co_return level;
}

Bytes _rgba(const Image& image) {
  const std::uint8_t* pixels = image.premultipliedData();
  if (!pixels) throw FilterRefusal(kFilterCouldNotRead);
  return Bytes(pixels, pixels + image.byteCount());
}

// The arguments are taken by value, so they live in the coroutine frame. The band callback refers
// to them and stays valid because the frame waits for the drawing to finish.
QCoro::Task<Image> gallerySpinPass(Image image, SpinPinGeometry geometry, FilterRunContext context) {
  GallerySpinShader& program = GallerySpinShader::instance();
  QCoro::Task<void> readying = ready(program);
  co_await std::move(readying);
  QCoro::Task<Image> drawing = drawInBands(image.height(), image.width(), kGalleryBandPixels, context,
                                           [&program, &image, &geometry](double top) {
                                             return program._build(top, image, geometry);
                                           });
  Image out = co_await std::move(drawing);
  co_return out;
}

QCoro::Task<Image> galleryLensPass(Image image, Point origin, LensPinGeometry geometry, FilterRunContext context,
                                   int taps, double bokehAmount, double bokehColor) {
  GalleryLensShader& program = GalleryLensShader::instance();
  QCoro::Task<void> readying = ready(program);
  co_await std::move(readying);
  QCoro::Task<Image> noising = FrostNoiseTexture::instance().ensure();
  const Image noise = co_await std::move(noising);
  // The pyramid is this frame's own: its levels go when it returns or fails.
  std::vector<Image> pyramid{image};
  // Six levels, strictly in sequence, as each is made from the last. With the source that makes
  // seven images, plus the noise the eight samplers of the shader. A 64 x 48 source ends in a
  // level of 2 x 2.
  for (int factor = 2; factor <= 64; factor *= 2) {
    galleryPassesCheckCancel(context);
    QCoro::Task<Image> making = pyramidLevel(pyramid.back(), factor);
    pyramid.push_back(co_await std::move(making));
  }
  QCoro::Task<Image> drawing =
      drawInBands(image.height(), image.width(), kGalleryBandPixels, context,
                  [&](double top) { return program._build(top, pyramid, noise, origin, geometry, taps); });
  Image blurred = co_await std::move(drawing);
  // The levels are dropped before the bokeh work, which needs only the input and the blurred
  // image.
  pyramid.clear();
  // Written as a negation so that a NaN amount also skips the bokeh.
  if (!(bokehAmount > 0)) co_return blurred;
  galleryPassesCheckCancel(context);
  // The search gets a copy of the original bytes, since small bright spots would already be
  // smeared out in the blurred image.
  QCoro::Task<std::vector<BokehSprite>> finding = findBokehSpritesIsolated(
      {_rgba(image), image.width(), image.height(), geometry, bokehAmount, bokehColor});
  const std::vector<BokehSprite> sprites = co_await std::move(finding);
  galleryPassesCheckCancel(context);
  // Without sprites the blurred image is returned as it is, with the same bytes as for amount 0.
  if (sprites.empty()) co_return blurred;
  QCoro::Task<Image> adding = drawBokehSprites(blurred, sprites);
  Image out = co_await std::move(adding);
  co_return out;
}

}  // namespace kestrune
