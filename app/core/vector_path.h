#pragma once
// The editable Bezier path of the document model: one open or closed run of anchors with
// optional handles, its JSON form, its drawable path and its exact bounds.
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

struct PathAnchor {
  Point position;
  std::optional<Point> inHandle{};   // absolute; none lies on the anchor
  std::optional<Point> outHandle{};  // absolute; none lies on the anchor
  bool mirror = true;                // carried only; drawing ignores it

  nlohmann::ordered_json toJson() const;
  // Throws JsonFormatError when "x"/"y" are missing or not numbers, or a handle coordinate is
  // not a number.
  static PathAnchor fromJson(const nlohmann::json& json);
  bool operator==(const PathAnchor&) const = default;
};

struct VectorPath {
  std::vector<PathAnchor> anchors;
  bool closed = false;

  nlohmann::ordered_json toJson() const;
  static VectorPath fromJson(const nlohmann::json& json);

  // Every segment a cubic; a closed path of fewer than three anchors is drawn open.
  toolkit::Path toUiPath() const;
  // The exact box of the drawn outline (curve extrema included, handles not as such).
  Rect tightBounds() const;

  bool operator==(const VectorPath&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::PathAnchor> {
  size_t operator()(const kestrune::PathAnchor& a) const noexcept;
};
template <>
struct std::hash<kestrune::VectorPath> {
  size_t operator()(const kestrune::VectorPath& p) const noexcept;
};
