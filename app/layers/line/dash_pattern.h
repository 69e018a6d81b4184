#pragma once
// The dash of line and path strokes: the length of each dash and of each gap.
#include <cstddef>
#include <functional>

namespace kestrune {

struct DashPattern {
  double dashLength;
  double dashGap;
  bool operator==(const DashPattern&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::DashPattern> {
  std::size_t operator()(const kestrune::DashPattern& d) const noexcept {
    const std::size_t a = std::hash<double>{}(d.dashLength);
    return a ^ (std::hash<double>{}(d.dashGap) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};
