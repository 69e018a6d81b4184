#pragma once
// The document's work path: a fixed list of Bezier subpaths.
#include <cstddef>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/vector_path.h"

namespace kestrune {

struct WorkPath {
  std::vector<VectorPath> subpaths;

  // Every subpath has fewer than 2 anchors (also when there are no subpaths).
  bool isEmpty() const;
  bool isNotEmpty() const { return !isEmpty(); }

  nlohmann::ordered_json toJson() const;  // {"subpaths": [...]}
  // Any value; none unless an object with a "subpaths" list. Elements that are not
  // objects or do not read as paths are skipped; an empty result gives none.
  static std::optional<WorkPath> fromJson(const nlohmann::ordered_json& value);

  bool operator==(const WorkPath&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::WorkPath> {
  size_t operator()(const kestrune::WorkPath& p) const noexcept;
};
