/*
 * Finds the font names used in a layer tree and turns them into dependency rows for the manifest,
 * or reads such rows back. Collecting walks the layers, drops empty and repeated names, then asks
 * the sources in a fixed order: bundled, installed, shelf, system. A second walk gathers face keys
 * as well, for choosing what to embed. Reading tolerates bad rows one at a time, so a damaged
 * entry does not cost the others.
 */
#include "app/services/fonts/font_dependencies.h"

#include <algorithm>

#include "app/core/fonts/font_face_key.h"
#include "app/core/log.h"
#include "app/generators/chart/chart_kind.h"
#include "app/layers/generator/generator_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/services/catalog/design_catalog.h"
#include "app/services/catalog/font_registry.h"
#include "app/services/fonts/installed_font_registry.h"

namespace kestrune {

namespace {

// Every layer in order, descending into the children of groups (not into smart objects).
template <typename Visit>
void forEachLayer(const LayerList& layers, const Visit& visit) {
  for (const EditorLayerPtr& layer : layers) {
    if (!layer) continue;
    // A group is visited before its children, which fixes the first-use order that the face usage
    // keeps.
    visit(*layer);
    if (const LayerList* children = layer->groupChildren()) forEachLayer(*children, visit);
  }
}

// The label family of a chart generator layer; none for every other layer.
std::optional<std::string> chartFamilyOf(const EditorLayer& layer) {
  const auto* generator = dynamic_cast<const GeneratorLayer*>(&layer);
  if (!generator) return std::nullopt;
  const auto* chart = dynamic_cast<const ChartRecipe*>(generator->recipe().get());
  if (!chart) return std::nullopt;
  // May be an empty string, which is still a value here; both collectors drop empty names
  // themselves.
  return chart->style.fontFamily;
}

std::vector<FontFamilyMeta> catalogRowsOf(const std::string& family) {
  // The guard for the lookups below: with no rows, a family is neither bundled nor on the shelf,
  // and the callers need no check of their own.
  if (!DesignCatalog::isLoaded()) return {};
  return FontRegistry::rowsForFamily(family);
}

// The string under `key`: none when absent; a value of another kind throws.
std::optional<std::string> optionalString(const nlohmann::ordered_json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end()) return std::nullopt;
  // A JSON null counts as another kind too, so "id": null throws while a missing "id" does not. A
  // number 7 there gives: font dependency "id" is not a string (got 7).
  if (!it->is_string()) {
    throw FontDependencyTypeError(std::string("font dependency \"") + key + "\" is not a string (got " +
                                  it->dump() + ")");
  }
  return it->get<std::string>();
}

}  // namespace

void FontFaceUsage::add(const std::string& family, const std::string& faceKey) {
  if (family.empty()) return;
  Entry& entry = entryFor(family);
  if (std::find(entry.faces.begin(), entry.faces.end(), faceKey) == entry.faces.end()) entry.faces.push_back(faceKey);
}

// The reference points into the vector, so adding another family may invalidate it; use it before
// the next call. Names are compared exactly, so "Sans" and "sans" get separate entries.
FontFaceUsage::Entry& FontFaceUsage::entryFor(const std::string& family) {
  for (Entry& entry : entries_)
    if (entry.family == family) return entry;
  entries_.push_back(Entry{family, {}});
  return entries_.back();
}

// The pointer refers to the stored list and holds only until the usage is next changed.
const std::vector<std::string>* FontFaceUsage::facesOf(const std::string& family) const {
  for (const Entry& entry : entries_)
    if (entry.family == family) return &entry.faces;
  return nullptr;
}

nlohmann::ordered_json FontDependency::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["family"] = family;
  if (id) json["id"] = *id;
  json["source"] = source;
  if (!faces.empty()) json["faces"] = faces;
  return json;
}

std::optional<FontDependency> FontDependency::fromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) return std::nullopt;
  // All three are read before the family is judged, so a "source" of the wrong type throws even in
  // a row that has no family.
  const std::optional<std::string> family = optionalString(json, "family");
  const std::optional<std::string> id = optionalString(json, "id");
  const std::optional<std::string> source = optionalString(json, "source");
  if (!family || family->empty()) return std::nullopt;
  FontDependency dependency;
  dependency.family = *family;
  dependency.id = id;
  dependency.source = source.value_or("system");
  // Lenient, unlike the keys above: a value that is not a list is ignored, and ["400", 7, "700"]
  // yields "400" and "700".
  if (const auto faces = json.find("faces"); faces != json.end() && faces->is_array()) {
    for (const auto& face : *faces)
      if (face.is_string()) dependency.faces.push_back(face.get<std::string>());
  }
  return dependency;
}

