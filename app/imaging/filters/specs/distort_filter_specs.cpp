/*
 * Declares nine distort filters and the coroutines that run them through the applyDistort kernel.
 * A run function turns the stored values into a mapping: twirl, pinch, spherize, zigzag and polar
 * build one about a centre and go through _radial, ripple, wave and shear fill row and column
 * offsets through _tabled, and displace calls the kernel itself with a map image. Lengths are
 * multiplied by the input's scale, so they fit the size of the image at hand. The param and option
 * ids in the build functions must match the strings that the run functions read.
 */
#include "app/imaging/filters/specs/distort_filter_specs.h"

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <utility>

#include "app/core/localization.h"
#include "app/imaging/distort/offset_tables.h"
#include "app/imaging/filters/blur_pins.h"
#include "app/imaging/filters/filter_engine_support.h"
#include "app/imaging/filters/filter_map_store.h"
#include "app/imaging/filters/filter_refusal.h"
#include "app/imaging/filters/specs/family_kernels.h"
#include "app/imaging/filters/specs/family_spec.h"
#include "app/imaging/filters/specs/pixelate_filter_specs.h"

namespace kestrune {

// Equal values pass: a minimum of 10 with a maximum of 10 is no problem, while 200 over 120 gives
// a text naming both ids with their numbers. The text uses the ids, not the localized labels.
std::optional<std::string> _pairProblem(const FilterValues& values, const std::string& lowId,
                                        const std::string& highId) {
  const double low = values.number(lowId), high = values.number(highId);
  if (low <= high) return std::nullopt;
  return lowId + " (" + messageNumber(low) + ") is above " + highId + " (" + messageNumber(high) + ")";
}

namespace {

using toolkit::Image;
using MappingPtr = std::shared_ptr<const DistortMapping>;
// (columns, rows) -> the row and column offsets of a frame of that many.
using TableBuilder = std::function<OffsetLists(int columns, int rows)>;

toolkit::Rect toolkitRect(const Rect& r) { return toolkit::Rect::fromLTRB(r.left, r.top, r.right, r.bottom); }

// A slider of whole numbers whose reference is `reference`.
FilterParamPtr distortSlider(ParamBase base, double min, double max, double initial, ParamUnit unit,
                             double reference) {
  // The reference is passed apart from the initial value because the signed strength sliders start
  // away from their neutral point: ripple's amount starts at 100 with reference 0.
  return sliderParam(std::move(base), SliderFields{.min = min,
                                                   .max = max,
                                                   .initial = initial,
                                                   .reference = reference,
                                                   .unit = unit,
                                                   .decimals = 0});
}

// For sliders whose reference is their initial value. Label and help go through localized here, so
// callers pass the plain text.
FilterParamPtr slider(const char* id, const char* label, double min, double max, double initial, ParamUnit unit,
                      const char* help = nullptr) {
  ParamBase base{.id = id, .label = localized(label)};
  // Without a help text the field keeps its default; a null pointer must not reach localized.
  if (help) base.help = localized(help);
  return distortSlider(std::move(base), min, max, initial, unit, initial);
}

// Both coordinates start at the fraction 0.5. _radial looks the param up by the id "center", so a
// filter that runs through _radial has to list it.
FilterParamPtr _centerParam() {
  return std::make_shared<PointParam>(ParamBase{.id = "center", .label = localized("Center")}, 0.5, 0.5, true);
}

// The strength param of pinch and spherize, which divide it by 100: -100..100 becomes -1..1.
FilterParamPtr _percentParam(double initial) {
  return distortSlider(ParamBase{.id = "amount", .label = localized("Amount")}, -100, 100, initial, ParamUnit::percent, 0);
}

FilterParamPtr choiceParam(ParamBase base, std::vector<ChoiceOption> options, const char* initial) {
  return std::make_shared<ChoiceParam>(std::move(base), std::move(options), initial);
}

// The starting edge mode is up to the filter: shear starts with wrap, displace and wave with
// repeat.
FilterParamPtr _edgesParam(const char* initial) {
  return choiceParam(ParamBase{.id = "undefined_areas", .label = localized("Edges"), .help = localized("Undefined areas")},
                     {{"wrap", localized("Wrap around")}, {"repeat", localized("Repeat edge pixels")}}, initial);
}

// A choice other than "wrap" counts as repeat.
DistortEdges edgesOf(const FilterValues& values) {
  return values.choice("undefined_areas") == "wrap" ? DistortEdges::wrap : DistortEdges::repeat;
}

// The shorter side of the layer's frame in image pixels.
double frameMeasure(const FilterInput& input) {
  // A frame of 2000 x 1000 at scale 0.5 measures 500. Ripple and zigzag take their lengths as a
  // share of this, so the pattern keeps its proportion to the picture when the scale changes.
  return std::min(input.frameRect.width(), input.frameRect.height()) * input.scale;
}

// Halves go away from zero, so 2.5 becomes 3 and a frame side that is a hair under a whole number
// is not cut down to the one below.
int roundedInt(double v) { return static_cast<int>(std::llround(v)); }

// A mapping about the centre param, over the layer's frame with its edge pixels repeated.
QCoro::Task<Image> _radial(FilterInput input, FilterValues values, MappingPtr mapping) {
  // Refers into the values, which is sound across the wait because the coroutine takes them by
  // value and keeps them in its own frame.
  const PointValue& c = values.point("center");
  // The param holds fractions while the kernel works in image coordinates, so the point is
  // converted before it is passed on.
  const Point centre = input.visibleFractionToImage({c.x(), c.y()});
  QCoro::Task<Image> running = familyKernels().applyDistort(input.image, DistortEdges::repeat, toolkitRect(input.imageFrame()),
                                                            std::move(mapping), toolkit::Offset(centre.x, centre.y));
  Image out = co_await std::move(running);
  co_return out;
}

// Row and column offsets for the frame as the kernel clips it: the counts never exceed the
// image's rows and columns, and a frame outside the image has none (the kernel answers a copy).
QCoro::Task<Image> _tabled(FilterInput input, TableBuilder builder, DistortEdges edges = DistortEdges::repeat) {
  // Clipped first because the table needs one offset for each row and column that the kernel will
  // visit.
  const toolkit::Rect frame = distortFrameFor(toolkitRect(input.imageFrame()), input.image.width(), input.image.height());
  OffsetLists lists = builder(roundedInt(frame.width()), roundedInt(frame.height()));
  auto table = std::make_shared<DistortOffsetTable>(std::move(lists.rowOffsets), std::move(lists.columnOffsets));
  // The kernel gets the unclipped frame and clips it the same way, which is what makes the table's
  // counts fit. No centre is passed, since offsets by row and column need none.
  QCoro::Task<Image> running =
      familyKernels().applyDistort(input.image, edges, toolkitRect(input.imageFrame()), std::move(table), std::nullopt);
  Image out = co_await std::move(running);
  co_return out;
}

// Three outcomes: no map chosen gives a copy of the image, a chosen map that cannot be found
// throws a refusal, and otherwise the map drives the displacement.
QCoro::Task<Image> runDisplace(FilterInput input, FilterValues values, FilterRunContext) {
  const std::optional<std::string>& sha = values.imageRef("map");
  if (!sha) {
    QCoro::Task<Image> copying = copyImage(input.image);
    Image copy = co_await std::move(copying);
    co_return copy;
  }
  QCoro::Task<std::optional<Image>> loading = familyKernels().mapImageOf(*sha);
  std::optional<Image> map = co_await std::move(loading);
  // Unlike an unset map, a map that is named but not found must not pass quietly as an unchanged
  // picture.
  if (!map) throw FilterRefusal(kDisplacementMapMissing);
  // At scale 1 the initial setting of 10 gives a factor of 12.8, at scale 0.5 it gives 6.4. A
  // negative setting turns the direction round.
  const double k = 1.28 * input.scale;
  const DisplaceFit fit = values.choice("fit") == "tile" ? DisplaceFit::tile : DisplaceFit::stretch;
  // The mapping holds the run's only reference to the map, so it goes when the run ends, on
  // success or failure.
  auto mapping = std::make_shared<DistortDisplace>(std::move(*map), values.number("horizontal_scale") * k,
                                                   values.number("vertical_scale") * k, fit, input.scale);
  // Moving the image out leaves the optional still holding a moved-from Image; the reset destroys
  // it before the wait below.
  map.reset();
  QCoro::Task<Image> running = familyKernels().applyDistort(input.image, edgesOf(values), toolkitRect(input.imageFrame()),
                                                            std::move(mapping), std::nullopt);
  Image out = co_await std::move(running);
  co_return out;
}

// Both wavelength and amplitude follow the shorter frame side. With a side of 1000, medium size
// and amount 100, the wavelength is 0.03 x 1000 = 30 and the amplitude 100 x 0.00009 x 1000 = 9.
QCoro::Task<Image> runRipple(FilterInput input, FilterValues values, FilterRunContext) {
  const std::string& size = values.choice("size");
  // A size that is neither small nor large is treated as medium, the initial choice.
  const double f = size == "small" ? 0.015 : size == "large" ? 0.06 : 0.03;
  const double s = frameMeasure(input);
  const double wavelength = f * s, amplitude = values.number("amount") * 0.00009 * s;
  // The numbers are captured by value and were worked out above, before the input is moved away.
  QCoro::Task<Image> running = _tabled(std::move(input), [=](int columns, int rows) {
    return buildRippleTable(columns, rows, amplitude, wavelength);
  });
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runWave(FilterInput input, FilterValues values, FilterRunContext) {
  // An unknown shape falls back to sine, the initial choice.
  const std::string& type = values.choice("type");
  const WaveShape shape = type == "triangle" ? WaveShape::triangle : type == "square" ? WaveShape::square : WaveShape::sine;
  const double s = input.scale;
  // Generators and seed are counts, not lengths, so unlike the wavelengths and amplitudes they are
  // not multiplied by the scale. The same seed therefore goes in at whatever size the image is
  // run.
  const int generators = roundedInt(values.number("generators"));
  const std::int64_t seed = roundedSeed(values);
  // Pixel settings are scaled to the image at hand: a maximum wavelength of 120 becomes 60 at
  // scale 0.5.
  const double amplitudeMax = values.number("amplitude_max") * s, amplitudeMin = values.number("amplitude_min") * s;
  const double scaleH = values.number("scale_h") / 100, scaleV = values.number("scale_v") / 100;
  const double wavelengthMax = values.number("wavelength_max") * s, wavelengthMin = values.number("wavelength_min") * s;
  QCoro::Task<Image> running = _tabled(
      std::move(input),
      [=](int columns, int rows) {
        // Mind the order: columns and rows stand apart with the generators between them, and the
        // maximum comes before the minimum. Neighbouring arguments are plain doubles, so a swap
        // would still compile.
        return buildWaveTable(columns, generators, rows, seed, shape, amplitudeMax, amplitudeMin, scaleH, scaleV,
                              wavelengthMax, wavelengthMin);
      },
      edgesOf(values));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runShear(FilterInput input, FilterValues values, FilterRunContext) {
  // A copy of the points, which the builder then holds for itself rather than pointing into the
  // values.
  const std::vector<CurvePoint> points = values.curve("curve").points();
  QCoro::Task<Image> running = _tabled(
      std::move(input),
      [points](int columns, int rows) {
        // Shear moves whole rows only, so the columns get a zero offset each; the list still needs
        // its full length for the table.
        return OffsetLists{buildShearTable(columns, points, rows), std::vector<float>(static_cast<std::size_t>(columns), 0)};
      },
      edgesOf(values));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runTwirl(FilterInput input, FilterValues values, FilterRunContext) {
  // The mapping takes radians: the initial 50 degrees become about 0.873. The angle has to be read
  // before the values are moved into _radial below.
  auto mapping = std::make_shared<DistortTwirl>(values.number("angle") * std::numbers::pi / 180);
  QCoro::Task<Image> running = _radial(std::move(input), std::move(values), std::move(mapping));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runPinch(FilterInput input, FilterValues values, FilterRunContext) {
  // The initial amount of 50 becomes 0.5, and negative amounts keep their sign.
  auto mapping = std::make_shared<DistortPinch>(values.number("amount") / 100);
  QCoro::Task<Image> running = _radial(std::move(input), std::move(values), std::move(mapping));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runSpherize(FilterInput input, FilterValues values, FilterRunContext) {
  // A reference into the values, so it must not be used after they are moved into _radial.
  const std::string& mode = values.choice("mode");
  const SpherizeAxis axis =
      mode == "horizontal" ? SpherizeAxis::horizontal : mode == "vertical" ? SpherizeAxis::vertical : SpherizeAxis::normal;
  auto mapping = std::make_shared<DistortSpherize>(values.number("amount") / 100, axis);
  QCoro::Task<Image> running = _radial(std::move(input), std::move(values), std::move(mapping));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runZigZag(FilterInput input, FilterValues values, FilterRunContext) {
  const std::string& style = values.choice("style");
  // A style that matches neither name becomes pond ripples, the initial choice.
  const ZigZagStyle zigzag = style == "around_center"     ? ZigZagStyle::aroundCenter
                             : style == "out_from_center" ? ZigZagStyle::outFromCenter
                                                          : ZigZagStyle::pondRipples;
  // The amount becomes a length: 10 x 0.004 x 1000 = 40 for a shorter side of 1000. Ridges are a
  // count and stay unscaled. frameMeasure has to run before the input is moved away.
  auto mapping =
      std::make_shared<DistortZigZag>(values.number("amount") * 0.004 * frameMeasure(input), values.number("ridges"), zigzag);
  QCoro::Task<Image> running = _radial(std::move(input), std::move(values), std::move(mapping));
  Image out = co_await std::move(running);
  co_return out;
}

QCoro::Task<Image> runPolar(FilterInput input, FilterValues values, FilterRunContext) {
  // Anything but "polar_to_rect" runs as rectangular to polar, the initial choice.
  auto mapping = std::make_shared<DistortPolar>(values.choice("mode") == "polar_to_rect" ? PolarDirection::polarToRect
                                                                                         : PolarDirection::rectToPolar);
  QCoro::Task<Image> running = _radial(std::move(input), std::move(values), std::move(mapping));
  Image out = co_await std::move(running);
  co_return out;
}

// Every distort filter previews on a proxy and adds no margin.
std::shared_ptr<FilterSpec> distortSpec(const char* id, const char* title, FilterRunFunction run,
                                        std::vector<FilterParamPtr> params) {
  // The pointer stays non-const on return so that a build function can still add to the spec, as
  // buildWave does with its ready check.
  auto spec = familySpec(id, title, true);
  spec->preview = ProxyPreview{};
  spec->outset = [](const FilterValues&) -> std::optional<double> { return std::nullopt; };
  spec->params = std::move(params);
  spec->run = std::move(run);
  return spec;
}

FilterSpecPtr buildDisplace() {
  // Without a map chosen the filter leaves the picture as it is, as it does in a saved entry:
  // those values are written, read back and run like any others.
  return distortSpec(
      "displace", "Displace", &runDisplace,
      {distortSlider(ParamBase{.id = "horizontal_scale", .label = localized("Scale H"), .help = localized("Horizontal scale")},
                     -999, 999, 10, ParamUnit::percent, 0),
       distortSlider(ParamBase{.id = "vertical_scale", .label = localized("Scale V"), .help = localized("Vertical scale")},
                     -999, 999, 10, ParamUnit::percent, 0),
       choiceParam(ParamBase{.id = "fit", .label = localized("Map fit")},
                   {{"stretch", localized("Stretch to fit")}, {"tile", localized("Tile")}}, "stretch"),
       _edgesParam("repeat"),
       std::make_shared<ImageParam>(ParamBase{.id = "map", .label = localized("Map")}, kDisplacementMapMissing)});
}

FilterSpecPtr buildRipple() {
  // The size ids are compared in runRipple, where a renamed "small" or "large" would silently run
  // as medium.
  return distortSpec("ripple", "Ripple", &runRipple,
                     {distortSlider(ParamBase{.id = "amount", .label = localized("Amount")}, -999, 999, 100,
                                    ParamUnit::percent, 0),
                      choiceParam(ParamBase{.id = "size", .label = localized("Size")},
                                  {{"small", localized("Small")}, {"medium", localized("Medium")}, {"large", localized("Large")}},
                                  "medium")});
}

FilterSpecPtr buildWave() {
  // The minimum and maximum sliders share the range 1..999 and move independently, so a minimum
  // can end up above its maximum; the ready check below catches that.
  auto spec = distortSpec(
      "wave", "Wave", &runWave,
      {slider("generators", "Generators", 1, 999, 5, ParamUnit::plain),
       slider("wavelength_min", "Wave min", 1, 999, 10, ParamUnit::pixels, "Wavelength min"),
       slider("wavelength_max", "Wave max", 1, 999, 120, ParamUnit::pixels, "Wavelength max"),
       slider("amplitude_min", "Amp min", 1, 999, 5, ParamUnit::pixels, "Amplitude min"),
       slider("amplitude_max", "Amp max", 1, 999, 35, ParamUnit::pixels, "Amplitude max"),
       slider("scale_h", "Scale H", 1, 100, 100, ParamUnit::percent, "Horizontal scale"),
       slider("scale_v", "Scale V", 1, 100, 100, ParamUnit::percent, "Vertical scale"),
       choiceParam(ParamBase{.id = "type", .label = localized("Shape")},
                   {{"sine", localized("Sine")}, {"triangle", localized("Triangle")}, {"square", localized("Square")}},
                   "sine"),
       _edgesParam("repeat"), seedParam()});
  // Wavelengths are tested first, so when both pairs are the wrong way round the text speaks of
  // the wavelengths and the amplitudes come up once those are put right.
  spec->readyCheck = [](const FilterValues& values) -> std::optional<std::string> {
    if (auto problem = _pairProblem(values, "wavelength_min", "wavelength_max")) return problem;
    return _pairProblem(values, "amplitude_min", "amplitude_max");
  };
  return spec;
}

FilterSpecPtr buildShear() {
  // The starting curve has the value 0 at both of its ends.
  return distortSpec("shear", "Shear", &runShear,
                     {std::make_shared<CurveParam>(ParamBase{.id = "curve", .label = localized("Curve")},
                                                   std::vector<CurvePoint>{{0, 0}, {1, 0}}, 16, 0.5),
                      _edgesParam("wrap")});
}

FilterSpecPtr buildTwirl() {
  return distortSpec("twirl", "Twirl", &runTwirl,
                     {distortSlider(ParamBase{.id = "angle", .label = localized("Angle")}, -999, 999, 50,
                                    ParamUnit::degrees, 0),
                      _centerParam()});
}

// Starts at half strength with a neutral point of 0; spherize uses the same param but starts at
// the full 100.
FilterSpecPtr buildPinch() { return distortSpec("pinch", "Pinch", &runPinch, {_percentParam(50), _centerParam()}); }

FilterSpecPtr buildSpherize() {
  return distortSpec("spherize", "Spherize", &runSpherize,
                     {_percentParam(100),
                      choiceParam(ParamBase{.id = "mode", .label = localized("Mode")},
                                  {{"normal", localized("Normal")},
                                   {"horizontal", localized("Horizontal only")},
                                   {"vertical", localized("Vertical only")}},
                                  "normal"),
                      _centerParam()});
}

FilterSpecPtr buildZigZag() {
  // Amount has a neutral point of 0 apart from its start of 10, whereas ridges use their start of
  // 5 as reference.
  return distortSpec("zigzag", "ZigZag", &runZigZag,
                     {distortSlider(ParamBase{.id = "amount", .label = localized("Amount")}, -100, 100, 10,
                                    ParamUnit::plain, 0),
                      slider("ridges", "Ridges", 0, 20, 5, ParamUnit::plain),
                      choiceParam(ParamBase{.id = "style", .label = localized("Style")},
                                  {{"around_center", localized("Around center")},
                                   {"out_from_center", localized("Out from center")},
                                   {"pond_ripples", localized("Pond ripples")}},
                                  "pond_ripples"),
                      _centerParam()});
}

FilterSpecPtr buildPolar() {
  return distortSpec("polar_coordinates", "Polar Coordinates", &runPolar,
                     {choiceParam(ParamBase{.id = "mode", .label = localized("Mode")},
                                  {{"rect_to_polar", localized("Rectangular to polar")},
                                   {"polar_to_rect", localized("Polar to rectangular")}},
                                  "rect_to_polar"),
                      _centerParam()});
}

}  // namespace

// Built on the first call and kept for the life of the program; the language makes that first
// build safe when several threads call at once. The localized texts are fetched during that build.
const std::vector<FilterSpecPtr>& kDistortFilterSpecs() {
  // A new distort filter has to be added here as well, as the build functions are reached through
  // this list alone.
  static const std::vector<FilterSpecPtr> specs = {buildDisplace(), buildRipple(),   buildWave(),
                                                   buildShear(),    buildTwirl(),    buildPinch(),
                                                   buildSpherize(), buildZigZag(),   buildPolar()};
  return specs;
}

}  // namespace kestrune
