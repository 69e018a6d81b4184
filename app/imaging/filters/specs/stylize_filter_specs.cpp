/*
 * Describes nine image filters as data plus a coroutine and hands them out as one shared list.
 * Each build function fills a spec with its parameters, states how far the effect reaches where
 * that is a known length, and stores the matching run function. A run that has parameters reads
 * them by the string ids its build function declared, converts them to image pixels, fractions or
 * enums, and awaits one entry of familyKernels(). Parameter ids, option ids and option order
 * therefore have to change together on both sides.
 */
#include "app/imaging/filters/specs/stylize_filter_specs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "app/core/localization.h"
#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/filters/specs/family_kernels.h"
#include "app/imaging/filters/specs/family_spec.h"
#include "app/imaging/filters/specs/pixelate_filter_specs.h"

namespace kestrune {

namespace {

using toolkit::Image;

// A slider whose reference is its initial value.
FilterParamPtr slider(ParamBase base, double min, double max, double initial, ParamUnit unit, int decimals = 0) {
  return sliderParam(std::move(base), SliderFields{.min = min,
                                                   .max = max,
                                                   .initial = initial,
                                                   .reference = initial,
                                                   .unit = unit,
                                                   .decimals = decimals});
}

// The initial value is an option's id, such as "normal", not its label, so it has to match the
// first string of one of the options.
FilterParamPtr stylizeChoiceParam(ParamBase base, const std::vector<ChoiceOption>& options, const char* initial) {
  return std::make_shared<ChoiceParam>(std::move(base), options, initial);
}

// The content origin in whole image pixels, for the kernels that tie their hash to pixels.
std::pair<std::int64_t, std::int64_t> roundedOrigin(const FilterInput& input) {
  // llround rounds halves away from zero, so an origin of (6.4, -2.5) becomes (6, -3). The values
  // are signed because content can start left of or above the image's corner.
  const Point origin = input.contentOriginInImage();
  return {std::llround(origin.x), std::llround(origin.y)};
}

// In the order of DiffuseMode.
const std::vector<ChoiceOption>& diffuseModes() {
  // The place in this list matters: runDiffuse has enumAtOption turn the chosen id into a
  // DiffuseMode by it, so moving an entry without the same move in the enum selects another mode.
  // The list is static, which keeps the returned reference valid after the call.
  static const std::vector<ChoiceOption> options = {{"normal", localized("Normal")},
                                                    {"darken_only", localized("Darken Only")},
                                                    {"lighten_only", localized("Lighten Only")},
                                                    {"anisotropic", localized("Anisotropic")}};
  return options;
}

// In the order of TilesFill.
const std::vector<ChoiceOption>& tileFills() {
  // The id "color" is also the condition under which buildTiles shows the colour parameter, so
  // renaming it here needs the same change there.
  static const std::vector<ChoiceOption> options = {{"color", localized("Color")},
                                                    {"transparent", localized("Transparent")},
                                                    {"inverse", localized("Inverse Image")},
                                                    {"unaltered", localized("Unaltered Image")}};
  return options;
}

// In the order of WindMethod.
const std::vector<ChoiceOption>& windMethods() {
  // Both runWind and the outset in buildWind look the method up through this list, which keeps the
  // streaks drawn and the reach declared on the same method.
  static const std::vector<ChoiceOption> options = {
      {"wind", localized("Wind")}, {"blast", localized("Blast")}, {"stagger", localized("Stagger")}};
  return options;
}

// Passed by address as the visibility rule of the angle and shine sliders. It governs display
// only: oilPaintParams still hands their values on when lighting is off.
bool lightingOn(const FilterValues& values) { return values.flag("lighting"); }

// Shared by runOilPaint and the outset in buildOilPaint, so that the strokes drawn and the reach
// declared come from the same formulas. k is the scale from source to image pixels: the run passes
// input.scale and the outset passes 1.
OilPaintParams oilPaintParams(const FilterValues& v, Point origin, double k) {
  return OilPaintParams::from(v.number("stylization"), v.number("cleanliness"), v.number("scale"), v.number("bristle"),
                              v.flag("lighting"), v.number("angle"), v.number("shine"), origin.x, origin.y, k);
}

// The arguments are taken by value so that they live in the coroutine frame while the kernel is
// awaited; references could outlive the caller's objects once the coroutine suspends. The other
// runs follow the same pattern: start the kernel's task, await it, return its image.
QCoro::Task<Image> runDiffuse(FilterInput input, FilterValues values, FilterRunContext context) {
  const auto [x, y] = roundedOrigin(input);
  QCoro::Task<Image> running = familyKernels().diffuse(
      input.image, enumAtOption<DiffuseMode>(diffuseModes(), values.choice("mode")), x, y, std::move(context), roundedSeed(values));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runEmboss(FilterInput input, FilterValues values, FilterRunContext context) {
  // Amount goes from percent to a factor, so 100 becomes 1.0, and height from source to image
  // pixels, so 3 at scale 2 becomes 6. The angle stays in degrees, as it does not depend on scale.
  QCoro::Task<Image> running = familyKernels().emboss(input.image, std::move(context), values.number("amount") / 100,
                                                      values.number("angle"), values.number("height") * input.scale);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runExtrude(FilterInput input, FilterValues values, FilterRunContext context) {
  // The visible rectangle is in source units, so its corners and centre are mapped to image pixels
  // before any distance is taken. At scale 2, (10, 5) to (160, 205) becomes (20, 10) to (320,
  // 410), with the centre at (170, 210).
  const Rect& v = input.visibleRect;
  const Point topLeft = input.sourceToImage({v.left, v.top});
  const Point bottomRight = input.sourceToImage({v.right, v.bottom});
  const Point centre = input.sourceToImage({(v.left + v.right) / 2, (v.top + v.bottom) / 2});
  ExtrudeSetup setup;
  // The cells start at the content origin and are held at one pixel or more: a size of 30 at scale
  // 2 gives 60, while 0.2 at scale 2 gives 1 rather than 0.4.
  setup.grid = gridFor(input, values.number("size"));
  setup.centerX = centre.x;
  setup.centerY = centre.y;
  // The distance from the centre to a corner: a 300 x 400 pixel area has a diagonal of 500 and
  // gives 250. The floor of 1 keeps the value above zero when the visible area is a single point.
  setup.halfDiagonal = std::max(1.0, std::hypot(bottomRight.x - topLeft.x, bottomRight.y - topLeft.y) / 2);
  setup.contentRect = ExtrudeRect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  setup.depth = values.number("depth") * input.scale;
  // An id other than "pyramids" falls back to blocks, and in the next line a depth mode other than
  // "level" means random heights.
  setup.type = values.choice("type") == "pyramids" ? ExtrudeType::pyramids : ExtrudeType::blocks;
  setup.levelDepth = values.choice("depth_mode") == "level";
  // Read even while the toggle is hidden, so the kernel can receive true together with pyramids.
  setup.solidFront = values.flag("solid_front");
  setup.maskIncomplete = values.flag("mask_incomplete");
  setup.seed = roundedSeed(values);
  QCoro::Task<Image> running = familyKernels().extrude(input.image, std::move(context), setup);
  Image out = co_await std::move(running);
  co_return out;
}

// The values stay unnamed because the filter has no parameters; they are there to match the
// signature that spec->run holds.
QCoro::Task<Image> runFindEdges(FilterInput input, FilterValues, FilterRunContext context) {
  QCoro::Task<Image> running = familyKernels().findEdges(input.image, std::move(context));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runOilPaint(FilterInput input, FilterValues values, FilterRunContext context) {
  // The origin goes in unrounded here, unlike in runDiffuse and runWind, whose kernels take whole
  // pixels.
  QCoro::Task<Image> running = familyKernels().oilPaint(
      input.image, oilPaintParams(values, input.contentOriginInImage(), input.scale), std::move(context));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runSolarize(FilterInput input, FilterValues, FilterRunContext context) {
  QCoro::Task<Image> running = familyKernels().solarize(input.image, std::move(context));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runTiles(FilterInput input, FilterValues values, FilterRunContext context) {
  const double shorter = std::min(input.visibleRect.width(), input.visibleRect.height());
  // The shorter side is divided into the chosen number of tiles in source units and then scaled:
  // 400 x 300 with 10 tiles at scale 2 gives 300 / 10 * 2 = 60. With 99 tiles on a side of 50 the
  // result would be about 0.5, so it is held at one pixel.
  const double tileSize = std::max(1.0, shorter / values.number("tiles") * input.scale);
  const Point origin = input.contentOriginInImage();
  // The grid keeps the fractional origin, and max_offset goes from percent to a share of the tile,
  // so 10 becomes 0.1. The colour is passed whatever the fill is.
  QCoro::Task<Image> running = familyKernels().tiles(
      input.image, values.color("color"), enumAtOption<TilesFill>(tileFills(), values.choice("fill")),
      CellGrid(origin.x, origin.y, tileSize), std::move(context), roundedSeed(values), values.number("max_offset") / 100);
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runTraceContour(FilterInput input, FilterValues values, FilterRunContext context) {
  // The slider's value is a double while the kernel compares whole levels, so it is rounded first:
  // 127.5 becomes 128.
  QCoro::Task<Image> running = familyKernels().traceContour(input.image, static_cast<int>(std::llround(values.number("level"))),
                                                            std::move(context), values.choice("edge") == "upper");
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runWind(FilterInput input, FilterValues values, FilterRunContext context) {
  const auto [x, y] = roundedOrigin(input);
  // The scale is handed to the kernel instead of being multiplied in here, unlike the emboss
  // height or the extrude depth.
  QCoro::Task<Image> running =
      familyKernels().wind(input.image, values.choice("direction") == "from_right",
                           enumAtOption<WindMethod>(windMethods(), values.choice("method")), x, y, std::move(context),
                           input.scale, roundedSeed(values));
  Image out = co_await std::move(running);
  co_return out;
}

FilterSpecPtr buildDiffuse() {
  // The last argument is true for the filters that have parameters, and false for Find Edges and
  // Solarize, which have none.
  auto spec = familySpec("diffuse", "Diffuse", true);
  spec->params = {stylizeChoiceParam(ParamBase{.id = "mode", .label = localized("Mode")}, diffuseModes(), "normal"), seedParam()};
  spec->outset = fixedOutset(1);
  spec->run = &runDiffuse;
  return spec;
}

FilterSpecPtr buildEmboss() {
  auto spec = familySpec("emboss", "Emboss", true);
  spec->params = {slider(ParamBase{.id = "angle", .label = localized("Angle")}, -180, 180, 135, ParamUnit::degrees),
                  slider(ParamBase{.id = "height", .label = localized("Height")}, 1, 100, 3, ParamUnit::pixels),
                  slider(ParamBase{.id = "amount", .label = localized("Amount")}, 1, 500, 100, ParamUnit::percent)};
  // Measured in source pixels, since no scale is applied here: the initial height of 3 gives 3.5,
  // and 10 gives 7. It has to follow the height slider, so a fixed outset would not do.
  spec->outset = [](const FilterValues& v) -> std::optional<double> { return v.number("height") / 2 + 2; };
  spec->run = &runEmboss;
  return spec;
}

FilterSpecPtr buildExtrude() {
  auto spec = familySpec("extrude", "Extrude", true);
  // No outset is set for this filter. Its run takes the centre and half diagonal from the whole
  // visible rectangle, so the result does not depend on a margin of nearby pixels alone.
  spec->preview = ProxyPreview{};
  spec->params = {
      stylizeChoiceParam(ParamBase{.id = "type", .label = localized("Type")},
                  {{"blocks", localized("Blocks")}, {"pyramids", localized("Pyramids")}}, "blocks"),
      slider(ParamBase{.id = "size", .label = localized("Size")}, 2, 255, 30, ParamUnit::pixels),
      slider(ParamBase{.id = "depth", .label = localized("Depth")}, 1, 255, 30, ParamUnit::plain),
      stylizeChoiceParam(ParamBase{.id = "depth_mode",
                            .label = localized("Depth from"),
                            .help = localized("Random heights, or heights from brightness")},
                  {{"random", localized("Random")}, {"level", localized("Level-based")}}, "random"),
      std::make_shared<ToggleParam>(ParamBase{.id = "solid_front",
                                              .label = localized("Solid front faces"),
                                              .visibleWhen = whenChoice("type", "blocks")},
                                    false),
      std::make_shared<ToggleParam>(ParamBase{.id = "mask_incomplete", .label = localized("Mask incomplete blocks")}, false),
      seedParam(),
  };
  spec->run = &runExtrude;
  return spec;
}

FilterSpecPtr buildFindEdges() {
  auto spec = familySpec("find_edges", "Find Edges", false);
  spec->outset = fixedOutset(1);
  spec->run = &runFindEdges;
  return spec;
}

FilterSpecPtr buildOilPaint() {
  // The two headings stay in English.
  const auto brush = [](const char* id, const char* label, const char* help, double min, double initial) {
    // The four brush sliders share a maximum of 10 and one decimal, and differ in their minimum
    // and initial value.
    return slider(ParamBase{.id = id, .label = localized(label), .group = "Brush", .help = localized(help)}, min, 10,
                  initial, ParamUnit::plain, 1);
  };
  auto spec = familySpec("oil_paint", "Oil Paint", true);
  spec->params = {
      brush("stylization", "Stylization", "How smooth the strokes are", 0.1, 2.5),
      brush("cleanliness", "Cleanliness", "How long the strokes are", 0, 5),
      brush("scale", "Scale", "How thick the paint is", 0.1, 1),
      brush("bristle", "Bristle", "Bristle detail", 0, 5),
      std::make_shared<ToggleParam>(ParamBase{.id = "lighting", .label = localized("Lighting"), .group = "Lighting"}, true),
      slider(ParamBase{.id = "angle", .label = localized("Angle"), .visibleWhen = &lightingOn, .group = "Lighting"}, -180,
             180, -60, ParamUnit::degrees),
      slider(ParamBase{.id = "shine", .label = localized("Shine"), .visibleWhen = &lightingOn, .group = "Lighting"}, 0, 10,
             1, ParamUnit::plain, 1),
  };
  // The strokes' reach at source scale.
  spec->outset = [](const FilterValues& v) -> std::optional<double> {
    // Just the lengths are needed, so the origin can be (0, 0). With the initial values the sum is
    // 2 * 4 + 12 + 3 * 4 + 3 = 35.
    const OilPaintParams p = oilPaintParams(v, {0, 0}, 1);
    return 2 * p.stylizationLength + p.cleanlinessLength + 3 * p.flowSigma + 3;
  };
  spec->run = &runOilPaint;
  return spec;
}

FilterSpecPtr buildSolarize() {
  auto spec = familySpec("solarize", "Solarize", false);
  // An outset of 0 states a reach of no pixels, which is not the same as leaving the outset unset,
  // as Extrude and Tiles do.
  spec->outset = fixedOutset(0);
  spec->run = &runSolarize;
  return spec;
}

FilterSpecPtr buildTiles() {
  auto spec = familySpec("tiles", "Tiles", true);
  // As with Extrude, no outset is set: the tile size comes from the shorter side of the whole
  // visible rectangle, so a different rectangle can resize the entire grid.
  spec->preview = ProxyPreview{};
  spec->params = {
      slider(ParamBase{.id = "tiles", .label = localized("Tiles"), .help = localized("Number of tiles across the shorter side")},
             1, 99, 10, ParamUnit::plain),
      slider(ParamBase{.id = "max_offset",
                       .label = localized("Max offset"),
                       .help = localized("Largest move of a tile, as a share of its size")},
             1, 99, 10, ParamUnit::percent),
      stylizeChoiceParam(ParamBase{.id = "fill", .label = localized("Fill"), .help = localized("What shows between the tiles")},
                  tileFills(), "color"),
      std::make_shared<ColorParam>(ParamBase{.id = "color",
                                             .label = localized("Color"),
                                             .visibleWhen = whenChoice("fill", "color"),
                                             .help = localized("The colour between the tiles")},
                                   0xFFFFFFFFu),
      seedParam(),
  };
  spec->run = &runTiles;
  return spec;
}

FilterSpecPtr buildTraceContour() {
  auto spec = familySpec("trace_contour", "Trace Contour", true);
  spec->params = {slider(ParamBase{.id = "level", .label = localized("Level")}, 0, 255, 128, ParamUnit::levels),
                  stylizeChoiceParam(ParamBase{.id = "edge", .label = localized("Edge")},
                              {{"lower", localized("Lower")}, {"upper", localized("Upper")}}, "lower")};
  spec->outset = fixedOutset(1);
  spec->run = &runTraceContour;
  return spec;
}

FilterSpecPtr buildWind() {
  auto spec = familySpec("wind", "Wind", true);
  spec->params = {
      stylizeChoiceParam(ParamBase{.id = "method", .label = localized("Method")}, windMethods(), "wind"),
      stylizeChoiceParam(ParamBase{.id = "direction", .label = localized("Direction")},
                  {{"from_right", localized("From the Right")}, {"from_left", localized("From the Left")}}, "from_right"),
      seedParam(),
  };
  // The longest streak the method draws, and one pixel more.
  spec->outset = [](const FilterValues& v) -> std::optional<double> {
    // The reach depends on the method, so it is looked up on each call: wind gives 24 + 1 = 25,
    // stagger 32 + 1 = 33 and blast 96 + 1 = 97.
    return windReach(enumAtOption<WindMethod>(windMethods(), v.choice("method"))).longest + 1;
  };
  spec->run = &runWind;
  return spec;
}

}  // namespace

const std::vector<FilterSpecPtr>& kStylizeFilterSpecs() {
  // A function-local static is initialised once, even if several threads make the first call
  // together, and lasts until the program ends, so callers may keep references to the specs. The
  // test compares this order entry by entry, so a new filter needs the same place in its table.
  static const std::vector<FilterSpecPtr> specs = {buildDiffuse(),  buildEmboss(),   buildExtrude(),
                                                   buildFindEdges(), buildOilPaint(), buildSolarize(),
                                                   buildTiles(),    buildTraceContour(), buildWind()};
  return specs;
}

}  // namespace kestrune
