/*
 * Pins how a bevel effect is read from JSON, written back, migrated from its legacy form, copied
 * and scaled, and how a blend choice turns into text and back. Reading cases go through one helper
 * that parses a text and runs the decoder; cases that must throw call the decoder directly.
 * Results are checked field by field, or by comparing the dumped JSON with an exact text, so key
 * order, omitted keys and number formatting count as part of the stored format. The tests share no
 * mutable state and can run in any order.
 */
#include "app/layers/effects/bevel/bevel_emboss_effect.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/core/value_errors.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Parses the text, runs the decoder and casts the base pointer to the bevel type. The cast gives
// null for another kind of effect; the expectation then prints the JSON that caused it.
std::shared_ptr<const BevelEmbossEffect> read(const std::string& text) {
  auto effect = std::dynamic_pointer_cast<const BevelEmbossEffect>(
      BevelEmbossEffect::fromJson(toolkit::parseJsonText<Json>(text)));
  EXPECT_TRUE(effect) << text;
  return effect;
}

// Views a fill as a solid one. The result refers into the object the pointer owns, so it is valid
// as long as that effect or fill lives.
const SolidFill& solid(const FillStylePtr& fill) {
  const auto* s = dynamic_cast<const SolidFill*>(fill.get());
  EXPECT_TRUE(s);
  // Static, so that the reference returned for a fill that is not solid outlives the call. The
  // test has already been marked as failed by then.
  static const SolidFill none(Color{});
  return s ? *s : none;
}

// With no highlightFill the object counts as the current form, so it gets the current defaults and
// not those of the migration.
TEST(BevelEmboss, AMinimalObjectIsTheCurrentFormWithItsDefaults) {
  const auto b = read(R"({"type":"bevel_emboss","id":"b"})");
  EXPECT_EQ(b->category(), EffectCategory::inner);
  EXPECT_EQ(b->style, BevelStyle::inner);
  EXPECT_EQ(b->technique, BevelTechnique::smooth);
  // This is 2π/3, or 120 degrees, compared exactly: the default must be the same double as the
  // stored literal.
  EXPECT_EQ(b->angle, 2.0943951023931953);
  EXPECT_TRUE(b->useGlobalLight);
  EXPECT_EQ(b->highlightBlend, BlendChoice(NativeBlend{toolkit::BlendMode::screen}));
  EXPECT_EQ(b->shadowBlend, BlendChoice(NativeBlend{toolkit::BlendMode::multiply}));
  // Shows which keys are left out at their defaults: glossFromLight, glossContour, contour and
  // texture are absent, while glossAntiAliased is written even when false. The colors are ARGB as
  // unsigned decimals: 4294967295 is 0xFFFFFFFF and 4278190080 is 0xFF000000.
  EXPECT_EQ(b->toJson().dump(),
            R"({"type":"bevel_emboss","id":"b","isEnabled":true,"opacity":1.0,"blendMode":3,"style":"inner","technique":"smooth","depthPercent":100.0,"direction":"up","size":5.0,"soften":0.0,"angle":2.0943951023931953,"altitude":30.0,"useGlobalLight":true,"glossAntiAliased":false,"highlightFill":{"type":"solid","color":4294967295},"shadowFill":{"type":"solid","color":4278190080},"highlightBlend":"native:screen","shadowBlend":"native:multiply","highlightOpacity":0.75,"shadowOpacity":0.75})");
}

TEST(BevelEmboss, EverySettingReadsBackToTheSameText) {
  // The keys stand in the order toJson writes them and whole numbers carry ".0", because the
  // comparison below is on text. The keys that may be omitted hold values that force them out,
  // such as glossFromLight true, seamless false and an offset other than zero. The contour inside
  // "contour" is written although it is linear, unlike a linear glossContour.
  const char* text =
      R"({"type":"bevel_emboss","id":"b","isEnabled":false,"opacity":0.4,"blendMode":14,"style":"strokeEmboss","technique":"chiselSoft","depthPercent":250.0,"direction":"down","size":12.0,"soften":3.0,"angle":-1.0,"altitude":60.0,"useGlobalLight":false,"glossAntiAliased":true,"glossFromLight":true,"glossContour":{"pts":[0.0,0.0,0.5,1.0,1.0,0.0],"id":"bell"},"contour":{"enabled":false,"contour":{"pts":[0.0,0.0,1.0,1.0],"id":"linear"},"antiAliased":true,"range":0.3},"texture":{"enabled":true,"pattern":"p1","seamless":false,"scale":50.0,"depth":-20.0,"invert":true,"linkWithLayer":false,"offset":[1.5,-2.0]},"highlightFill":{"type":"solid","color":4294901760},"shadowFill":{"type":"gradient","gradientType":"linear","stops":[{"color":4278190080,"position":0.0}],"angle":1.0,"centerX":0.5,"centerY":0.5,"radius":0.5},"highlightBlend":"extended:vividLight","shadowBlend":"native:srcOver","highlightOpacity":1.0,"shadowOpacity":0.0})";
  const auto b = read(text);
  EXPECT_EQ(b->toJson().dump(), text);
  EXPECT_EQ(b->highlightBlend, BlendChoice(ExtendedBlend{ExtendedBlendMode::vividLight}));
  EXPECT_EQ(b->texture->offset, toolkit::Offset(1.5, -2));
}

