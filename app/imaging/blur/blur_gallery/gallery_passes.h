#pragma once
// The two GPU passes of the Blur Gallery, each for one pin: the spin pass turns pixels along
// their circle about a spin pin's centre; the lens pass blurs by the radius an iris or tilt-shift
// pin gives each pixel, reading large radii from a pyramid of pre-blurred copies of its source,
// then adds the optional bokeh discs. Both draw in bands and answer a new image of the input's
// size; neither releases its input, and every intermediate goes on every path.
#include <QCoroTask>

#include <memory>

#include "app/imaging/blur/blur_gallery/gallery_geometry.h"
#include "app/imaging/filters/filter_spec.h"
#include "app/imaging/kernels/band_runner.h"
#include "app/imaging/kernels/kernel_programs.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// Pixels per band of the gallery passes.
inline constexpr int kGalleryBandPixels = 524288;

// "shaders/blur_gallery_spin.frag" (11 floats, 1 sampler).
class GallerySpinShader : public KernelShaderWrapper {
 public:
  static GallerySpinShader& instance();
  // The shader of the band whose top image row is `top`; none while the program is not loaded.
  std::shared_ptr<toolkit::FragmentShader> _build(double top, const toolkit::Image& source,
                                                  const SpinPinGeometry& geometry) const;

 private:
  GallerySpinShader();
};

// "shaders/blur_gallery_lens.frag" (18 floats, 8 samplers).
class GalleryLensShader : public KernelShaderWrapper {
 public:
  static GalleryLensShader& instance();
  // `pyramid`: the source, then the six levels; `noise` the 256 x 256 noise texture.
  std::shared_ptr<toolkit::FragmentShader> _build(double top, const std::vector<toolkit::Image>& pyramid,
                                                  const toolkit::Image& noise, Point origin,
                                                  const LensPinGeometry& geometry, int taps) const;

 private:
  GalleryLensShader();
};

// The pyramid level of factor f (2, 4 ... 64) made from the level of factor f / 2 (the source
// itself for f = 2): max(ceil(w / s), 1) x max(ceil(h / s), 1) pixels for s = max(f / 2, 1) of
// the source, blurred by f source pixels, that is sigma 2 of its own pixels. Each level halves
// the previous one (2 x 2 averages, the last row and column repeated on odd sizes) and adds the
// blur that is missing through FilterEngine::gaussianBlur.
QCoro::Task<toolkit::Image> pyramidLevel(toolkit::Image previous, int factor);

// A copy of the image's premultiplied RGBA8 bytes; FilterRefusal(kFilterCouldNotRead) when they
// cannot be read.
Bytes _rgba(const toolkit::Image& image);

// The spin pin's rotational blur. FilterRefusal(kFilterCouldNotStart) when the program cannot be
// loaded; FilterCancelledSignal when the probe answers true before a band.
QCoro::Task<toolkit::Image> gallerySpinPass(toolkit::Image image, SpinPinGeometry geometry, FilterRunContext context);

// The lens pin's blur with `taps` taps (32, or 64 in high quality), then its bokeh (amount and
// colour 0..1) when the amount is above 0. Refusals as the spin pass, and kFilterCouldNotRead
// when the source's bytes cannot be read for the bokeh; cancellation before each pyramid level,
// each band and around the bokeh search.
QCoro::Task<toolkit::Image> galleryLensPass(toolkit::Image image, Point origin, LensPinGeometry geometry,
                                            FilterRunContext context, int taps, double bokehAmount,
                                            double bokehColor);

}  // namespace kestrune
