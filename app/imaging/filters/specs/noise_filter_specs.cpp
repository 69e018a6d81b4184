/*
 * Declares the noise filters and connects their stored values to the kernels that do the work.
 * Each build function fills a spec with parameters, an optional outset and a pointer to a run
 * coroutine; when run, that coroutine reads the values back by id, converts them to kernel units
 * and awaits the kernel. The ids are therefore a contract between the two halves: a renamed slider
 * must be renamed in its run function too. Percentages are divided by 100, and lengths take the
 * input's scale into account either here or inside the kernel.
 */
#include "app/imaging/filters/specs/noise_filter_specs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>

#include "app/core/localization.h"
#include "app/imaging/blur/median.h"
#include "app/imaging/blur/surface_blur.h"
#include "app/imaging/filters/noise_distribution.h"
#include "app/imaging/filters/specs/family_spec.h"
#include "app/imaging/noise/add_noise.h"
#include "app/imaging/noise/reduce_noise.h"

namespace kestrune {

namespace {

using toolkit::Image;

// A slider of whole numbers whose reference is `reference`.
std::shared_ptr<const SliderParam> noiseSlider(ParamBase base, double min, double max, double initial,
                                               double reference, ParamUnit unit) {
  // Leaves softMax unset, which is why the radius slider, with its shorter travel, builds its
  // SliderParam directly.
  return std::make_shared<SliderParam>(std::move(base), SliderFields{.min = min,
                                                                     .max = max,
                                                                     .initial = initial,
                                                                     .reference = reference,
                                                                     .unit = unit,
                                                                     .decimals = 0});
}

// "radius": 1..500 pixels, initial 1, the slider's travel ending at 50.
std::shared_ptr<const SliderParam> _radiusParam() {
  return std::make_shared<SliderParam>(ParamBase{.id = "radius", .label = localized("Radius")},
                                       SliderFields{.min = 1,
                                                    .max = 500,
                                                    .initial = 1,
                                                    .reference = 1,
                                                    .unit = ParamUnit::pixels,
                                                    .decimals = 0,
                                                    .softMax = 50});
}

// The radius in image pixels: radius x scale rounded (halves away from zero), at least 1.
int _scaledRadius(const FilterInput& input, const FilterValues& values) {
  // Rounding comes before the lower bound: radius 1 at scale 0.3 gives 0.3, rounds to 0 and is
  // lifted to 1, while radius 2 at scale 0.8 gives 1.6 and becomes 2. Without the bound a small
  // preview scale would ask the median for radius 0.
  return static_cast<int>(std::max(1.0, std::round(values.number("radius") * input.scale)));
}

// Reduce Noise's per-channel sliders show in advanced mode.
bool _advanced(const FilterValues& values) { return values.choice("mode") == "advanced"; }

// The shared outset of the two median-based filters. It uses the radius as stored, without the
// input's scale, which is not available here: radius 7 gives 8.
std::optional<double> radiusPlusOne(const FilterValues& values) { return values.number("radius") + 1; }

// Like the other run functions, this coroutine takes its parameters by value, so the image and
// values live in its own frame while the kernel is suspended. References to a caller's temporaries
// could dangle there.
QCoro::Task<Image> runAddNoise(FilterInput input, FilterValues values, FilterRunContext context) {
  const NoiseDistribution distribution =
      values.choice("distribution") == "gaussian" ? NoiseDistribution::gaussian : NoiseDistribution::uniform;
  // The slider's percentage becomes a fraction, so the initial 15 is passed as 0.15 and the
  // maximum 400 as 4. The input's scale plays no part in this filter.
  QCoro::Task<Image> running = addNoise(input.image, distribution, values.flag("monochromatic"), std::move(context),
                                        values.number("amount") / 100);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runDespeckle(FilterInput input, FilterValues, FilterRunContext context) {
  // There are no values to read; the scale goes to the kernel as it is, with no rounding here.
  QCoro::Task<Image> running = despeckle(input.image, std::move(context), input.scale);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runDustAndScratches(FilterInput input, FilterValues values, FilterRunContext context) {
  // The threshold is rounded to a whole level, so 12.5 becomes 13; a plain cast would cut it to
  // 12. This argument is the one difference from runMedian, which uses the same kernel and radius
  // rule.
  QCoro::Task<Image> running = medianFilter(input.image, _scaledRadius(input, values), std::move(context),
                                            static_cast<int>(std::round(values.number("threshold"))));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runMedian(FilterInput input, FilterValues values, FilterRunContext context) {
  // Passes no threshold, so medianFilter's own default applies.
  QCoro::Task<Image> running = medianFilter(input.image, _scaledRadius(input, values), std::move(context));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runReduceNoise(FilterInput input, FilterValues values, FilterRunContext context) {
  ReduceNoiseSettings settings;
  // Strength goes through on its own 0 to 10 range, whereas the three percentages below become
  // fractions: the initial 60, 45 and 25 arrive as 0.6, 0.45 and 0.25.
  settings.strength = values.number("strength");
  settings.preserveDetails = values.number("preserve_details") / 100;
  settings.colorNoise = values.number("reduce_color_noise") / 100;
  settings.sharpen = values.number("sharpen_details") / 100;
  settings.removeJpegArtifacts = values.flag("remove_jpeg_artifact");
  // The per-channel values stay stored in basic mode but reach the kernel only in advanced.
  if (_advanced(values)) {
    // The optional must hold a vector before push_back can go through it. In basic mode it stays
    // as ReduceNoiseSettings initialises it.
    settings.perChannel = std::vector<ReduceNoiseChannel>{};
    // The entries carry no channel name, so their position is what identifies them: red, green,
    // blue. The prefixes must match those given to channelParams in buildReduceNoise.
    for (const char* channel : {"red", "green", "blue"}) {
      const std::string prefix(channel);
      settings.perChannel->push_back(ReduceNoiseChannel{values.number(prefix + "_strength"),
                                                        values.number(prefix + "_preserve_details") / 100});
    }
  }
  // The image's first pixel relative to the content's top-left corner, which aligns the JPEG
  // block grid with the content.
  const Point origin = input.contentOriginInImage();
  // The sign flips because the kernel wants the image's position seen from the content, not the
  // reverse. Content starting at (3, 5) in the image puts the image's first pixel at column -3,
  // row -5.
  const int firstColumn = static_cast<int>(std::round(-origin.x));
  const int firstRow = static_cast<int>(std::round(-origin.y));
  QCoro::Task<Image> running =
      reduceNoise(input.image, std::move(settings), firstColumn, firstRow, std::move(context), input.scale);
  Image out = co_await std::move(running);
  co_return out;
}

// Leaves outset unset, unlike the other four specs here. The stored id is "noise", not a form of
// the title.
FilterSpecPtr buildAddNoise() {
  auto spec = familySpec("noise", "Add Noise", true);
  spec->params = {
      noiseSlider(ParamBase{.id = "amount", .label = localized("Amount")}, 0, 400, 15, 0, ParamUnit::percent),
      std::make_shared<ChoiceParam>(
          ParamBase{.id = "distribution", .label = localized("Type"), .help = localized("Distribution")},
          std::vector<ChoiceOption>{{"uniform", localized("Uniform")}, {"gaussian", localized("Gaussian")}}, "uniform"),
      std::make_shared<ToggleParam>(
          ParamBase{.id = "monochromatic", .label = localized("Mono"), .help = localized("Monochromatic")}, true),
  };
  spec->run = &runAddNoise;
  return spec;
}

FilterSpecPtr buildDespeckle() {
  auto spec = familySpec("despeckle", "Despeckle", false);
  // A fixed outset, since there are no values it could depend on. The false passed to familySpec
  // above marks the filter as not adjustable, in keeping with its empty parameter list.
  spec->outset = [](const FilterValues&) -> std::optional<double> { return 3.0; };
  spec->run = &runDespeckle;
  return spec;
}

FilterSpecPtr buildDustAndScratches() {
  auto spec = familySpec("dust_and_scratches", "Dust & Scratches", true);
  // Threshold 0 is the initial value, with the same radius slider as Median.
  spec->params = {_radiusParam(), noiseSlider(ParamBase{.id = "threshold", .label = localized("Threshold")}, 0, 255, 0,
                                              0, ParamUnit::levels)};
  spec->outset = &radiusPlusOne;
  spec->run = &runDustAndScratches;
  return spec;
}

FilterSpecPtr buildMedian() {
  auto spec = familySpec("median", "Median", true);
  spec->params = {_radiusParam()};
  spec->outset = &radiusPlusOne;
  spec->run = &runMedian;
  return spec;
}

// One channel's two sliders under its fixed English heading, shown in advanced mode.
std::vector<FilterParamPtr> channelParams(const std::string& prefix, const char* heading, ParamGroupTone tone) {
  // The ids are put together from the prefix, and runReduceNoise builds the same strings to read
  // them. Both sliders start at 0, and hiding them through visibleWhen does not remove their
  // stored values.
  return {noiseSlider(ParamBase{.id = prefix + "_strength",
                                .label = localized("Strength"),
                                .visibleWhen = &_advanced,
                                .group = heading,
                                .groupTone = tone},
                      0, 10, 0, 0, ParamUnit::plain),
          noiseSlider(ParamBase{.id = prefix + "_preserve_details",
                                .label = localized("Details"),
                                .visibleWhen = &_advanced,
                                .group = heading,
                                .help = localized("Preserve Details"),
                                .groupTone = tone},
                      0, 100, 0, 0, ParamUnit::percent)};
}

// Six general parameters come first and the channel sliders are appended after them, which makes
// twelve. The initial mode is basic, so the first six are what shows at the defaults.
FilterSpecPtr buildReduceNoise() {
  auto spec = familySpec("reduce_noise", "Reduce Noise", true);
  spec->params = {
      std::make_shared<ChoiceParam>(ParamBase{.id = "mode", .label = localized("Mode")},
                                    std::vector<ChoiceOption>{{"basic", localized("Basic")},
                                                              {"advanced", localized("Advanced")}},
                                    "basic"),
      noiseSlider(ParamBase{.id = "strength", .label = localized("Strength")}, 0, 10, 6, 0, ParamUnit::plain),
      noiseSlider(ParamBase{.id = "preserve_details", .label = localized("Details"), .help = localized("Preserve Details")},
                  0, 100, 60, 0, ParamUnit::percent),
      noiseSlider(
          ParamBase{.id = "reduce_color_noise", .label = localized("Color"), .help = localized("Reduce Color Noise")}, 0,
          100, 45, 0, ParamUnit::percent),
      noiseSlider(ParamBase{.id = "sharpen_details", .label = localized("Sharpen"), .help = localized("Sharpen Details")},
                  0, 100, 25, 0, ParamUnit::percent),
      std::make_shared<ToggleParam>(ParamBase{.id = "remove_jpeg_artifact", .label = localized("Remove JPEG Artifact")},
                                    false),
  };
  // The three tuples deduce to one type, as the braced list requires. Their order fixes the
  // positions in params: red at 6 and 7, green at 8 and 9, blue at 10 and 11.
  for (const auto& [prefix, heading, tone] : {std::tuple{"red", "Red", ParamGroupTone::red},
                                              std::tuple{"green", "Green", ParamGroupTone::green},
                                              std::tuple{"blue", "Blue", ParamGroupTone::blue}}) {
    // The temporary vector lives until the loop ends and belongs to nobody else, so its pointers
    // can be moved out.
    for (FilterParamPtr& p : channelParams(prefix, heading, tone)) spec->params.push_back(std::move(p));
  }
  spec->outset = [](const FilterValues& v) -> std::optional<double> {
    // Colour noise adds 3 for each started sixth of its range on top of a base of 13. At 0 the
    // result is 13, at 1 the 0.06 rounds up to 1 and gives 16, at the initial 45 the 2.7 becomes 3
    // and gives 22, and at 100 it is 31.
    return 13 + 3 * std::ceil(v.number("reduce_color_noise") / 100 * 6);
  };
  spec->run = &runReduceNoise;
  return spec;
}

}  // namespace

const std::vector<FilterSpecPtr>& kNoiseFilterSpecs() {
  // A function-local static is initialised once, even with concurrent first callers, so references
  // to the list and its specs stay valid afterwards.
  static const std::vector<FilterSpecPtr> specs = {buildAddNoise(), buildDespeckle(), buildDustAndScratches(),
                                                   buildMedian(), buildReduceNoise()};
  return specs;
}

}  // namespace kestrune
