#pragma once
// A perspective warp: quadrilateral planes (at most twelve) over shared points, each point with
// its rest position and the position the user pinned it to, both in fractions of the layer box.
// Neighbouring planes share the points of their common edge.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"

namespace kestrune {

// Four indices into the spec's points.
struct PwPlane {
  int topLeft = 0;
  int topRight = 0;
  int bottomRight = 0;
  int bottomLeft = 0;

  // Top, right, bottom and left edge: (tl, tr), (tr, br), (bl, br), (tl, bl).
  std::array<std::pair<int, int>, 4> edges() const;

  std::string toString() const;  // "PwPlane(0, 1, 2, 3)"
  bool operator==(const PwPlane&) const = default;
};

class PerspectiveWarpSpec {
 public:
  static constexpr std::size_t kMaxPlanes = 12;

  // The empty spec: no points, no planes.
  PerspectiveWarpSpec();
  // Throws std::invalid_argument unless `pins` is as long as `rest`, there are at most twelve
  // planes and every plane index is a point of the lists.
  PerspectiveWarpSpec(std::vector<Point> rest, std::vector<Point> pins, std::vector<PwPlane> planes);

  static const PerspectiveWarpSpec& empty();

  const std::vector<Point>& rest() const { return *rest_; }
  const std::vector<Point>& pins() const { return *pins_; }
  const std::vector<PwPlane>& planes() const { return *planes_; }

  // {"rest": [x0, y0, ...], "pins": [x0, y0, ...], "planes": [[i0, i1, i2, i3], ...]}
  nlohmann::ordered_json toJson() const;
  // Any value. None unless it is an object whose "rest" and "pins" are lists of finite
  // coordinate pairs of the same length and whose "planes" is a list of at most twelve lists
  // of four numbers, each (fraction dropped) a point of the lists.
  static std::optional<PerspectiveWarpSpec> fromJson(const nlohmann::ordered_json& value);

  // The bounding box of the pins mapped into `rect`; (0, 0, 0, 0) without pins.
  Rect envelope(const Rect& rect) const;

  bool operator==(const PerspectiveWarpSpec& other) const;

 private:
  std::shared_ptr<const std::vector<Point>> rest_;
  std::shared_ptr<const std::vector<Point>> pins_;
  std::shared_ptr<const std::vector<PwPlane>> planes_;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::PwPlane> {
  std::size_t operator()(const kestrune::PwPlane& plane) const noexcept;
};
template <>
struct std::hash<kestrune::PerspectiveWarpSpec> {
  std::size_t operator()(const kestrune::PerspectiveWarpSpec& spec) const noexcept;
};
