#pragma once
// The fill value of layers, effects, backdrops and swatches: a flat colour or a
// gradient laid out in the unit box of whatever it paints.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/color/color.h"
#include "app/core/value_errors.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/shader.h"

namespace kestrune {

enum class GradientType { linear, radial, sweep };
enum class StrokePosition { inside, outside, center };
enum class StrokeDashStyle { solid, dashed, dotted };

const char* gradientTypeName(GradientType v);
std::optional<GradientType> gradientTypeFromName(const std::string& name);
std::string toString(GradientType v);  // "GradientType.sweep"
const char* strokePositionName(StrokePosition v);
std::string toString(StrokePosition v);
const char* strokeDashStyleName(StrokeDashStyle v);
StrokeDashStyle strokeDashStyleFromName(const std::string& name);  // solid for unknown names
std::string toString(StrokeDashStyle v);

// A reader failure of a fill map (a missing or mistyped key): the callers decide whether to
// drop the fill.
class FillStyleFormatError : public ValueTypeError {
 public:
  using ValueTypeError::ValueTypeError;
};

struct FillPoint {
  double x = 0.5;
  double y = 0.5;
  bool operator==(const FillPoint&) const = default;
};

class FillStyle;
using FillStylePtr = std::shared_ptr<const FillStyle>;

class FillStyle {
 public:
  virtual ~FillStyle() = default;
  virtual nlohmann::ordered_json toJson() const = 0;
  virtual bool equals(const FillStyle& other) const = 0;
  virtual std::size_t hashCode() const = 0;

  // Throws FillStyleFormatError on a missing or mistyped required value.
  static FillStylePtr fromJson(const nlohmann::ordered_json& map);

  bool operator==(const FillStyle& other) const { return equals(other); }
};

// Fills compare by value; two absent fills are equal.
bool fillStylesEqual(const FillStylePtr& a, const FillStylePtr& b);

class SolidFill final : public FillStyle {
 public:
  explicit SolidFill(Color color) : color(color) {}
  Color color;

  nlohmann::ordered_json toJson() const override;
  bool equals(const FillStyle& other) const override;
  std::size_t hashCode() const override;
};

// A solid fill of a 32-bit ARGB colour.
FillStylePtr solidFill(std::uint32_t argb);

struct GradientStop {
  Color color;
  double position = 0;
  bool operator==(const GradientStop&) const = default;
  std::size_t hashCode() const;
  GradientStop copyWith(std::optional<Color> color = std::nullopt,
                        std::optional<double> position = std::nullopt) const {
    return GradientStop{color.value_or(this->color), position.value_or(this->position)};
  }
};

class GradientFill final : public FillStyle {
 public:
  GradientFill(GradientType type, std::vector<GradientStop> stops, double angle = std::numbers::pi / 2,
               FillPoint center = {}, double radius = 0.5)
      : type(type), stops(std::move(stops)), angle(angle), center(center), radius(radius) {}

  GradientType type;
  std::vector<GradientStop> stops;
  double angle;
  FillPoint center;
  double radius;

  struct Changes {
    std::optional<GradientType> type{};
    std::optional<std::vector<GradientStop>> stops{};
    std::optional<double> angle{};
    std::optional<FillPoint> center{};
    std::optional<double> radius{};
  };
  GradientFill copyWith(const Changes& c) const;

  nlohmann::ordered_json toJson() const override;
  bool equals(const FillStyle& other) const override;
  std::size_t hashCode() const override;

  // The canvas shader of this gradient for the painted box (stops in order, clamped).
  toolkit::Shader toCanvasGradient(const toolkit::Rect& box) const;

  // The gradient parameter at a point of the unit box (x right, y down); none when
  // the geometry is degenerate. `aspect` is the box's width over its height.
  std::optional<double> tAt(FillPoint p, double aspect) const;
  // The colour at a point of the unit box.
  Color sampleAt(FillPoint p) const;
  // The colour at parameter t over the stops as stored.
  Color colorAtT(double t) const;
};

}  // namespace kestrune
