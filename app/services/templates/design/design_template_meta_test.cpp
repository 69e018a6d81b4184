/*
 * Checks the JSON forms of the colour slot, template role and studio role maps, and then the
 * template record that holds the first two. Expected texts are compared literally, which pins down
 * property order as well as spelling. The record tests share sample(), which fills all four parts,
 * and vary copies of it to test equality and hash.
 */
#include "app/services/templates/design/design_template_meta.h"

#include <gtest/gtest.h>

#include "app/core/json_read.h"
#include "app/services/templates/spec/studio_token_roles.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

TEST(ColorSlotMap, WritesHashEightLowerDigitsColonUsage) {
  ColorSlotMap map;
  map[ColorSlotKey{0xFF1B1B26u, ColorUsage::ink}] = ColorSlot::contrast;
  // The leading zeros of this colour have to survive in the key, as "#0000abcd".
  map[ColorSlotKey{0x0000ABCDu, ColorUsage::surface}] = ColorSlot::keep;
  EXPECT_EQ(colorSlotMapToJson(map).dump(), R"({"#ff1b1b26:ink":"contrast","#0000abcd:surface":"keep"})");
  EXPECT_EQ(colorSlotMapFromJson(colorSlotMapToJson(map)), map);
}

TEST(ColorSlotMap, ReadsWithOrWithoutTheNumberSignAndDropsBadProperties) {
  // The first two properties are good, one without "#" and one with upper-case digits. The other
  // nine have one fault each: an unknown usage, a digit that is not hexadecimal, no digits, nine
  // digits, a sign, a second colon, no usage, a miscased slot name and a value that is not text.
  const Json j = toolkit::parseJsonText<Json>(R"({
    "ff1b1b26:ink": "contrast",
    "#FF00FF00:surface": "accent",
    "#ff1b1b26:border": "keep",
    "#ff1b1b2g:ink": "keep",
    "#:ink": "keep",
    "#1ff1b1b26:ink": "keep",
    "#-1:ink": "keep",
    "#ff1b1b26:ink:x": "keep",
    "#ff1b1b26": "keep",
    "#00000001:surface": "Keep",
    "#00000002:surface": 3
  })");
  const ColorSlotMap map = colorSlotMapFromJson(j);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(ColorSlotKey{0xFF1B1B26u, ColorUsage::ink}), ColorSlot::contrast);
  EXPECT_EQ(map.at(ColorSlotKey{0xFF00FF00u, ColorUsage::surface}), ColorSlot::accent);
  EXPECT_TRUE(colorSlotMapFromJson(Json::array()).empty());
}

TEST(TemplateRoleMap, RoundTripsInOrderAndDropsUnknownOrMiscasedRoles) {
  TemplateRoleMap roles;
  // "b" goes in before "a", so the expected text shows insertion order and not alphabetical order.
  roles["b"] = TemplateRole::styledAccent;
  roles["a"] = TemplateRole::headline;
  const Json j = templateRoleMapToJson(roles);
  EXPECT_EQ(j.dump(), R"({"b":"styledAccent","a":"headline"})");
  EXPECT_EQ(templateRoleMapFromJson(j), roles);

  // Only "y" is kept: "Headline" differs in case, 4 is not text, and the prefixed form that
  // toString gives is not a name the reader accepts.
  const TemplateRoleMap read =
      templateRoleMapFromJson(Json{{"x", "Headline"}, {"y", "logo"}, {"z", 4}, {"w", "TemplateRole.logo"}});
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read.at("y"), TemplateRole::logo);
  EXPECT_EQ(toString(TemplateRole::photoPlaceholder), "TemplateRole.photoPlaceholder");
  EXPECT_EQ(toString(ColorSlot::keep), "ColorSlot.keep");
}

TEST(StudioRoleMap, WritesTheRoleNames) {
  StudioRoleMap roles;
  roles["l1"] = StudioTokenRole::annotationBorder;
  roles["l0"] = StudioTokenRole::annotationInk;
  EXPECT_EQ(studioRoleMapToJson(roles).dump(), R"({"l1":"annotationBorder","l0":"annotationInk"})");
  EXPECT_EQ(toString(StudioTokenRole::annotationSurface), "StudioTokenRole.annotationSurface");
}

