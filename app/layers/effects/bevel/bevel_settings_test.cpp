/*
 * Checks the contour and texture settings by themselves, without the effect around them. Tables of
 * small JSON texts show which bad values are repaired and which make a texture disappear; exact
 * dumps fix the stored form, and round trips show that writing and reading agree. Further cases
 * cover equality, hashing and unclamped scaling.
 */
#include "app/layers/effects/bevel/bevel_settings.h"

#include <gtest/gtest.h>

#include <limits>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

TEST(BevelContour, ReadsAnyValueAndClampsTheRange) {
  // The literal converts to a JSON string value and is not parsed as JSON text, so this takes the
  // preset id branch.
  const BevelContour cone = BevelContour::fromJson("cone");
  EXPECT_TRUE(cone.enabled);
  EXPECT_EQ(cone.contour.id(), "cone");
  EXPECT_FALSE(cone.antiAliased);
  EXPECT_EQ(cone.range, 0.5);
  struct Case {
    const char* json;
    double range;
  };
  // Naming Case in the first element gives the list its type. The out-of-range numbers go to the
  // bounds 0.01 and 1, while a text gives the default of 0.5.
  for (const Case& c : {Case{R"({"range":0})", 0.01}, {R"({"range":3})", 1}, {R"({"range":"wide"})", 0.5},
                        {R"({"range":0.2})", 0.2}}) {
    EXPECT_EQ(BevelContour::fromJson(toolkit::parseJsonText<Json>(c.json)).range, c.range) << c.json;
  }
  const BevelContour flags =
      BevelContour::fromJson(toolkit::parseJsonText<Json>(R"({"enabled":0,"antiAliased":1,"contour":5})"));
  EXPECT_TRUE(flags.enabled);  // only false turns it off
  EXPECT_FALSE(flags.antiAliased);  // only true turns it on
  EXPECT_TRUE(flags.contour.isLinear());
  EXPECT_FALSE(BevelContour::fromJson(toolkit::parseJsonText<Json>(R"({"enabled":false})")).enabled);
  // Neither a text nor an object, so the result must equal a default contour in all its fields.
  for (const char* other : {"7", "[1,2]", "null", "true"}) {
    EXPECT_EQ(BevelContour::fromJson(toolkit::parseJsonText<Json>(other)), BevelContour()) << other;
  }
  // JSON has no literal for infinity or NaN, so these go straight to the constructor. Infinity
  // gives 0.5, not the upper bound of 1.
  EXPECT_EQ(BevelContour(true, std::nullopt, false, std::numeric_limits<double>::infinity()).range, 0.5);
  EXPECT_EQ(BevelContour(true, std::nullopt, false, std::nan("")).range, 0.5);
  EXPECT_EQ(BevelContour(true, std::nullopt, false, -2).range, 0.01);
}

TEST(BevelContour, JsonEqualityAndHash) {
  EXPECT_EQ(BevelContour().toJson().dump(),
            R"({"enabled":true,"contour":{"pts":[0.0,0.0,1.0,1.0],"id":"linear"},"range":0.5})");
  // Each field differs from its default, so the dump must also show the antiAliased key that the
  // default contour above leaves out.
  const BevelContour ring(false, EffectContour::fromJson("ring"), true, 0.7);
  EXPECT_EQ(ring.toJson().dump(),
            R"({"enabled":false,"contour":{"pts":[0.0,0.0,0.32,0.12,0.5,1.0,0.68,0.12,1.0,0.0],"id":"ring"},"antiAliased":true,"range":0.7})");
  const BevelContour back = BevelContour::fromJson(ring.toJson());
  // Exact equality of doubles holds because the JSON library writes enough digits for 0.7 or 0.32
  // to read back as the same value.
  EXPECT_EQ(back, ring);
  EXPECT_EQ(back.hashCode(), ring.hashCode());
  EXPECT_NE(ring, BevelContour(false, EffectContour::fromJson("ring"), true, 0.71));
  // The same curve under another preset id is not equal: the id is part of the value.
  EXPECT_NE(ring, BevelContour(false, EffectContour::fromJson("ring").withPresetId("other"), true, 0.7));
}

