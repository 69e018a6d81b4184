/*
 * Converts saved layer styles between JSON and presets and provides the one shared library over
 * the layer style store. The library hands fromJson to its base class as the decoder for the items
 * under "styles"; an entry it turns down yields no preset.
 */
#include "app/services/style/layer_style_library.h"

#include "app/core/json_bounded.h"

namespace kestrune {

std::optional<LayerStylePreset> LayerStylePreset::fromJson(const nlohmann::ordered_json& value) {
  // The effects and the material are kept as read and written back whole.
  if (!value.is_object() || nestsDeeperThan(value)) return std::nullopt;
  const auto id = value.find("id");
  const auto name = value.find("name");
  if (id == value.end() || !id->is_string() || name == value.end() || !name->is_string()) return std::nullopt;
  LayerStylePreset preset{id->get<std::string>(), name->get<std::string>(), {}, std::nullopt};
  if (const auto effects = value.find("effects"); effects != value.end() && effects->is_array()) {
    // A non-object entry is dropped by itself: of an object, a 3 and another object, two effects
    // remain, in order.
    for (const auto& effect : *effects) {
      if (effect.is_object()) preset.effects.push_back(effect);
    }
  }
  if (const auto material = value.find("material"); material != value.end() && material->is_object()) {
    preset.material = *material;
  }
  return preset;
}

nlohmann::ordered_json LayerStylePreset::toJson() const {
  // ordered_json keeps insertion order, so the keys come out as id, name, effects and then
  // material.
  nlohmann::ordered_json out{{"id", id}, {"name", name}, {"effects", nlohmann::ordered_json::array()}};
  for (const auto& effect : effects) out["effects"].push_back(effect);
  if (material) out["material"] = *material;
  return out;
}

LayerStyleLibrary& LayerStyleLibrary::instance() {
  static LayerStyleLibrary library(known_stores::layerStyles());
  return library;
}

LayerStyleLibrary::LayerStyleLibrary(JsonFileStore& store)
    : JsonItemLibrary<LayerStylePreset>(store, "styles", &LayerStylePreset::fromJson) {}

}  // namespace kestrune
