#pragma once
// Transfer curves from 0..1 to 0..1 that reshape the falloff of contoured effects (bevel
// gloss and contour, glows, satin): points evaluated as natural cubic splines that break
// at corner points, baked into 256-entry tables for lookup textures.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

struct ContourPoint {
  double x = 0;  // input, 0..1
  double y = 0;  // output, 0..1
  // The curve may bend sharply here: the spline breaks into separate runs at this point.
  bool corner = false;

  // Floating-point equality of x and y: a NaN is never equal.
  bool operator==(const ContourPoint&) const = default;
  std::size_t hashCode() const;
  std::string toString() const;  // "ContourPoint(0.5, 1.0, corner)"
};

// Immutable; copies share the points and the solved spline. Equal when the ids are equal (two
// absent ids included) and the curves are the same point for point.
class EffectContour {
 public:
  // Normalises the points: non-finite points dropped, x and y clamped to 0..1, sorted by x,
  // of several points with the same x the first kept, missing ends at x 0 and 1 added with
  // the neighbouring y; nothing left gives (0, 0) and (1, 1).
  explicit EffectContour(const std::vector<ContourPoint>& points,
                         std::optional<std::string> id = std::nullopt);

  // (0, 0) and (1, 1) with the id "linear"; one curve for the whole process.
  static const EffectContour& linear();

  // Any decoded JSON value; never fails. A text is a preset id. An object with a "pts" list
  // of more than three items gives its numeric (x, y) pairs ("c": the pair indexes that are
  // corners, fractions truncated) normalised, with the object's text "id"; an object without
  // usable "pts" gives the preset its "id" names. Everything else, and fewer than two usable
  // pairs, gives linear().
  static EffectContour fromJson(const nlohmann::ordered_json& value);

  // The same curve under another id (fresh evaluation caches).
  EffectContour withPresetId(std::string id) const;
  // The same points, ids ignored.
  bool sameCurveAs(const EffectContour& other) const;

  // At least two, strictly increasing x, the first at 0, the last at 1.
  const std::vector<ContourPoint>& points() const;
  // The preset id, or none for a custom curve.
  const std::optional<std::string>& id() const;

  // The curve at x clamped to 0..1; the result is clamped to 0..1.
  double evaluate(double x) const;
  // Entry i = round(evaluate(i / 255) * 255).
  std::array<std::uint8_t, 256> lut8() const;
  // Exactly two points, the first with y 0, the last with y 1.
  bool isLinear() const;

  // {"pts": flat x, y pairs rounded to 4 decimals, "c": indices of the interior corners
  // (only when there is one), "id": the preset id (only when set)}.
  nlohmann::ordered_json toJson() const;

  bool operator==(const EffectContour& other) const;
  std::size_t hashCode() const;  // over the id and the points in order
  // "EffectContour(cone, [ContourPoint(0.0, 0.0), ...])", "custom" for a curve without id.
  std::string toString() const;

 private:
  struct Shape;
  struct FromShape {};
  EffectContour(FromShape, std::shared_ptr<const Shape> shape) : shape_(std::move(shape)) {}
  std::shared_ptr<const Shape> shape_;
};

// A built-in curve: its id (also the contour's id), a display name and the curve.
struct ContourPreset {
  std::string id;
  std::string displayName;
  EffectContour contour;
};

// The twelve built-in curves: linear (the very linear()), soft_slope, half_round, cone,
// inverted_cone, ring, double_ring, cove, steps, sawtooth, bell, rolling_slope.
const std::vector<ContourPreset>& kContourPresets();
// The first preset with exactly that id, or null.
const ContourPreset* contourPresetById(std::string_view id);

}  // namespace kestrune

template <>
struct std::hash<kestrune::EffectContour> {
  size_t operator()(const kestrune::EffectContour& contour) const noexcept { return contour.hashCode(); }
};
