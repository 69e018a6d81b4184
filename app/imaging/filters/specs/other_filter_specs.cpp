/*
 * Declares six assorted filters and adapts their values to the kernels reached through
 * familyKernels(). A spec pairs its parameters with a run coroutine that reads them by id, and
 * choice lists are tied by position to the enum the kernel expects. Lengths in pixels are
 * multiplied by the input's scale in the run functions, while the outsets work from the unscaled
 * values. High Pass has an extra step, as its shader must be ready before the kernel is called.
 */
#include "app/imaging/filters/specs/other_filter_specs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

#include "app/core/localization.h"
#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/filters/specs/family_kernels.h"
#include "app/imaging/filters/specs/family_spec.h"
#include "app/imaging/shader_wrappers.h"

namespace kestrune {

namespace {

using toolkit::Image;

// A slider of whole numbers whose reference is its initial value.
std::shared_ptr<const SliderParam> wholeSlider(ParamBase base, double min, double max, double initial,
                                               ParamUnit unit, std::optional<double> softMax = std::nullopt) {
  // Taking the reference from the initial value suits sliders that rest at their starting point.
  // High Pass starts at 3 with reference 0, so it calls sliderParam itself.
  return sliderParam(std::move(base), SliderFields{.min = min,
                                                   .max = max,
                                                   .initial = initial,
                                                   .reference = initial,
                                                   .unit = unit,
                                                   .decimals = 0,
                                                   .softMax = softMax});
}

// Rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3, which treats left and right
// or up and down shifts alike. A bare cast would cut both towards zero.
int otherFilterSpecsRoundedInt(double v) { return static_cast<int>(std::llround(v)); }

// In the order of HsbHslMode.
const std::vector<ChoiceOption>& _modeOptions() {
  // The same list feeds the parameters and the enumAtOption lookup, so the ids offered and the ids
  // understood cannot drift apart. Inserting or reordering an entry means changing the enum as
  // well.
  static const std::vector<ChoiceOption> options = {
      {"rgb", localized("RGB")}, {"hsb", localized("HSB")}, {"hsl", localized("HSL")}};
  return options;
}

// In the order of OffsetUndefined.
const std::vector<ChoiceOption>& undefinedOptions() {
  // Shared by the Offset parameter and runOffset, with the same tie between position and enum
  // value.
  static const std::vector<ChoiceOption> options = {{"transparent", localized("Transparent")},
                                                    {"repeat_edge", localized("Repeat Edge Pixels")},
                                                    {"wrap_around", localized("Wrap Around")}};
  return options;
}

QCoro::Task<Image> runCustom(FilterInput input, FilterValues values, FilterRunContext context) {
  // A reference into values, which the coroutine owns by value, so it stays valid for the copy
  // below.
  const std::vector<int>& cells = values.kernel("kernel");
  CustomWeights weights{};
  // The weights have a fixed size, so a longer kernel would make the copy write past their end and
  // a shorter one would leave zeros. The exception is raised inside the coroutine and reaches
  // whoever awaits the task.
  if (cells.size() != weights.size()) throw std::invalid_argument("custom kernel needs 25 cells");
  std::copy(cells.begin(), cells.end(), weights.begin());
  // Offset comes before the context and the divisor after it; both are whole numbers, so swapping
  // them would still compile. The input's scale is not used, so the kernel covers the same number
  // of image pixels at any scale.
  QCoro::Task<Image> running = familyKernels().customKernel(input.image, weights, otherFilterSpecsRoundedInt(values.number("offset")),
                                                            std::move(context), otherFilterSpecsRoundedInt(values.number("scale")));
  Image out = co_await std::move(running);
  co_return out;
}

// High Pass cannot be cancelled: its context is not consulted.
QCoro::Task<Image> runHighPass(FilterInput input, FilterValues values, FilterRunContext) {
  HighPassShader& shader = HighPassShader::instance();
  // Must finish before the kernel call below, which draws on this shader. The lambdas capture a
  // reference to the singleton itself, so they do not depend on a local copy.
  QCoro::Task<void> readiness =
      ensureShaderReady([&shader] { return shader.isLoaded(); }, [&shader] { return shader.preload(); });
  co_await std::move(readiness);
  // The scaled radius stays fractional: 3 at scale 0.5 is passed as 1.5.
  QCoro::Task<Image> running = familyKernels().highPass(input.image, values.number("radius") * input.scale);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runHsbHsl(FilterInput input, FilterValues values, FilterRunContext context) {
  // The first mode says how the channels are read and the second how they are written. They share
  // a type, so the compiler would not notice if they were swapped.
  QCoro::Task<Image> running =
      familyKernels().hsbHsl(input.image, enumAtOption<HsbHslMode>(_modeOptions(), values.choice("input")),
                             enumAtOption<HsbHslMode>(_modeOptions(), values.choice("row_order")), std::move(context));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runMinMax(MinMaxOp op, FilterInput input, FilterValues values, FilterRunContext context) {
  // Any choice other than "roundness" means square shapes. The radius is scaled but not rounded,
  // so fine steps such as 0.2 survive to the kernel.
  QCoro::Task<Image> running = familyKernels().minMax(input.image, op, values.choice("preserve") == "roundness",
                                                      std::move(context), values.number("radius") * input.scale);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runOffset(FilterInput input, FilterValues values, FilterRunContext context) {
  // The shift must be whole image pixels: 5 at scale 0.5 is 2.5 and becomes 3, and -5 becomes -3.
  const int dx = otherFilterSpecsRoundedInt(values.number("horizontal") * input.scale);
  const int dy = otherFilterSpecsRoundedInt(values.number("vertical") * input.scale);
  const Rect f = input.imageFrame();
  // The frame is rebuilt field by field because renderFrameOf takes the toolkit's Rect, and its
  // result is copied the same way into the kernel's own region type.
  const RenderRegion frame =
      renderFrameOf(toolkit::Rect::fromLTRB(f.left, f.top, f.right, f.bottom), input.image.width(), input.image.height());
  QCoro::Task<Image> running =
      familyKernels().offsetImage(input.image, dx, dy, OffsetRegion{frame.left, frame.top, frame.right, frame.bottom},
                                  std::move(context), enumAtOption<OffsetUndefined>(undefinedOptions(), values.choice("undefined")));
  Image out = co_await std::move(running);
  co_return out;
}

// The initial kernel has 5 in the centre and -1 on its four direct neighbours. These sum to 1, so
// with scale 1 and offset 0 a flat area of 100 stays at 500 - 400 = 100 while edges are sharpened.
// The scale slider begins at 1, which keeps the divisor from being zero.
FilterSpecPtr buildCustom() {
  auto spec = familySpec("custom", "Custom", true);
  spec->params = {
      std::make_shared<KernelParam>(ParamBase{.id = "kernel", .label = localized("Kernel")},
                                    std::vector<int>{0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, -1, 5, -1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0},
                                    5, 999),
      wholeSlider(ParamBase{.id = "scale", .label = localized("Scale"), .help = localized("The weighted sum is divided by this")},
                  1, 9999, 1, ParamUnit::plain, 100),
      wholeSlider(ParamBase{.id = "offset", .label = localized("Offset"), .help = localized("Added to every channel after scaling")},
                  -9999, 9999, 0, ParamUnit::plain),
  };
  // A 5 x 5 kernel reaches two pixels from its centre.
  spec->outset = fixedOutset(2);
  spec->run = &runCustom;
  return spec;
}

FilterSpecPtr buildHighPass() {
  auto spec = familySpec("high_pass", "High Pass", true);
  // Radius 0 is allowed, and one decimal is kept. The slider's travel ends at 50 although values
  // up to 250 are accepted.
  spec->params = {sliderParam(ParamBase{.id = "radius", .label = localized("Radius")},
                              SliderFields{.min = 0,
                                           .max = 250,
                                           .initial = 3,
                                           .reference = 0,
                                           .unit = ParamUnit::pixels,
                                           .decimals = 1,
                                           .softMax = 50})};
  // Three radii and two more pixels: the initial 3 gives 11, the maximum 250 gives 752.
  spec->outset = [](const FilterValues& v) -> std::optional<double> { return v.number("radius") * 3 + 2; };
  spec->run = &runHighPass;
  return spec;
}

FilterSpecPtr buildHsbHsl() {
  auto spec = familySpec("hsb_hsl", "HSB/HSL", true);
  spec->params = {
      std::make_shared<ChoiceParam>(
          ParamBase{.id = "input", .label = localized("Input"), .help = localized("Input Mode - how the channels are read")},
          _modeOptions(), "rgb"),
      std::make_shared<ChoiceParam>(ParamBase{.id = "row_order",
                                              .label = localized("Row order"),
                                              .help = localized("Row Order - how the channels are written")},
                                    _modeOptions(), "hsb"),
  };
  // An explicit outset of zero, which differs from leaving it unset as buildOffset does.
  spec->outset = fixedOutset(0);
  spec->run = &runHsbHsl;
  return spec;
}

std::vector<FilterParamPtr> _minMaxParams() {
  // The minimum of 0.2 keeps the stored radius above zero. The parameters are built anew on each
  // call, so Maximum and Minimum do not share objects.
  return {sliderParam(ParamBase{.id = "radius", .label = localized("Radius")},
                      SliderFields{.min = 0.2,
                                   .max = 500,
                                   .initial = 1,
                                   .reference = 1,
                                   .unit = ParamUnit::pixels,
                                   .decimals = 1,
                                   .softMax = 50}),
          std::make_shared<ChoiceParam>(ParamBase{.id = "preserve",
                                                  .label = localized("Preserve"),
                                                  .help = localized("Keep the shapes square or round as they grow")},
                                        std::vector<ChoiceOption>{{"squareness", localized("Square")},
                                                                  {"roundness", localized("Round")}},
                                        "roundness")};
}

FilterSpecPtr _minMaxSpec(const char* id, const char* title, MinMaxOp op) {
  auto spec = familySpec(id, title, true);
  spec->params = _minMaxParams();
  spec->preview = AutoPreview{};
  // Cuts the radius to whole pixels and adds one: 0.2 gives 1, the initial 1 gives 2, and 2.7
  // gives 3.
  spec->outset = [](const FilterValues& v) -> std::optional<double> { return std::floor(v.number("radius")) + 1; };
  // This lambda is not a coroutine; it forwards to runMinMax, which copies op into its own frame.
  // If the lambda itself were to suspend, its captured op would depend on the closure still
  // existing when it resumed.
  spec->run = [op](FilterInput input, FilterValues values, FilterRunContext context) {
    return runMinMax(op, std::move(input), std::move(values), std::move(context));
  };
  return spec;
}

// Both shifts start at 0 and may be negative. No outset is set, and the initial fill wraps pixels
// around to the uncovered side.
FilterSpecPtr buildOffset() {
  auto spec = familySpec("offset", "Offset", true);
  spec->params = {
      wholeSlider(ParamBase{.id = "horizontal",
                            .label = localized("Horizontal"),
                            .help = localized("Pixels to the right (negative: to the left)")},
                  -30000, 30000, 0, ParamUnit::pixels),
      wholeSlider(ParamBase{.id = "vertical", .label = localized("Vertical"), .help = localized("Pixels down (negative: up)")},
                  -30000, 30000, 0, ParamUnit::pixels),
      std::make_shared<ChoiceParam>(ParamBase{.id = "undefined",
                                              .label = localized("Fill"),
                                              .help = localized("Undefined Areas - what fills the uncovered side")},
                                    undefinedOptions(), "wrap_around"),
  };
  spec->preview = AutoPreview{};
  spec->run = &runOffset;
  return spec;
}

}  // namespace

const std::vector<FilterSpecPtr>& kOtherFilterSpecs() {
  // Built once on the first call and kept for the life of the program. Maximum and Minimum come
  // from one builder and differ in id, title and operation.
  static const std::vector<FilterSpecPtr> specs = {buildCustom(),
                                                   buildHighPass(),
                                                   buildHsbHsl(),
                                                   _minMaxSpec("maximum", "Maximum", MinMaxOp::max),
                                                   _minMaxSpec("minimum", "Minimum", MinMaxOp::min),
                                                   buildOffset()};
  return specs;
}

}  // namespace kestrune
