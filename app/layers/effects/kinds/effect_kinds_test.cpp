/*
 * Checks the effect kinds through their JSON form: a text goes through the registry to a kind's
 * decoder, and the result is compared by its fields or by the text it writes back. The JSON type
 * keeps key order, so a text comparison also fixes the order of the keys and which optional keys
 * are left out. The decoders are registered once for the suite and no test here changes the table.
 * Later tests cover contours, copies and scaling, partly on effects built directly by their
 * constructors, which bypasses the readers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/core/value_errors.h"
#include "app/layers/effects/effect_registry.h"
#include "app/layers/effects/kinds/color_overlay_effect.h"
#include "app/layers/effects/kinds/extrude_effect.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/reflection_effect.h"
#include "app/layers/effects/kinds/register_all_effect_json.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

class EffectKinds : public ::testing::Test {
 protected:
  // This runs when the suite starts, so the table is filled again even if a suite that ran earlier
  // in the same process has cleared it.
  static void SetUpTestSuite() { registerAllEffectJson(); }

  static LayerEffectPtr read(const std::string& text) {
    return EffectRegistry::fromJson(toolkit::parseJsonText<Json>(text));
  }
  // The dynamic cast proves that the type key led to the expected class. EXPECT_TRUE records a
  // mismatch without stopping the test, so a caller may dereference the result only when the read
  // gave a T.
  template <typename T>
  static std::shared_ptr<const T> readAs(const std::string& text) {
    auto effect = std::dynamic_pointer_cast<const T>(read(text));
    EXPECT_TRUE(effect) << text;
    return effect;
  }
  // dump() writes a whole real as 1.0 and an integer as 1, so comparing this text also fixes the
  // number type of each value.
  static std::string written(const LayerEffectPtr& effect) { return effect->toJson().dump(); }
};

// A fill of another class fails the expectation and gives 0, so the caller's comparison can still
// run.
std::uint32_t argbOf(const FillStylePtr& fill) {
  const auto* solid = dynamic_cast<const SolidFill*>(fill.get());
  EXPECT_TRUE(solid);
  return solid ? solid->color.toArgb() : 0;
}

// The input holds just the type and the id, so the other values in the expected text are the
// defaults of the kind. Colours are written as decimal ARGB: 3422552064 is 0xCC000000, black with
// alpha 204, and 3439329279 is 0xCCFFFFFF, white with the same alpha. A changed default shows up
// here as a changed text.
TEST_F(EffectKinds, AMinimalObjectReadsWithTheDefaultsAndWritesThemInOrder) {
  struct Case {
    const char* type;
    const char* written;
    EffectCategory category;
  };
  // Optional keys are left out while they hold their default, which is why useGlobalLight,
  // contour, range, source, dashStyle and tint do not appear in these texts.
  const Case cases[] = {
      {"drop_shadow",
       R"({"type":"drop_shadow","id":"a","isEnabled":true,"opacity":1.0,"blendMode":3,"fillStyle":{"type":"solid","color":3422552064},"offsetDx":0.0,"offsetDy":4.0,"blur":8.0,"spread":0.0})",
       EffectCategory::outer},
      {"inner_shadow",
       R"({"type":"inner_shadow","id":"a","isEnabled":true,"opacity":1.0,"blendMode":3,"fillStyle":{"type":"solid","color":3422552064},"offsetDx":0.0,"offsetDy":2.0,"blur":6.0,"choke":0.0})",
       EffectCategory::inner},
      {"outer_glow",
       R"({"type":"outer_glow","id":"a","isEnabled":true,"opacity":1.0,"blendMode":3,"fillStyle":{"type":"solid","color":3439329279},"blur":16.0,"spread":0.0})",
       EffectCategory::outer},
      {"inner_glow",
       R"({"type":"inner_glow","id":"a","isEnabled":true,"opacity":1.0,"blendMode":3,"fillStyle":{"type":"solid","color":3439329279},"blur":12.0,"choke":0.0})",
       EffectCategory::inner},
      {"satin",
       R"({"type":"satin","id":"a","isEnabled":true,"opacity":0.5,"blendMode":24,"fillStyle":{"type":"solid","color":4278190080},"angleDeg":19.0,"distance":11.0,"size":14.0,"invert":true})",
       EffectCategory::inner},
      {"color_overlay",
       R"({"type":"color_overlay","id":"a","isEnabled":true,"opacity":1.0,"blendMode":3,"fillStyle":{"type":"solid","color":4285291751}})",
       EffectCategory::fill},
      {"stroke",
       R"({"type":"stroke","id":"a","isEnabled":true,"opacity":1.0,"blendMode":3,"fillStyle":{"type":"solid","color":4278190080},"width":2.0,"position":"center"})",
       EffectCategory::border},
      {"reflection",
       R"({"type":"reflection","id":"a","isEnabled":true,"opacity":0.5,"blendMode":3,"gap":0.0,"length":0.6,"style":"mirror","waterline":1.0,"ripple":12.0,"wavelength":40.0,"blur":2.0,"tintAmount":0.25,"seed":0,"perspective":0.0,"stretch":1.0,"skew":0.0,"waterlineAngle":0.0})",
       EffectCategory::outer},
      {"extrude",
       R"({"type":"extrude","id":"a","isEnabled":true,"opacity":1.0,"blendMode":3,"fillStyle":{"type":"solid","color":4279511130},"depth":24.0,"directionDeg":90.0,"shade":0.35})",
       EffectCategory::outer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const LayerEffectPtr effect = read(std::string(R"({"type":")") + c.type + R"(","id":"a"})");
    // The std::string on the right makes this a comparison of text and not of addresses.
    EXPECT_EQ(effect->type(), std::string(c.type));
    EXPECT_EQ(effect->category(), c.category);
    EXPECT_EQ(written(effect), c.written);
    // Null keys are absent keys; keys no kind knows are ignored.
    Json withNulls = toolkit::parseJsonText<Json>(c.written);
    // items() gives references into withNulls, so the assignment changes the object in place. The
    // type and the id keep their values because both are required: a null type is an unknown type
    // to the registry, and a null id fails in readCommon.
    for (auto& [key, value] : withNulls.items()) {
      if (key != "type" && key != "id") value = nullptr;
    }
    withNulls["somethingElse"] = {1, 2};
    EXPECT_EQ(written(EffectRegistry::fromJson(withNulls)), c.written);
    // What was written reads back to the same text.
    EXPECT_EQ(written(read(c.written)), c.written);
  }
}

// Reading and writing must be exact inverses for these texts, so each lists its keys in the order
// toJson uses and carries optional keys with values other than their defaults. Values such as
// "opacity":2.0 on the inner shadow, "spread":900.0 and "angleDeg":-400.0 must survive because
// those keys are not clamped there. Others lie exactly on a limit and must not move: distance 250,
// depth 400, stroke offset -200.
TEST_F(EffectKinds, EverySettingReadsBackToTheSameText) {
  const char* full[] = {
      R"({"type":"drop_shadow","id":"d","isEnabled":false,"opacity":0.3,"blendMode":24,"fillStyle":{"type":"gradient","gradientType":"radial","stops":[{"color":4294901760,"position":0.0},{"color":16711680,"position":1.0}],"angle":0.5,"centerX":0.25,"centerY":0.75,"radius":0.4},"offsetDx":-3.5,"offsetDy":7.0,"useGlobalLight":true,"blur":1.5,"spread":900.0})",
      R"({"type":"inner_shadow","id":"i","isEnabled":true,"opacity":2.0,"blendMode":14,"fillStyle":{"type":"solid","color":255},"offsetDx":1.0,"offsetDy":-1.0,"useGlobalLight":true,"blur":0.0,"choke":-4.0})",
      R"({"type":"outer_glow","id":"o","isEnabled":true,"opacity":1.0,"blendMode":12,"fillStyle":{"type":"solid","color":4294967295},"blur":3.0,"spread":2.0,"contour":{"pts":[0.0,0.0,0.5,1.0,1.0,0.0],"c":[1],"id":"cone"},"contourAntiAliased":true,"range":0.25})",
      R"({"type":"inner_glow","id":"g","isEnabled":true,"opacity":1.0,"blendMode":3,"fillStyle":{"type":"solid","color":4294967295},"blur":3.0,"choke":5.0,"contour":{"pts":[0.0,0.0,0.3,0.9,1.0,0.2]},"range":0.9,"source":"center"})",
      R"({"type":"satin","id":"s","isEnabled":true,"opacity":0.8,"blendMode":0,"fillStyle":{"type":"solid","color":4278255360},"angleDeg":-400.0,"distance":250.0,"size":0.0,"contour":{"pts":[0.0,1.0,1.0,0.0]},"contourAntiAliased":true,"invert":false})",
      R"({"type":"color_overlay","id":"c","isEnabled":true,"opacity":0.5,"blendMode":28,"fillStyle":{"type":"gradient","gradientType":"sweep","stops":[],"angle":1.0,"centerX":0.5,"centerY":0.5,"radius":0.5}})",
      R"({"type":"stroke","id":"k","isEnabled":true,"opacity":1.0,"blendMode":3,"fillStyle":{"type":"solid","color":4278190335},"width":-1.0,"position":"outside","dashStyle":"dotted","dashLength":0.5,"dashGap":12.0,"offset":-200.0})",
      R"({"type":"reflection","id":"r","isEnabled":true,"opacity":3.0,"blendMode":3,"gap":4.0,"length":1.5,"style":"ripple","waterline":0.3,"ripple":0.0,"wavelength":5.0,"blur":0.0,"tint":2164195328,"tintAmount":0.7,"seed":-12,"perspective":-1.0,"stretch":0.25,"skew":60.0,"waterlineAngle":-45.0})",
      R"({"type":"extrude","id":"e","isEnabled":true,"opacity":1.0,"blendMode":3,"fillStyle":{"type":"solid","color":4294967295},"depth":400.0,"directionDeg":-720.0,"shade":1.0})",
  };
  for (const char* text : full) EXPECT_EQ(written(read(text)), text);
}

TEST_F(EffectKinds, LegacyColorIsTheFillWhenThereIsNoFillStyle) {
  // 0xFF0000FF, an opaque blue.
  for (const char* type : {"drop_shadow", "inner_shadow", "outer_glow", "inner_glow", "color_overlay", "stroke"}) {
    SCOPED_TRACE(type);
    // The head ends after a comma with the object still open, so each read below appends its own
    // keys and the closing brace.
    const std::string head = std::string(R"({"type":")") + type + R"(","id":"a",)";
    // 4278190335 - 4294967296 = -16776961, so the unsigned form here and the signed form further
    // down have the same low 32 bits and give the same colour.
    const auto blue = read(head + R"("color":4278190335})")->toJson();
    EXPECT_EQ(blue["fillStyle"].dump(), R"({"type":"solid","color":4278190335})");
    // The old key is read but not written back, so saving an effect moves its colour into
    // "fillStyle".
    EXPECT_FALSE(blue.contains("color"));
    // A signed 32-bit form of the same colour reads the same.
    EXPECT_EQ(read(head + R"("color":-16776961})")->toJson()["fillStyle"], blue["fillStyle"]);
    // With both keys present "fillStyle" wins: the result is 4294901760, which is 0xFFFF0000 or
    // opaque red, and not the blue of "color".
    const auto both = read(head + R"("color":4278190335,"fillStyle":{"type":"solid","color":4294901760}})")->toJson();
    EXPECT_EQ(both["fillStyle"]["color"], 4294901760u);
    EXPECT_THROW(read(head + R"("color":4278190335.0})"), ValueTypeError);
    EXPECT_THROW(read(head + R"("color":"blue"})"), ValueTypeError);
  }
  // The satin and the extrude have no legacy colour.
  EXPECT_EQ(argbOf(readAs<SatinEffect>(R"({"type":"satin","id":"a","color":4278190335})")->fillStyle), 0xFF000000u);
  // The key is ignored like any unknown one, so the extrude keeps its default fill, the 4279511130
  // of the defaults table above.
  EXPECT_EQ(argbOf(readAs<ExtrudeEffect>(R"({"type":"extrude","id":"a","color":4278190335})")->fillStyle),
            0xFF14285Au);
}

// Each object has one thing wrong, so the class of the exception tells which check stopped the
// read. A wrong JSON type or a missing required text is a type error; an integer outside the blend
// mode indexes is a range error.
TEST_F(EffectKinds, AKeyOfTheWrongTypeOrAMissingIdEndsTheRead) {
  struct Case {
    const char* json;
    // The unnamed enum places its two values in the scope of Case, which is why the table can say
    // Case::type.
    enum { type, range } error;
  };
  // The blend mode shows the border between the two errors: 3.0 and "3" have the wrong JSON type
  // for an integer key, while 29 and -1 have the right type but lie outside 0..28. The solid fill
  // without a colour fails inside the fill reader, and its error reaches the caller as a type
  // error too.
  const Case cases[] = {
      {R"({"type":"drop_shadow"})", Case::type},
      {R"({"type":"drop_shadow","id":null})", Case::type},
      {R"({"type":"drop_shadow","id":5})", Case::type},
      {R"({"type":"drop_shadow","id":"a","blur":"8"})", Case::type},
      {R"({"type":"drop_shadow","id":"a","offsetDx":[1]})", Case::type},
      {R"({"type":"drop_shadow","id":"a","isEnabled":1})", Case::type},
      {R"({"type":"drop_shadow","id":"a","useGlobalLight":"yes"})", Case::type},
      {R"({"type":"drop_shadow","id":"a","blendMode":3.0})", Case::type},
      {R"({"type":"drop_shadow","id":"a","blendMode":"3"})", Case::type},
      {R"({"type":"drop_shadow","id":"a","blendMode":29})", Case::range},
      {R"({"type":"drop_shadow","id":"a","blendMode":-1})", Case::range},
      {R"({"type":"drop_shadow","id":"a","fillStyle":"red"})", Case::type},
      {R"({"type":"drop_shadow","id":"a","fillStyle":{"type":"solid"}})", Case::type},
      {R"({"type":"inner_shadow","id":"a","choke":true})", Case::type},
      {R"({"type":"outer_glow","id":"a","spread":{}})", Case::type},
      {R"({"type":"inner_glow","id":"a","opacity":"1"})", Case::type},
      {R"({"type":"satin","id":"a","opacity":"0.5"})", Case::type},
      {R"({"type":"satin","id":"a","blendMode":2.5})", Case::type},
      {R"({"type":"satin","id":"a","invert":0})", Case::type},
      {R"({"type":"satin","id":"a","fillStyle":[]})", Case::type},
      {R"({"type":"color_overlay","id":"a","fillStyle":4})", Case::type},
      {R"({"type":"stroke","id":"a","position":3})", Case::type},
      {R"({"type":"stroke","id":"a","dashStyle":true})", Case::type},
      {R"({"type":"stroke","id":"a","offset":"2"})", Case::type},
      {R"({"type":"reflection","id":"a","tint":"red"})", Case::type},
      {R"({"type":"reflection","id":"a","seed":"7"})", Case::type},
      {R"({"type":"reflection","id":"a","stretch":false})", Case::type},
      {R"({"type":"reflection","id":"a","blendMode":30})", Case::range},
      {R"({"type":"extrude","id":"a","depth":"24"})", Case::type},
  };
  for (const auto& c : cases) {
    if (c.error == Case::type) {
      // The JSON is added to the message because all cases share these two checks, and the line
      // number alone would not tell which one failed.
      EXPECT_THROW(read(c.json), ValueTypeError) << c.json;
    } else {
      EXPECT_THROW(read(c.json), ValueRangeError) << c.json;
    }
  }
}

TEST_F(EffectKinds, ReadingClampsAndFallsBackWhereTheFormSays) {
  // Satin: the blend mode and the opacity are clamped instead of failing.
  auto satin = readAs<SatinEffect>(R"({"type":"satin","id":"a","blendMode":29,"opacity":-2,"distance":300,"size":-1})");
  // 29 is pulled back to the last index, 28, which is luminosity. Further down -1 is raised to 0,
  // which is clear. The drop shadow in the test before this one throws for the same two numbers.
  EXPECT_EQ(satin->blendMode, toolkit::BlendMode::luminosity);
  EXPECT_EQ(satin->opacity, 0);
  // 300 lies above the upper limit of 250, and the size of -1 below the lower limit of 0.
  EXPECT_EQ(satin->distance, 250);
  EXPECT_EQ(satin->size, 0);
  EXPECT_EQ(readAs<SatinEffect>(R"({"type":"satin","id":"a","blendMode":-1,"opacity":7})")->blendMode,
            toolkit::BlendMode::clear);
  EXPECT_EQ(readAs<SatinEffect>(R"({"type":"satin","id":"a","opacity":7})")->opacity, 1);
  // Other kinds keep opacities and sizes as stored.
  auto shadow = readAs<DropShadowEffect>(R"({"type":"drop_shadow","id":"a","opacity":7,"blur":-5,"spread":1e6})");
  EXPECT_EQ(shadow->opacity, 7);
  EXPECT_EQ(shadow->blur, -5);
  EXPECT_EQ(shadow->spread, 1e6);

  // `range` is raw JSON that is pasted into the object, so a case can be a number, a boolean or a
  // text; the text needs its own escaped quotes.
  struct RangeCase {
    const char* range;
    double read;
  };
  // The JSON type is looked at before the limits: 0 and 7 are numbers and get clamped to 0.01 and
  // 1, while the text and the boolean give the default 0.5. The first element has to name
  // RangeCase, since the type of the list is deduced from it and the bare braces after it are then
  // converted.
  for (const RangeCase& c : {RangeCase{"0", 0.01}, {"7", 1}, {"\"wide\"", 0.5}, {"true", 0.5}, {"0.3", 0.3}}) {
    const auto glow = readAs<OuterGlowEffect>(std::string(R"({"type":"outer_glow","id":"a","range":)") + c.range + "}");
    EXPECT_EQ(glow->range, c.read) << c.range;
  }
  // Writing depends on the value and not on whether the key was in the input, so a stored 0.5
  // disappears when the effect is saved.
  EXPECT_FALSE(read(R"({"type":"outer_glow","id":"a","range":0.5})")->toJson().contains("range"));
  // Anything but true leaves the contour aliased, without failing.
  EXPECT_FALSE(readAs<InnerGlowEffect>(R"({"type":"inner_glow","id":"a","contourAntiAliased":"yes"})")
                   ->contourAntiAliased);

  // Names: exact names only, anything else the default.
  EXPECT_EQ(readAs<InnerGlowEffect>(R"({"type":"inner_glow","id":"a","source":"center"})")->source,
            GlowSource::center);
  // The comparison is case-sensitive, so "Center" is an unknown name and becomes edge. Edge is the
  // default and is not written, so the unknown name is gone after one read and write.
  const auto edge = readAs<InnerGlowEffect>(R"({"type":"inner_glow","id":"a","source":"Center"})");
  EXPECT_EQ(edge->source, GlowSource::edge);
  EXPECT_FALSE(edge->toJson().contains("source"));
  EXPECT_EQ(readAs<InnerGlowEffect>(R"({"type":"inner_glow","id":"a","source":1})")->source, GlowSource::edge);
  EXPECT_EQ(readAs<StrokeEffect>(R"({"type":"stroke","id":"a","position":"inside"})")->position,
            StrokePosition::inside);
  EXPECT_EQ(readAs<StrokeEffect>(R"({"type":"stroke","id":"a","position":"middle"})")->position,
            StrokePosition::center);
  EXPECT_EQ(readAs<StrokeEffect>(R"({"type":"stroke","id":"a","dashStyle":"dashed"})")->dashStyle,
            StrokeDashStyle::dashed);
  EXPECT_EQ(readAs<StrokeEffect>(R"({"type":"stroke","id":"a","dashStyle":"Dashed"})")->dashStyle,
            StrokeDashStyle::solid);
  EXPECT_EQ(readAs<ReflectionEffect>(R"({"type":"reflection","id":"a","style":"water"})")->style,
            ReflectionStyle::water);
  // The style falls back to mirror for a number or an array as well as for an unknown name. A
  // stroke position is stricter: "middle" falls back to center, but 3 fails the read with a type
  // error, as the table of errors above requires.
  for (const char* style : {"5", "\"Water\"", "[]"}) {
    EXPECT_EQ(readAs<ReflectionEffect>(std::string(R"({"type":"reflection","id":"a","style":)") + style + "}")->style,
              ReflectionStyle::mirror)
        << style;
  }

  // Stroke dashes: below 0.5 is 0.5, not above 0 (or not a number) is automatic and unwritten.
  auto stroke = readAs<StrokeEffect>(R"({"type":"stroke","id":"a","dashLength":0.2,"dashGap":-4,"offset":350})");
  // 0.2 is above 0, so it counts as a chosen length and is raised to the minimum of 0.5. The gap
  // of -4 is not above 0, so it becomes 0, the automatic value, and its key is left out below.
  EXPECT_EQ(stroke->dashLength, 0.5);
  EXPECT_EQ(stroke->dashGap, 0);
  EXPECT_EQ(stroke->offset, 200);
  EXPECT_FALSE(stroke->toJson().contains("dashGap"));
  EXPECT_EQ(readAs<StrokeEffect>(R"({"type":"stroke","id":"a","dashLength":"long","offset":-999})")->dashLength, 0);
  // The offset is limited on both sides, so -999 becomes -200 just as 350 became 200 above.
  EXPECT_EQ(readAs<StrokeEffect>(R"({"type":"stroke","id":"a","offset":-999})")->offset, -200);

  // Only a solid stroke without offset is drawn from the silhouette alone.
  EXPECT_FALSE(readAs<StrokeEffect>(R"({"type":"stroke","id":"a"})")->usesTracedEdge());
  EXPECT_TRUE(readAs<StrokeEffect>(R"({"type":"stroke","id":"a","dashStyle":"dotted"})")->usesTracedEdge());
  // An offset of either sign is enough for the traced edge, even half a pixel on a solid stroke.
  EXPECT_TRUE(readAs<StrokeEffect>(R"({"type":"stroke","id":"a","offset":-0.5})")->usesTracedEdge());

  // Reflection: truncated integers, clamped shapes, an optional tint.
  auto reflection = readAs<ReflectionEffect>(
      R"({"type":"reflection","id":"a","seed":7.9,"skew":-90,"perspective":3,"stretch":9,"waterlineAngle":50,"tint":4294901760.7})");
  // Truncation goes toward zero, so 7.9 gives 7 and -7.9 below gives -7, where rounding down would
  // give -8.
  EXPECT_EQ(reflection->seed, 7);
  // Each value here lies beyond its limit and stops at the nearer end: -90 at -60, 3 at 1, 9 at 2
  // and 50 at 45.
  EXPECT_EQ(reflection->skew, -60);
  EXPECT_EQ(reflection->perspective, 1);
  EXPECT_EQ(reflection->stretch, 2);
  EXPECT_EQ(reflection->waterlineAngle, 45);
  // ASSERT ends the test on an empty tint, because the next lines dereference it. The tint accepts
  // a real and truncates it: 4294901760.7 becomes 4294901760, which is 0xFFFF0000. The legacy
  // "color" key refuses reals instead.
  ASSERT_TRUE(reflection->tint);
  EXPECT_EQ(reflection->tint->toArgb(), 0xFFFF0000u);
  EXPECT_EQ(reflection->toJson()["tint"], 4294901760u);
  EXPECT_EQ(readAs<ReflectionEffect>(R"({"type":"reflection","id":"a","seed":-7.9})")->seed, -7);
  EXPECT_FALSE(readAs<ReflectionEffect>(R"({"type":"reflection","id":"a"})")->tint);

  // Extrude.
  auto extrude = readAs<ExtrudeEffect>(R"({"type":"extrude","id":"a","depth":401,"shade":-1})");
  // Both inputs lie outside their ranges, 0..400 for the depth and 0..1 for the shade, and stop at
  // the nearer end.
  EXPECT_EQ(extrude->depth, 400);
  EXPECT_EQ(extrude->shade, 0);
}

TEST_F(EffectKinds, ContoursOfGlowsAndSatin) {
  // A linear contour draws like none: it is not written and reads back as none.
  const auto linear = read(R"({"type":"outer_glow","id":"a","contour":"linear"})");
  // After the read the optional holds a linear curve and is not empty. toJson drops it, so the
  // round trip turns a present contour into none, which is accepted because both draw the same.
  EXPECT_TRUE(std::dynamic_pointer_cast<const OuterGlowEffect>(linear)->contour);
  EXPECT_FALSE(linear->toJson().contains("contour"));
  EXPECT_FALSE(readAs<OuterGlowEffect>(written(linear))->contour);
  // A preset id reads as the preset and is written as its points.
  const auto cone = readAs<SatinEffect>(R"({"type":"satin","id":"a","contour":"cone"})");
  // ASSERT guards the two dereferences that follow.
  ASSERT_TRUE(cone->contour);
  EXPECT_EQ(cone->contour->id(), "cone");
  // The input was the bare id, yet the output carries the points beside it. This full form is the
  // one that reads back to the same text in EverySettingReadsBackToTheSameText.
  EXPECT_EQ(cone->toJson()["contour"].dump(), R"({"pts":[0.0,0.0,0.5,1.0,1.0,0.0],"c":[1],"id":"cone"})");
  // Garbage reads as the linear curve, never as an error.
  EXPECT_TRUE(readAs<InnerGlowEffect>(R"({"type":"inner_glow","id":"a","contour":[1,2]})")->contour->isLinear());
  // Null counts as absent and leaves the optional empty, unlike the unreadable array above, which
  // leaves a linear curve in it.
  EXPECT_FALSE(readAs<InnerGlowEffect>(R"({"type":"inner_glow","id":"a","contour":null})")->contour);
  // The satin never writes a range, whatever the object says.
  const auto satin = readAs<SatinEffect>(R"({"type":"satin","id":"a","range":0.2})");
  // The key is not read either: the field keeps its default of 0.5 and not the 0.2 of the object.
  EXPECT_EQ(satin->range, 0.5);
  EXPECT_FALSE(satin->toJson().contains("range"));
}

// For a glow, hasContour is true when the curve is not linear or the range differs from 0.5; for
// the satin only the curve counts. The cases vary one of the two at a time to show that either is
// enough for a glow.
TEST_F(EffectKinds, HasContour) {
  // The constructor is called directly, so the range can hold values that the JSON reader would
  // replace, such as a NaN.
  const auto glow = [](std::optional<EffectContour> contour, double range) {
    return OuterGlowEffect({.id = "g"}, {}, {.contour = std::move(contour), .range = range});
  };
  EXPECT_FALSE(glow(std::nullopt, 0.5).hasContour());
  EXPECT_TRUE(glow(std::nullopt, 0.49).hasContour());
  // A NaN compares unequal to 0.5, so it counts as a range that was changed.
  EXPECT_TRUE(glow(std::nullopt, std::nan("")).hasContour());
  // A present but linear contour counts the same as an empty one, which fits its being left out of
  // the JSON.
  EXPECT_FALSE(glow(EffectContour::linear(), 0.5).hasContour());
  EXPECT_TRUE(glow(EffectContour::fromJson("ring"), 0.5).hasContour());
  EXPECT_TRUE(InnerGlowEffect({.id = "i"}, {}, {.range = 0.2}).hasContour());
  EXPECT_FALSE(SatinEffect({.id = "s"}, {}, {.contour = EffectContour::linear()}).hasContour());
  // The range of 0.1 would be enough on a glow, but the satin has no use for it.
  EXPECT_FALSE(SatinEffect({.id = "s"}, {}, {.range = 0.1}).hasContour());
  EXPECT_TRUE(SatinEffect({.id = "s"}, {}, {.contour = EffectContour::fromJson("bell")}).hasContour());
}

// A Changes value names the fields to replace, and those left unset keep the value of the source.
// Comparing the whole written text proves that no other field moved. Fields that have limits must
// respect them in a copy as well.
TEST_F(EffectKinds, CopiesReplaceTheNamedFieldsAndKeepTheRest) {
  const auto shadow = readAs<DropShadowEffect>(
      R"({"type":"drop_shadow","id":"d","useGlobalLight":true,"offsetDx":1,"offsetDy":2,"blur":3,"spread":4})");
  const auto copy = shadow->copyWith({.common = {.isEnabled = false, .blendMode = toolkit::BlendMode::screen}, .blur = 9});
  // The copy must be a new object, since other holders may still share the source.
  EXPECT_NE(copy.get(), shadow.get());
  EXPECT_EQ(written(copy),
            R"({"type":"drop_shadow","id":"d","isEnabled":false,"opacity":1.0,"blendMode":14,"fillStyle":{"type":"solid","color":3422552064},"offsetDx":1.0,"offsetDy":2.0,"useGlobalLight":true,"blur":9.0,"spread":4.0})");
  // With no field named, the copy writes the same text as its source.
  EXPECT_EQ(written(shadow->copyWith({})), written(shadow));

  const auto glow = readAs<InnerGlowEffect>(R"({"type":"inner_glow","id":"g","contour":"cone","range":0.3,"source":"center"})");
  const auto glowCopy = glow->copyWith({.fillStyle = solidFill(0xFF00FF00), .choke = 2});
  // The contour, the range and the source are not named in the changes, so they must come over
  // from the read effect although their values are not the defaults.
  EXPECT_EQ(glowCopy->contour, glow->contour);
  EXPECT_EQ(glowCopy->range, 0.3);
  EXPECT_EQ(glowCopy->source, GlowSource::center);
  EXPECT_EQ(argbOf(glowCopy->fillStyle), 0xFF00FF00u);
  EXPECT_EQ(glowCopy->choke, 2);

  const auto stroke = readAs<StrokeEffect>(R"({"type":"stroke","id":"k","position":"inside","dashStyle":"dashed"})");
  // Four numbers change while the position and the dash style, both set to values other than their
  // defaults, have to survive.
  const auto strokeCopy = stroke->copyWith({.width = 6, .dashLength = 3, .dashGap = 1, .offset = -2});
  EXPECT_EQ(strokeCopy->position, StrokePosition::inside);
  EXPECT_EQ(strokeCopy->dashStyle, StrokeDashStyle::dashed);
  EXPECT_EQ(strokeCopy->width, 6);
  EXPECT_EQ(strokeCopy->offset, -2);

  const auto extrude = readAs<ExtrudeEffect>(R"({"type":"extrude","id":"e","shade":0.9})");
  // The depth limits hold however an extrude is made: -5 becomes 0 and 1000 becomes 400 in a copy,
  // and the constructor below turns 500 into 400 and a shade of 2 into 1.
  EXPECT_EQ(extrude->copyWith({.depth = -5})->depth, 0);
  EXPECT_EQ(extrude->copyWith({.depth = 1000})->depth, 400);
  EXPECT_EQ(extrude->copyWith({.depth = 10})->shade, 0.9);
  EXPECT_EQ(ExtrudeEffect({.id = "e"}, {.depth = 500, .shade = 2}).depth, 400);
  EXPECT_EQ(ExtrudeEffect({.id = "e"}, {.depth = 500, .shade = 2}).shade, 1);

  // withCommon keeps the kind and every other field.
  const auto disabled = read(R"({"type":"reflection","id":"r","seed":3,"style":"water"})")
                            ->withCommon({.isEnabled = false, .opacity = 0.2});
  // withCommon is called through the base pointer, without a cast to the reflection, so the style
  // and the seed in this text show that the concrete kind did the copying.
  EXPECT_EQ(written(disabled),
            R"({"type":"reflection","id":"r","isEnabled":false,"opacity":0.2,"blendMode":3,"gap":0.0,"length":0.6,"style":"water","waterline":1.0,"ripple":12.0,"wavelength":40.0,"blur":2.0,"tintAmount":0.25,"seed":3,"perspective":0.0,"stretch":1.0,"skew":0.0,"waterlineAngle":0.0})");
}

// A scale factor applies to lengths in pixels. Opacity, range, shade, angles, skew and seed do not
// depend on the size of the drawing, so they must come through unchanged.
TEST_F(EffectKinds, ScalingMultipliesPixelSizesOnly) {
  struct Case {
    const char* json;
    // Keys that are not listed here are still checked, because the loop lays these over the full
    // text of the unscaled effect.
    Json expected;  // the keys that change with a factor of 2
  };
  const Case cases[] = {
      {R"({"type":"drop_shadow","id":"a","offsetDx":1,"offsetDy":-3,"blur":4,"spread":5,"opacity":0.5})",
       {{"offsetDx", 2.0}, {"offsetDy", -6.0}, {"blur", 8.0}, {"spread", 10.0}}},
      {R"({"type":"inner_shadow","id":"a","offsetDx":1,"offsetDy":1,"blur":4,"choke":5})",
       {{"offsetDx", 2.0}, {"offsetDy", 2.0}, {"blur", 8.0}, {"choke", 10.0}}},
      {R"({"type":"outer_glow","id":"a","blur":4,"spread":5,"range":0.3})", {{"blur", 8.0}, {"spread", 10.0}}},
      {R"({"type":"inner_glow","id":"a","blur":4,"choke":5})", {{"blur", 8.0}, {"choke", 10.0}}},
      {R"({"type":"satin","id":"a","distance":4,"size":5,"angleDeg":30})", {{"distance", 8.0}, {"size", 10.0}}},
      {R"({"type":"stroke","id":"a","width":3,"dashLength":2,"dashGap":1,"offset":-4})",
       {{"width", 6.0}, {"dashLength", 4.0}, {"dashGap", 2.0}, {"offset", -8.0}}},
      {R"({"type":"reflection","id":"a","gap":1,"ripple":2,"wavelength":3,"blur":4,"seed":5,"skew":10})",
       {{"gap", 2.0}, {"ripple", 4.0}, {"wavelength", 6.0}, {"blur", 8.0}}},
      {R"({"type":"extrude","id":"a","depth":30,"directionDeg":45})", {{"depth", 60.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const LayerEffectPtr effect = read(c.json);
    // Assigning to an existing key keeps its place in an ordered object, so the dumped texts can
    // be compared directly. For the first case offsetDy goes from -3.0 to -6.0 in place while
    // opacity stays 0.5.
    Json expected = effect->toJson();
    for (const auto& [key, value] : c.expected.items()) expected[key] = value;
    EXPECT_EQ(written(effect->scaledBy(2)), expected.dump());
  }
  // 50 * 10 = 500 is above the limit, so the scaled depth stops at 400.
  EXPECT_EQ(read(R"({"type":"extrude","id":"a","depth":50})")->scaledBy(10)->toJson()["depth"], 400.0);
  const auto overlay = read(R"({"type":"color_overlay","id":"a"})");
  // This compares pointers: the overlay has no pixel size, so scaling has to return the same
  // object and not an equal copy.
  EXPECT_EQ(overlay->scaledBy(2), overlay);
}

}  // namespace
}  // namespace kestrune
