/*
 * Turns one saved contour into JSON and back, and ties the general item library to the contour
 * store and its "contours" key, with fromJson as the reader of each item.
 */
#include "app/services/contour/user_contour_library.h"

#include "app/core/json_bounded.h"

namespace kestrune {

std::optional<UserContour> UserContour::fromJson(const nlohmann::ordered_json& value) {
  // Type and nesting depth are checked before anything inside is read.
  if (!value.is_object() || nestsDeeperThan(value)) return std::nullopt;
  const auto id = value.find("id");
  const auto name = value.find("name");
  if (id == value.end() || !id->is_string() || name == value.end() || !name->is_string()) return std::nullopt;
  const std::string& text = id->get_ref<const std::string&>();
  // A search limited to position 0 tests only the start: "User:glow" is refused, while "user:"
  // alone passes.
  if (text.rfind("user:", 0) != 0) return std::nullopt;
  const auto contour = value.find("contour");
  // A missing contour is read as JSON null.
  const EffectContour curve = EffectContour::fromJson(contour == value.end() ? nlohmann::ordered_json() : *contour);
  // The item's id replaces whatever id the curve was read with.
  return UserContour{text, name->get<std::string>(), curve.withPresetId(text)};
}

nlohmann::ordered_json UserContour::toJson() const {
  return nlohmann::ordered_json{{"id", id}, {"name", name}, {"contour", contour.toJson()}};
}

UserContourLibrary& UserContourLibrary::instance() {
  static UserContourLibrary library(known_stores::contours());
  return library;
}

UserContourLibrary::UserContourLibrary(JsonFileStore& store)
    : JsonItemLibrary<UserContour>(store, "contours", &UserContour::fromJson) {}

}  // namespace kestrune
