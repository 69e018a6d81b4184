/*
 * Keeps one process-wide map from type text to decoder and hands an effect object to the decoder
 * that its "type" selects. fromJson checks the object, the key and the map entry in that order, so
 * a decoder runs only after all three hold. Registration has to come before reading.
 */
#include "app/layers/effects/effect_registry.h"

#include <map>

#include "app/core/value_errors.h"

namespace kestrune {

namespace effect_registry_table {

// The function-local static is built on the first call, so a registration made during another
// file's static initialisation would still find a constructed map.
std::map<std::string, EffectDecoder>& factories() {
  static std::map<std::string, EffectDecoder> table;
  return table;
}

}  // namespace effect_registry_table

void EffectRegistry::registerType(const std::string& type, EffectDecoder decoder) {
  effect_registry_table::factories()[type] = std::move(decoder);
}

LayerEffectPtr EffectRegistry::fromJson(const nlohmann::ordered_json& object) {
  if (!object.is_object()) throw ValueTypeError("effect: not an object");
  const auto it = object.find("type");
  if (it == object.end() || it->is_null()) throw ValueArgumentError("Unknown effect type: null");
  if (!it->is_string()) throw ValueTypeError("effect: \"type\" is not a text");
  const auto& type = it->get_ref<const std::string&>();
  const auto& table = effect_registry_table::factories();
  const auto found = table.find(type);
  if (found == table.end()) throw ValueArgumentError("Unknown effect type: " + type);
  return found->second(object);
}

bool EffectRegistry::isRegistered(const std::string& type) {
  return effect_registry_table::factories().count(type) > 0;
}

void EffectRegistry::clearForTesting() { effect_registry_table::factories().clear(); }

}  // namespace kestrune
