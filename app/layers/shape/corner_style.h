#pragma once
// How a corner of a rectangle or polygon is drawn between its two cut points.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrune {

enum class CornerStyle {
  round,     // a circular arc that bulges towards the corner point
  inverted,  // an arc of the circle centred on the corner point: a concave notch
  chamfer,   // a straight bevelled cut
};

const char* cornerStyleName(CornerStyle style);
// The style of exactly this name (case-sensitive); any other text gives round.
CornerStyle cornerStyleFromName(std::string_view name);
// As above; a value that is not text gives round.
CornerStyle cornerStyleFromName(const nlohmann::ordered_json& value);
std::string toString(CornerStyle style);  // "CornerStyle.chamfer"

}  // namespace kestrune