TEST(BevelTexture, ReadsOnlyANamedPatternWithRepairedNumbers) {
  // A missing, empty or non-text pattern, or a value that is not an object, gives no texture at
  // all.
  for (const char* none : {R"({"scale":5})", R"({"pattern":""})", R"({"pattern":3})", R"("p")", "null"}) {
    EXPECT_FALSE(BevelTexture::fromJson(toolkit::parseJsonText<Json>(none))) << none;
  }
  const auto plain = BevelTexture::fromJson(toolkit::parseJsonText<Json>(R"({"pattern":"wood"})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (BevelTexture{.pattern = "wood"}));
  EXPECT_EQ(plain->toJson().dump(), R"({"enabled":true,"pattern":"wood","scale":100.0,"depth":100.0})");
  struct Case {
    const char* keys;
    double scale, depth;
    toolkit::Offset offset;
  };
  // An offset is used when it has exactly two numbers. Scale and depth have different lower
  // bounds: 0 is raised to 1 for scale, while depth may go down to -1000.
  const Case cases[] = {
      {R"("offset":[3,"x"])", 100, 100, {}},
      {R"("offset":[1,2,3])", 100, 100, {}},
      {R"("offset":[1,2])", 100, 100, {1, 2}},
      {R"("scale":0,"depth":-5000)", 1, -1000, {}},
      {R"("scale":5000,"depth":5000)", 1000, 1000, {}},
      {R"("scale":"big","depth":true)", 100, 100, {}},
  };
  for (const auto& c : cases) {
    const auto t =
        BevelTexture::fromJson(toolkit::parseJsonText<Json>(std::string(R"({"pattern":"p",)") + c.keys + "}"));
    ASSERT_TRUE(t) << c.keys;
    EXPECT_EQ(t->scale, c.scale) << c.keys;
    EXPECT_EQ(t->depth, c.depth) << c.keys;
    EXPECT_EQ(t->offset, c.offset) << c.keys;
  }
  // Values of the wrong type leave a flag at its default, so 0 keeps seamless on and "yes" keeps
  // invert off; only the real booleans take effect.
  const auto flags = BevelTexture::fromJson(toolkit::parseJsonText<Json>(
      R"({"pattern":"p","enabled":false,"seamless":0,"invert":"yes","linkWithLayer":false})"));
  EXPECT_FALSE(flags->enabled);
  EXPECT_TRUE(flags->seamless);
  EXPECT_FALSE(flags->invert);
  EXPECT_FALSE(flags->linkWithLayer);
}

TEST(BevelTexture, WritesWhatDiffersAndScales) {
  // All fields but scale differ from their defaults, so each optional key must appear in the dump;
  // scale is written even at 100.
  const BevelTexture t{.enabled = false, .pattern = "user:x", .seamless = false, .scale = 100, .depth = -3,
                       .invert = true, .linkWithLayer = false, .offset = {4, -2}};
  EXPECT_EQ(t.toJson().dump(),
            R"({"enabled":false,"pattern":"user:x","seamless":false,"scale":100.0,"depth":-3.0,"invert":true,"linkWithLayer":false,"offset":[4.0,-2.0]})");
  EXPECT_EQ(BevelTexture::fromJson(t.toJson()), t);
  const BevelTexture scaled = t.scaledBy(2);
  EXPECT_EQ(scaled.scale, 200);
  EXPECT_EQ(scaled.offset, toolkit::Offset(8, -4));
  EXPECT_EQ(scaled.depth, -3);
  EXPECT_EQ(t.scaledBy(20).scale, 2000);  // no clamp
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(t.copyWith(7, {1, 1}), (BevelTexture{.enabled = false, .pattern = "user:x", .seamless = false, .scale = 7,
                                                .depth = -3, .invert = true, .linkWithLayer = false, .offset = {1, 1}}));
  EXPECT_EQ(t.hashCode(), BevelTexture(t).hashCode());
  EXPECT_NE(t, t.copyWith(100, {4, -1}));
}

}  // namespace
}  // namespace kestrune
