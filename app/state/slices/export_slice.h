#pragma once
// A named rectangle of the canvas that exports as an image of its own.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"

namespace kestrune {

struct ExportSlice {
  std::string id;    // not empty, unique within a page
  std::string name;  // may be empty
  Rect rect;         // canvas coordinates, width and height above 0

  // "id", "name", "x", "y", "w", "h".
  nlohmann::ordered_json toJson() const;
  // Any value; none unless an object with a non-empty "id", a string "name", finite
  // "x", "y", "w", "h" and "w", "h" above 0.
  static std::optional<ExportSlice> fromJson(const nlohmann::ordered_json& value);

  // "ExportSlice(id: s1, name: Hero, rect: Rect.fromLTRB(0.0, 0.0, 10.0, 10.0))"
  std::string toString() const;
  bool operator==(const ExportSlice&) const = default;
};

// A list read in order; elements that give no slice are dropped, and so is every slice
// whose id an earlier slice took (the first one wins). A non-list gives an empty list.
std::vector<ExportSlice> exportSlicesFromJson(const nlohmann::ordered_json& value);

}  // namespace kestrune

template <>
struct std::hash<kestrune::ExportSlice> {
  size_t operator()(const kestrune::ExportSlice& s) const noexcept;
};
