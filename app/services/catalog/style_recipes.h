#pragma once
// The rows of the catalog's "fontSets" and "styleCombos" sections: heading, optional
// subheading and body fonts, and for combos four to six swatches, role colours and samples.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/services/catalog/catalog_json.h"
#include "app/services/catalog/palette_recipe.h"

namespace kestrune {

// One font of a pairing.
struct StyleFontRole {
  std::string family;          // trimmed, not empty
  std::optional<int> weight;   // 100, 200 ... 900
  std::optional<bool> uppercase;
  std::optional<double> letterSpacing;

  // Nothing unless the value is an object with a usable "family".
  static std::optional<StyleFontRole> fromJson(const CatalogJson& value);
  CatalogJson toJson() const;

  bool operator==(const StyleFontRole&) const = default;
  std::size_t hash() const;
};

struct FontSetRecipe {
  std::string id;
  std::string name;
  StyleFontRole heading;
  std::optional<StyleFontRole> subheading;
  StyleFontRole body;
  std::vector<std::string> tags;
  std::vector<std::string> moods;
  std::vector<std::string> industries;
  std::vector<std::string> regions;
  std::int64_t rev = 0;

  // The row decoder of the "fontSets" section: the fonts stand at the top level of the row.
  static std::optional<FontSetRecipe> fromJson(const CatalogJson& row);
  CatalogJson toJson() const;

  bool operator==(const FontSetRecipe&) const = default;
};

struct StyleComboRecipe {
  std::string id;
  std::string name;
  std::vector<std::uint32_t> swatches;  // 4 to 6, opaque
  PaletteRoleColors roles;              // alpha as written; may be empty
  StyleFontRole heading;
  std::optional<StyleFontRole> subheading;
  StyleFontRole body;
  std::optional<std::string> headingSample;
  std::optional<std::string> bodySample;
  std::vector<std::string> tags;
  std::vector<std::string> moods;
  std::vector<std::string> industries;
  std::vector<std::string> regions;
  std::int64_t rev = 0;

  // The row decoder of the "styleCombos" section: the fonts are nested under "fonts".
  static std::optional<StyleComboRecipe> fromJson(const CatalogJson& row);
  CatalogJson toJson() const;

  bool operator==(const StyleComboRecipe&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::StyleFontRole> {
  std::size_t operator()(const kestrune::StyleFontRole& role) const { return role.hash(); }
};
