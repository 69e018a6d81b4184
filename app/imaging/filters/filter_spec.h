#pragma once
// What a filter is (FilterSpec), what it can be set to (the nine parameter kinds), what a run
// gets (FilterInput and FilterRunContext) and the model's enumerations. Specs and params are
// immutable, built lazily on first use and shared for the life of the process; their labels are
// localized when a spec is built.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/core/geometry.h"
#include "app/imaging/filters/blur_pins.h"
#include "app/imaging/filters/filter_values.h"
#include "app/imaging/filters/radial_blur_options.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

enum class ParamUnit { plain, pixels, percent, degrees, levels };
enum class ParamGroupTone { red, green, blue };
enum class FilterColorSource { foreground, background };
enum class AutoToneMode { tone, contrast, color };

// Each value prints as its enumeration's name, a dot and its own name ("ParamUnit.pixels").
std::string toString(ParamUnit value);
std::string toString(ParamGroupTone value);
std::string toString(FilterColorSource value);
std::string toString(AutoToneMode value);

// The suffix a filter UI shows after a slider's number ("px", "%", "°"; none for plain and levels).
std::string paramUnitSuffix(ParamUnit unit);

// The stored name ("tone", "contrast", "color") and its reverse; none for another name.
std::string autoToneModeName(AutoToneMode mode);
std::optional<AutoToneMode> autoToneModeFromName(const std::string& name);
// "Auto Tone", "Auto Contrast", "Auto Color".
std::string autoToneModeTitle(AutoToneMode mode);
// Whether auto tone clips each channel on its own (tone, color) and balances neutrals (color).
bool autoTonePerChannel(AutoToneMode mode);
bool autoToneNeutralize(AutoToneMode mode);

// Preview policies; no operation of this edition reads them.
struct AutoPreview {
  int pixelCount = 4000000;
  int proxySide = 2048;
};
struct ProxyPreview {
  int proxySide = 2048;
};
struct FullResPreview {};
using PreviewPolicy = std::variant<AutoPreview, ProxyPreview, FullResPreview>;

// Facts about the layer a filter is applied to; this edition always passes the empty record.
struct FilterTargetFacts {
  std::optional<int> width{};
  std::optional<int> height{};
  std::optional<bool> hasTransparency{};
};

using VisibilityRule = std::function<bool(const FilterValues&)>;

// The fields every parameter kind has.
struct ParamBase {
  std::string id{};
  std::string label{};
  VisibilityRule visibleWhen{};  // empty: always visible
  std::optional<std::string> group{};
  std::optional<std::string> help{};
  std::optional<ParamGroupTone> groupTone{};
};

enum class ParamKind { slider, choice, toggle, color, point, curve, kernel, image, blurPins };

class FilterParamSpec : public ParamBase {
 public:
  virtual ~FilterParamSpec() = default;
  virtual ParamKind kind() const = 0;
  virtual FilterValuePtr defaultValue(const FilterTargetFacts& facts) const = 0;
  // True when `visibleWhen` is absent or answers true for the complete values.
  bool isVisible(const FilterValues& values) const { return !visibleWhen || visibleWhen(values); }

 protected:
  explicit FilterParamSpec(ParamBase base) : ParamBase(std::move(base)) {}
};

using FilterParamPtr = std::shared_ptr<const FilterParamSpec>;

struct SliderFields {
  double min = 0;
  double max = 0;
  double initial = 0;
  double reference = 0;
  ParamUnit unit = ParamUnit::plain;
  int decimals = 0;  // 0: whole numbers only
  std::optional<double> softMax{};
  std::optional<double> acceptMinimum{};
  std::optional<double> acceptMaximum{};
  std::function<double(double)> fold{};  // maps an accepted value before it is stored
};

class SliderParam final : public FilterParamSpec, public SliderFields {
 public:
  SliderParam(ParamBase base, SliderFields fields) : FilterParamSpec(std::move(base)), SliderFields(std::move(fields)) {}
  ParamKind kind() const override { return ParamKind::slider; }
  FilterValuePtr defaultValue(const FilterTargetFacts&) const override;
  double acceptMin() const { return acceptMinimum.value_or(min); }
  double acceptMax() const { return acceptMaximum.value_or(max); }
};

struct ChoiceOption {
  std::string id;
  std::string label;
};

class ChoiceParam final : public FilterParamSpec {
 public:
  ChoiceParam(ParamBase base, std::vector<ChoiceOption> options, std::string initial)
      : FilterParamSpec(std::move(base)), options(std::move(options)), initial(std::move(initial)) {}
  ParamKind kind() const override { return ParamKind::choice; }
  FilterValuePtr defaultValue(const FilterTargetFacts&) const override;
  const std::vector<ChoiceOption> options;
  const std::string initial;
};

class ToggleParam final : public FilterParamSpec {
 public:
  ToggleParam(ParamBase base, bool initial) : FilterParamSpec(std::move(base)), initial(initial) {}
  ParamKind kind() const override { return ParamKind::toggle; }
  FilterValuePtr defaultValue(const FilterTargetFacts&) const override;
  const bool initial;
};

class ColorParam final : public FilterParamSpec {
 public:
  ColorParam(ParamBase base, std::uint32_t initial, std::optional<FilterColorSource> source = std::nullopt)
      : FilterParamSpec(std::move(base)), initial(initial), source(source) {}
  ParamKind kind() const override { return ParamKind::color; }
  // The initial colour made opaque.
  FilterValuePtr defaultValue(const FilterTargetFacts&) const override;
  const std::uint32_t initial;
  const std::optional<FilterColorSource> source;
};

