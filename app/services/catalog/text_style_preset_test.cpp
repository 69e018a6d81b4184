/*
 * Checks the reading, refusal and writing of text style presets. A small helper supplies a valid
 * id and name, so each case spells out only the fields it is about. The refusal tests also capture
 * the log, since a preset whose effects could not show must be reported as well as dropped. The
 * remaining tests cover the transparency rules on their own, the fallbacks for malformed values,
 * and a full round trip with its key order.
 */
#include "app/services/catalog/text_style_preset.h"

#include <gtest/gtest.h>

#include "toolkit/core/json_text.h"
#include "toolkit/testing/captured_log.h"

namespace kestrune {
namespace {

using Json = CatalogJson;
using toolkit::testing::CapturedLog;

// The extra text is pasted behind the name, so it must begin with a comma or be empty.
std::optional<TextStylePreset> textStylePresetRead(const std::string& more) {
  return TextStylePreset::fromJson(toolkit::parseJsonText<Json>(R"({"id": "ghost", "name": "Ghost")" + more + "}"));
}

TEST(TextStylePreset, EffectsBehindAnInvisibleSilhouetteRejectThePreset) {
  const std::string clear = R"(, "fill": {"type": "solid", "color": 0})";
  const std::string glow = R"(, "effects": [{"type": "outerGlow"}])";
  {
    // This capture lives only in the inner block, so the one below starts with its own empty
    // record.
    CapturedLog log;
    EXPECT_FALSE(textStylePresetRead(clear + glow));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.contains(
        "Design catalog: text style \"ghost\" has a fully transparent fill and no layer stroke, so its silhouette is "
        "empty and none of its 1 effect(s) can draw. Use \"fillOpacity\": 0 with an opaque fill instead."));
  }
  CapturedLog log;
  // Without effects, a transparent fill loses nothing and the preset is accepted.
  EXPECT_TRUE(textStylePresetRead(clear));
  EXPECT_TRUE(textStylePresetRead(clear + glow + R"(, "stroke": {"width": 2})"));
  EXPECT_FALSE(textStylePresetRead(clear + glow + R"(, "stroke": {"width": 0})"));
  // A stroke with a colour but no width draws nothing, so it can't save the preset.
  EXPECT_FALSE(textStylePresetRead(clear + glow + R"(, "stroke": {"color": "#ffffff"})"));
  // fillOpacity plays no part: an opaque fill at opacity 0 shows only its effects.
  EXPECT_TRUE(textStylePresetRead(R"(, "fill": {"color": "#ffffff"}, "fillOpacity": 0)" + glow));
  // Just the two refused strokes above, width 0 and no width, may have logged; the accepted
  // presets stay silent.
  EXPECT_EQ(log.count("has a fully transparent fill"), 2);
}

TEST(TextStylePreset, TransparencyOfFills) {
  struct Case {
    const char* fill;
    bool transparent;
  };
  // The integer 16777215 has a zero top byte and 4278190080 has 0xFF there. 0.0 is a
  // floating-point number, not a colour integer, so it falls back to opaque. A gradient is judged
  // by its stops alone, which is why "color": 0 beside a gradient type changes nothing.
  const Case cases[] = {
      {R"({"type": "gradient", "stops": [{"color": "#00ffffff"}, {"color": 16777215}]})", true},
      {R"({"type": "gradient", "stops": [{"color": "#00ffffff"}, {"offset": 1}]})", false},
      {R"({"type": "gradient", "stops": []})", false},
      {R"({"type": "gradient", "color": 0})", false},
      {R"({"color": "#00000000"})", true},
      {R"({"color": "oops"})", false},
      {R"({"color": 4278190080})", false},
      {R"({"color": 0.0})", false},
      {R"({})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextStylePreset::isFullyTransparentFill(toolkit::parseJsonText<Json>(c.fill)), c.transparent) << c.fill;
  }
  EXPECT_FALSE(TextStylePreset::isFullyTransparentFill(std::nullopt));
  EXPECT_TRUE(TextStylePreset::drawsNoStroke(std::nullopt));
  EXPECT_TRUE(TextStylePreset::drawsNoStroke(toolkit::parseJsonText<Json>(R"({"width": -1})")));
  // A width given as a string isn't converted, so it counts as missing.
  EXPECT_TRUE(TextStylePreset::drawsNoStroke(toolkit::parseJsonText<Json>(R"({"width": "2"})")));
  EXPECT_FALSE(TextStylePreset::drawsNoStroke(toolkit::parseJsonText<Json>(R"({"width": 0.5})")));
}

TEST(TextStylePreset, LenientValuesAndDefaults) {
  // Each value here is out of range, blank or of the wrong type, yet the preset is still read.
  const TextStylePreset preset = *textStylePresetRead(R"(, "fillOpacity": 1.7, "warp": [], "typography": "Lora", "sampleText": "   ",
                                          "fill": "#ffffff", "effects": [{"type": "glow"}, "x"], "shadow": [1])");
  // 1.7 is clamped to the top of the range, not discarded; -1 further down is clamped to 0.
  EXPECT_EQ(preset.fillOpacity, 1.0);
  EXPECT_FALSE(preset.warp);
  EXPECT_FALSE(preset.fontFamily);
  EXPECT_EQ(preset.sampleText, "Aa");
  EXPECT_FALSE(preset.fill);
  EXPECT_FALSE(preset.shadow);
  // The bare string "x" is dropped and the effect object beside it stays.
  EXPECT_EQ(preset.effects.size(), 1u);
  // Ignored values leave no trace in the output, while the clamped opacity is written as 1.0.
  EXPECT_EQ(preset.toJson(), toolkit::parseJsonText<Json>(R"({"id": "ghost", "name": "Ghost", "fillOpacity": 1.0,
                                            "effects": [{"type": "glow"}]})"));
  EXPECT_EQ(textStylePresetRead(R"(, "fillOpacity": -1)")->fillOpacity, 0.0);
  EXPECT_FALSE(TextStylePreset::fromJson(toolkit::parseJsonText<Json>(R"({"id": "x", "name": " "})")));
}

TEST(TextStylePreset, EveryFieldRoundTripsInItsKeyOrder) {
  // The typography keys are given in a different order from the one toJson uses, so the expected
  // text below can't come from copying the input.
  const TextStylePreset preset = *textStylePresetRead(R"(, "tags": ["neon"], "sampleText": "Glow",
      "typography": {"refFontSize": 120, "italic": false, "slantDeg": -8, "trackingEm": 0.05, "weight": 800.4,
                     "fontId": "inter", "fontFamily": "Inter"},
      "fill": {"color": "#ff00ff"}, "fillOpacity": 0.8, "stroke": {"width": 3}, "shadow": {"blur": 10},
      "effects": [{"type": "outerGlow"}], "material": {"type": "metal"}, "warp": ["arc", 0.4], "rev": 5)");
  EXPECT_EQ(preset.weight, 800);
  EXPECT_EQ(preset.italic, false);
  ASSERT_TRUE(preset.warp);
  // Unlike effects, warp keeps items that aren't objects, here a string and a number.
  EXPECT_EQ(preset.warp->size(), 2u);
  const Json written = preset.toJson();
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "tags", "sampleText", "typography", "fill", "fillOpacity",
                                            "stroke", "shadow", "effects", "material", "warp", "rev"}));
  // The slant and the reference size were given as integers but are held as doubles, hence -8.0
  // and 120.0; the weight is held as an integer and prints as 800.
  EXPECT_EQ(written["typography"].dump(),
            R"({"fontFamily":"Inter","fontId":"inter","weight":800,"trackingEm":0.05,"slantDeg":-8.0,"italic":false,)"
            R"("refFontSize":120.0})");
  EXPECT_EQ(TextStylePreset::fromJson(written), preset);
}

}  // namespace
}  // namespace kestrune