// Each case adds a few keys to a minimal object and checks what the reader made of them. Numbers
// outside their range move to the nearest bound, while unknown names and unusable blend values
// give the default.
TEST(BevelEmboss, BadNamesBlendsAndSizesAreRepairedSilently) {
  struct Case {
    const char* keys;
    std::function<void(const BevelEmbossEffect&)> check;
  };
  // Some rows mark the limits of the repair. An angle of 100 radians is kept, neither clamped nor
  // wrapped. Blend mode 24 is still a valid index, whereas 99, 3.5 and the text "3" all become
  // srcOver. Names are case-sensitive, so "Down" reads as up. A null contour means none here,
  // although BevelContour::fromJson on its own turns null into a default contour.
  const Case cases[] = {
      {R"("depthPercent":0)", [](const auto& b) { EXPECT_EQ(b.depthPercent, 1); }},
      {R"("depthPercent":5000)", [](const auto& b) { EXPECT_EQ(b.depthPercent, 1000); }},
      {R"("altitude":120)", [](const auto& b) { EXPECT_EQ(b.altitude, 90); }},
      {R"("soften":20)", [](const auto& b) { EXPECT_EQ(b.soften, 16); }},
      {R"("size":-3)", [](const auto& b) { EXPECT_EQ(b.size, 0); }},
      {R"("size":900)", [](const auto& b) { EXPECT_EQ(b.size, 250); }},
      {R"("opacity":1.5,"highlightOpacity":-1,"shadowOpacity":2)",
       [](const auto& b) {
         EXPECT_EQ(b.opacity, 1);
         EXPECT_EQ(b.highlightOpacity, 0);
         EXPECT_EQ(b.shadowOpacity, 1);
       }},
      {R"("angle":100)", [](const auto& b) { EXPECT_EQ(b.angle, 100); }},
      {R"("blendMode":99)", [](const auto& b) { EXPECT_EQ(b.blendMode, toolkit::BlendMode::srcOver); }},
      {R"("blendMode":"3")", [](const auto& b) { EXPECT_EQ(b.blendMode, toolkit::BlendMode::srcOver); }},
      {R"("blendMode":3.5)", [](const auto& b) { EXPECT_EQ(b.blendMode, toolkit::BlendMode::srcOver); }},
      {R"("blendMode":24)", [](const auto& b) { EXPECT_EQ(b.blendMode, toolkit::BlendMode::multiply); }},
      {R"("style":"ridge","technique":5,"direction":"Down")",
       [](const auto& b) {
         EXPECT_EQ(b.style, BevelStyle::inner);
         EXPECT_EQ(b.technique, BevelTechnique::smooth);
         EXPECT_EQ(b.direction, BevelDirection::up);
       }},
      {R"("style":"pillow","technique":"chiselHard")",
       [](const auto& b) {
         EXPECT_EQ(b.style, BevelStyle::pillow);
         EXPECT_EQ(b.technique, BevelTechnique::chiselHard);
       }},
      {R"("highlightFill":"white","shadowFill":7)",
       [](const auto& b) {
         // A fill that is not an object gives the side's own default: opaque white for the
         // highlight, opaque black for the shadow.
         EXPECT_EQ(solid(b.highlightFill).color.toArgb(), 0xFFFFFFFFu);
         EXPECT_EQ(solid(b.shadowFill).color.toArgb(), 0xFF000000u);
       }},
      {R"("texture":{"scale":3},"contour":null,"glossContour":null)",
       [](const auto& b) {
         // A texture without a pattern is dropped as a whole, so its scale of 3 is lost too.
         EXPECT_FALSE(b.texture);
         EXPECT_FALSE(b.contour);
         EXPECT_FALSE(b.glossContour);
       }},
      {R"("contour":"cone")", [](const auto& b) { EXPECT_EQ(b.contour->contour.id(), "cone"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // The keys are spliced in as raw text after the id, so a case holds bare "key":value pairs
    // without braces.
    c.check(*read(std::string(R"({"type":"bevel_emboss","id":"b",)") + c.keys + "}"));
  }
  // Blend-choice texts: anything but an exact stored name gives the key's default.
  for (const char* text : {"\"native:Screen\"", "\"native:multiply:x\"", "\"extended:nope\"", "\"screen\"", "14",
                           "\"other:screen\"", "\"native:\"", "null"}) {
    SCOPED_TRACE(text);
    // The same text goes to both sides. Their defaults differ, screen for the highlight and
    // multiply for the shadow, so the two checks also prove that each side falls back to its own.
    const auto b =
        read(std::string(R"({"type":"bevel_emboss","id":"b","highlightBlend":)") + text + ",\"shadowBlend\":" + text + "}");
    EXPECT_EQ(b->highlightBlend, BlendChoice(NativeBlend{toolkit::BlendMode::screen}));
    EXPECT_EQ(b->shadowBlend, BlendChoice(NativeBlend{toolkit::BlendMode::multiply}));
  }
}

// Marks the border between repair and failure: a number out of range is clamped, but a number or
// flag key holding another JSON type throws. There is no coercion, so "5" is not a size and 1 is
// not a boolean.
TEST(BevelEmboss, OnlyWrongTypesOfNumbersAndFlagsAndAMissingIdFail) {
  for (const char* keys : {R"("size":"5")", R"("useGlobalLight":1)", R"("glossFromLight":"no")", R"("opacity":[])",
                           R"("angle":true)", R"("isEnabled":"yes")"}) {
    EXPECT_THROW(BevelEmbossEffect::fromJson(
                     toolkit::parseJsonText<Json>(std::string(R"({"type":"bevel_emboss","id":"b",)") + keys + "}")),
                 ValueTypeError)
        << keys;
  }
  EXPECT_THROW(BevelEmbossEffect::fromJson(toolkit::parseJsonText<Json>(R"({"type":"bevel_emboss"})")), ValueTypeError);
  // The legacy form has the same rule.
  EXPECT_THROW(BevelEmbossEffect::fromJson(toolkit::parseJsonText<Json>(
                   R"({"type":"bevel_emboss","highlightFill":{"type":"solid","color":1}})")),
               ValueTypeError);
}

// Follows one legacy object through detection, migration and saving, then checks a second one with
// more keys set, and last the keys that rule the legacy form out.
TEST(BevelEmboss, TheLegacyFormIsDetectedAndMigrated) {
  const Json legacy = toolkit::parseJsonText<Json>(
      R"({"type":"bevel_emboss","id":"b","opacity":0.5,"highlightFill":{"type":"solid","color":2164260863}})");
  EXPECT_TRUE(BevelEmbossEffect::isLegacyJson(legacy));
  const auto b = read(legacy.dump());
  // The color 2164260863 is 0x80FFFFFF. Migration moves its alpha out of the fill, which becomes
  // opaque, and into the side's opacity.
  EXPECT_EQ(solid(b->highlightFill).color.toArgb(), 0xFFFFFFFFu);
  // Alpha 128 of 255 times the legacy opacity of 0.5 gives about 0.251. The effect's own opacity
  // is then 1, as checked below; keeping 0.5 there as well would apply it twice.
  EXPECT_DOUBLE_EQ(b->highlightOpacity, 128.0 / 255 * 0.5);
  EXPECT_EQ(solid(b->shadowFill).color.toArgb(), 0xFF000000u);
  EXPECT_DOUBLE_EQ(b->shadowOpacity, 0.3);
  // The legacy defaults differ from the current ones: soften is 4 and not 0, the angle is 3π/4 and
  // not 2π/3, and the global light is off, so the effect keeps its own angle when drawn.
  EXPECT_EQ(b->soften, 4);
  EXPECT_EQ(b->size, 5);
  EXPECT_EQ(b->angle, 2.356194490192345);
  EXPECT_EQ(b->altitude, 30);
  EXPECT_FALSE(b->useGlobalLight);
  // With no legacy blendMode both sides get srcOver, not the screen and multiply of the current
  // form.
  EXPECT_EQ(b->highlightBlend, BlendChoice(NativeBlend{toolkit::BlendMode::srcOver}));
  EXPECT_EQ(b->shadowBlend, BlendChoice(NativeBlend{toolkit::BlendMode::srcOver}));
  EXPECT_EQ(b->opacity, 1);
  EXPECT_EQ(b->blendMode, toolkit::BlendMode::srcOver);
  // Saved again, it is the current form and reads back as itself.
  const std::string saved = b->toJson().dump();
  // Migration must happen once. If the saved text were still taken for legacy, the next load would
  // replace values again, for instance by folding opacity into the sides a second time.
  EXPECT_FALSE(BevelEmbossEffect::isLegacyJson(toolkit::parseJsonText<Json>(saved)));
  EXPECT_EQ(read(saved)->toJson().dump(), saved);

  // The legacy blend mode goes to both sides; a gradient keeps its alpha of 1.
  const auto screen = read(
      R"({"type":"bevel_emboss","id":"b","blendMode":14,"size":300,"soften":2,"angle":1,"highlightFill":{"type":"gradient","gradientType":"linear","stops":[]},"shadowFill":{"type":"solid","color":1711276032}})");
  EXPECT_EQ(screen->highlightBlend, BlendChoice(NativeBlend{toolkit::BlendMode::screen}));
  EXPECT_EQ(screen->shadowBlend, BlendChoice(NativeBlend{toolkit::BlendMode::screen}));
  // No legacy opacity is given here, so it counts as 1 and a side's opacity is just its fill's
  // alpha. The shadow color 1711276032 is 0x66000000, which gives 102 / 255 = 0.4.
  EXPECT_EQ(screen->highlightOpacity, 1);
  EXPECT_DOUBLE_EQ(screen->shadowOpacity, 0x66 / 255.0);
  // Migrated sizes obey the same upper limit of 250, while a soften or angle present in the legacy
  // object wins over the legacy default.
  EXPECT_EQ(screen->size, 250);
  EXPECT_EQ(screen->soften, 2);
  EXPECT_EQ(screen->angle, 1);

  // Any key of the current form makes it current.
  for (const char* key : {"style", "technique", "depthPercent", "direction", "altitude", "useGlobalLight",
                          "glossContour", "glossAntiAliased", "glossFromLight", "contour", "texture", "highlightBlend",
                          "shadowBlend", "highlightOpacity", "shadowOpacity"}) {
    // A fresh copy for each key, so that one key alone has to tip the decision.
    Json current = legacy;
    // Null is enough: detection looks at whether the key is present, not at its value. A key added
    // to the current form must also be known to the detection, or files holding it could be
    // migrated by mistake.
    current[key] = nullptr;
    EXPECT_FALSE(BevelEmbossEffect::isLegacyJson(current)) << key;
  }
  // The same object plus a style is read as the current form, so nothing is folded: opacity stays
  // 0.5, the fill keeps its alpha of 0x80 and soften takes the current default of 0.
  Json emboss = legacy;
  emboss["style"] = "emboss";
  const auto embossed = read(emboss.dump());
  EXPECT_EQ(embossed->style, BevelStyle::emboss);
  EXPECT_EQ(embossed->soften, 0);
  EXPECT_EQ(embossed->opacity, 0.5);
  EXPECT_EQ(solid(embossed->highlightFill).color.toArgb(), 2164260863u);
  EXPECT_FALSE(BevelEmbossEffect::isLegacyJson(toolkit::parseJsonText<Json>(R"({"type":"bevel_emboss","id":"b"})")));
}

// A linear gloss contour that was set is dropped on writing and comes back as none. The gloss()
// accessor gives the linear curve for none, so the curve in use is the same, but the optional
// field itself does not survive the round trip.
TEST(BevelEmboss, ALinearGlossContourIsNotWritten) {
  const auto b = read(R"({"type":"bevel_emboss","id":"b","glossContour":"linear"})");
  ASSERT_TRUE(b->glossContour);
  EXPECT_FALSE(b->toJson().contains("glossContour"));
  EXPECT_FALSE(read(b->toJson().dump())->glossContour);
}

TEST(BevelEmboss, CopiesAndScaling) {
  // The altitude and depth differ from their defaults, so a scaled copy that reset them instead of
  // keeping them would be noticed.
  const auto b = read(
      R"({"type":"bevel_emboss","id":"b","size":10,"soften":3,"depthPercent":300,"altitude":40,"texture":{"pattern":"p","scale":100,"offset":[4,-2]}})");
  // scaledBy returns the base pointer, so the result is cast back before its fields can be read.
  // Lengths double, size 10 to 20 and soften 3 to 6, while angles, depth and opacities stay.
  const auto scaled = std::dynamic_pointer_cast<const BevelEmbossEffect>(b->scaledBy(2));
  EXPECT_EQ(scaled->size, 20);
  EXPECT_EQ(scaled->soften, 6);
  EXPECT_EQ(scaled->angle, b->angle);
  EXPECT_EQ(scaled->altitude, 40);
  EXPECT_EQ(scaled->depthPercent, 300);
  EXPECT_EQ(scaled->highlightOpacity, 0.75);
  EXPECT_EQ(scaled->texture->scale, 200);
  EXPECT_EQ(scaled->texture->offset, toolkit::Offset(8, -4));
  // Scaling is not clamped: a raster scale may push sizes past what a file may hold.
  EXPECT_EQ(std::dynamic_pointer_cast<const BevelEmbossEffect>(read(R"({"type":"bevel_emboss","id":"b","size":200})")->scaledBy(4))->size, 800);

  // Fields left out of the changes keep their value. The texture is an optional within an
  // optional: an empty BevelTexture optional fills the outer one and so removes the texture,
  // whereas std::nullopt would leave the outer one empty and keep it.
  const auto copy = b->copyWith({.common = {.opacity = 0.5},
                                 .angle = 1,
                                 .texture = std::optional<BevelTexture>(),
                                 .shadowBlend = ExtendedBlend{ExtendedBlendMode::subtract},
                                 .shadowOpacity = 0.1});
  EXPECT_EQ(copy->id, "b");
  EXPECT_EQ(copy->opacity, 0.5);
  EXPECT_EQ(copy->angle, 1);
  EXPECT_FALSE(copy->texture);
  EXPECT_EQ(copy->shadowBlend, BlendChoice(ExtendedBlend{ExtendedBlendMode::subtract}));
  EXPECT_EQ(copy->shadowOpacity, 0.1);
  EXPECT_EQ(copy->size, 10);
  EXPECT_EQ(copy->depthPercent, 300);
  EXPECT_EQ(copy->highlightBlend, b->highlightBlend);
  EXPECT_EQ(b->texture->scale, 100);  // the original is untouched
}

// The enum value xor_ is stored as "xor", since xor is a reserved word in C++. This is why the
// stored names, not the C++ identifiers, are checked.
TEST(BlendChoice, TextBothWaysEqualityAndHash) {
  struct Case {
    BlendChoice choice;
    const char* text;
  };
  const Case cases[] = {
      {NativeBlend{toolkit::BlendMode::screen}, "native:screen"},
      {NativeBlend{toolkit::BlendMode::srcOver}, "native:srcOver"},
      {NativeBlend{toolkit::BlendMode::xor_}, "native:xor"},
      {NativeBlend{toolkit::BlendMode::luminosity}, "native:luminosity"},
      {ExtendedBlend{ExtendedBlendMode::vividLight}, "extended:vividLight"},
      {ExtendedBlend{ExtendedBlendMode::dissolve}, "extended:dissolve"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeBlendChoice(c.choice), c.text);
    EXPECT_EQ(decodeBlendChoice(Json(c.text)), c.choice) << c.text;
  }
  // Both halves must match exactly. "extended:multiply" fails because a native name does not count
  // under the other kind, and "native:multiply:x" because the mode is all the text after the first
  // colon.
  for (const char* bad : {"native:Screen", "native:multiply:x", "extended:nope", "extended:multiply", "screen", ":screen",
                          "Native:screen"}) {
    EXPECT_FALSE(decodeBlendChoice(Json(bad))) << bad;
  }
  EXPECT_FALSE(decodeBlendChoice(Json(14)));
  const BlendChoice screen = NativeBlend{toolkit::BlendMode::screen};
  EXPECT_EQ(screen, BlendChoice(NativeBlend{toolkit::BlendMode::screen}));
  EXPECT_EQ(blendChoiceHash(screen), blendChoiceHash(NativeBlend{toolkit::BlendMode::screen}));
  EXPECT_NE(screen, BlendChoice(NativeBlend{toolkit::BlendMode::multiply}));
  // Same ordinal, other kind.
  EXPECT_NE(BlendChoice(NativeBlend{toolkit::BlendMode::clear}), BlendChoice(ExtendedBlend{ExtendedBlendMode::linearBurn}));
  // The two modes have the same number, so the hashes can differ only through the tag of the kind
  // that is mixed in.
  EXPECT_NE(blendChoiceHash(NativeBlend{toolkit::BlendMode::clear}), blendChoiceHash(ExtendedBlend{ExtendedBlendMode::linearBurn}));
}

}  // namespace
}  // namespace kestrune
