/*
 * Declares the pixelate filters and turns their settings into kernel arguments. A builder starts
 * from familySpec, adds parameters, preview or outset, and stores a run coroutine;
 * kPixelateFilterSpecs keeps the results in one static list. A run reads its values by the ids its
 * builder declared, so the two must change together. It converts lengths from source units to
 * image pixels with the input's scale, calls its kernel through familyKernels() and awaits the
 * image. Filters with a cell or grain pattern also pass the content origin, which ties the pattern
 * to the content.
 */
#include "app/imaging/filters/specs/pixelate_filter_specs.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/core/localization.h"
#include "app/imaging/filters/specs/family_kernels.h"
#include "app/imaging/filters/specs/family_spec.h"

namespace kestrune {

// The id has to stay the one that roundedSeed reads. Each call makes a new slider object, so specs
// share its form but not the instance.
std::shared_ptr<const SliderParam> seedParam() {
  return std::make_shared<SliderParam>(ParamBase{.id = "seed", .label = localized("Seed")},
                                       SliderFields{.min = 0,
                                                    .max = 999999,
                                                    .initial = 1,
                                                    .reference = 1,
                                                    .unit = ParamUnit::plain,
                                                    .decimals = 0});
}

// Expects the values of a spec that declares seedParam. A seed of 41.5 becomes 42, so the kernels
// work with whole seeds even if a fraction comes in.
std::int64_t roundedSeed(const FilterValues& values) { return static_cast<std::int64_t>(std::llround(values.number("seed"))); }

// The scaled size is handed on unrounded, so a cell of 7 at scale 1.5 is 10.5 pixels. No minimum
// is applied in this function: 3 at 0.25 goes to CellGrid as 0.75, and the lower limit of 1 is
// left to that type.
CellGrid gridFor(const FilterInput& input, double cell) {
  const Point origin = input.contentOriginInImage();
  return CellGrid(origin.x, origin.y, cell * input.scale);
}

// The limit comes after the rounding: 2 at scale 0.1 is 0.2, rounds to 0 and is lifted to 1, while
// 2 at 1.25 is 2.5 and gives 3. The template argument is spelled out because std::max cannot
// deduce one type from an int and a long long.
int _scaledPx(const FilterInput& input, double px) {
  return static_cast<int>(std::max<long long>(1, std::llround(px * input.scale)));
}

// Label and help are used as given, so callers pass text that is already localized.
std::shared_ptr<const SliderParam> _screenAngle(const std::string& id, const std::string& label,
                                                const std::string& help, double initial) {
  return sliderParam(ParamBase{.id = id, .label = label, .group = "Screen angles", .help = help},
                     SliderFields{.min = -360,
                                  .max = 360,
                                  .initial = initial,
                                  .reference = initial,
                                  .unit = ParamUnit::degrees,
                                  .decimals = 0});
}

namespace {

using toolkit::Image;

// A slider of whole numbers whose reference is its initial value.
std::shared_ptr<const SliderParam> cellSlider(const char* id, const char* label, double min, double max,
                                              double initial, ParamUnit unit = ParamUnit::pixels) {
  // Localizes the label itself, unlike _screenAngle, so callers pass the plain text.
  return sliderParam(ParamBase{.id = id, .label = localized(label)},
                     SliderFields{.min = min, .max = max, .initial = initial, .reference = initial, .unit = unit});
}

// In the order of MezzotintType.
const std::vector<ChoiceOption>& mezzotintOptions() {
  // Built once, on the first call, which is also when the labels are localized. The ids are what
  // the "type" value holds.
  static const std::vector<ChoiceOption> options = {
      {"fine_dots", localized("Fine Dots")},         {"medium_dots", localized("Medium Dots")},
      {"grainy_dots", localized("Grainy Dots")},     {"coarse_dots", localized("Coarse Dots")},
      {"short_lines", localized("Short Lines")},     {"medium_lines", localized("Medium Lines")},
      {"long_lines", localized("Long Lines")},       {"short_strokes", localized("Short Strokes")},
      {"medium_strokes", localized("Medium Strokes")}, {"long_strokes", localized("Long Strokes")}};
  return options;
}

// The parameters are taken by value, as in the other runs: a coroutine keeps its own copies while
// it is suspended, whereas references could outlive what they point to.
QCoro::Task<Image> runColorHalftone(FilterInput input, FilterValues values, FilterRunContext context) {
  // The cell is the dot's diameter in image pixels, limited to 2 after scaling: radius 8 at scale
  // 1 gives 16, radius 4 at 0.2 gives 1.6 and so 2. It is not rounded.
  const double cell = std::max(2.0, values.number("max_radius") * 2 * input.scale);
  const Point origin = input.contentOriginInImage();
  QCoro::Task<Image> running =
      familyKernels().colorHalftone(input.image, {values.number("angle_r"), values.number("angle_g"), values.number("angle_b")},
                                    std::move(context), cell, origin.x, origin.y);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runCrystallize(FilterInput input, FilterValues values, FilterRunContext context) {
  QCoro::Task<Image> running =
      familyKernels().crystallize(input.image, gridFor(input, values.number("cell")), std::move(context), roundedSeed(values));
  Image out = co_await std::move(running);
  co_return out;
}

// Has no settings to read, so the values stay unnamed and may be empty. The size is fixed at 2
// source units and follows the scale.
QCoro::Task<Image> runFacet(FilterInput input, FilterValues, FilterRunContext context) {
  QCoro::Task<Image> running = familyKernels().facet(input.image, _scaledPx(input, 2), std::move(context));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runFragment(FilterInput input, FilterValues, FilterRunContext context) {
  QCoro::Task<Image> running = familyKernels().fragment(input.image, _scaledPx(input, 4), std::move(context));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runMezzotint(FilterInput input, FilterValues values, FilterRunContext context) {
  // The option's position in the list picks the enum value, so reordering mezzotintOptions without
  // MezzotintType would silently select another pattern.
  const auto type = enumAtOption<MezzotintType>(mezzotintOptions(), values.choice("type"));
  const Point origin = input.contentOriginInImage();
  // Mezzotint has no cell size, so it gets the origin and the raw scale instead of a CellGrid.
  QCoro::Task<Image> running = familyKernels().mezzotint(input.image, std::move(context), roundedSeed(values), type,
                                                         origin.x, origin.y, input.scale);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runMosaic(FilterInput input, FilterValues values, FilterRunContext context) {
  QCoro::Task<Image> running = familyKernels().mosaic(input.image, gridFor(input, values.number("cell")), std::move(context));
  Image out = co_await std::move(running);
  co_return out;
}

// Uses the same grid and seed as Crystallize, plus the background colour, which is passed through
// unchanged.
QCoro::Task<Image> runPointillize(FilterInput input, FilterValues values, FilterRunContext context) {
  QCoro::Task<Image> running = familyKernels().pointillize(input.image, gridFor(input, values.number("cell")),
                                                           values.color("background"), std::move(context), roundedSeed(values));
  Image out = co_await std::move(running);
  co_return out;
}

// The first parameter is a radius while the kernel takes a cell; runColorHalftone does the
// doubling. The angles are declared and passed in the order red, green, blue.
FilterSpecPtr buildColorHalftone() {
  auto spec = familySpec("color_halftone", "Color Halftone", true);
  spec->preview = ProxyPreview{};
  spec->params = {
      sliderParam(ParamBase{.id = "max_radius", .label = localized("Max radius"), .help = localized("Maximum dot radius")},
                  SliderFields{.min = 4, .max = 127, .initial = 8, .reference = 8, .unit = ParamUnit::pixels}),
      _screenAngle("angle_r", localized("Red"), localized("Red screen angle"), 108),
      _screenAngle("angle_g", localized("Green"), localized("Green screen angle"), 162),
      _screenAngle("angle_b", localized("Blue"), localized("Blue screen angle"), 90),
  };
  spec->run = &runColorHalftone;
  return spec;
}

FilterSpecPtr buildCrystallize() {
  auto spec = familySpec("crystallize", "Crystallize", true);
  spec->preview = ProxyPreview{};
  spec->params = {cellSlider("cell", "Cell size", 3, 300, 10), seedParam()};
  spec->run = &runCrystallize;
  return spec;
}

FilterSpecPtr buildFacet() {
  auto spec = familySpec("facet", "Facet", false);
  // One more than the 2 source units that runFacet works with; a change to either number calls for
  // a look at the other.
  spec->outset = fixedOutset(3);
  spec->run = &runFacet;
  return spec;
}

FilterSpecPtr buildFragment() {
  auto spec = familySpec("fragment", "Fragment", false);
  // One more than the 4 source units of runFragment, as with Facet.
  spec->outset = fixedOutset(5);
  spec->run = &runFragment;
  return spec;
}

// Sets no preview, so it keeps the one familySpec gives it, unlike the other adjustable filters
// here. The initial choice must be one of the option ids.
FilterSpecPtr buildMezzotint() {
  auto spec = familySpec("mezzotint", "Mezzotint", true);
  spec->params = {std::make_shared<ChoiceParam>(ParamBase{.id = "type", .label = localized("Type")}, mezzotintOptions(),
                                                "fine_dots"),
                  seedParam()};
  spec->run = &runMezzotint;
  return spec;
}

FilterSpecPtr buildMosaic() {
  auto spec = familySpec("mosaic", "Mosaic", true);
  spec->preview = ProxyPreview{};
  spec->params = {cellSlider("cell", "Cell size", 2, 200, 10)};
  spec->run = &runMosaic;
  return spec;
}

FilterSpecPtr buildPointillize() {
  auto spec = familySpec("pointillize", "Pointillize", true);
  spec->preview = ProxyPreview{};
  // The seed comes last here, as in the other seeded filters; the tests find it as the last
  // parameter.
  spec->params = {
      cellSlider("cell", "Cell size", 3, 300, 5),
      std::make_shared<ColorParam>(
          ParamBase{.id = "background", .label = localized("Background"), .help = localized("The colour between the dots")},
          0xFFFFFFFFu),
      seedParam(),
  };
  spec->run = &runPointillize;
  return spec;
}

}  // namespace

// The static list lives until the program ends, so references to its specs stay valid. The tests
// compare it by position, so a new filter needs its place in both.
const std::vector<FilterSpecPtr>& kPixelateFilterSpecs() {
  static const std::vector<FilterSpecPtr> specs = {buildColorHalftone(), buildCrystallize(), buildFacet(),
                                                   buildFragment(),      buildMezzotint(),   buildMosaic(),
                                                   buildPointillize()};
  return specs;
}

}  // namespace kestrune
