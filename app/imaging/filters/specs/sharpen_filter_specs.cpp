/*
 * Builds five sharpening filters and the runs behind them. A builder fixes the parameters, the
 * margin and the run; at run time the values are read by id, percentages become fractions, pixel
 * radii are multiplied by the input's scale, and one kernel is awaited. Margins are computed apart
 * from the runs and stay in source units. Unsharp Mask differs in that its shader must be ready
 * before its kernel is called.
 */
#include "app/imaging/filters/specs/sharpen_filter_specs.h"

#include <memory>
#include <utility>

#include "app/core/localization.h"
#include "app/imaging/filter_engine.h"
#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/filters/specs/family_spec.h"
#include "app/imaging/shader_wrappers.h"
#include "app/imaging/sharpen/sharpen_kernels.h"

namespace kestrune {

namespace {

using toolkit::Image;

// A tone's three sliders under its group heading: fade and tonal width in percent, radius in
// pixels, each whole and referring to its initial value.
std::vector<FilterParamPtr> _toneParams(const std::string& prefix, const std::string& group) {
  // Captures by reference, which holds because tone is called only before _toneParams returns. The
  // ids it joins, such as "shadow" + "_fade", are the ones _tone looks up, so the suffixes must
  // agree in both places.
  auto tone = [&](const char* suffix, const char* label, ParamUnit unit, double min, double initial) {
    return sliderParam(ParamBase{.id = prefix + suffix, .label = localized(label), .group = group},
                         SliderFields{.min = min, .max = 100, .initial = initial, .reference = initial, .unit = unit,
                                      .decimals = 0});
  };
  // Fade starts at 0, and a tone with no fade adds nothing to the margin whatever its width and
  // radius.
  return {tone("_fade", "Fade", ParamUnit::percent, 0, 0), tone("_tonal_width", "Tonal Width", ParamUnit::percent, 0, 50),
          tone("_radius", "Radius", ParamUnit::pixels, 1, 1)};
}

// (prefix_fade / 100, prefix_radius x scale, prefix_tonal_width / 100).
SmartSharpenTone _tone(const FilterValues& values, const std::string& prefix, double scale = 1) {
  // Only the radius is a length, so only it takes the scale: fade 40, radius 6 and tonal width 50
  // at scale 0.5 give 0.4, 3 and 0.5.
  return SmartSharpenTone{.fade = values.number(prefix + "_fade") / 100,
                          .radius = values.number(prefix + "_radius") * scale,
                          .tonalWidth = values.number(prefix + "_tonal_width") / 100};
}

// The strings are the option ids declared in buildSmartSharpen. Whatever is neither "gaussian" nor
// "motion" counts as lens, so a new option needs its own branch here.
SmartSharpenRemove removalOf(const FilterValues& values) {
  const std::string& remove = values.choice("remove");
  if (remove == "gaussian") return SmartSharpenRemove::gaussian;
  if (remove == "motion") return SmartSharpenRemove::motion;
  return SmartSharpenRemove::lens;
}

// The margin in source units: the tones at scale 1 and the radius as stored.
std::optional<double> smartSharpenOutset(const FilterValues& values) {
  // Highlight comes before shadow, with the removal between them; both tones have the same type,
  // so swapping them would still compile. With both fades at 0, radius 4 gives 14 for gaussian and
  // 11 for lens.
  return smartSharpenSupport(_tone(values, "highlight"), removalOf(values), _tone(values, "shadow"),
                             values.number("radius"));
}

// The values go unnamed because this filter declares no parameters. The three fixed filters share
// basicSharpen and differ in the numbers they hand it: 1 here, 1.5 with two knees for edges, and 3
// for more.
QCoro::Task<Image> runSharpenBasic(FilterInput input, FilterValues, FilterRunContext context) {
  QCoro::Task<Image> running = basicSharpen(input.image, std::move(context), 1);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runSharpenEdges(FilterInput input, FilterValues, FilterRunContext context) {
  QCoro::Task<Image> running = basicSharpen(input.image, std::move(context), 1.5, /*kneeHighLevels=*/24,
                                            /*kneeLowLevels=*/8);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runSharpenMore(FilterInput input, FilterValues, FilterRunContext context) {
  QCoro::Task<Image> running = basicSharpen(input.image, std::move(context), 3);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runSmartSharpen(FilterInput input, FilterValues values, FilterRunContext context) {
  // At scale 0.5, amount 150 arrives as 1.5, radius 2 as 1 and noise 10 as 0.1. The angle is not a
  // length and goes in unscaled; it is passed for every removal, though its slider shows only for
  // motion.
  QCoro::Task<Image> running =
      smartSharpen(input.image, _tone(values, "highlight", input.scale), removalOf(values), std::move(context),
                   _tone(values, "shadow", input.scale), values.number("amount") / 100, values.number("angle"),
                   values.number("radius") * input.scale, values.number("reduce_noise") / 100);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runUnsharpMask(FilterInput input, FilterValues values, FilterRunContext) {
  // Both lambdas fetch the shader instance when called and capture nothing, so they hold no
  // reference across the suspension.
  QCoro::Task<void> readiness = ensureShaderReady([] { return UnsharpMaskShader::instance().isLoaded(); },
                                                  [] { return UnsharpMaskShader::instance().preload(); });
  // Has to finish before unsharpMask is called, which needs the loaded program. If the program
  // cannot be loaded, the run ends here with a FilterRefusal and no sharpening starts.
  co_await std::move(readiness);
  // Amount is a fraction and radius is in image pixels, so the initial 100 and 2 at scale 0.5
  // become 1 and 1. Threshold stays in levels, 0 to 255, without division.
  QCoro::Task<Image> running = FilterEngine::unsharpMask(input.image, values.number("amount") / 100,
                                                         values.number("radius") * input.scale,
                                                         values.number("threshold"));
  Image out = co_await std::move(running);
  co_return out;
}

FilterSpecPtr buildSharpenBasic() {
  auto spec = familySpec("sharpen_basic", "Sharpen", false);
  // A constant margin of 2 source units, since there is no radius to derive one from; the next two
  // builders use the same.
  spec->outset = [](const FilterValues&) -> std::optional<double> { return 2.0; };
  spec->run = &runSharpenBasic;
  return spec;
}

FilterSpecPtr buildSharpenEdges() {
  auto spec = familySpec("sharpen_edges", "Sharpen Edges", false);
  spec->outset = [](const FilterValues&) -> std::optional<double> { return 2.0; };
  spec->run = &runSharpenEdges;
  return spec;
}

FilterSpecPtr buildSharpenMore() {
  auto spec = familySpec("sharpen_more", "Sharpen More", false);
  spec->outset = [](const FilterValues&) -> std::optional<double> { return 2.0; };
  spec->run = &runSharpenMore;
  return spec;
}

FilterSpecPtr buildSmartSharpen() {
  auto spec = familySpec("smart_sharpen", "Smart Sharpen", true);
  // The initial choice "lens" must be one of the option ids. The angle slider runs from -90 to 90,
  // but -360 to 360 is accepted and folded back, so 135 becomes -45. Noise starts at 10 while its
  // reference is 0.
  spec->params = {
      sliderParam(ParamBase{.id = "amount", .label = localized("Amount")},
                    SliderFields{.min = 1, .max = 500, .initial = 100, .reference = 100, .unit = ParamUnit::percent,
                                 .decimals = 0}),
      sliderParam(ParamBase{.id = "radius", .label = localized("Radius")},
                    SliderFields{.min = 0.1, .max = 64, .initial = 1, .reference = 1, .unit = ParamUnit::pixels,
                                 .decimals = 1}),
      sliderParam(ParamBase{.id = "reduce_noise", .label = localized("Noise"), .help = localized("Reduce Noise")},
                    SliderFields{.min = 0, .max = 100, .initial = 10, .reference = 0, .unit = ParamUnit::percent,
                                 .decimals = 0}),
      std::make_shared<ChoiceParam>(ParamBase{.id = "remove", .label = localized("Remove")},
                                    std::vector<ChoiceOption>{{"gaussian", "Gaussian Blur"},
                                                              {"lens", "Lens Blur"},
                                                              {"motion", "Motion Blur"}},
                                    "lens"),
      sliderParam(ParamBase{.id = "angle", .label = localized("Angle"), .visibleWhen = whenChoice("remove", "motion")},
                    SliderFields{.min = -90,
                                 .max = 90,
                                 .initial = 0,
                                 .reference = 0,
                                 .unit = ParamUnit::degrees,
                                 .decimals = 0,
                                 .acceptMinimum = -360,
                                 .acceptMaximum = 360,
                                 .fold = &foldAngle90}),
  };
  // The loop keeps the returned vector alive until it ends, so its elements can be moved out.
  // Shadows are listed before highlights, the reverse of the order in which the kernel takes them.
  for (auto& p : _toneParams("shadow", "Shadows")) spec->params.push_back(std::move(p));
  for (auto& p : _toneParams("highlight", "Highlights")) spec->params.push_back(std::move(p));
  spec->outset = &smartSharpenOutset;
  spec->run = &runSmartSharpen;
  return spec;
}

FilterSpecPtr buildUnsharpMask() {
  // The id is "sharpen" although the title is Unsharp Mask; the filter titled Sharpen has the id
  // "sharpen_basic". Lookups go by id, so the two are easily confused.
  auto spec = familySpec("sharpen", "Unsharp Mask", true);
  spec->params = {
      sliderParam(ParamBase{.id = "amount", .label = localized("Amount")},
                    SliderFields{.min = 0, .max = 500, .initial = 100, .reference = 0, .unit = ParamUnit::percent,
                                 .decimals = 0}),
      sliderParam(ParamBase{.id = "radius", .label = localized("Radius")},
                    SliderFields{.min = 0.1, .max = 1000, .initial = 2, .reference = 2, .unit = ParamUnit::pixels,
                                 .decimals = 1, .softMax = 10}),
      sliderParam(ParamBase{.id = "threshold", .label = localized("Threshold")},
                    SliderFields{.min = 0, .max = 255, .initial = 0, .reference = 0, .unit = ParamUnit::levels,
                                 .decimals = 0}),
  };
  // Three radii plus 2, in source units: the initial radius 2 gives 8, and the largest, 1000,
  // gives 3002.
  spec->outset = [](const FilterValues& v) -> std::optional<double> { return v.number("radius") * 3 + 2; };
  spec->run = &runUnsharpMask;
  return spec;
}

}  // namespace

const std::vector<FilterSpecPtr>& kSharpenFilterSpecs() {
  // The list order is part of the contract: callers can index it, and the specs are built once, on
  // the first call.
  static const std::vector<FilterSpecPtr> specs = {buildSharpenBasic(), buildSharpenEdges(), buildSharpenMore(),
                                                   buildSmartSharpen(), buildUnsharpMask()};
  return specs;
}

}  // namespace kestrune
