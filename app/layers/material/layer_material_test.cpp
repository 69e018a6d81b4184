/*
 * Checks how material JSON becomes a LayerMaterial and back, and pins down the cache key, the hash
 * and the texture path forms. Most cases go in as text through read, which parses it and hands it
 * to the registry; the result is then compared as written JSON, as key text or through its typed
 * fields. Materials built straight from their field structs cover states that the JSON form drops.
 * The expected strings fix key order, number format and rounding, so a change in any of these
 * shows up as a text mismatch.
 */
#include "app/layers/material/layer_material.h"

#include <gtest/gtest.h>

#include "app/core/value_errors.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Goes through the registry, not a kind's own fromJson, so dispatch is exercised too. Exceptions
// pass through to the caller, which the failure tests rely on.
LayerMaterialPtr read(const std::string& text) {
  return MaterialRegistry::fromJson(toolkit::parseJsonText<Json>(text));
}

template <typename T>
std::shared_ptr<const T> readAs(const std::string& text) {
  // A material of another kind comes back as null after the failure is recorded. EXPECT is used
  // because gtest's fatal ASSERT macros need a function that returns void.
  auto material = std::dynamic_pointer_cast<const T>(read(text));
  EXPECT_TRUE(material) << text;
  return material;
}

// Turns a refusal into its message so the wording can be compared. A read that succeeds gives the
// fixed text at the end, which matches none of the expected messages.
std::string failureOf(const std::string& text) {
  try {
    read(text);
  } catch (const ValueArgumentError& e) {
    return e.what();
  }
  return "no argument error";
}

TEST(MaterialRegistry, DispatchesOnTheExactType) {
  EXPECT_EQ(read(R"({"type":"solid","color":4294967295})")->type(), std::string("solid"));
  EXPECT_EQ(read(R"({"type":"metal","baseColor":4294967295})")->type(), std::string("metal"));
  EXPECT_EQ(read(R"({"type":"glass"})")->type(), std::string("glass"));
  EXPECT_EQ(read(R"({"type":"texture","textureAssetPath":"a.png"})")->type(), std::string("texture"));
  // The match is case-sensitive, so "Solid" is refused although its colour would be accepted.
  EXPECT_EQ(failureOf(R"({"type":"Solid","color":1})"), "Unknown material type: Solid");
  // A missing type and an explicit null give the same message. A type that is not text is reported
  // by its JSON form, so the number 4 appears as "4".
  EXPECT_EQ(failureOf(R"({"color":1})"), "Unknown material type: null");
  EXPECT_EQ(failureOf(R"({"type":null})"), "Unknown material type: null");
  EXPECT_EQ(failureOf(R"({"type":"plastic"})"), "Unknown material type: plastic");
  EXPECT_EQ(failureOf(R"({"type":4})"), "Unknown material type: 4");
  // A root that is not an object fails as a type error, before any question of an unknown type.
  EXPECT_THROW(read("[1]"), ValueTypeError);
}

TEST(MaterialRegistry, MissingRequiredKeysAndWrongTypesFail) {
  // Nothing is converted to make a value fit: a whole number written as 4294967295.0 is no colour,
  // the text "0" is no roughness and true is no opacity. Optional keys are held to this as well,
  // so a bad "label" or "frost" fails the whole read and does not fall back to its default.
  for (const char* text : {
           R"({"type":"solid"})",
           R"({"type":"solid","color":4294967295.0})",
           R"({"type":"solid","color":"white"})",
           R"({"type":"solid","color":1,"roughness":"0"})",
           R"({"type":"solid","color":1,"presetId":3})",
           R"({"type":"solid","color":1,"opacity":true})",
           R"({"type":"metal"})",
           R"({"type":"metal","baseColor":1,"anisotropy":[]})",
           R"({"type":"glass","tintColor":0.5})",
           R"({"type":"glass","frost":"some"})",
           R"({"type":"texture"})",
           R"({"type":"texture","textureAssetPath":7})",
           R"({"type":"texture","textureAssetPath":"a","normalPath":1})",
           R"({"type":"texture","textureAssetPath":"a","label":false})",
           R"({"type":"texture","textureAssetPath":"a","scale":"2"})",
       }) {
    EXPECT_THROW(read(text), ValueTypeError) << text;
  }
}

