/*
 * Checks the chart style's reading, writing and palette lookup through its public functions. Most
 * cases feed a small JSON text or object to fromJson and compare single fields, with fills reduced
 * to their ARGB numbers. The expected values repeat the defaults, ranges and limits of the style,
 * so changing one of those means changing the matching case here.
 */
#include "app/generators/chart/chart_style_spec.h"

#include <gtest/gtest.h>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

ChartStyleSpec read(const char* text) { return ChartStyleSpec::fromJson(toolkit::parseJsonText<Json>(text)); }

// Gives 0 for a fill that is not solid. The colours expected in these tests are all non-zero, so a
// wrong kind of fill fails the comparison.
std::uint32_t argbOf(const FillStylePtr& fill) {
  const auto* solid = dynamic_cast<const SolidFill*>(fill.get());
  return solid ? solid->color.toArgb() : 0;
}

// Builds the stored form through the fill's own writer, so the palette tests need not spell out
// its keys.
Json solid(std::uint32_t argb) { return solidFill(argb)->toJson(); }

// Each case sets a single key and reads a single field. The field comes back as a double so that
// numbers, counts and booleans share one table, with true as 1. The wrong types tried are a text,
// a boolean and null for numbers, and 0 for a boolean.
TEST(ChartStyleSpec, NumbersAreClampedAndRoundedAndWrongTypesKeepTheDefaults) {
  struct Case {
    const char* json;
    std::function<double(const ChartStyleSpec&)> field;
    double expected;
  };
  const std::vector<Case> cases = {
      {R"({"barGap": 2})", [](const ChartStyleSpec& s) { return s.barGap; }, 0.9},
      {R"({"barGap": -1})", [](const ChartStyleSpec& s) { return s.barGap; }, 0},
      {R"({"glyphCount": 0})", [](const ChartStyleSpec& s) { return s.glyphCount; }, 1},
      {R"({"glyphCount": 7.5})", [](const ChartStyleSpec& s) { return s.glyphCount; }, 8},
      {R"({"glyphCount": 1000})", [](const ChartStyleSpec& s) { return s.glyphCount; }, 100},
      {R"({"decimals": 9})", [](const ChartStyleSpec& s) { return s.decimals; }, 4},
      {R"({"decimals": 2.5})", [](const ChartStyleSpec& s) { return s.decimals; }, 3},
      {R"({"textScale": "big"})", [](const ChartStyleSpec& s) { return s.textScale; }, 1.0},
      {R"({"textScale": 0.1})", [](const ChartStyleSpec& s) { return s.textScale; }, 0.5},
      {R"({"lineWidth": 9})", [](const ChartStyleSpec& s) { return s.lineWidth; }, 3},
      {R"({"thickness": 0})", [](const ChartStyleSpec& s) { return s.thickness; }, 0.05},
      {R"({"startAngle": -270})", [](const ChartStyleSpec& s) { return s.startAngle; }, -180},
      {R"({"cornerRadius": true})", [](const ChartStyleSpec& s) { return s.cornerRadius; }, 0.25},
      {R"({"groupGap": 0.75})", [](const ChartStyleSpec& s) { return s.groupGap; }, 0.5},
      {R"({"areaOpacity": null})", [](const ChartStyleSpec& s) { return s.areaOpacity; }, 0.35},
      {R"({"smooth": 0})", [](const ChartStyleSpec& s) { return s.smooth; }, 1},
      {R"({"showAxis": true})", [](const ChartStyleSpec& s) { return s.showAxis; }, 1},
  };
  // The JSON text is printed on failure, as the loop would otherwise not show which case broke.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.field(read(c.json)), c.expected) << c.json;
}

// 4278190335 is 0xFF0000FF, opaque blue. The twelve-letter prefix is cut to eight, and the suffix
// given as a number keeps the empty default.
TEST(ChartStyleSpec, EnumsTextsAndFills) {
  const auto s = read(R"({"glyph": "heart", "legend": "Right", "valuePrefix": "abcdefghijkl",
                          "valueSuffix": 5, "fontFamily": "Josefin Sans", "track": {"type": "solid"},
                          "labelColor": {"type": "solid", "color": 4278190335}})");
  EXPECT_EQ(s.glyph, ChartGlyph::heart);
  EXPECT_EQ(s.legend, ChartLegend::bottom);  // names match exactly
  EXPECT_EQ(s.valuePrefix, "abcdefgh");
  EXPECT_EQ(s.valueSuffix, "");
  EXPECT_EQ(s.fontFamily, "Josefin Sans");
  EXPECT_EQ(argbOf(s.track), 0x26808080u);  // a fill without its colour is unreadable
  EXPECT_EQ(argbOf(s.labelColor), 0xFF0000FFu);
  // Cuts count UTF-16 units and never split a pair.
  EXPECT_EQ(read(R"({"valueSuffix": "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"})").valueSuffix,
            "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");
  // The escaped pair is one emoji of two UTF-16 units. A plain cut at 8 would keep its first half,
  // so the cut falls back to 7 and leaves the digits.
  EXPECT_EQ(read(R"({"valueSuffix": "1234567\ud83d\ude00"})").valueSuffix, "1234567");
  EXPECT_EQ(toString(ChartGlyph::star), "ChartGlyph.star");
  EXPECT_EQ(toString(ChartLegend::off), "ChartLegend.off");
}