class PointParam final : public FilterParamSpec {
 public:
  // `isCentre` marks the centre points of the distort filters and of Radial Blur.
  PointParam(ParamBase base, double initialX, double initialY, bool isCentre)
      : FilterParamSpec(std::move(base)), initialX(initialX), initialY(initialY), isCentre(isCentre) {}
  ParamKind kind() const override { return ParamKind::point; }
  FilterValuePtr defaultValue(const FilterTargetFacts&) const override;
  const double initialX;
  const double initialY;
  const bool isCentre;
};

class CurveParam final : public FilterParamSpec {
 public:
  CurveParam(ParamBase base, std::vector<CurvePoint> initial, int maxPoints = 16, double maxOffset = 0.5)
      : FilterParamSpec(std::move(base)), initial(std::move(initial)), maxPoints(maxPoints), maxOffset(maxOffset) {}
  ParamKind kind() const override { return ParamKind::curve; }
  // The two points (0, 0) and (1, 0).
  FilterValuePtr defaultValue(const FilterTargetFacts&) const override;
  // The first problem of a point list, or none: the count (2..maxPoints), each point's y
  // (0..1), offset (-maxOffset..maxOffset) and strictly increasing y, then the ends at 0 and 1.
  std::optional<std::string> problemWith(const std::vector<CurvePoint>& points) const;
  const std::vector<CurvePoint> initial;
  const int maxPoints;
  const double maxOffset;
};

class KernelParam final : public FilterParamSpec {
 public:
  KernelParam(ParamBase base, std::vector<int> initial, int size = 5, int maxMagnitude = 999)
      : FilterParamSpec(std::move(base)), initial(std::move(initial)), size(size), maxMagnitude(maxMagnitude) {}
  ParamKind kind() const override { return ParamKind::kernel; }
  FilterValuePtr defaultValue(const FilterTargetFacts&) const override;
  // The first problem of a cell list, or none: the count (size x size), then each cell's
  // magnitude (at most maxMagnitude).
  std::optional<std::string> problemWith(const std::vector<int>& cells) const;
  const std::vector<int> initial;
  const int size;
  const int maxMagnitude;
};

class ImageParam final : public FilterParamSpec {
 public:
  explicit ImageParam(ParamBase base, std::string missingMessage = "The displacement map is missing")
      : FilterParamSpec(std::move(base)), missingMessage(std::move(missingMessage)) {}
  ParamKind kind() const override { return ParamKind::image; }
  // The empty reference: no map.
  FilterValuePtr defaultValue(const FilterTargetFacts&) const override;
  const std::string missingMessage;
};

class BlurPinsParam final : public FilterParamSpec {
 public:
  explicit BlurPinsParam(ParamBase base, int maxPins = 8, BlurPinKind initialKind = BlurPinKind::iris)
      : FilterParamSpec(std::move(base)), maxPins(maxPins), initialKind(initialKind) {}
  ParamKind kind() const override { return ParamKind::blurPins; }
  // One pin, BlurPin::initial.
  FilterValuePtr defaultValue(const FilterTargetFacts&) const override;
  const int maxPins;
  const BlurPinKind initialKind;
};

// What one run gets. Source units are the smart object's content units.
struct FilterInput {
  toolkit::Image image;  // already padded by the spec's outset
  double scale = 1;      // image pixels per source unit
  Rect sourceRect;       // the area the image covers
  Rect visibleRect;      // PointValue fractions and pin positions refer to it
  Rect frameRect;        // the layer's frame
  std::optional<Point> contentOrigin;  // where the source origin lies, in image pixels

  // ((p.x - sourceRect.left) x scale, (p.y - sourceRect.top) x scale).
  Point sourceToImage(Point p) const;
  // The normalised rectangle between the mapped corners of frameRect.
  Rect imageFrame() const;
  // sourceToImage of the point at fractions (x, y) of visibleRect.
  Point visibleFractionToImage(Point fraction) const;
  // contentOrigin when set, else (-sourceRect.left x scale, -sourceRect.top x scale).
  Point contentOriginInImage() const;
};

// The cancel probe of runs that are never cancelled: false.
bool neverCancelled();

struct FilterRunContext {
  std::function<bool()> isCancelled = &neverCancelled;
};

using FilterOutsetRule = std::function<std::optional<double>(const FilterValues&)>;
using FilterReadyCheck = std::function<std::optional<std::string>(const FilterValues&)>;
// Answers a new image the caller owns, never the input's; fails with FilterRefusal or
// FilterCancelledSignal (other errors pass through).
using FilterRunFunction = std::function<QCoro::Task<toolkit::Image>(FilterInput, FilterValues, FilterRunContext)>;

struct FilterSpec {
  std::string id;     // stable snake_case key stored in documents
  std::string title;
  bool adjustable = true;
  std::vector<FilterParamPtr> params;  // display order
  PreviewPolicy preview = FullResPreview{};
  FilterOutsetRule outset;  // margin in source units; none means no margin
  FilterRunFunction run;
  bool listed = true;
  FilterReadyCheck readyCheck;  // a message when the values cannot run

  // The params, in declared order, visible for `values`.
  std::vector<FilterParamPtr> visibleParams(const FilterValues& values) const;
  // Every param's default with the empty target facts, in declared order.
  FilterValues defaults() const;
};

using FilterSpecPtr = std::shared_ptr<const FilterSpec>;

// `a` itself within -90..90; otherwise a modulo 180 taken in 0..180, less 180 above 90: the
// same line direction in -90..90.
double foldAngle90(double a);

}  // namespace kestrune