// The written text is a fixed point: reading it again must write exactly the same text, so saving
// twice changes nothing.
TEST(LayerMaterials, MinimalMapsReadWithTheDefaultsAndWriteEveryKey) {
  struct Case {
    const char* json;
    const char* written;
    const char* key;
  };
  // The metal case shows two reading rules: a null "presetId" counts as empty, and the colour
  // 16777215 is 0x00FFFFFF, keyed as "ffffff" without leading zeros. The glass case leaves its
  // frost values out of the JSON, yet its key ends in them: 0.000, 0.350, 0.000.
  const Case cases[] = {
      {R"({"type":"solid","color":4294967295})",
       R"({"type":"solid","presetId":"","opacity":1.0,"color":4294967295,"roughness":0.0})", "s||1.000|ffffffff|0.000"},
      {R"({"type":"metal","baseColor":16777215,"presetId":null})",
       R"({"type":"metal","presetId":"","opacity":1.0,"baseColor":16777215,"roughness":0.2,"anisotropy":0.0,"lightAngleDeg":315.0})",
       "m||1.000|ffffff|0.200|0.000|315.0"},
      {R"({"type":"glass"})",
       R"({"type":"glass","presetId":"","opacity":1.0,"blurSigma":8.0,"tintColor":4294967295,"tintStrength":0.1,"edgeHighlight":0.4,"thicknessPx":2.0,"refraction":0.0,"dispersion":0.0})",
       "g||1.000|8.00|ffffffff|0.100|0.400|2.00|0.000|0.000|0.000|0.350|0.000"},
      {R"({"type":"texture","textureAssetPath":"materials/oak.png"})",
       R"({"type":"texture","presetId":"","opacity":1.0,"textureAssetPath":"materials/oak.png","scale":1.0,"rotationDeg":0.0,"tintColor":4294967295,"tintStrength":0.0,"roughness":0.5})",
       "t||1.000|materials/oak.png|1.000|0.00|ffffffff|0.000|0.500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const LayerMaterialPtr m = read(c.json);
    EXPECT_EQ(m->toJson().dump(), c.written);
    EXPECT_EQ(m->cacheKey(), c.key);
    EXPECT_EQ(read(c.written)->toJson().dump(), c.written);
  }
}

TEST(LayerMaterials, EverySettingReadsBackToTheSameTextAndKey) {
  // The dump is compared with the input character for character, so each text must list its keys
  // in writing order and give doubles a decimal point, as in 30.0.
  const char* texts[] = {
      R"({"type":"solid","presetId":"matte","opacity":0.5,"color":2147483903,"roughness":0.25})",
      R"({"type":"metal","presetId":"gold","opacity":0.9,"baseColor":4292280320,"roughness":0.05,"anisotropy":0.8,"lightAngleDeg":-45.26})",
      R"({"type":"glass","presetId":"glass_liquid","opacity":0.7,"blurSigma":3.5,"tintColor":2164260863,"tintStrength":0.08,"edgeHighlight":0.7,"thicknessPx":12.0,"refraction":0.7,"dispersion":0.2,"frost":0.3,"frostScale":0.9,"grain":0.1})",
      R"({"type":"texture","presetId":"p","opacity":0.6,"textureAssetPath":"cloud:el_9","scale":2.5,"rotationDeg":30.0,"tintColor":4278190335,"tintStrength":0.4,"roughness":0.9,"normalPath":"library:/n.png","armPath":"library:/arm.png","lightAngleDeg":10.0,"lightElevationDeg":60.0,"normalStrength":2.0,"source":"cloud","fit":"cover","label":"Oak","attribution":{"assetId":"oak_1","name":"Oak","authors":["Ann"]}})",
  };
  for (const char* text : texts) {
    const LayerMaterialPtr m = read(text);
    EXPECT_EQ(m->toJson().dump(), text);
    EXPECT_EQ(read(m->toJson().dump())->cacheKey(), m->cacheKey());
  }
  // Colours are keyed as ARGB hex: 2147483903 is 0x800000FF and becomes "800000ff".
  EXPECT_EQ(read(texts[0])->cacheKey(), "s|matte|0.500|800000ff|0.250");
  // A metal's light angle is keyed with one decimal, so -45.26 becomes -45.3, while the strengths
  // keep three.
  EXPECT_EQ(read(texts[1])->cacheKey(), "m|gold|0.900|ffd70000|0.050|0.800|-45.3");
  EXPECT_EQ(read(texts[2])->cacheKey(), "g|glass_liquid|0.700|3.50|80ffffff|0.080|0.700|12.00|0.700|0.200|0.300|0.900|0.100");
  // The optional parts follow the fixed ones, each with its own tag: f for the fit, n and a for
  // the two maps, l for the light. The source, label and attribution of the input leave no trace.
  EXPECT_EQ(read(texts[3])->cacheKey(),
            "t|p|0.600|cloud:el_9|2.500|30.00|ff0000ff|0.400|0.900|f:cover|n:library:/n.png|a:library:/arm.png|l:10.00,60.00,2.000");
}

TEST(LayerMaterials, GlassWritesFrostKeysOnlyWhenTheyMatter) {
  // Reports which of the three optional keys were written, in the order frost, frostScale, grain.
  const auto keysOf = [](const GlassMaterialFields& fields) {
    const Json j = GlassMaterial({}, fields).toJson();
    return std::tuple(j.contains("frost"), j.contains("frostScale"), j.contains("grain"));
  };
  EXPECT_EQ(keysOf({}), std::tuple(false, false, false));
  // The scale is written without any frost once it differs from 0.35. Frost above 0 brings the
  // scale along even at its default, as the next case shows.
  EXPECT_EQ(keysOf({.frostScale = 0.5}), std::tuple(false, true, false));
  EXPECT_EQ(keysOf({.frost = 0.2}), std::tuple(true, true, false));
  EXPECT_EQ(keysOf({.frost = 0.2, .frostScale = 0.35, .grain = 0.4}), std::tuple(true, true, true));
  // A changed scale has to survive a save while frost is still 0, or the setting would be lost.
  const auto back = readAs<GlassMaterial>(GlassMaterial({}, {.frostScale = 0.5}).toJson().dump());
  EXPECT_EQ(back->frostScale, 0.5);
  EXPECT_EQ(back->frost, 0);
}

TEST(LayerMaterials, GlassOptics) {
  // The preset id alone decides; the fields are left at their defaults in all three cases.
  EXPECT_TRUE(GlassMaterial({.presetId = "glass_liquid"}, {}).usesLiquidOptics());
  EXPECT_FALSE(GlassMaterial({.presetId = "glass"}, {}).usesLiquidOptics());
  EXPECT_FALSE(GlassMaterial({}, {}).usesLiquidOptics());
  // Scales outside 0..1 land on the ends: -3 gives 1 pixel as 0 does, and 7 gives 12 as 1 does. In
  // between, 0.35 gives 0.35 * 11 + 1 = 4.85.
  for (const auto& [scale, px] : {std::pair{0.0, 1.0}, {-3.0, 1.0}, {1.0, 12.0}, {7.0, 12.0}, {0.35, 4.85}}) {
    EXPECT_DOUBLE_EQ(GlassMaterial::frostGrainPxFor(scale), px) << scale;
  }
}

TEST(LayerMaterials, TextureLightingKeysGoOnlyWithANormalMap) {
  // Every lighting field is set away from its default but the normal map is left out, so anything
  // still written or keyed would show.
  TextureMaterialFields fields{.textureAssetPath = "a.png",
                               .armPath = "arm.png",
                               .lightAngleDeg = 10,
                               .lightElevationDeg = 20,
                               .normalStrength = 3};
  const TextureMaterial unlit({}, fields);
  const Json written = unlit.toJson();
  for (const char* key : {"normalPath", "armPath", "lightAngleDeg", "lightElevationDeg", "normalStrength"}) {
    EXPECT_FALSE(written.contains(key)) << key;
  }
  // What was not written reads back as the defaults, so an arm map and light set without a normal
  // map do not outlive a save.
  const auto back = readAs<TextureMaterial>(written.dump());
  EXPECT_FALSE(back->armPath);
  EXPECT_EQ(back->lightAngleDeg, 315);
  EXPECT_EQ(back->lightElevationDeg, 45);
  EXPECT_EQ(back->normalStrength, 1);
  EXPECT_EQ(unlit.cacheKey(), "t||1.000|a.png|1.000|0.00|ffffffff|0.000|0.500");

  // With a normal map the lighting enters the key. The missing arm map leaves an empty "a:" part,
  // and the light that had no effect before now appears.
  fields.normalPath = "n.png";
  fields.armPath.reset();
  EXPECT_EQ(TextureMaterial({}, fields).cacheKey(),
            "t||1.000|a.png|1.000|0.00|ffffffff|0.000|0.500|n:n.png|a:|l:10.00,20.00,3.000");
}

TEST(LayerMaterials, TextureSourceLabelAndAttributionStayOutOfTheKey) {
  const auto bundled = read(R"({"type":"texture","textureAssetPath":"a.png"})");
  // Both materials use the same path and fit, so they look alike and must share a cache entry even
  // though their credits differ.
  const auto cloud = read(
      R"({"type":"texture","textureAssetPath":"a.png","source":"cloud","label":"A","attribution":{"assetId":"x"}})");
  EXPECT_EQ(cloud->cacheKey(), bundled->cacheKey());
  EXPECT_EQ(MaterialRegistry::hashOf(cloud.get()), MaterialRegistry::hashOf(bundled.get()));
  const auto cover = read(R"({"type":"texture","textureAssetPath":"a.png","fit":"cover"})");
  EXPECT_TRUE(cover->cacheKey().ends_with("|f:cover"));
  // The fit changes how the image is laid on the body, so it has to separate both key and hash.
  EXPECT_NE(MaterialRegistry::hashOf(cover.get()), MaterialRegistry::hashOf(bundled.get()));
  // Unknown names fall back; only an object with an asset id is an attribution.
  const auto fallback =
      readAs<TextureMaterial>(R"({"type":"texture","textureAssetPath":"a","source":"Cloud","fit":3,"attribution":[1]})");
  // Source and fit are lenient, unlike "label" or "normalPath": "Cloud" with a capital and the
  // number 3 both give the default and throw nothing.
  EXPECT_EQ(fallback->source, TextureSource::bundled);
  EXPECT_EQ(fallback->fit, TextureFit::tile);
  EXPECT_FALSE(fallback->attribution);
  EXPECT_FALSE(readAs<TextureMaterial>(R"({"type":"texture","textureAssetPath":"a","attribution":{"name":"n"}})")
                   ->attribution);
  const auto credited = readAs<TextureMaterial>(
      R"({"type":"texture","textureAssetPath":"a","source":"library","attribution":{"assetId":"rock","authors":["A",3,"B"]}})");
  EXPECT_EQ(credited->source, TextureSource::library);
  // The absent name takes the asset id, and the 3 among the authors is skipped while the texts
  // around it keep their order.
  EXPECT_EQ(credited->attribution, (PolyHavenAttribution{"rock", "rock", {"A", "B"}}));
}

TEST(LayerMaterials, HashOfIsEmptyWithoutAMaterialAndFollowsTheKey) {
  EXPECT_EQ(MaterialRegistry::hashOf(nullptr), "");
  const auto white = read(R"({"type":"solid","color":4294967295})");
  // An integer 0 for a double field is accepted and keys as 0.000, just like the default.
  const auto whiteAgain = read(R"({"type":"solid","color":4294967295,"roughness":0})");
  const auto grey = read(R"({"type":"solid","color":4286611584})");
  const std::string hash = MaterialRegistry::hashOf(white.get());
  EXPECT_FALSE(hash.empty());
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(hash.front(), '0');
  EXPECT_EQ(MaterialRegistry::hashOf(whiteAgain.get()), hash);
  EXPECT_NE(MaterialRegistry::hashOf(grey.get()), hash);
  // Keys round to their digits: values that look alike key alike.
  EXPECT_EQ(read(R"({"type":"solid","color":4294967295,"opacity":0.99999})")->cacheKey(), white->cacheKey());
}

TEST(MaterialTexturePaths, TheFourForms) {
  using Kind = MaterialTexturePath::Kind;
  const std::string digits(64, 'a');
  struct Case {
    std::string path;
    MaterialTexturePath form;
  };
  // A near miss is no error: upper-case digits, 63 digits or a "g" among them make the text an
  // asset key. It is then kept whole, prefix included, whereas the recognised forms keep only what
  // follows the prefix.
  const Case cases[] = {
      {"user:" + digits, {Kind::userPattern, digits}},
      {"user:" + std::string(64, 'A'), {Kind::asset, "user:" + std::string(64, 'A')}},
      {"user:" + std::string(63, 'a'), {Kind::asset, "user:" + std::string(63, 'a')}},
      {"user:" + std::string(63, 'a') + "g", {Kind::asset, "user:" + std::string(63, 'a') + "g"}},
      {"cloud:el_42", {Kind::cloud, "el_42"}},
      {"library:/home/u/wood.png", {Kind::library, "/home/u/wood.png"}},
      {"materials/oak.png", {Kind::asset, "materials/oak.png"}},
      {"Cloud:x", {Kind::asset, "Cloud:x"}},
      {"", {Kind::asset, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(materialTexturePathOf(c.path), c.form) << c.path;
  // Covers both ends of the digit range, 0 and f. The leading space in the next check shows that
  // nothing is trimmed.
  EXPECT_TRUE(isUserPatternRef("user:" + std::string(32, '0') + std::string(32, 'f')));
  EXPECT_FALSE(isUserPatternRef(" user:" + digits));
}

}  // namespace
}  // namespace kestrune
