/*
 * Declares four filters that paint a generated picture into an image. A builder lists a filter's
 * parameters and sets its run; the run reads the values back by the same string ids, fills one
 * generator's parameter record and awaits the shared render kernel. Clouds and fibers stay within
 * the layer's frame, while the flare is added over the whole image. The runs keep no state between
 * calls, and the specs live in one static list.
 */
#include "app/imaging/filters/specs/render_filter_specs.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/core/localization.h"
#include "app/generators/pixel/clouds_generator.h"
#include "app/generators/pixel/fibers_generator.h"
#include "app/generators/pixel/lens_flare_generator.h"
#include "app/imaging/filters/specs/family_kernels.h"
#include "app/imaging/filters/specs/family_spec.h"
#include "app/imaging/filters/specs/pixelate_filter_specs.h"

namespace kestrune {

double fibersUnit(double x) { return std::clamp((x - 1) / 63, 0.0, 1.0); }

namespace {

using toolkit::Image;

// The id has to match the string that the clouds and fibers runs pass to values.color. The initial
// colour is opaque black, with alpha in the top byte.
FilterParamPtr _foreground() {
  return std::make_shared<ColorParam>(ParamBase{.id = "foreground", .label = localized("Foreground")}, 0xFF000000u,
                                      FilterColorSource::foreground);
}

FilterParamPtr _background() {
  return std::make_shared<ColorParam>(ParamBase{.id = "background", .label = localized("Background")}, 0xFFFFFFFFu,
                                      FilterColorSource::background);
}

// The clouds filters set only the seed and the two colours; the other settings are fixed.
GeneratorParamsPtr _cloudsParams(const FilterValues& values) {
  auto params = std::make_shared<CloudsParams>();
  params->scale = 0.3;
  params->octaves = 5;
  params->roughness = 0.5;
  params->fgColor = values.color("foreground");
  params->bgColor = values.color("background");
  // Stays false for Difference Clouds too: the kernel takes that difference through its composite
  // argument, so both filters generate the same clouds.
  params->difference = false;
  return params;
}

// The layer's frame in image pixels, rounded and held to the image, so the picture fills the
// layer and not the padding around it.
RenderRegion layerFrame(const FilterInput& input) {
  // On a 64 x 64 image a frame of (-5.4, 10.5, 40.2, 90) becomes the region (0, 11, 40, 64).
  const Rect f = input.imageFrame();
  return renderFrameOf(toolkit::Rect::fromLTRB(f.left, f.top, f.right, f.bottom), input.image.width(),
                       input.image.height());
}

// The parameters are taken by value so that the coroutine owns them; references could dangle if
// the caller's objects went away while it is suspended.
QCoro::Task<Image> runClouds(RenderComposite composite, FilterInput input, FilterValues values, FilterRunContext context) {
  QCoro::Task<Image> running = familyKernels().renderFilterImage(input.image, composite, layerFrame(input),
                                                                 _cloudsParams(values), std::move(context), roundedSeed(values));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runFibers(FilterInput input, FilterValues values, FilterRunContext context) {
  auto params = std::make_shared<FibersParams>();
  // The initial sliders, 16 and 4, reach the generator as 15 / 63 and 3 / 63.
  params->variance = fibersUnit(values.number("variance"));
  params->strength = fibersUnit(values.number("strength"));
  params->fgColor = values.color("foreground");
  params->bgColor = values.color("background");
  QCoro::Task<Image> running = familyKernels().renderFilterImage(input.image, RenderComposite::replace, layerFrame(input),
                                                                 std::move(params), std::move(context), roundedSeed(values));
  Image out = co_await std::move(running);
  co_return out;
}

// The flare covers the whole image; its centre goes through the visible rectangle first, so a
// centre of (0.5, 0.5) is the layer's middle whatever the padding. It takes no seed.
QCoro::Task<Image> runLensFlare(FilterInput input, FilterValues values, FilterRunContext context) {
  const PointValue& centre = values.point("center");
  const Point p = input.visibleFractionToImage({centre.x(), centre.y()});
  const int width = input.image.width(), height = input.image.height();
  auto params = std::make_shared<LensFlareParams>();
  // The generator takes its centre as a fraction of the whole image. With a visible width of 40,
  // left padding of 10 and an image 64 wide, 0.35 lands on pixel 24 and becomes 0.375.
  params->centerX = p.x / width;
  params->centerY = p.y / height;
  // Percent to generator units: 100 gives 0.8 and the slider's end, 300, gives 2.4.
  params->brightness = values.number("brightness") / 125;
  params->color = values.color("color");
  QCoro::Task<Image> running = familyKernels().renderFilterImage(
      input.image, RenderComposite::plus, RenderRegion{0, 0, width, height}, std::move(params), std::move(context), 0);
  Image out = co_await std::move(running);
  co_return out;
}

FilterSpecPtr buildClouds(const char* id, const char* title, RenderComposite composite) {
  auto spec = familySpec(id, title, false);
  spec->params = {seedParam(), _foreground(), _background()};
  // The lambda is no coroutine itself: it copies composite into runClouds, so nothing reads the
  // capture after a suspension.
  spec->run = [composite](FilterInput input, FilterValues values, FilterRunContext context) {
    return runClouds(composite, std::move(input), std::move(values), std::move(context));
  };
  return spec;
}

// A 1..64 fibre slider of whole numbers whose reference is its initial value.
FilterParamPtr fibreSlider(const char* id, const char* label, const char* help, double initial) {
  return sliderParam(ParamBase{.id = id, .label = localized(label), .help = localized(help)},
                     SliderFields{.min = 1, .max = 64, .initial = initial, .reference = initial, .unit = ParamUnit::plain});
}

FilterSpecPtr buildFibers() {
  auto spec = familySpec("fibers", "Fibers", true);
  spec->params = {fibreSlider("variance", "Variance", "How much the fibre tones vary", 16),
                  fibreSlider("strength", "Strength", "Higher makes longer, smoother fibres", 4), _foreground(),
                  _background(), seedParam()};
  spec->run = &runFibers;
  return spec;
}

FilterSpecPtr buildLensFlare() {
  auto spec = familySpec("lens_flare", "Lens Flare", true);
  spec->preview = AutoPreview{};
  spec->params = {
      std::make_shared<PointParam>(ParamBase{.id = "center", .label = localized("Center")}, 0.35, 0.35, false),
      sliderParam(ParamBase{.id = "brightness", .label = localized("Brightness")},
                  SliderFields{.min = 10, .max = 300, .initial = 100, .reference = 100, .unit = ParamUnit::percent}),
      std::make_shared<ColorParam>(ParamBase{.id = "color", .label = localized("Color")}, 0xFFFFF0D0u),
  };
  spec->run = &runLensFlare;
  return spec;
}

}  // namespace

const std::vector<FilterSpecPtr>& kRenderFilterSpecs() {
  // A local static is initialised once even with several threads calling, and the returned
  // reference stays valid until the program shuts down.
  static const std::vector<FilterSpecPtr> specs = {
      buildClouds("clouds", "Clouds", RenderComposite::replace),
      buildClouds("difference_clouds", "Difference Clouds", RenderComposite::difference), buildFibers(),
      buildLensFlare()};
  return specs;
}

}  // namespace kestrune
