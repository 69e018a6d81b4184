/*
 * Declares the blur filters as specs and connects each to its kernel. A build function fills in
 * the parameters, the preview choice and the outset, and sets run to a coroutine that reads the
 * values back by id, converts them to kernel arguments and awaits the kernel. The ids and option
 * strings are therefore a contract between the two halves, which the compiler does not check.
 * Outsets are worked out from the unscaled values, while the run functions apply input.scale to
 * lengths only; angles, amounts and thresholds pass through unscaled.
 */
#include "app/imaging/filters/specs/blur_filter_specs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "app/core/localization.h"
#include "app/imaging/blur/box_blur.h"
#include "app/imaging/blur/directional_blur.h"
#include "app/imaging/blur/smart_blur.h"
#include "app/imaging/blur/surface_blur.h"
#include "app/imaging/filter_engine.h"
#include "app/imaging/filters/specs/family_spec.h"

namespace kestrune {

namespace {

using toolkit::Image;

// A pixel radius: the source radius times the scale, rounded (halves away from zero), at least 1.
int scaledBlurRadius(double radius, double scale) {
  // The lower bound matters for reduced images: radius 1 at scale 0.4 gives 0.4, which rounds to 0
  // and is raised to 1. Radius 10 at scale 0.25 gives 2.5 and becomes 3.
  return static_cast<int>(std::max(1.0, std::round(radius * scale)));
}

// Average has no parameters, so values and context go unused. The kernel takes the whole input,
// not just its image. Like the other run functions it takes its arguments by value, so the
// coroutine frame owns them across the suspension.
QCoro::Task<Image> runAverage(FilterInput input, FilterValues, FilterRunContext) {
  QCoro::Task<Image> running = averageBlur(std::move(input));
  Image out = co_await std::move(running);
  co_return out;
}

// Blur and Blur More share one kernel and differ only in its second argument, 1 here and 3 there.
// The input's scale is not passed on in either.
QCoro::Task<Image> runBlur(FilterInput input, FilterValues, FilterRunContext context) {
  QCoro::Task<Image> running = binomialBlur(input.image, 1, std::move(context));
  Image out = co_await std::move(running);
  co_return out;
}

// A change to the 3 must be weighed against the outset of 4 that buildBlurMore declares, as that
// number is fixed and not derived from this one.
QCoro::Task<Image> runBlurMore(FilterInput input, FilterValues, FilterRunContext context) {
  QCoro::Task<Image> running = binomialBlur(input.image, 3, std::move(context));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runBoxBlur(FilterInput input, FilterValues values, FilterRunContext) {
  // The kernel takes a whole number of pixels, hence the rounding helper.
  QCoro::Task<Image> running = boxBlur(input.image, scaledBlurRadius(values.number("radius"), input.scale));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runGaussianBlur(FilterInput input, FilterValues values, FilterRunContext) {
  // Unlike the box radius this one is neither rounded nor raised to 1, so fractions reach the
  // kernel: radius 0.1 at scale 0.05 arrives as 0.005.
  QCoro::Task<Image> running = FilterEngine::gaussianBlur(input.image, values.number("radius") * input.scale);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runMotionBlur(FilterInput input, FilterValues values, FilterRunContext context) {
  // Only the distance is a length and follows the scale; scaling an image evenly does not change
  // the direction of a line in it. A distance of 6 at scale 0.5 becomes 3 pixels.
  QCoro::Task<Image> running = motionBlur(input.image, std::move(context), values.number("angle"),
                                          values.number("distance") * input.scale);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runRadialBlur(FilterInput input, FilterValues values, FilterRunContext context) {
  // A reference into values, which is valid here because the coroutine owns its copy of the
  // values.
  const PointValue& c = values.point("center");
  // The stored centre is a fraction of the visible rectangle, not of the image. With a visible
  // rectangle from (4, 2) to (20, 18) and scale 2, the fraction (0.25, 0.5) lands on pixel ((4 +
  // 4) x 2, (2 + 8) x 2) = (16, 20).
  const Point centre = input.visibleFractionToImage({c.x(), c.y()});
  // Any id other than "zoom" means spin, which is also the parameter's initial choice.
  const RadialMethod method = values.choice("method") == "zoom" ? RadialMethod::zoom : RadialMethod::spin;
  const std::string& q = values.choice("quality");
  // Tests for the two outer qualities and lets everything else be good, the initial choice.
  const RadialQuality quality = q == "draft" ? RadialQuality::draft : q == "best" ? RadialQuality::best
                                                                                   : RadialQuality::good;
  QCoro::Task<Image> running = radialBlur(input.image, toolkit::Offset(centre.x, centre.y), method, quality,
                                          std::move(context), values.number("amount"));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runSmartBlur(FilterInput input, FilterValues values, FilterRunContext context) {
  const std::string& q = values.choice("quality");
  // As in Radial Blur, an id that matches neither test takes the initial choice, here medium.
  const SmartBlurQuality quality = q == "low" ? SmartBlurQuality::low : q == "high" ? SmartBlurQuality::high
                                                                                  : SmartBlurQuality::medium;
  const std::string& m = values.choice("mode");
  // The ids use underscores ("edge_only", "overlay_edge") and must match the options in
  // buildSmartBlur letter for letter; a mismatch would quietly run the normal mode.
  const SmartBlurMode mode = m == "edge_only" ? SmartBlurMode::edgeOnly : m == "overlay_edge" ? SmartBlurMode::overlayEdge
                                                                                          : SmartBlurMode::normal;
  // The noise stays on the content: its origin is where the image starts, in pixels.
  const toolkit::Offset noiseOrigin(input.sourceRect.left * input.scale, input.sourceRect.top * input.scale);
  QCoro::Task<Image> running = smartBlur(input.image, mode, quality, std::move(context),
                                         values.number("radius") * input.scale, values.number("threshold"), true,
                                         noiseOrigin);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runSurfaceBlur(FilterInput input, FilterValues values, FilterRunContext context) {
  // The radius goes through the same rounding and lower bound as Box Blur's. The threshold is in
  // levels, so it is rounded to an integer but not scaled.
  QCoro::Task<Image> running =
      surfaceBlur(input.image, scaledBlurRadius(values.number("radius"), input.scale), std::move(context),
                  static_cast<int>(std::round(values.number("threshold"))));
  Image out = co_await std::move(running);
  co_return out;
}

FilterSpecPtr buildAverage() {
  // Neither parameters nor an outset are set, so nothing is adjustable and no margin is declared.
  auto spec = familySpec("average", "Average", false);
  spec->run = &runAverage;
  return spec;
}

FilterSpecPtr buildBlur() {
  auto spec = familySpec("blur", "Blur", false);
  // Fixed, because there is no value to derive it from.
  spec->outset = fixedOutset(2);
  spec->run = &runBlur;
  return spec;
}

FilterSpecPtr buildBlurMore() {
  auto spec = familySpec("blur_more", "Blur More", false);
  spec->outset = fixedOutset(4);
  spec->run = &runBlurMore;
  return spec;
}

FilterSpecPtr buildBoxBlur() {
  auto spec = familySpec("box_blur", "Box Blur", true);
  // Opts in to the automatic preview; specs in this family that leave the field alone keep the
  // full-resolution one.
  spec->preview = AutoPreview{};
  spec->params = {sliderParam(ParamBase{.id = "radius", .label = localized("Radius")},
                             SliderFields{.min = 1,
                                          .max = 2000,
                                          .initial = 10,
                                          .reference = 1,
                                          .unit = ParamUnit::pixels,
                                          .decimals = 0,
                                          .softMax = 50})};
  // One more than the radius: 7 gives 8.
  spec->outset = [](const FilterValues& v) -> std::optional<double> { return v.number("radius") + 1; };
  spec->run = &runBoxBlur;
  return spec;
}

FilterSpecPtr buildGaussianBlur() {
  auto spec = familySpec("gaussian_blur", "Gaussian Blur", true);
  spec->params = {sliderParam(ParamBase{.id = "radius", .label = localized("Radius")},
                             SliderFields{.min = 0.1,
                                          .max = 1000,
                                          .initial = 6,
                                          .reference = 1,
                                          .unit = ParamUnit::pixels,
                                          .decimals = 1,
                                          .softMax = 20})};
  // Three times the radius plus 2, since a Gaussian has little weight left beyond three
  // deviations: 2.5 gives 9.5.
  spec->outset = [](const FilterValues& v) -> std::optional<double> { return v.number("radius") * 3 + 2; };
  spec->run = &runGaussianBlur;
  return spec;
}

FilterSpecPtr buildMotionBlur() {
  // The angle accepts -360 to 360 although the slider spans only -90 to 90; foldAngle90 brings the
  // rest into that span, so 120 becomes -60. Nothing is lost, as directions 180 degrees apart lie
  // on the same line.
  auto spec = familySpec("motion_blur", "Motion Blur", true);
  spec->preview = AutoPreview{};
  spec->params = {sliderParam(ParamBase{.id = "angle", .label = localized("Angle")},
                             SliderFields{.min = -90,
                                          .max = 90,
                                          .initial = 0,
                                          .reference = 0,
                                          .unit = ParamUnit::degrees,
                                          .decimals = 0,
                                          .acceptMinimum = -360,
                                          .acceptMaximum = 360,
                                          .fold = &foldAngle90}),
                  sliderParam(ParamBase{.id = "distance", .label = localized("Distance")},
                             SliderFields{.min = 1,
                                          .max = 2000,
                                          .initial = 24,
                                          .reference = 1,
                                          .unit = ParamUnit::pixels,
                                          .decimals = 0,
                                          .softMax = 100})};
  // Only half the distance counts towards the margin, plus 2: a distance of 30 gives 17. The angle
  // plays no part, so the margin is the same in every direction.
  spec->outset = [](const FilterValues& v) -> std::optional<double> { return v.number("distance") / 2 + 2; };
  spec->run = &runMotionBlur;
  return spec;
}

FilterSpecPtr buildRadialBlur() {
  // The option ids below are the strings runRadialBlur compares with. Renaming one here alone
  // would compile and silently select the fallback there.
  auto spec = familySpec("radial_blur", "Radial Blur", true);
  spec->preview = AutoPreview{};
  spec->params = {
      sliderParam(ParamBase{.id = "amount", .label = localized("Amount")},
                 SliderFields{.min = 1, .max = 100, .initial = 10, .reference = 10, .unit = ParamUnit::plain, .decimals = 0}),
      std::make_shared<ChoiceParam>(ParamBase{.id = "method", .label = localized("Method")},
                                    std::vector<ChoiceOption>{{"spin", "Spin"}, {"zoom", "Zoom"}}, "spin"),
      std::make_shared<ChoiceParam>(ParamBase{.id = "quality", .label = localized("Quality")},
                                    std::vector<ChoiceOption>{{"draft", "Draft"}, {"good", "Good"}, {"best", "Best"}},
                                    "good"),
      std::make_shared<PointParam>(ParamBase{.id = "center", .label = localized("Center")}, 0.5, 0.5, true),
  };
  // The smart-filter runner works out Radial Blur's margin from its centre, method and amount.
  spec->run = &runRadialBlur;
  return spec;
}

FilterSpecPtr buildSmartBlur() {
  auto spec = familySpec("smart_blur", "Smart Blur", true);
  spec->params = {
      sliderParam(ParamBase{.id = "radius", .label = localized("Radius")},
                 SliderFields{.min = 0.1, .max = 100, .initial = 3, .reference = 3, .unit = ParamUnit::pixels, .decimals = 1}),
      sliderParam(ParamBase{.id = "threshold", .label = localized("Threshold")},
                 SliderFields{.min = 0.1, .max = 100, .initial = 25, .reference = 25, .unit = ParamUnit::levels, .decimals = 1}),
      std::make_shared<ChoiceParam>(ParamBase{.id = "quality", .label = localized("Quality")},
                                    std::vector<ChoiceOption>{{"low", "Low"}, {"medium", "Medium"}, {"high", "High"}},
                                    "medium"),
      std::make_shared<ChoiceParam>(
          ParamBase{.id = "mode", .label = localized("Mode")},
          std::vector<ChoiceOption>{{"normal", "Normal"}, {"edge_only", "Edge Only"}, {"overlay_edge", "Overlay Edge"}},
          "normal"),
  };
  // The same pattern as Box Blur with a wider allowance: radius 3.5 gives 5.5. The threshold,
  // quality and mode do not affect it.
  spec->outset = [](const FilterValues& v) -> std::optional<double> { return v.number("radius") + 2; };
  spec->run = &runSmartBlur;
  return spec;
}

FilterSpecPtr buildSurfaceBlur() {
  auto spec = familySpec("surface_blur", "Surface Blur", true);
  spec->params = {
      sliderParam(ParamBase{.id = "radius", .label = localized("Radius")},
                 SliderFields{.min = 1, .max = 100, .initial = 5, .reference = 5, .unit = ParamUnit::pixels, .decimals = 0}),
      sliderParam(ParamBase{.id = "threshold", .label = localized("Threshold")},
                 SliderFields{.min = 2, .max = 255, .initial = 15, .reference = 15, .unit = ParamUnit::levels, .decimals = 0}),
  };
  // Radius 9 gives 10; the threshold has no influence on the reach.
  spec->outset = [](const FilterValues& v) -> std::optional<double> { return v.number("radius") + 1; };
  spec->run = &runSurfaceBlur;
  return spec;
}

}  // namespace

// A function-local static is built once, on the first call, even when several threads arrive
// together. Callers get references into the same list, whose order the tests pin down.
const std::vector<FilterSpecPtr>& kBlurFilterSpecs() {
  static const std::vector<FilterSpecPtr> specs = {buildAverage(),    buildBlur(),       buildBlurMore(),
                                                   buildBoxBlur(),    buildGaussianBlur(), buildMotionBlur(),
                                                   buildRadialBlur(), buildSmartBlur(),  buildSurfaceBlur()};
  return specs;
}

}  // namespace kestrune