// Each map gets two entries, the fewest that can be put in a different order.
DesignTemplateMeta sample() {
  DesignTemplateMeta m;
  m.templateId = "t1";
  m.tokens.accent = 0xFF00FF00u;
  m.tokens.displayFont = "Inter";
  m.roles["l1"] = TemplateRole::headline;
  m.roles["l2"] = TemplateRole::background;
  m.colorSlots[ColorSlotKey{0xFF000000u, ColorUsage::ink}] = ColorSlot::contrast;
  m.colorSlots[ColorSlotKey{0xFFFFFFFFu, ColorUsage::surface}] = ColorSlot::background;
  return m;
}

TEST(DesignTemplateMeta, WritesOnlyWhatIsSetAndReadsItBack) {
  const DesignTemplateMeta bare;
  // Default colours are written as decimal ARGB numbers: 4285357055 is 0xFF6D5BFF and 4279966502
  // is 0xFF1B1B26.
  EXPECT_EQ(bare.toJson().dump(), R"({"tokens":{"accent":4285357055,"background":4279966502}})");
  // Missing tokens are read from an empty object, which yields the same defaults as a newly made
  // record.
  EXPECT_EQ(DesignTemplateMeta::fromJson(Json::object()), bare);
  EXPECT_EQ(DesignTemplateMeta::fromJson(Json{{"tokens", nullptr}, {"roles", nullptr}}), bare);

  const DesignTemplateMeta m = sample();
  const Json j = m.toJson();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"templateId", "tokens", "roles", "colorSlots"}));
  // The record passes through text here, so the numbers and names must survive printing and
  // parsing too.
  EXPECT_EQ(DesignTemplateMeta::fromJson(toolkit::parseJsonText<Json>(j.dump())), m);
}

TEST(DesignTemplateMeta, WrongTypesAreFormatErrors) {
  // One case for the record itself, one for each of its four parts, and last a bad value inside
  // the tokens, which the token reader has to refuse.
  const std::vector<Json> bad{
      Json("meta"),
      Json{{"templateId", 7}},
      Json{{"tokens", Json::array()}},
      Json{{"roles", "headline"}},
      Json{{"colorSlots", 1}},
      Json{{"tokens", Json{{"accent", "red"}}}},
  };
  for (const Json& j : bad) EXPECT_THROW(DesignTemplateMeta::fromJson(j), JsonFormatError) << j.dump();
}

TEST(DesignTemplateMeta, EqualityAndHashIgnoreTheOrderOfTheMaps) {
  const DesignTemplateMeta a = sample();
  DesignTemplateMeta b = a;
  // The maps are emptied first so that the same entries can go in the opposite way round.
  b.roles = {};
  b.roles["l2"] = TemplateRole::background;
  b.roles["l1"] = TemplateRole::headline;
  b.colorSlots = {};
  b.colorSlots[ColorSlotKey{0xFFFFFFFFu, ColorUsage::surface}] = ColorSlot::background;
  b.colorSlots[ColorSlotKey{0xFF000000u, ColorUsage::ink}] = ColorSlot::contrast;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<DesignTemplateMeta>{}(a), std::hash<DesignTemplateMeta>{}(b));

  DesignTemplateMeta c = a;
  // Size and keys still match, so only comparing the values can tell the two apart.
  c.roles["l1"] = TemplateRole::subhead;  // same keys, another member
  EXPECT_FALSE(a == c);
  DesignTemplateMeta d = a;
  // The colour is already there as ink; as a surface it is a separate key, which makes three
  // entries against two.
  d.colorSlots[ColorSlotKey{0xFF000000u, ColorUsage::surface}] = ColorSlot::contrast;  // one more entry
  EXPECT_FALSE(a == d);
  DesignTemplateMeta e = a;
  e.templateId.reset();
  EXPECT_FALSE(a == e);
  // Unequal records may share a hash in general; this pair shows that a role's value, and not only
  // its key, enters it.
  EXPECT_NE(std::hash<DesignTemplateMeta>{}(a), std::hash<DesignTemplateMeta>{}(c));
}

}  // namespace
}  // namespace kestrune
