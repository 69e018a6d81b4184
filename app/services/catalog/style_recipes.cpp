/*
 * Decodes font sets and style combos and writes them back. Both are built from StyleFontRole,
 * whose decoder yields nothing for an unusable font; the row decoders reject a row without a
 * heading or body font but accept one without a subheading. The search words, regions and revision
 * go through one shared reader and writer, which keeps the two kinds of row alike. Combos add
 * swatches, role colours and sample texts, and reuse the palette's role functions.
 */
#include "app/services/catalog/style_recipes.h"

#include <cmath>

#include "app/core/json_read.h"
#include "app/services/templates/template_regions.h"

namespace kestrune {

namespace {

// The search words, regions and revision that font sets and combos share.
struct RecipeWords {
  std::vector<std::string> tags, moods, industries, regions;
  std::int64_t rev = 0;
};

RecipeWords readWords(const CatalogJson& row) {
  // Filled by position: tags, moods, industries and regions have the same type, so a swapped order
  // would still compile and put words in the wrong list.
  return {catalogStringList(catalogField(row, "tags")), catalogStringList(catalogField(row, "moods")),
          catalogStringList(catalogField(row, "industries")), readTemplateRegions(catalogField(row, "regions")),
          catalogInt(catalogField(row, "rev")).value_or(0)};
}

void putWords(CatalogJson& json, const std::vector<std::string>& tags, const std::vector<std::string>& moods,
              const std::vector<std::string>& industries, const std::vector<std::string>& regions, std::int64_t rev) {
  catalog_detail::putIfNotEmpty(json, "tags", tags);
  catalog_detail::putIfNotEmpty(json, "moods", moods);
  catalog_detail::putIfNotEmpty(json, "industries", industries);
  catalog_detail::putIfNotEmpty(json, "regions", regions);
  if (rev != 0) json["rev"] = rev;
}

}  // namespace

std::optional<StyleFontRole> StyleFontRole::fromJson(const CatalogJson& value) {
  if (!value.is_object()) return std::nullopt;
  const std::optional<std::string> family = catalogString(catalogField(value, "family"));
  if (!family) return std::nullopt;
  StyleFontRole role;
  role.family = *family;
  if (const std::optional<double> weight = catalogDouble(catalogField(value, "weight"))) {
    const double whole = std::trunc(*weight);
    // The fraction is cut off before the test, so 700.9 gives 700, while 450 and 1000 are refused.
    // A refused weight is left unset and the font stays usable.
    if (whole >= 100 && whole <= 900 && std::fmod(whole, 100.0) == 0) role.weight = static_cast<int>(whole);
  }
  const CatalogJson& uppercase = catalogField(value, "uppercase");
  // Stays unset unless the value is a real boolean, so that "not stated" remains distinct from
  // false.
  if (uppercase.is_boolean()) role.uppercase = uppercase.get<bool>();
  role.letterSpacing = catalogDouble(catalogField(value, "letterSpacing"));
  return role;
}

CatalogJson StyleFontRole::toJson() const {
  CatalogJson json = CatalogJson::object();
  json["family"] = family;
  if (weight) json["weight"] = *weight;
  if (uppercase) json["uppercase"] = *uppercase;
  if (letterSpacing) json["letterSpacing"] = *letterSpacing;
  return json;
}

std::size_t StyleFontRole::hash() const {
  std::size_t seed = std::hash<std::string>{}(family);
  hashCombine(seed, weight.value_or(-1));
  hashCombine(seed, uppercase ? (*uppercase ? 1 : 0) : -1);
  hashCombine(seed, letterSpacing.value_or(std::nan("")));
  return seed;
}

std::optional<FontSetRecipe> FontSetRecipe::fromJson(const CatalogJson& row) {
  const std::optional<std::string> id = catalogString(catalogField(row, "id"));
  const std::optional<std::string> name = catalogString(catalogField(row, "name"));
  const std::optional<StyleFontRole> heading = StyleFontRole::fromJson(catalogField(row, "heading"));
  const std::optional<StyleFontRole> body = StyleFontRole::fromJson(catalogField(row, "body"));
  // A font that is missing and one that is malformed look the same here, as both decode to
  // nothing.
  if (!id || !name || !heading || !body) return std::nullopt;
  RecipeWords words = readWords(row);
  // The values follow the declaration order of FontSetRecipe, with the subheading between heading
  // and body. An unusable subheading is simply left unset.
  return FontSetRecipe{*id,
                       *name,
                       *heading,
                       StyleFontRole::fromJson(catalogField(row, "subheading")),
                       *body,
                       std::move(words.tags),
                       std::move(words.moods),
                       std::move(words.industries),
                       std::move(words.regions),
                       words.rev};
}

CatalogJson FontSetRecipe::toJson() const {
  CatalogJson json = CatalogJson::object();
  json["id"] = id;
  json["name"] = name;
  json["heading"] = heading.toJson();
  if (subheading) json["subheading"] = subheading->toJson();
  json["body"] = body.toJson();
  putWords(json, tags, moods, industries, regions, rev);
  return json;
}

std::optional<StyleComboRecipe> StyleComboRecipe::fromJson(const CatalogJson& row) {
  const std::optional<std::string> id = catalogString(catalogField(row, "id"));
  const std::optional<std::string> name = catalogString(catalogField(row, "name"));
  if (!id || !name) return std::nullopt;
  StyleComboRecipe combo;
  combo.id = *id;
  combo.name = *name;
  const CatalogJson& swatches = catalogField(row, "swatches");
  if (swatches.is_array()) {
    for (const CatalogJson& item : swatches) {
      // Unreadable swatches are skipped one by one, and the others are made opaque.
      if (const std::optional<std::uint32_t> color = catalogColor(item)) combo.swatches.push_back(*color | 0xFF000000u);
    }
  }
  // Counts what could be read, not what was listed: five entries of which two are unreadable leave
  // three, and the row is rejected.
  if (combo.swatches.size() < 4) return std::nullopt;
  const CatalogJson& fonts = catalogField(row, "fonts");
  if (!fonts.is_object()) return std::nullopt;
  const std::optional<StyleFontRole> heading = StyleFontRole::fromJson(catalogField(fonts, "heading"));
  const std::optional<StyleFontRole> body = StyleFontRole::fromJson(catalogField(fonts, "body"));
  if (!heading || !body) return std::nullopt;
  combo.heading = *heading;
  combo.body = *body;
  combo.subheading = StyleFontRole::fromJson(catalogField(fonts, "subheading"));
  // Role colours are optional for a combo: a missing or malformed object gives an empty map, and
  // no particular role is required.
  combo.roles = readPaletteRoleColors(catalogField(row, "roles"));
  const CatalogJson& samples = catalogField(row, "sampleText");
  if (samples.is_object()) {
    // Each sample is read by itself, so a combo may have one without the other.
    combo.headingSample = catalogString(catalogField(samples, "heading"));
    combo.bodySample = catalogString(catalogField(samples, "body"));
  }
  // Surplus swatches are cut from the end: of eight readable ones the first six stay.
  if (combo.swatches.size() > 6) combo.swatches.resize(6);
  RecipeWords words = readWords(row);
  combo.tags = std::move(words.tags);
  combo.moods = std::move(words.moods);
  combo.industries = std::move(words.industries);
  combo.regions = std::move(words.regions);
  combo.rev = words.rev;
  return combo;
}

CatalogJson StyleComboRecipe::toJson() const {
  CatalogJson json = CatalogJson::object();
  json["id"] = id;
  json["name"] = name;
  CatalogJson list = CatalogJson::array();
  for (std::uint32_t argb : swatches) list.push_back(catalogColorToHex(argb));
  json["swatches"] = std::move(list);
  // An empty map is left out, which reads back as the same empty map.
  if (!roles.empty()) json["roles"] = paletteRoleColorsJson(roles);
  CatalogJson fonts = CatalogJson::object();
  fonts["heading"] = heading.toJson();
  if (subheading) fonts["subheading"] = subheading->toJson();
  fonts["body"] = body.toJson();
  json["fonts"] = std::move(fonts);
  // The object is created only if it will have content, so that no empty "sampleText" is written.
  if (headingSample || bodySample) {
    CatalogJson samples = CatalogJson::object();
    if (headingSample) samples["heading"] = *headingSample;
    if (bodySample) samples["body"] = *bodySample;
    json["sampleText"] = std::move(samples);
  }
  putWords(json, tags, moods, industries, regions, rev);
  return json;
}

}  // namespace kestrune
