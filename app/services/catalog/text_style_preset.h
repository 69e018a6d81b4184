#pragma once
// A named look for a text layer (typography, fill, stroke, shadow, effects, material, warp):
// the rows of the catalog's "textStyles" section and the items of the user's text style
// library share it. The style values are held as the JSON the file gives.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/shared_list.h"
#include "app/services/catalog/catalog_json.h"

namespace kestrune {

struct TextStylePreset {
  std::string id;
  std::string name;
  std::vector<std::string> tags;
  std::string sampleText = "Aa";
  // The typography, nested under "typography" in JSON.
  std::optional<std::string> fontFamily;
  std::optional<std::string> fontId;
  std::optional<std::int64_t> weight;
  std::optional<double> trackingEm;
  std::optional<double> slantDeg;
  std::optional<bool> italic;
  std::optional<double> refFontSize;
  // The style.
  std::optional<CatalogJson> fill;
  std::optional<double> fillOpacity;  // 0 ... 1
  std::optional<CatalogJson> stroke;
  std::optional<CatalogJson> shadow;
  SharedList<CatalogJson> effects;
  std::optional<CatalogJson> material;
  std::optional<SharedList<CatalogJson>> warp;  // never an empty list
  std::int64_t rev = 0;

  // Nothing without an id and a name, and nothing (logged) for a preset whose effects could
  // never be seen: a fully transparent fill, no stroke and at least one effect.
  static std::optional<TextStylePreset> fromJson(const CatalogJson& row);
  CatalogJson toJson() const;

  bool operator==(const TextStylePreset&) const = default;

  // Every colour of the fill has alpha 0 (the gradient's stops, or the solid colour).
  static bool isFullyTransparentFill(const std::optional<CatalogJson>& fill);
  // No stroke, or one whose "width" is missing or not above 0.
  static bool drawsNoStroke(const std::optional<CatalogJson>& stroke);
};

}  // namespace kestrune
