#pragma once
// The look of a chart: palette, track and label fills, bar, line, ring and pictograph
// settings, legend placement, texts and value formatting. Every field is always set; reading
// stored JSON never fails (a malformed key keeps its default) and writing leaves out what
// equals the defaults.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/fill_style.h"

namespace kestrune {

enum class ChartLegend { off, top, bottom, right };
enum class ChartGlyph { person, circle, square, star, heart };

// The bare names ("bottom", "heart"), as stored; the text forms are "ChartLegend.bottom" and
// "ChartGlyph.heart".
std::string chartLegendName(ChartLegend legend);
std::string chartGlyphName(ChartGlyph glyph);
std::string toString(ChartLegend legend);
std::string toString(ChartGlyph glyph);

struct ChartStyleSpec {
  std::vector<FillStylePtr> palette = defaultPalette();
  FillStylePtr track = solidFill(0x26808080);
  double cornerRadius = 0.25;  // 0..1
  double barGap = 0.3;         // 0..0.9
  double groupGap = 0.08;      // 0..0.5
  double lineWidth = 0.8;      // 0.2..3, percent of the shortest side
  bool smooth = true;
  bool markers = true;
  double areaOpacity = 0.35;   // 0..1
  double thickness = 0.35;     // 0.05..1
  double startAngle = 0;       // -180..180 degrees, 0 at twelve o'clock, clockwise
  ChartGlyph glyph = ChartGlyph::person;
  int glyphCount = 10;         // 1..100
  bool showValues = true;
  bool showCategories = true;
  ChartLegend legend = ChartLegend::bottom;
  bool showGrid = true;
  bool showAxis = false;
  double textScale = 1.0;      // 0.5..2
  std::string valuePrefix;     // at most 8 UTF-16 units
  std::string valueSuffix;     // at most 8 UTF-16 units
  int decimals = 0;            // 0..4
  FillStylePtr labelColor = solidFill(0xFF5A6070);
  std::string fontFamily;      // at most 120 UTF-16 units; empty: the default font
  bool followTheme = true;

  static constexpr std::size_t kMaxPalette = 8;
  static constexpr std::size_t kMaxAffixUnits = 8;
  static constexpr std::size_t kMaxFontFamilyUnits = 120;

  // The eight default series colours.
  static std::vector<FillStylePtr> defaultPalette();

  static ChartStyleSpec fromJson(const nlohmann::ordered_json& map);
  // All 25 keys in declaration order.
  nlohmann::ordered_json toFullJson() const;
  // The keys of toFullJson whose JSON differs from the default style's; {} for the defaults.
  nlohmann::ordered_json toJson() const;
  // "chartStyle|" + the compact text of toFullJson.
  std::string signature() const;

  // The palette entry at the index, wrapping around in both directions.
  const FillStylePtr& paletteAt(long long index) const;
};

}  // namespace kestrune
