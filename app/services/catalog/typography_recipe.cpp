/*
 * Reads typography recipes, which are lists of styled text lines with optional paint order and
 * positions, and writes them back. The recipe reader hands each item to the line reader, drops the
 * unusable ones and then checks the order and positions against the number of lines left. Both of
 * those are all or nothing: one bad entry empties the list. A usable line with a malformed "quad"
 * is stricter still, since its exception passes through the recipe reader and no recipe comes
 * back. Writers omit defaults, so these must match the fallbacks used in reading.
 */
#include "app/services/catalog/typography_recipe.h"

#include <algorithm>
#include <cmath>

#include "app/core/json_read.h"
#include "app/services/templates/template_regions.h"

namespace kestrune {

double TypographyRecipe::foldDegrees(double degrees) {
  // fmod of an infinity is NaN, which would pass through each comparison below unchanged.
  if (!std::isfinite(degrees)) return 0;
  // fmod keeps the sign of its input, so -90 stays -90 and needs the next step to become 270.
  double folded = std::fmod(degrees, 360.0);
  if (folded < 0) folded += 360.0;
  if (folded >= 360.0) folded -= 360.0;  // a tiny negative remainder rounds up to 360
  // Moves the upper half below zero: 190 becomes -170 and 270 becomes -90. Exactly 180 stays, so
  // -180, lifted to 180 above, ends there too.
  if (folded > 180.0) folded -= 360.0;
  if (folded <= -180.0) folded += 360.0;
  return folded;
}

std::vector<int> TypographyRecipe::readPaintOrder(const CatalogJson& value, std::size_t lineCount) {
  if (!value.is_array() || value.size() != lineCount) return {};
  std::vector<int> order;
  for (const CatalogJson& item : value) {
    const std::optional<double> index = catalogDouble(item);
    // Whole numbers written as 2.0 are accepted; 1.5 voids the whole order.
    if (!index || std::trunc(*index) != *index) return {};
    // The range is checked before the cast, because converting a double such as 1e300 to int is
    // undefined.
    if (*index < 0 || *index >= static_cast<double>(lineCount)) return {};
    order.push_back(static_cast<int>(*index));
  }
  // A sorted copy is compared with 0, 1, 2 and so on, while the written order is what gets
  // returned. [0, 0, 1] fails at its second place, where 0 stands instead of 1; [2, 0, 1] passes.
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i] != static_cast<int>(i)) return {};
  }
  return order;
}

std::vector<std::pair<double, double>> TypographyRecipe::readLinePositions(const CatalogJson& value,
                                                                            std::size_t lineCount) {
  // Positions are matched to lines by index alone, so a list of another length can't be used in
  // part.
  if (!value.is_array() || value.size() != lineCount) return {};
  std::vector<std::pair<double, double>> points;
  for (const CatalogJson& item : value) {
    if (!item.is_array() || item.size() != 2) return {};
    const std::optional<double> x = catalogDouble(item[0]);
    const std::optional<double> y = catalogDouble(item[1]);
    if (!x || !y) return {};
    points.emplace_back(*x, *y);
  }
  return points;
}

std::optional<TypographyLine> TypographyLine::fromJson(const CatalogJson& json) {
  const std::optional<TypeRole> role = kTypeRoleNames.read(catalogField(json, "role"));
  const std::optional<std::string> family = catalogString(catalogField(json, "fontFamily"));
  const std::optional<std::string> sample = catalogString(catalogField(json, "sampleText"));
  const std::optional<double> sizeRatio = catalogDouble(catalogField(json, "sizeRatio"));
  // The negated comparison refuses 0, negative sizes and NaN. Returning here, before "quad" is
  // looked at, means that an unusable line is dropped quietly even when its quad is malformed.
  if (!role || !family || !sample || !sizeRatio || !(*sizeRatio > 0)) return std::nullopt;
  TypographyLine line;
  line.role = *role;
  line.fontFamily = *family;
  line.sampleText = *sample;
  line.sizeRatio = *sizeRatio;
  line.fill = catalog_detail::objectField(json, "fill");
  line.stroke = catalog_detail::objectField(json, "stroke");
  line.shadow = catalog_detail::objectField(json, "shadow");
  line.plate = catalog_detail::objectField(json, "plate");
  line.effects = SharedList<CatalogJson>(catalogMapList(catalogField(json, "effects")));
  line.arc = catalogDouble(catalogField(json, "arc"));
  line.skew = catalogDouble(catalogField(json, "skew"));
  line.lineHeight = catalogDouble(catalogField(json, "lineHeight"));
  line.fontId = catalogString(catalogField(json, "fontId"));
  line.googleFontId = catalogString(catalogField(json, "googleFontId"));
  const CatalogJson& quad = catalogField(json, "quad");
  // A missing or null quad is simply absent; any other non-object throws, unlike the neighbouring
  // fields, which are ignored when malformed.
  if (quad.is_object()) {
    line.quad = quad;
  } else if (!quad.is_null()) {
    json_read::fail("quad", "an object");
  }
  const bool singleLine = line.sampleText.find('\n') == std::string::npos;
  // Must run after fill, arc, skew and quad have been read. Presence is what counts, not the
  // value: a skew of 0 still removes the plate. Rotation doesn't affect it.
  if (!line.fill || line.arc || line.skew || line.quad || !singleLine) line.plate.reset();
  line.weight = catalogInt(catalogField(json, "weight")).value_or(400);
  const CatalogJson& italic = catalogField(json, "italic");
  // Only a JSON true gives italic; 1 or a string reads as false.
  line.italic = italic.is_boolean() && italic.get<bool>();
  line.tracking = catalogDouble(catalogField(json, "tracking")).value_or(0);
  line.textAlign = kTextAlignNames.read(catalogField(json, "textAlign")).value_or(toolkit::TextAlign::left);
  line.textCase = kTextCaseNames.read(catalogField(json, "case")).value_or(TextCase::none);
  line.fillOpacity = catalog_detail::unitField(json, "fillOpacity");
  // Folding on reading keeps the stored angle in range, so 190 is stored and later written as
  // -170.
  line.rotation = TypographyRecipe::foldDegrees(catalogDouble(catalogField(json, "rotation")).value_or(0));
  return line;
}

