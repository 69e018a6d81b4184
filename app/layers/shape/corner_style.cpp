/*
 * Converts corner styles to and from their names, falling back to round for input it does not
 * know. Reading compares against cornerStyleName, so each spelling exists once.
 */
#include "app/layers/shape/corner_style.h"

namespace kestrune {

const char* cornerStyleName(CornerStyle style) {
  switch (style) {
    case CornerStyle::round: return "round";
    case CornerStyle::inverted: return "inverted";
    case CornerStyle::chamfer: return "chamfer";
  }
  return "round";
}

CornerStyle cornerStyleFromName(std::string_view name) {
  // A new style must be added here too, or its name reads back as round.
  for (CornerStyle style : {CornerStyle::round, CornerStyle::inverted, CornerStyle::chamfer}) {
    if (name == cornerStyleName(style)) return style;
  }
  return CornerStyle::round;
}

CornerStyle cornerStyleFromName(const nlohmann::ordered_json& value) {
  // Comes first because get_ref throws on a value of another type.
  if (!value.is_string()) return CornerStyle::round;
  return cornerStyleFromName(std::string_view(value.get_ref<const std::string&>()));
}

std::string toString(CornerStyle style) { return std::string("CornerStyle.") + cornerStyleName(style); }

}  // namespace kestrune
