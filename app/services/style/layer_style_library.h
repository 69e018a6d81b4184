#pragma once
// The user's saved layer styles, kept in "styles/library.json" as {"styles": [...]} and
// imported, while that file and its backup are missing, from the older preference
// "kestrune_layer_styles" (the JSON text of the list). Loaded once at start-up and then held;
// nothing in this edition writes the file, so a library that lives only in the preference is
// imported again at every start.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/json_item_library.h"

namespace kestrune {

struct LayerStylePreset {
  std::string id;
  std::string name;
  std::vector<nlohmann::ordered_json> effects;     // the effects' own JSON objects, undecoded
  std::optional<nlohmann::ordered_json> material;  // the material's own JSON object, undecoded

  // None unless "id" and "name" are texts; "effects" keeps the objects of a list (anything
  // else gives none), "material" an object (anything else gives none).
  static std::optional<LayerStylePreset> fromJson(const nlohmann::ordered_json& value);
  // "id", "name", "effects" (also when empty) and "material" when present.
  nlohmann::ordered_json toJson() const;
  bool operator==(const LayerStylePreset&) const = default;
};

class LayerStyleLibrary : public JsonItemLibrary<LayerStylePreset> {
 public:
  static LayerStyleLibrary& instance();
  explicit LayerStyleLibrary(JsonFileStore& store);
};

}  // namespace kestrune
