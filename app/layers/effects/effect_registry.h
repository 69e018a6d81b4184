#pragma once
// The process-wide table from an effect's JSON "type" to the decoder of its kind, filled once
// at start-up (registerAllEffectJson) and read by the layer reader. UI thread only.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/layers/effects/layer_effect.h"

namespace kestrune {

// Takes the whole effect object (its "type" included); throws what the kind's reader throws.
using EffectDecoder = std::function<LayerEffectPtr(const nlohmann::ordered_json& object)>;

class EffectRegistry {
 public:
  // Stores `decoder` under `type`, replacing the one stored there before.
  static void registerType(const std::string& type, EffectDecoder decoder);
  // The effect the decoder of the object's "type" makes of it. A value that is not an object
  // or a "type" that is not a text throws ValueTypeError; a type without decoder throws
  // ValueArgumentError "Unknown effect type: " + the type ("null" when absent or null).
  static LayerEffectPtr fromJson(const nlohmann::ordered_json& object);
  static bool isRegistered(const std::string& type);

  // Tests only: the table as before start-up.
  static void clearForTesting();
};

// Registers a kind's decoder (Kind::fromJson) under its type key (Kind::kType).
template <typename Kind>
void registerEffectKind() {
  EffectRegistry::registerType(Kind::kType, &Kind::fromJson);
}

}  // namespace kestrune