// Values equal to the reader's fallbacks are left out, while role, family, size ratio and sample
// text are written each time because fromJson refuses a line without them. An explicit 0 for arc
// or skew is still written, since it differs from none.
CatalogJson TypographyLine::toJson() const {
  CatalogJson json = CatalogJson::object();
  json["role"] = std::string(kTypeRoleNames.name(role));
  json["fontFamily"] = fontFamily;
  catalog_detail::putIfPresent(json, "fontId", fontId);
  catalog_detail::putIfPresent(json, "googleFontId", googleFontId);
  if (weight != 400) json["weight"] = weight;
  if (italic) json["italic"] = true;
  json["sizeRatio"] = sizeRatio;
  if (tracking != 0) json["tracking"] = tracking;
  catalog_detail::putIfPresent(json, "lineHeight", lineHeight);
  if (textAlign != toolkit::TextAlign::left) json["textAlign"] = std::string(kTextAlignNames.name(textAlign));
  if (textCase != TextCase::none) json["case"] = std::string(kTextCaseNames.name(textCase));
  json["sampleText"] = sampleText;
  catalog_detail::putIfPresent(json, "fill", fill);
  catalog_detail::putIfPresent(json, "fillOpacity", fillOpacity);
  catalog_detail::putIfPresent(json, "stroke", stroke);
  catalog_detail::putIfPresent(json, "shadow", shadow);
  if (!effects.empty()) json["effects"] = effects.items();
  if (rotation != 0) json["rotation"] = rotation;
  catalog_detail::putIfPresent(json, "arc", arc);
  catalog_detail::putIfPresent(json, "skew", skew);
  catalog_detail::putIfPresent(json, "quad", quad);
  catalog_detail::putIfPresent(json, "plate", plate);
  return json;
}

std::optional<TypographyRecipe> TypographyRecipe::fromJson(const CatalogJson& row) {
  const std::optional<std::string> id = catalogString(catalogField(row, "id"));
  const std::optional<std::string> name = catalogString(catalogField(row, "name"));
  if (!id || !name) return std::nullopt;
  std::vector<TypographyLine> lines;
  for (const CatalogJson& item : catalogMapList(catalogField(row, "lines"))) {
    // A bad line is skipped without ending the row; the row is refused only when no line is left.
    if (std::optional<TypographyLine> line = TypographyLine::fromJson(item)) lines.push_back(std::move(*line));
  }
  if (lines.empty()) return std::nullopt;
  // A missing size falls back to 72, but a given size of 0 or below refuses the row.
  const double baseSize = catalogDouble(catalogField(row, "baseSize")).value_or(72);
  if (!(baseSize > 0)) return std::nullopt;
  TypographyRecipe recipe;
  recipe.id = *id;
  recipe.name = *name;
  recipe.baseSize = baseSize;
  recipe.tags = catalogStringList(catalogField(row, "tags"));
  recipe.industries = catalogStringList(catalogField(row, "industries"));
  recipe.moods = catalogStringList(catalogField(row, "moods"));
  recipe.gapFactor = catalogDouble(catalogField(row, "gapFactor")).value_or(0.35);
  recipe.rev = catalogInt(catalogField(row, "rev")).value_or(0);
  recipe.regions = readTemplateRegions(catalogField(row, "regions"));
  // The count is that of the kept lines. If three were written and one was dropped, an order of
  // three entries no longer fits two lines and becomes empty. Both reads must come before the
  // lines are moved into the recipe.
  recipe.paintOrder = readPaintOrder(catalogField(row, "paintOrder"), lines.size());
  recipe.linePositions = readLinePositions(catalogField(row, "linePositions"), lines.size());
  recipe.lines = SharedList<TypographyLine>(std::move(lines));
  return recipe;
}

CatalogJson TypographyRecipe::toJson() const {
  CatalogJson json = CatalogJson::object();
  json["id"] = id;
  json["name"] = name;
  catalog_detail::putIfNotEmpty(json, "tags", tags);
  catalog_detail::putIfNotEmpty(json, "industries", industries);
  catalog_detail::putIfNotEmpty(json, "moods", moods);
  // An exact comparison works because the same literal serves as the fallback in fromJson.
  if (gapFactor != 0.35) json["gapFactor"] = gapFactor;
  json["baseSize"] = baseSize;
  CatalogJson list = CatalogJson::array();
  for (const TypographyLine& line : lines) list.push_back(line.toJson());
  json["lines"] = std::move(list);
  if (rev != 0) json["rev"] = rev;
  catalog_detail::putIfNotEmpty(json, "regions", regions);
  catalog_detail::putIfNotEmpty(json, "paintOrder", paintOrder);
  if (!linePositions.empty()) {
    CatalogJson points = CatalogJson::array();
    // Each pair becomes a two-item array, the one shape readLinePositions accepts.
    for (const auto& [x, y] : linePositions) points.push_back(CatalogJson::array({x, y}));
    json["linePositions"] = std::move(points);
  }
  return json;
}

}  // namespace kestrune
