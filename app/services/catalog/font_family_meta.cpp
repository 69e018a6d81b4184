/*
 * Converts font rows between catalog JSON and FontFamilyMeta with its list of FontFaceMeta.
 * Reading is strict about what identifies a font (id, family and at least one face) and lenient
 * about the rest, where unknown or missing values fall back to defaults or are left out. The faces
 * come from the row's faces list or, failing that, from its weights, and are then sorted, which
 * weights() depends on. Writing leaves out optional values that reading would restore anyway.
 */
#include "app/services/catalog/font_family_meta.h"

#include <algorithm>

#include "app/core/json_read.h"

namespace kestrune {

namespace {

// Unknown names are skipped without failing the row. Order and repeats are kept, so a caller that
// wants distinct members must filter them.
template <typename E, std::size_t N>
std::vector<E> membersOf(const CatalogEnumNames<E, N>& names, const std::vector<std::string>& texts) {
  std::vector<E> members;
  for (const std::string& text : texts) {
    if (std::optional<E> member = names.fromName(text)) members.push_back(*member);
  }
  return members;
}

template <typename E, std::size_t N>
CatalogJson namesOf(const CatalogEnumNames<E, N>& names, const std::vector<E>& members) {
  CatalogJson list = CatalogJson::array();
  for (E member : members) list.push_back(std::string(names.name(member)));
  return list;
}

}  // namespace

std::optional<FontFaceMeta> FontFaceMeta::fromJson(const CatalogJson& face) {
  const std::optional<std::int64_t> weight = catalogInt(catalogField(face, "weight"));
  // The weight is already rounded here, so 0.5 counts as 1 and is accepted, while 0.4 becomes 0
  // and is refused.
  if (!weight || *weight < 1) return std::nullopt;
  FontFaceMeta meta;
  meta.weight = *weight;
  // A missing, blank or non-text style leaves the default in place. A style that is text but
  // unknown refuses the face, so it is not mistaken for another one.
  if (const std::optional<std::string> style = catalogString(catalogField(face, "style"))) {
    const std::optional<FontStyleAxis> axis = kFontStyleAxisNames.fromName(*style);
    if (!axis) return std::nullopt;
    meta.style = *axis;
  }
  return meta;
}

CatalogJson FontFaceMeta::toJson() const {
  CatalogJson json = CatalogJson::object();
  json["weight"] = weight;
  if (style != FontStyleAxis::normal) json["style"] = std::string(kFontStyleAxisNames.name(style));
  return json;
}

std::size_t FontFaceMeta::hash() const {
  std::size_t seed = std::hash<std::int64_t>{}(weight);
  hashCombine(seed, static_cast<int>(style));
  return seed;
}

std::string toString(const FontFaceMeta& face) {
  return std::to_string(face.weight) + "/" + std::string(kFontStyleAxisNames.name(face.style));
}

std::vector<std::int64_t> FontFamilyMeta::weights() const {
  std::vector<std::int64_t> list;
  for (const FontFaceMeta& face : faces) {
    // Comparing with the last entry is enough because equal weights are neighbours: 400 normal,
    // 400 italic and 700 give 400, 700. Unsorted faces would give repeats.
    if (list.empty() || list.back() != face.weight) list.push_back(face.weight);  // faces are sorted
  }
  return list;
}

std::optional<FontFamilyMeta> FontFamilyMeta::fromJson(const CatalogJson& row) {
  const std::optional<std::string> id = catalogString(catalogField(row, "id"));
  const std::optional<std::string> family = catalogString(catalogField(row, "family"));
  if (!id || !family) return std::nullopt;
  FontFamilyMeta meta;
  meta.id = *id;
  meta.family = *family;

  const CatalogJson& faces = catalogField(row, "faces");
  // Records whether the row wrote a non-empty list, before its entries are read. toJson uses it to
  // decide whether to write faces.
  meta.explicitFaces = faces.is_array() && !faces.empty();
  for (const CatalogJson& item : catalogMapList(faces)) {
    const std::optional<FontFaceMeta> face = FontFaceMeta::fromJson(item);
    // Repeated faces are dropped here, so a weight and style pair occurs once per family.
    if (face && std::find(meta.faces.begin(), meta.faces.end(), *face) == meta.faces.end()) meta.faces.push_back(*face);
  }
  // Weights are only a fallback: a single readable face makes them irrelevant. No duplicate check
  // is needed, because catalogIntList returns distinct values.
  if (meta.faces.empty()) {
    for (std::int64_t weight : catalogIntList(catalogField(row, "weights"))) {
      meta.faces.push_back(FontFaceMeta{weight, FontStyleAxis::normal});
    }
  }
  if (meta.faces.empty()) return std::nullopt;
  // Style breaks ties between equal weights, so the order does not depend on how the row listed
  // its faces.
  std::sort(meta.faces.begin(), meta.faces.end(), [](const FontFaceMeta& a, const FontFaceMeta& b) {
    return a.weight != b.weight ? a.weight < b.weight : a.style < b.style;
  });

  meta.label = catalogString(catalogField(row, "label")).value_or(meta.family);
  const std::optional<FontProvider> provider = kFontProviderNames.read(catalogField(row, "provider"));
  meta.provider = provider.value_or(FontProvider::vendored);
  meta.googleFontId = catalogString(catalogField(row, "googleFontId"));
  meta.category = kFontCategoryNames.read(catalogField(row, "category")).value_or(FontCategory::unknown);
  meta.moods = catalogStringList(catalogField(row, "moods"));
  meta.moodLine = catalogString(catalogField(row, "moodLine"));
  meta.roles = membersOf(kFontRoleNames, catalogStringList(catalogField(row, "roles")));
  const CatalogJson& vietnamese = catalogField(row, "vietnamese");
  // Only a JSON true counts; the text "true" or the number 1 gives false. The type check comes
  // first because get<bool> throws on other types.
  meta.vietnamese = vietnamese.is_boolean() && vietnamese.get<bool>();
  meta.license = catalogString(catalogField(row, "license"));
  // Unlike roles, sets are reduced to distinct members, each at its first position.
  for (FontSet set : membersOf(kFontSetNames, catalogStringList(catalogField(row, "sets")))) {
    if (std::find(meta.sets.begin(), meta.sets.end(), set) == meta.sets.end()) meta.sets.push_back(set);
  }
  meta.pairsWith = catalogStringList(catalogField(row, "pairsWith"));
  meta.useCases = catalogStringList(catalogField(row, "useCases"));
  meta.avoidFor = catalogStringList(catalogField(row, "avoidFor"));
  meta.stockWeights = catalogIntList(catalogField(row, "stockWeights"));
  meta.rev = catalogInt(catalogField(row, "rev")).value_or(0);
  return meta;
}

CatalogJson FontFamilyMeta::toJson() const {
  CatalogJson json = CatalogJson::object();
  json["id"] = id;
  json["family"] = family;
  json["label"] = label;
  json["provider"] = std::string(kFontProviderNames.name(provider));
  if (googleFontId) json["googleFontId"] = *googleFontId;
  json["category"] = std::string(kFontCategoryNames.name(category));
  catalog_detail::putIfNotEmpty(json, "moods", moods);
  if (moodLine) json["moodLine"] = *moodLine;
  if (!roles.empty()) json["roles"] = namesOf(kFontRoleNames, roles);
  if (vietnamese) json["vietnamese"] = true;
  // Without an explicit list the faces were built from weights in the normal style, so the weights
  // written below are enough to rebuild them. With one, the list is needed to keep the styles, and
  // it takes precedence when read back.
  if (explicitFaces) {
    CatalogJson list = CatalogJson::array();
    for (const FontFaceMeta& face : faces) list.push_back(face.toJson());
    json["faces"] = std::move(list);
  }
  json["weights"] = weights();
  if (license) json["license"] = *license;
  if (!sets.empty()) json["sets"] = namesOf(kFontSetNames, sets);
  catalog_detail::putIfNotEmpty(json, "pairsWith", pairsWith);
  catalog_detail::putIfNotEmpty(json, "useCases", useCases);
  catalog_detail::putIfNotEmpty(json, "avoidFor", avoidFor);
  catalog_detail::putIfNotEmpty(json, "stockWeights", stockWeights);
  // Zero is what a missing rev reads as, so leaving it out loses nothing.
  if (rev != 0) json["rev"] = rev;
  return json;
}

}  // namespace kestrune
