#pragma once
// Transfer curves from 0..1 to 0..1 that reshape the falloff of contoured effects (bevel
// gloss and contour, glows, satin): points evaluated as natural cubic splines that break
// at corner points, baked into 256-entry tables for lookup textures.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

struct ContourPoint {
  double x = 0;  // input, 0..1
  double y = 0;  // output, 0..1
  // The curve may bend sharply here: the spline breaks into separate runs at this point.
  bool corner = false;

  bool operator==(const ContourPoint&) const = default;
};

// Immutable; copies share the points and the solved spline.
class EffectContour {
 public:
  // Normalises the points: non-finite points dropped, x and y clamped to 0..1, sorted by x,
  // of several points with the same x the first kept, missing ends at x 0 and 1 added with
  // the neighbouring y; nothing left gives (0, 0) and (1, 1).
  explicit EffectContour(const std::vector<ContourPoint>& points,
                         std::optional<std::string> id = std::nullopt);

  // (0, 0) and (1, 1) with the id "linear".
  static const EffectContour& linear();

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

 private:
  struct Shape;
  std::shared_ptr<const Shape> shape_;
};

}  // namespace kestrune
