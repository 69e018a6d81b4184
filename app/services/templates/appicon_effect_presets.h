#pragma once
// The fixed effects the app-icon looks dress their tile and glyph with: glass edges, rims,
// sheens, bevels, shadows, outlines and glows. Each preset builds a fresh effect whose id is
// the preset id, so later steps recognise an effect by its id.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/value_errors.h"
#include "app/layers/effects/layer_effect.h"

namespace kestrune {

struct AppIconEffectPreset {
  std::string id;
  std::string label;  // English display name
  std::function<LayerEffectPtr()> build;
};

// "appicon_glassedge", "appicon_outerrim", "appicon_sheen", "appicon_bevel".
const std::vector<AppIconEffectPreset>& appIconBackgroundEffectPresets();
// "appicon_longshadow", "appicon_dropshadow", "appicon_innershadow", "appicon_outline",
// "appicon_fgglow".
const std::vector<AppIconEffectPreset>& appIconForegroundEffectPresets();

// An id that names no preset: argument "id", the id as the invalid value.
class UnknownAppIconEffectPresetError : public ValueArgumentError {
 public:
  explicit UnknownAppIconEffectPresetError(std::string id);
  std::string_view argumentName() const { return "id"; }
  const std::string& invalidValue() const { return id_; }

 private:
  std::string id_;
};

// The preset of exactly that id, the foreground list searched first. Throws
// UnknownAppIconEffectPresetError ("Unknown AppIcon effect preset") for any other text.
const AppIconEffectPreset& appIconEffectPresetById(std::string_view id);

}  // namespace kestrune
