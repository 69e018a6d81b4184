#pragma once
// A ruler guide of a page.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

enum class GuideAxis { horizontal, vertical };

const char* guideAxisName(GuideAxis axis);
std::string toString(GuideAxis axis);  // "GuideAxis.vertical"

struct Guide {
  std::string id;  // not empty
  GuideAxis axis = GuideAxis::horizontal;
  double position = 0;
  std::optional<std::int64_t> frameIndex;

  // "id", "axis", "position", "frame" (only with a frame index).
  nlohmann::ordered_json toJson() const;
  // Any value; none unless an object with a non-empty "id", a known "axis", a number
  // "position" and a "frame" that is absent, null or an integer token.
  static std::optional<Guide> fromJson(const nlohmann::ordered_json& value);

  // "Guide(id: g1, axis: GuideAxis.horizontal, position: 12.0, frameIndex: null)"
  std::string toString() const;
  bool operator==(const Guide&) const = default;
};

// A list read element by element; elements that give no guide are dropped, guides that
// share an id are all kept. A non-list gives an empty list.
std::vector<Guide> guidesFromJson(const nlohmann::ordered_json& value);

}  // namespace kestrune

template <>
struct std::hash<kestrune::Guide> {
  size_t operator()(const kestrune::Guide& g) const noexcept;
};
