/*
 * Checks the rules for watermark settings: what counts as default or as content, how JSON is read
 * and written, and how copies and equality behave. The JSON cases separate values that are quietly
 * adjusted or ignored from wrong types, which fail the whole read. A round trip through JSON text
 * ties the writer, the reader, equality and the hash together.
 */
#include "app/layers/watermark_settings.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/core/json_read.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using nlohmann::json;

TEST(WatermarkSettings, EmptyObjectIsDefault) {
  const auto s = WatermarkSettings::fromJson(json::object());
  EXPECT_EQ(s, WatermarkSettings::defaults());
  EXPECT_TRUE(s.isDefault());
  EXPECT_FALSE(s.hasContent());
}

TEST(WatermarkSettings, DefaultAndContentRules) {
  WatermarkSettings s;
  s.text = "Draft";
  // Text alone ends the default state, but without `enabled` it does not count as content, so both
  // answers are false.
  EXPECT_FALSE(s.isDefault());
  EXPECT_FALSE(s.hasContent());
  s.enabled = true;
  s.text = "   ";
  EXPECT_FALSE(s.hasContent());
  s.text = "\u00A0\t\u3000";  // no-break and ideographic spaces are blank too
  EXPECT_FALSE(s.hasContent());
  s.text = " \u00A0x ";
  EXPECT_TRUE(s.hasContent());
  s.text = "";
  // The text was emptied just above, so the logo alone has to make content here.
  s.logoAssetId = "logo-1";
  EXPECT_TRUE(s.hasContent());
  WatermarkSettings layoutOnly;
  layoutOnly.mode = WatermarkLayoutMode::tiled;
  EXPECT_TRUE(layoutOnly.isDefault());
}

TEST(WatermarkSettings, LenientFieldsTable) {
  struct Case {
    const char* json;
    std::function<bool(const WatermarkSettings&)> check;
  };
  // Fractions are cut off before the weight is checked, so 700.9 becomes 700 and passes, while 450
  // is no whole hundred and gives 500. The color 8589934591 loses its bits above the low 32, and
  // 4278190335.7 becomes 4278190335, which is 0xFF0000FF. Null counts as a missing key.
  const Case cases[] = {
      {R"({"fontWeight": 700.9})", [](auto& s) { return s.fontWeight == 700; }},
      {R"({"fontWeight": 450})", [](auto& s) { return s.fontWeight == 500; }},
      {R"({"fontWeight": 900.5})", [](auto& s) { return s.fontWeight == 900; }},
      {R"({"fontWeight": 1e300})", [](auto& s) { return s.fontWeight == 500; }},
      {R"({"fontStyle": "Italic"})", [](auto& s) { return s.fontStyle == WatermarkFontStyle::normal; }},
      {R"({"fontStyle": "italic"})", [](auto& s) { return s.fontStyle == WatermarkFontStyle::italic; }},
      {R"({"textColor": 8589934591})", [](auto& s) { return s.textColor == 0xFFFFFFFFu; }},
      {R"({"textColor": 4278190335.7})", [](auto& s) { return s.textColor == 0xFF0000FFu; }},
      {R"({"mode": "spiral"})", [](auto& s) { return s.mode == WatermarkLayoutMode::anchor; }},
      {R"({"mode": "free"})", [](auto& s) { return s.mode == WatermarkLayoutMode::free; }},
      {R"({"anchor": "middle"})", [](auto& s) { return s.anchor == WatermarkAnchor::bottomRight; }},
      {R"({"anchor": "topCenter", "opacity": 1})", [](auto& s) {
         return s.anchor == WatermarkAnchor::topCenter && s.opacity == 1.0;
       }},
      {R"({"enabled": null, "text": null})", [](auto& s) { return s.isDefault(); }},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(c.check(WatermarkSettings::fromJson(toolkit::parseJsonText<json>(c.json)))) << c.json;
}

TEST(WatermarkSettings, WrongTypesFailTheRead) {
  // Unlike the unknown names and odd weights in the table above, these are not replaced by
  // defaults. The empty array already fails the object check, before a key is read.
  for (const char* text : {R"({"enabled": "yes"})", R"({"opacity": {}})", R"({"text": 3})",
                           R"({"fontWeight": "bold"})", "[]"}) {
    EXPECT_THROW(WatermarkSettings::fromJson(toolkit::parseJsonText<json>(text)), JsonFormatError) << text;
  }
}

TEST(WatermarkSettings, JsonKeysInOrderAndRoundTrip) {
  const auto plain = WatermarkSettings::defaults().toJson();
  EXPECT_FALSE(plain.contains("logoAssetId"));
  EXPECT_FALSE(plain.contains("fontFamily"));
  // toJson returns an ordered_json, which iterates in insertion order, so this list pins the order
  // of the writes.
  std::vector<std::string> keys;
  for (auto it = plain.begin(); it != plain.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "text", "mode", "anchor", "marginFraction",
                                            "customX", "customY", "tileSpacingFraction",
                                            "tileAngleDegrees", "sizeFraction", "opacity",
                                            "textColor", "fontWeight", "fontStyle"}));
  WatermarkSettings s;
  s.enabled = true;
  s.text = "© Studio";
  s.logoAssetId = "abc";
  s.fontFamily = "Inter";
  s.anchor = WatermarkAnchor::centerLeft;
  s.customPosition = {0.25, 0.75};
  // Lies above the signed 32-bit range, so the round trip would fail if the color passed through a
  // 32-bit int that clamps.
  s.textColor = 0x80FF0000u;
  s.fontStyle = WatermarkFontStyle::italic;
  const auto back = WatermarkSettings::fromJson(toolkit::parseJsonText<json>(s.toJson().dump()));
  EXPECT_EQ(back, s);
  EXPECT_EQ(std::hash<WatermarkSettings>{}(back), std::hash<WatermarkSettings>{}(s));
}

TEST(WatermarkSettings, CopyWithLogo) {
  WatermarkSettings s;
  s.logoAssetId = "old";
  s.text = "t";
  EXPECT_EQ(s.copyWith(), s);
  // The outer optional is set and the inner one empty, which clears the logo. The call without an
  // argument above leaves the outer one empty and keeps it.
  const auto cleared = s.copyWith(std::optional<std::string>{});
  EXPECT_FALSE(cleared.logoAssetId.has_value());
  EXPECT_EQ(cleared.text, "t");
  EXPECT_EQ(s.copyWith(std::optional<std::string>{"new"}).logoAssetId, "new");
}

TEST(WatermarkSettings, NaNNeverEqualsAnotherValue) {
  WatermarkSettings a;
  a.opacity = std::nan("");
  const WatermarkSettings& same = a;
  EXPECT_TRUE(a == same);  // the same object
  // The copy has another address and misses the same-object shortcut, so the NaN opacity makes the
  // two unequal although the other fourteen fields match.
  const WatermarkSettings copy = a;
  EXPECT_FALSE(a == copy);
  WatermarkSettings b;
  EXPECT_EQ(b, WatermarkSettings::defaults());
  b.fontWeight = 700;
  EXPECT_NE(b, WatermarkSettings::defaults());
}

}  // namespace
}  // namespace kestrune
