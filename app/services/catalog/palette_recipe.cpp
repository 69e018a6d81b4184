/*
 * Decodes palette rows and writes them back. Reading checks the identity first, then the role
 * colours, and gives up on the row if either falls short; the remaining fields are optional and
 * never reject it. Colours pass through the shared catalog helpers in both directions, and the
 * role reader and writer also stand alone so that other records can hold role colours.
 */
#include "app/services/catalog/palette_recipe.h"

namespace kestrune {

namespace {

CatalogJson hexList(const std::vector<std::uint32_t>& colors) {
  CatalogJson list = CatalogJson::array();
  for (std::uint32_t argb : colors) list.push_back(catalogColorToHex(argb));
  return list;
}

}  // namespace

PaletteRoleColors readPaletteRoleColors(const CatalogJson& object) {
  PaletteRoleColors roles;
  if (!object.is_object()) return roles;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::optional<PaletteRole> role = kPaletteRoleNames.fromName(it.key());
    const std::optional<std::uint32_t> color = catalogColor(it.value());
    // An unknown role name or an unreadable colour drops just this entry; whether the remaining
    // roles suffice is for the caller to decide.
    if (role && color) roles[*role] = *color;
  }
  return roles;
}

CatalogJson paletteRoleColorsJson(const PaletteRoleColors& roles) {
  CatalogJson json = CatalogJson::object();
  // The map is sorted by enumerator, so reordering PaletteRole would also reorder the written
  // keys.
  for (const auto& [role, argb] : roles) json[std::string(kPaletteRoleNames.name(role))] = catalogColorToHex(argb);
  return json;
}

std::optional<PaletteRecipe> PaletteRecipe::fromJson(const CatalogJson& row) {
  const std::optional<std::string> id = catalogString(catalogField(row, "id"));
  const std::optional<std::string> name = catalogString(catalogField(row, "name"));
  if (!id || !name) return std::nullopt;
  const CatalogJson& roles = catalogField(row, "roles");
  if (!roles.is_object()) return std::nullopt;
  PaletteRecipe recipe;
  recipe.id = *id;
  recipe.name = *name;
  recipe.roles = readPaletteRoleColors(roles);
  // Tested after decoding, so a background or primary with an unreadable colour counts as missing.
  if (!recipe.roles.contains(PaletteRole::background) || !recipe.roles.contains(PaletteRole::primary)) {
    return std::nullopt;
  }
  const CatalogJson& extras = catalogField(row, "extras");
  if (extras.is_array()) {
    for (const CatalogJson& item : extras) {
      // Unlike swatches, extras are independent of each other: a bad one is skipped and the others
      // stay.
      if (const std::optional<std::uint32_t> color = catalogColor(item)) recipe.extras.push_back(*color);
    }
  }
  const CatalogJson& swatches = catalogField(row, "swatches");
  if (swatches.is_array()) {
    for (const CatalogJson& item : swatches) {
      const std::optional<std::uint32_t> color = catalogColor(item);
      if (!color) {
        recipe.swatches.clear();  // one unusable swatch voids them all
        break;
      }
      // Forces full alpha while keeping the colour: 0x8000FF00 becomes 0xFF00FF00.
      recipe.swatches.push_back(*color | 0xFF000000u);
    }
  }
  recipe.tags = catalogStringList(catalogField(row, "tags"));
  recipe.industries = catalogStringList(catalogField(row, "industries"));
  recipe.moods = catalogStringList(catalogField(row, "moods"));
  recipe.rev = catalogInt(catalogField(row, "rev")).value_or(0);
  return recipe;
}

CatalogJson PaletteRecipe::toJson() const {
  CatalogJson json = CatalogJson::object();
  json["id"] = id;
  json["name"] = name;
  catalog_detail::putIfNotEmpty(json, "tags", tags);
  catalog_detail::putIfNotEmpty(json, "industries", industries);
  catalog_detail::putIfNotEmpty(json, "moods", moods);
  json["roles"] = paletteRoleColorsJson(roles);
  // Empty lists and a zero revision are omitted, since reading a row without them gives the same
  // values.
  if (!extras.empty()) json["extras"] = hexList(extras);
  if (!swatches.empty()) json["swatches"] = hexList(swatches);
  if (rev != 0) json["rev"] = rev;
  return json;
}

}  // namespace kestrune