std::vector<FontDependency> parseFontDependencies(const nlohmann::ordered_json& value) {
  std::vector<FontDependency> out;
  if (!value.is_array()) return out;
  // The index counts every element of the list, skipped ones included, so the row number in the
  // log is its zero-based place in the manifest.
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto& row = value[i];
    if (!row.is_object()) continue;
    std::optional<FontDependency> dependency;
    try {
      dependency = FontDependency::fromJson(row);
    } catch (const FontDependencyTypeError& e) {
      // One bad row costs that row only; the others and the document still read.
      Log("fonts").debug("font dependency row " + std::to_string(i) + " dropped - " + e.what());
      continue;
    }
    if (!dependency) continue;
    // Covers a document saved before the family was bundled. Only "system" rows change; a
    // "catalog" row keeps its source and id.
    if (dependency->source == "system" && isBundledFamily(dependency->family)) dependency->source = "bundled";
    out.push_back(std::move(*dependency));
  }
  return out;
}

bool isBundledFamily(const std::string& family) {
  for (const FontFamilyMeta& row : catalogRowsOf(family))
    if (row.provider == FontProvider::vendored) return true;
  return false;
}

std::optional<std::string> shelfCatalogIdOf(const std::string& family) {
  for (const FontFamilyMeta& row : catalogRowsOf(family)) {
    if (row.provider == FontProvider::vendored) continue;
    if (std::find(row.sets.begin(), row.sets.end(), FontSet::shelf) == row.sets.end()) continue;
    // The first shelf row decides, even when it has no id; later rows are not tried.
    return row.googleFontId;
  }
  return std::nullopt;
}

FontFaceUsage collectFontFaceUsage(const LayerList& layers, const std::optional<std::string>& watermarkFamily,
                                   bool watermarkItalic, int watermarkWeight) {
  FontFaceUsage usage;
  forEachLayer(layers, [&](const EditorLayer& layer) {
    if (const auto* text = dynamic_cast<const TextLayer*>(&layer)) {
      const bool italic = text->fontStyle == toolkit::FontStyle::italic;
      // The layer's own face is added whether or not runs restyle the text, and ahead of theirs.
      usage.add(text->fontFamily, fontFaceKey(text->fontWeight, italic));
      for (const TextStyleRun& run : text->runs) {
        // Each attribute falls back on its own: in an italic layer of weight 400, a run that sets
        // only weight 700 counts as 700 italic.
        const bool runItalic = run.fontStyle ? *run.fontStyle == toolkit::FontStyle::italic : italic;
        usage.add(run.fontFamily.value_or(text->fontFamily), fontFaceKey(run.fontWeight.value_or(text->fontWeight), runItalic));
      }
      return;
    }
    if (const std::optional<std::string> family = chartFamilyOf(layer)) {
      usage.add(*family, fontFaceKey(500, false));
      usage.add(*family, fontFaceKey(700, false));
    }
  });
  // Added after the walk, so a family that only the watermark uses comes last in first-use order.
  if (watermarkFamily) usage.add(*watermarkFamily, fontFaceKey(watermarkWeight, watermarkItalic));
  return usage;
}

InstalledFontLookup installedFontLookup() {
  return [](const std::string& family) -> std::optional<InstalledFontFacts> {
    // Asked on each call and not when the lookup is made, so fonts installed in between are seen.
    const std::optional<InstalledFont> font = InstalledFontRegistry::instance().byFamily(family);
    if (!font) return std::nullopt;
    return InstalledFontFacts{font->id, font->faceKeys()};
  };
}

std::vector<FontDependency> collectFontDependencies(const LayerList& layers, const InstalledFontLookup& installed,
                                                    const std::optional<std::string>& watermarkFamily) {
  std::vector<std::string> families;
  const auto gather = [&families](const std::string& family) {
    if (family.empty()) return;
    if (std::find(families.begin(), families.end(), family) == families.end()) families.push_back(family);
  };
  forEachLayer(layers, [&](const EditorLayer& layer) {
    if (const auto* text = dynamic_cast<const TextLayer*>(&layer)) {
      gather(text->fontFamily);
      for (const std::string& family : runFontFamilies(text->runs.items())) gather(family);
      return;
    }
    if (const std::optional<std::string> family = chartFamilyOf(layer)) gather(*family);
  });
  if (watermarkFamily) gather(*watermarkFamily);
  // Sorted so that the rows do not depend on the order of the layers: moving a layer leaves the
  // saved list unchanged.
  std::sort(families.begin(), families.end());

  std::vector<FontDependency> out;
  out.reserve(families.size());
  for (const std::string& family : families) {
    // The order of the branches sets the source. A bundled family is settled before the installed
    // fonts are asked, and an installed one takes its id and faces from there, not from the shelf.
    // An empty lookup function is skipped as if nothing were installed.
    if (isBundledFamily(family)) {
      out.push_back(FontDependency{family, std::nullopt, "bundled", {}});
    } else if (std::optional<InstalledFontFacts> facts = installed ? installed(family) : std::nullopt) {
      out.push_back(FontDependency{family, facts->id, "catalog", facts->faceKeys});
    } else if (std::optional<std::string> id = shelfCatalogIdOf(family)) {
      out.push_back(FontDependency{family, *id, "catalog", {}});
    } else {
      // The fallback for a name no source knows, including a catalog family met before the catalog
      // has loaded, unless it is installed.
      out.push_back(FontDependency{family, std::nullopt, "system", {}});
    }
  }
  return out;
}

}  // namespace kestrune
