#pragma once
// The rows of the catalog's "palettes" section: colour palettes in which each colour has a
// role.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/services/catalog/catalog_json.h"

namespace kestrune {

enum class PaletteRole { background, ink, primary, secondary, accent, decorative };

inline constexpr CatalogEnumNames<PaletteRole, 6> kPaletteRoleNames{
    "PaletteRole", {"background", "ink", "primary", "secondary", "accent", "decorative"}};

// "PaletteRole.accent".
inline std::string toString(PaletteRole v) { return kPaletteRoleNames.text(v); }

// Role colours of a record (ARGB, alpha as written), iterated in declaration order.
using PaletteRoleColors = std::map<PaletteRole, std::uint32_t>;

// The entries of an object whose key is a role name (exact) and whose value reads as a colour.
PaletteRoleColors readPaletteRoleColors(const CatalogJson& object);
// The roles as an object in declaration order, colours as catalog hex strings.
CatalogJson paletteRoleColorsJson(const PaletteRoleColors& roles);

struct PaletteRecipe {
  std::string id;
  std::string name;
  std::vector<std::string> tags;
  std::vector<std::string> industries;
  std::vector<std::string> moods;
  PaletteRoleColors roles;             // always holds background and primary
  std::vector<std::uint32_t> extras;   // alpha as written
  std::vector<std::uint32_t> swatches; // opaque; all of the file's or none
  std::int64_t rev = 0;

  // The row decoder of the "palettes" section.
  static std::optional<PaletteRecipe> fromJson(const CatalogJson& row);
  CatalogJson toJson() const;

  bool operator==(const PaletteRecipe&) const = default;
};

}  // namespace kestrune
