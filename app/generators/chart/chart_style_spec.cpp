/*
 * Turns stored JSON into a chart style and back. Reading starts from a default-built style and
 * replaces a field only when its key holds a usable value, with numbers clamped, texts cut and
 * enum names matched against the name functions. Writing goes through toFullJson, which the sparse
 * toJson filters against the defaults and which signature turns into text. The key strings and
 * name functions therefore serve both directions, and a change on one side must be matched on the
 * other.
 */
#include "app/generators/chart/chart_style_spec.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include "app/core/json_lenient.h"

namespace kestrune {

namespace {

using Json = nlohmann::ordered_json;

// byName looks through these lists when reading, so an enumerator missing here could be written by
// its name but not read back.
constexpr std::array kLegends{ChartLegend::off, ChartLegend::top, ChartLegend::bottom, ChartLegend::right};
constexpr std::array kGlyphs{ChartGlyph::person, ChartGlyph::circle, ChartGlyph::square, ChartGlyph::star,
                             ChartGlyph::heart};

// A fill read from a stored map; none for anything fill reading rejects.
FillStylePtr readFill(const Json& value) {
  // A null result means "keep the default" to the callers, so one bad fill does not stop the rest
  // of the style from being read.
  if (!value.is_object()) return nullptr;
  try {
    return FillStyle::fromJson(value);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Finite numbers outside low..high move to the nearest bound, while wrong types and non-finite
// numbers give the fallback. A barGap of 2 becomes 0.9, but "2" leaves 0.3.
double readNumber(const Json& map, const char* key, double fallback, double low, double high) {
  const Json& v = member(map, key);
  if (!v.is_number()) return fallback;
  const double d = v.get<double>();
  return std::isfinite(d) ? std::clamp(d, low, high) : fallback;
}

// With bounds 1..100, 7.5 gives 8 and 1000 gives 100. The bounds are whole numbers, so rounding
// after the clamp cannot leave the range.
int readCount(const Json& map, const char* key, int fallback, int low, int high) {
  // Clamped first, then rounded with halves away from zero.
  return static_cast<int>(std::round(readNumber(map, key, fallback, low, high)));
}

// Only a real JSON boolean counts; 0 and 1 keep the fallback.
bool readBool(const Json& map, const char* key, bool fallback) {
  const Json& v = member(map, key);
  return v.is_boolean() ? v.get<bool>() : fallback;
}

// A text cut to its first `units` UTF-16 code units (a surrogate pair is never split).
std::string readText(const Json& map, const char* key, const std::string& fallback, std::size_t units) {
  const Json& v = member(map, key);
  if (!v.is_string()) return fallback;
  const QString text = QString::fromStdString(v.get<std::string>());
  if (static_cast<std::size_t>(text.size()) <= units) return v.get<std::string>();
  qsizetype cut = static_cast<qsizetype>(units);
  // With 8 units, seven digits followed by an emoji make 9 units. Unit 7 is then the first half of
  // the pair, so the cut moves from 8 to 7 and the emoji goes entirely.
  if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
  return text.left(cut).toStdString();
}

}  // namespace

std::string chartLegendName(ChartLegend legend) {
  switch (legend) {
    case ChartLegend::off: return "off";
    case ChartLegend::top: return "top";
    case ChartLegend::bottom: return "bottom";
    case ChartLegend::right: return "right";
  }
  // Reached only by a value outside the enumerators, for instance one made by a cast.
  return "bottom";
}

std::string chartGlyphName(ChartGlyph glyph) {
  switch (glyph) {
    case ChartGlyph::person: return "person";
    case ChartGlyph::circle: return "circle";
    case ChartGlyph::square: return "square";
    case ChartGlyph::star: return "star";
    case ChartGlyph::heart: return "heart";
  }
  return "person";
}

std::string toString(ChartLegend legend) { return "ChartLegend." + chartLegendName(legend); }
std::string toString(ChartGlyph glyph) { return "ChartGlyph." + chartGlyphName(glyph); }

std::vector<FillStylePtr> ChartStyleSpec::defaultPalette() {
  // Built once; each call returns a copy of the list, so a caller can add or remove entries
  // without changing the defaults.
  static const std::vector<FillStylePtr> palette = {
      solidFill(0xFF5B5BD6), solidFill(0xFF2EB5A6), solidFill(0xFFF2A541), solidFill(0xFFE5566B),
      solidFill(0xFF4F9EE8), solidFill(0xFF9B7FE0), solidFill(0xFF6CCB70), solidFill(0xFFB0B7C3)};
  return palette;
}

ChartStyleSpec ChartStyleSpec::fromJson(const Json& map) {
  ChartStyleSpec s;
  if (const Json& list = member(map, "palette"); list.is_array()) {
    std::vector<FillStylePtr> palette;
    // The limit applies to the entries looked at, not to those kept. Unreadable ones are skipped
    // and later ones move up, and a good ninth entry does not fill a gap.
    for (std::size_t i = 0; i < std::min(list.size(), kMaxPalette); ++i) {
      if (FillStylePtr fill = readFill(list[i])) palette.push_back(std::move(fill));
    }
    // When nothing was readable the default palette stays.
    if (!palette.empty()) s.palette = std::move(palette);
  }
  // Assigned only when readable, so track is not replaced by a null pointer that toFullJson would
  // dereference.
  if (FillStylePtr track = readFill(member(map, "track"))) s.track = std::move(track);
  s.cornerRadius = readNumber(map, "cornerRadius", s.cornerRadius, 0, 1);
  s.barGap = readNumber(map, "barGap", s.barGap, 0, 0.9);
  s.groupGap = readNumber(map, "groupGap", s.groupGap, 0, 0.5);
  s.lineWidth = readNumber(map, "lineWidth", s.lineWidth, 0.2, 3);
  s.smooth = readBool(map, "smooth", s.smooth);
  s.markers = readBool(map, "markers", s.markers);
  s.areaOpacity = readNumber(map, "areaOpacity", s.areaOpacity, 0, 1);
  s.thickness = readNumber(map, "thickness", s.thickness, 0.05, 1);
  s.startAngle = readNumber(map, "startAngle", s.startAngle, -180, 180);
  s.glyph = byName(kGlyphs, member(map, "glyph"), chartGlyphName).value_or(s.glyph);
  s.glyphCount = readCount(map, "glyphCount", s.glyphCount, 1, 100);
  s.showValues = readBool(map, "showValues", s.showValues);
  s.showCategories = readBool(map, "showCategories", s.showCategories);
  s.legend = byName(kLegends, member(map, "legend"), chartLegendName).value_or(s.legend);
  s.showGrid = readBool(map, "showGrid", s.showGrid);
  s.showAxis = readBool(map, "showAxis", s.showAxis);
  s.textScale = readNumber(map, "textScale", s.textScale, 0.5, 2);
  s.valuePrefix = readText(map, "valuePrefix", s.valuePrefix, kMaxAffixUnits);
  s.valueSuffix = readText(map, "valueSuffix", s.valueSuffix, kMaxAffixUnits);
  s.decimals = readCount(map, "decimals", s.decimals, 0, 4);
  if (FillStylePtr label = readFill(member(map, "labelColor"))) s.labelColor = std::move(label);
  s.fontFamily = readText(map, "fontFamily", s.fontFamily, kMaxFontFamilyUnits);
  s.followTheme = readBool(map, "followTheme", s.followTheme);
  return s;
}

// Insertion order is the key order of the ordered JSON and so part of the signature text. The
// palette entries, track and labelColor are dereferenced and must not be null.
Json ChartStyleSpec::toFullJson() const {
  Json palette = Json::array();
  // The local array hides the member of the same name, hence this->palette.
  for (const FillStylePtr& fill : this->palette) palette.push_back(fill->toJson());
  Json j = Json::object();
  j["palette"] = std::move(palette);
  j["track"] = track->toJson();
  j["cornerRadius"] = cornerRadius;
  j["barGap"] = barGap;
  j["groupGap"] = groupGap;
  j["lineWidth"] = lineWidth;
  j["smooth"] = smooth;
  j["markers"] = markers;
  j["areaOpacity"] = areaOpacity;
  j["thickness"] = thickness;
  j["startAngle"] = startAngle;
  j["glyph"] = chartGlyphName(glyph);
  j["glyphCount"] = glyphCount;
  j["showValues"] = showValues;
  j["showCategories"] = showCategories;
  j["legend"] = chartLegendName(legend);
  j["showGrid"] = showGrid;
  j["showAxis"] = showAxis;
  j["textScale"] = textScale;
  j["valuePrefix"] = valuePrefix;
  j["valueSuffix"] = valueSuffix;
  j["decimals"] = decimals;
  j["labelColor"] = labelColor->toJson();
  j["fontFamily"] = fontFamily;
  j["followTheme"] = followTheme;
  return j;
}

Json ChartStyleSpec::toJson() const {
  static const Json defaults = ChartStyleSpec{}.toFullJson();
  const Json full = toFullJson();
  Json out = Json::object();
  for (const auto& [key, value] : full.items()) {
    const auto d = defaults.find(key);
    // Both sides come from toFullJson, so equal values print the same text, nested fills included.
    if (d == defaults.end() || d->dump() != value.dump()) out[key] = value;
  }
  return out;
}

// Uses the full form, so the text also changes when a default value changes, which the sparse form
// would hide.
std::string ChartStyleSpec::signature() const { return "chartStyle|" + toFullJson().dump(); }

// The returned reference points into this style's palette, or into the static fallback when the
// palette is empty, so it must not outlive a change to the palette. The fallback also keeps n
// above 0 for the remainder.
const FillStylePtr& ChartStyleSpec::paletteAt(long long index) const {
  static const std::vector<FillStylePtr> fallback = defaultPalette();
  const std::vector<FillStylePtr>& list = palette.empty() ? fallback : palette;
  const auto n = static_cast<long long>(list.size());
  // The C++ remainder takes the sign of the index, so n is added before the second remainder. With
  // n = 8, -1 gives -1, then 7; 9 gives 1, then 9, then 1.
  return list[static_cast<std::size_t>((index % n + n) % n)];
}

}  // namespace kestrune