TEST(ChartStyleSpec, PaletteKeepsEightReadableEntries) {
  Json ten = Json::array();
  for (std::uint32_t i = 0; i < 10; ++i) ten.push_back(solid(0xFF000000 + i));
  // The nested braces build a JSON object: the inner list is a pair that starts with a string, so
  // it becomes a key and its value.
  const auto kept = ChartStyleSpec::fromJson({{"palette", ten}});
  ASSERT_EQ(kept.palette.size(), 8u);
  // The colours count up from 0xFF000000, so the last one kept, index 7, ends in 07. This shows
  // that the first eight were taken in order.
  EXPECT_EQ(argbOf(kept.palette[7]), 0xFF000007u);

  // A text, a fill without a colour and a number are dropped, and the one good fill moves from
  // index 1 to 0.
  Json mixed = Json::array({"red", solid(0xFF112233), Json::object({{"type", "solid"}}), 4});
  const auto dropped = ChartStyleSpec::fromJson({{"palette", mixed}});
  ASSERT_EQ(dropped.palette.size(), 1u);
  EXPECT_EQ(argbOf(dropped.palette[0]), 0xFF112233u);

  Json lateOnly = Json::array();
  // Eight unreadable entries use up the whole reading limit, so the result is empty and the
  // defaults stay.
  for (int i = 0; i < 8; ++i) lateOnly.push_back("nope");
  lateOnly.push_back(solid(0xFF445566));  // the ninth entry is never read
  const auto fallback = ChartStyleSpec::fromJson({{"palette", lateOnly}});
  ASSERT_EQ(fallback.palette.size(), 8u);
  EXPECT_EQ(argbOf(fallback.palette[0]), 0xFF5B5BD6u);
  EXPECT_EQ(argbOf(ChartStyleSpec::fromJson({{"palette", 3}}).palette[1]), 0xFF2EB5A6u);
}

// With eight entries 9 wraps to 1, -1 to 7 and -16 to 0. The smallest long long is -2^63, a
// multiple of 8, so it also lands on 0, and it would show an overflow if the index were negated.
TEST(ChartStyleSpec, PaletteAtWrapsBothWays) {
  const ChartStyleSpec s;
  EXPECT_EQ(argbOf(s.paletteAt(9)), 0xFF2EB5A6u);
  EXPECT_EQ(argbOf(s.paletteAt(-1)), 0xFFB0B7C3u);
  EXPECT_EQ(argbOf(s.paletteAt(-16)), 0xFF5B5BD6u);
  EXPECT_EQ(argbOf(s.paletteAt(std::numeric_limits<long long>::min())), 0xFF5B5BD6u);
}

TEST(ChartStyleSpec, WritesOnlyWhatDiffersFromTheDefaults) {
  const ChartStyleSpec defaults;
  EXPECT_EQ(defaults.toJson(), Json::object());
  const Json full = defaults.toFullJson();
  // Adding a field to the style changes this count, and the first and last key checks pin the
  // order.
  ASSERT_EQ(full.size(), 25u);
  EXPECT_EQ(full.begin().key(), "palette");
  EXPECT_EQ((--full.end()).key(), "followTheme");
  // The number kinds matter because toJson and signature compare printed text, where 1 and 1.0
  // differ.
  EXPECT_TRUE(full["glyphCount"].is_number_integer());
  EXPECT_TRUE(full["cornerRadius"].is_number_float());
  EXPECT_EQ(full["legend"], "bottom");

  ChartStyleSpec axis;
  axis.showAxis = true;
  EXPECT_EQ(axis.toJson(), toolkit::parseJsonText<Json>(R"({"showAxis": true})"));
  EXPECT_NE(axis.signature(), defaults.signature());
  EXPECT_EQ(defaults.signature(), "chartStyle|" + full.dump());

  // Goes from text to style, to sparse JSON and back to a style, which shows that the left-out
  // keys return as defaults and the changed ones survive. 4278255360 is 0xFF00FF00.
  const auto back = ChartStyleSpec::fromJson(read(R"({"glyph": "star", "decimals": 2, "palette": [{"type": "solid",
      "color": 4278255360}], "valuePrefix": "$"})").toJson());
  EXPECT_EQ(back.glyph, ChartGlyph::star);
  EXPECT_EQ(back.decimals, 2);
  EXPECT_EQ(back.valuePrefix, "$");
  ASSERT_EQ(back.palette.size(), 1u);
  EXPECT_EQ(argbOf(back.palette[0]), 0xFF00FF00u);
}

}  // namespace
}  // namespace kestrune
