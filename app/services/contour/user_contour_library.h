#pragma once
// The user's saved effect contours, kept in "contours/library.json" as {"contours": [...]}.
// Loaded once at start-up and then held; nothing in this edition changes the file.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/json_item_library.h"
#include "app/layers/effects/effect_contour.h"

namespace kestrune {

struct UserContour {
  std::string id;    // begins with "user:"
  std::string name;  // any text, also empty
  EffectContour contour;  // carries `id` as its preset id

  // None unless "id" is a text beginning with "user:" (as written) and "name" a text; the
  // contour reads as EffectContour::fromJson does (never failing) and takes the id.
  static std::optional<UserContour> fromJson(const nlohmann::ordered_json& value);
  nlohmann::ordered_json toJson() const;
  bool operator==(const UserContour&) const = default;
};

class UserContourLibrary : public JsonItemLibrary<UserContour> {
 public:
  static UserContourLibrary& instance();
  // Over another store (tests); the instance uses the contour library's own.
  explicit UserContourLibrary(JsonFileStore& store);
};

}  // namespace kestrune
