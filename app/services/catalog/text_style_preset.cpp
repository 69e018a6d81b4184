/*
 * Turns a catalog row into a text style preset and back, keeping the style objects as raw JSON.
 * Reading demands an id and a name, then treats other unusable values as absent, except that a
 * preset with nothing visible to attach its effects to is logged and refused. The colour helpers
 * serve that one decision by working out whether fill and stroke leave any silhouette. Writing
 * leaves out absent values and defaults, so the defaults on both sides have to match.
 */
#include "app/services/catalog/text_style_preset.h"

#include <algorithm>

#include "app/core/color/json_numbers.h"

namespace kestrune {

namespace {

// The alpha of a stored colour: an ARGB integer's top byte, a catalog colour string's alpha,
// and 255 for anything else.
unsigned alphaOf(const CatalogJson& color) {
  // Integers are tried first: 16777215 is 0x00FFFFFF and gives alpha 0, while 4278190080 is
  // 0xFF000000 and gives 255.
  if (const std::optional<std::uint32_t> argb = json_numbers::low32(color)) return *argb >> 24;
  if (color.is_string()) {
    if (const std::optional<std::uint32_t> argb = catalogColor(color)) return *argb >> 24;
  }
  // An unreadable colour counts as opaque, so a typing error in a fill can't get the preset
  // refused as invisible.
  return 255;
}

}  // namespace

bool TextStylePreset::isFullyTransparentFill(const std::optional<CatalogJson>& fill) {
  if (!fill) return false;
  const CatalogJson& type = catalogField(*fill, "type");
  if (type.is_string() && type.get_ref<const std::string&>() == "gradient") {
    const std::vector<CatalogJson> stops = catalogMapList(catalogField(*fill, "stops"));
    // all_of is true for an empty range, so without this a gradient with no stops would pass as
    // transparent.
    if (stops.empty()) return false;
    // One stop with a visible or unreadable colour is enough to make the whole gradient count as
    // visible.
    return std::all_of(stops.begin(), stops.end(),
                       [](const CatalogJson& stop) { return alphaOf(catalogField(stop, "color")) == 0; });
  }
  // Any other type, or none, is judged by its single "color"; an empty object therefore counts as
  // opaque.
  return alphaOf(catalogField(*fill, "color")) == 0;
}

bool TextStylePreset::drawsNoStroke(const std::optional<CatalogJson>& stroke) {
  if (!stroke) return true;
  const std::optional<double> width = catalogDouble(catalogField(*stroke, "width"));
  // The negated comparison also treats NaN as no stroke.
  return !width || !(*width > 0);
}

std::optional<TextStylePreset> TextStylePreset::fromJson(const CatalogJson& row) {
  const std::optional<std::string> id = catalogString(catalogField(row, "id"));
  const std::optional<std::string> name = catalogString(catalogField(row, "name"));
  if (!id || !name) return std::nullopt;
  TextStylePreset preset;
  preset.id = *id;
  preset.name = *name;
  const CatalogJson& typography = catalogField(row, "typography");
  preset.fill = catalog_detail::objectField(row, "fill");
  preset.stroke = catalog_detail::objectField(row, "stroke");
  preset.effects = SharedList<CatalogJson>(catalogMapList(catalogField(row, "effects")));
  preset.fillOpacity = catalog_detail::unitField(row, "fillOpacity");
  // All three conditions must hold: a solid fill of colour 0 with one effect is refused, but
  // adding a stroke of width 2 saves it. A missing fill doesn't count as transparent. The check
  // has to follow the reads of fill, stroke and effects.
  if (isFullyTransparentFill(preset.fill) && drawsNoStroke(preset.stroke) && !preset.effects.empty()) {
    catalog_detail::logCatalogLine(
        "Design catalog: text style \"" + preset.id +
        "\" has a fully transparent fill and no layer stroke, so its silhouette is empty and none of its " +
        std::to_string(preset.effects.size()) + " effect(s) can draw. Use \"fillOpacity\": 0 with an opaque fill instead.");
    return std::nullopt;
  }
  const CatalogJson& warp = catalogField(row, "warp");
  // An empty array leaves warp unset, which keeps the rule that a set warp has items. The items
  // are copied whatever their type, so a name and a number can sit side by side.
  if (warp.is_array() && !warp.empty()) preset.warp = SharedList<CatalogJson>(std::vector<CatalogJson>(warp.begin(), warp.end()));
  preset.tags = catalogStringList(catalogField(row, "tags"));
  preset.sampleText = catalogString(catalogField(row, "sampleText")).value_or("Aa");
  // catalogField gives null for a typography that is not an object, so every value is none.
  preset.fontFamily = catalogString(catalogField(typography, "fontFamily"));
  preset.fontId = catalogString(catalogField(typography, "fontId"));
  preset.weight = catalogInt(catalogField(typography, "weight"));
  preset.trackingEm = catalogDouble(catalogField(typography, "trackingEm"));
  preset.slantDeg = catalogDouble(catalogField(typography, "slantDeg"));
  preset.refFontSize = catalogDouble(catalogField(typography, "refFontSize"));
  const CatalogJson& italic = catalogField(typography, "italic");
  // Three states are kept apart: true, false and not given. A value such as 1 leaves it not given.
  if (italic.is_boolean()) preset.italic = italic.get<bool>();
  preset.shadow = catalog_detail::objectField(row, "shadow");
  preset.material = catalog_detail::objectField(row, "material");
  preset.rev = catalogInt(catalogField(row, "rev")).value_or(0);
  return preset;
}

CatalogJson TextStylePreset::toJson() const {
  CatalogJson json = CatalogJson::object();
  json["id"] = id;
  json["name"] = name;
  catalog_detail::putIfNotEmpty(json, "tags", tags);
  // This text must stay equal to the fallback in fromJson, or a preset would change when written
  // and read again.
  if (sampleText != "Aa") json["sampleText"] = sampleText;
  CatalogJson typography = CatalogJson::object();
  catalog_detail::putIfPresent(typography, "fontFamily", fontFamily);
  catalog_detail::putIfPresent(typography, "fontId", fontId);
  catalog_detail::putIfPresent(typography, "weight", weight);
  catalog_detail::putIfPresent(typography, "trackingEm", trackingEm);
  catalog_detail::putIfPresent(typography, "slantDeg", slantDeg);
  catalog_detail::putIfPresent(typography, "italic", italic);
  catalog_detail::putIfPresent(typography, "refFontSize", refFontSize);
  // Attached only when some typography value was set, so a preset without any gets no empty
  // object.
  if (!typography.empty()) json["typography"] = std::move(typography);
  catalog_detail::putIfPresent(json, "fill", fill);
  catalog_detail::putIfPresent(json, "fillOpacity", fillOpacity);
  catalog_detail::putIfPresent(json, "stroke", stroke);
  catalog_detail::putIfPresent(json, "shadow", shadow);
  if (!effects.empty()) json["effects"] = effects.items();
  catalog_detail::putIfPresent(json, "material", material);
  if (warp) json["warp"] = warp->items();
  if (rev != 0) json["rev"] = rev;
  return json;
}

}  // namespace kestrune
