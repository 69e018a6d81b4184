#pragma once
// A pen's shape. Only flatEnds changes how a stroke is drawn; the other values are carried,
// compared and saved unchanged.
#include <cstddef>
#include <functional>

#include <nlohmann/json.hpp>

namespace kestrune {

struct StrokeShape {
  double variance = 0;
  double nibAngle = 0;
  double nibContrast = 0;
  double nibAmp = 1;
  double openAt = 0;
  bool flatEnds = false;

  // Sparse: a value at its default is left out, and the nib angle and amplitude are written
  // only beside a nib contrast that is not 0.
  nlohmann::ordered_json toJson() const;
  // Every key optional; numbers of any form read as doubles. A present key of another type
  // throws JsonFormatError.
  static StrokeShape fromJson(const nlohmann::json& json);

  bool operator==(const StrokeShape&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::StrokeShape> {
  std::size_t operator()(const kestrune::StrokeShape& s) const noexcept;
};
