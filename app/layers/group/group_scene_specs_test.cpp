/*
 * Checks the JSON rules, equality, hashing and ownership of the group's scene values. The JSON
 * tests feed damaged input to fromJson and compare exact dumps from toJson, so both fallbacks and
 * key order are pinned. The scene tests rely on the difference between values compared by content
 * and scenes, planes and cameras compared by address. The two helpers supply the smallest valid
 * spec and a plane that differs only in its id.
 */
#include "app/layers/group/group_scene_specs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Gives the smallest object that SkyReplacementSpec::fromJson accepts, then adds or overwrites the
// extra keys. A case can therefore damage one setting while the layer ids stay valid, so any
// fallback it sees comes from that setting.
Json ids(Json extra = Json::object()) {
  Json j = {{"skyLayerId", "sky"}, {"foregroundLayerId", "fg"}};
  for (auto& [k, v] : extra.items()) j[k] = v;
  return j;
}

// Every case here must still yield a spec: a bad optional value costs only itself. The crop cases
// cover a zero size, a wrong count and a wrong item type, each of which fails a different
// condition in the reader.
TEST(SkyReplacementSpecJson, ReadsOptionalValuesWithTheirFallbacks) {
  struct Case {
    std::string name;
    Json json;
    std::function<void(const SkyReplacementSpec&)> check;
  };
  const std::vector<Case> cases = {
      {"crop of zero width is no crop", ids({{"skyCrop", {10, 20, 0, 50}}}),
       [](const SkyReplacementSpec& s) { EXPECT_FALSE(s.skyCrop.has_value()); }},
      {"crop of five numbers is no crop", ids({{"skyCrop", {10, 20, 30, 50, 1}}}),
       [](const SkyReplacementSpec& s) { EXPECT_FALSE(s.skyCrop.has_value()); }},
      {"crop with a string is no crop", ids({{"skyCrop", {10, "20", 30, 50}}}),
       [](const SkyReplacementSpec& s) { EXPECT_FALSE(s.skyCrop.has_value()); }},
      {"crop from left, top, width and height", ids({{"skyCrop", {10, 20, 300, 200}}}),
       [](const SkyReplacementSpec& s) { EXPECT_EQ(s.skyCrop, (Rect{10, 20, 310, 220})); }},
      {"integers are truncated", ids({{"contractExpand", 2.9}}),
       [](const SkyReplacementSpec& s) { EXPECT_EQ(s.contractExpand, 2); }},
      {"flip only for the literal true", ids({{"skyFlipH", 1}}), [](const SkyReplacementSpec& s) { EXPECT_FALSE(s.skyFlipH); }},
      {"numbers of the wrong type read as their defaults",
       ids({{"shiftEdge", "1"}, {"fadeEdge", false}, {"harmonizeStrength", nullptr}, {"contractExpand", "3"}}),
       [](const SkyReplacementSpec& s) { EXPECT_EQ(s, (SkyReplacementSpec{.skyLayerId = "sky", .foregroundLayerId = "fg"})); }},
      {"an asset of an unknown kind is dropped",
       ids({{"skyAsset", {{"kind", "satellite"}, {"location", "x.png"}}}}),
       [](const SkyReplacementSpec& s) { EXPECT_FALSE(s.skyAsset.has_value()); }},
      {"an asset without a location is dropped", ids({{"skyAsset", {{"kind", "stock"}}}}),
       [](const SkyReplacementSpec& s) { EXPECT_FALSE(s.skyAsset.has_value()); }},
  };
  for (const Case& c : cases) {
    const auto spec = SkyReplacementSpec::fromJson(c.json);
    // An assertion that ends the test, since the check below dereferences the optional. The case
    // name identifies which row failed.
    ASSERT_TRUE(spec.has_value()) << c.name;
    c.check(*spec);
  }
}

// The inputs cover a missing id, an empty id, an id of the wrong type, and two values that are not
// objects at all.
TEST(SkyReplacementSpecJson, RefusesSpecsWithoutBothLayerIds) {
  for (const Json& bad : {Json{{"skyLayerId", "sky"}}, Json{{"skyLayerId", "sky"}, {"foregroundLayerId", ""}},
                          Json{{"skyLayerId", 3}, {"foregroundLayerId", "fg"}}, Json::array(), Json("sky")}) {
    EXPECT_FALSE(SkyReplacementSpec::fromJson(bad).has_value()) << bad.dump();
  }
}

TEST(SkyReplacementSpecJson, WritesSparselyAndRoundTrips) {
  const SkyReplacementSpec plain{.skyLayerId = "sky", .foregroundLayerId = "fg"};
  EXPECT_EQ(plain.toJson(), ids());
  // The dump pins the order of the keys and shows that no default is written out.
  EXPECT_EQ(plain.toJson().dump(), R"({"skyLayerId":"sky","foregroundLayerId":"fg"})");

  // Every optional setting differs from its fallback, so every key has to appear. The fade of 0
  // matters most: it is written only because the fallback is 2.
  const SkyReplacementSpec full{
      .skyAsset = SkyAssetRef{.kind = SkySourceKind::stock,
                              .id = "p1",
                              .location = "https://stock.example/p1.jpg",
                              .sha256 = "ab",
                              .byteCount = 1234,
                              .attributionName = "A. Person",
                              .attributionUrl = "https://stock.example/a"},
      .skyCrop = Rect{10, 20, 310, 220},
      .skyFlipH = true,
      .shiftEdge = 1.5,
      .fadeEdge = 0,
      .contractExpand = -4,
      .harmonizeStrength = 0.9,
      .skyLayerId = "sky",
      .foregroundLayerId = "fg"};
  const Json j = full.toJson();
  // The edges 310 and 220 are stored as a width of 300 and a height of 200, measured from the left
  // of 10 and the top of 20.
  EXPECT_EQ(j["skyCrop"], Json::array({10.0, 20.0, 300.0, 200.0}));
  // The keys are gathered in iteration order, which for ordered_json is the order of insertion, so
  // this fails if toJson is rearranged.
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"skyAsset", "skyCrop", "skyFlipH", "shiftEdge", "fadeEdge",
                                            "contractExpand", "harmonizeStrength", "skyLayerId", "foregroundLayerId"}));
  const auto back = SkyReplacementSpec::fromJson(j);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, full);
  // Equal specs must hash equally, or a hash container would not find a spec that was read back
  // from a file.
  EXPECT_EQ(std::hash<SkyReplacementSpec>{}(*back), std::hash<SkyReplacementSpec>{}(full));
  EXPECT_NE(*back, plain);
}

// The empty id is written although it carries nothing, because only the std::optional fields may
// be left out.
TEST(SkyAssetRefJson, KeepsRequiredKeysAndOnlyTheOptionalOnesThatAreSet) {
  const SkyAssetRef ref{.kind = SkySourceKind::userFile, .location = "/skies/dusk.png"};
  EXPECT_EQ(ref.toJson().dump(), R"({"kind":"userFile","id":"","location":"/skies/dusk.png"})");
  EXPECT_EQ(SkyAssetRef::fromJson(ref.toJson()), ref);
  // The kind and location are good while the other keys are not: a wrong id reads as empty, a
  // wrong digest as none, and the byte count 99.7 is truncated to 99.
  const auto lenient = SkyAssetRef::fromJson(
      Json{{"kind", "cloud"}, {"location", "c/1"}, {"id", 5}, {"sha256", 1}, {"byteCount", 99.7}});
  ASSERT_TRUE(lenient.has_value());
  EXPECT_EQ(lenient->id, "");
  EXPECT_EQ(lenient->sha256, std::nullopt);
  EXPECT_EQ(lenient->byteCount, 99);
  // A kind that is no string refuses the asset, just as an unknown name does.
  EXPECT_FALSE(SkyAssetRef::fromJson(Json{{"kind", 1}, {"location", "c/1"}}).has_value());
}

// The revision is lenient where the template id is strict: 3.7 reads as 3 and "3" as 0, while an
// empty or missing id refuses the value.
TEST(MockupInfoJson, ReadsTemplateAndRevision) {
  EXPECT_EQ(MockupInfo::fromJson(Json{{"templateId", "phone-a"}, {"rev", 3.7}}), (MockupInfo{"phone-a", 3}));
  EXPECT_EQ(MockupInfo::fromJson(Json{{"templateId", "phone-a"}, {"rev", "3"}}), (MockupInfo{"phone-a", 0}));
  EXPECT_FALSE(MockupInfo::fromJson(Json{{"templateId", ""}}).has_value());
  EXPECT_FALSE(MockupInfo::fromJson(Json{{"rev", 1}}).has_value());
  EXPECT_EQ(MockupInfo({"t", 2}).toJson().dump(), R"({"templateId":"t","rev":2})");
  EXPECT_EQ(MockupInfo::fromJson(MockupInfo{"t", -2}.toJson()), (MockupInfo{"t", -2}));
  // Unequal values are allowed to share a hash, so this checks only that the revision takes part
  // in it for this pair.
  EXPECT_NE(std::hash<MockupInfo>{}(MockupInfo{"t", 1}), std::hash<MockupInfo>{}(MockupInfo{"t", 2}));
}

// Each call builds a new object with the same contents for the same id, which lets the identity
// checks below compare planes that differ in nothing but their address.
SpatialPlane plane(std::string id) {
  return SpatialPlane(std::move(id), SpatialPlaneRole::content, 0.5, 1, toolkit::Matrix4::translationValues(3, 4),
                      Rect{0, 0, 10, 10}, true);
}

// Two ids repeat in the failing list. "b" comes up a second time before "a" does, so it has to be
// the reported one, although "a" stands first in the list.
TEST(SpatialSceneData, RefusesPlanesThatPlaceOneLayerTwice) {
  const auto build = [](std::vector<SpatialPlane> planes) {
    return SpatialSceneData(SpatialCamera{{0.5, 0.5}, 1.2}, 2, {1, 2, 3}, 2, std::nullopt, std::move(planes),
                            std::nullopt);
  };
  EXPECT_NO_THROW(build({plane("a"), plane("b"), plane("c")}));
  try {
    build({plane("a"), plane("b"), plane("c"), plane("b"), plane("a")});
    // Reached only when the constructor did not throw; without it the try block would pass
    // silently.
    FAIL() << "a repeated layer id was accepted";
  } catch (const SpatialPlaneIdsError& e) {
    EXPECT_STREQ(e.what(), "Spatial plane layer ids must be unique");
    EXPECT_EQ(e.argumentName(), "planes");
    EXPECT_EQ(e.invalidValue(), "b");
  }
  // An invalid-argument error, as the layer reader tells errors apart.
  EXPECT_THROW(build({plane("x"), plane("x")}), std::invalid_argument);
}

// Three attempts to change the scene from outside follow: through the source bytes, through the
// bytes it returns, and through a matrix it returns. None may show up in a later read.
TEST(SpatialSceneData, HandsOutCopiesAndComparesByIdentity) {
  std::vector<std::uint8_t> bytes{1, 2, 3};
  const SpatialSceneData scene(SpatialCamera{}, 4, bytes, 5, SpatialMotionSettings{}, {plane("a")},
                               SpatialStudioSettings{});
  bytes[0] = 9;  // the scene took its own copy
  std::vector<std::uint8_t> read = scene.depthPngBytes();
  EXPECT_EQ(read, (std::vector<std::uint8_t>{1, 2, 3}));
  read[1] = 7;
  EXPECT_EQ(scene.depthPngBytes(), (std::vector<std::uint8_t>{1, 2, 3}));
  toolkit::Matrix4 m = scene.planes()[0].baseTransform();
  // Element 12 is the x translation in this column-major matrix, so a shared matrix would show
  // 1000 in place of 3.
  m.m[12] = 1000;
  EXPECT_EQ(scene.planes()[0].baseTransform(), toolkit::Matrix4::translationValues(3, 4));

  // Built from the same values as the first scene, so the inequalities below can come only from
  // comparing addresses.
  const SpatialSceneData twin(SpatialCamera{}, 4, {1, 2, 3}, 5, SpatialMotionSettings{}, {plane("a")},
                              SpatialStudioSettings{});
  EXPECT_TRUE(scene == scene);
  EXPECT_FALSE(scene == twin);
  EXPECT_FALSE(scene.planes()[0] == twin.planes()[0]);
  EXPECT_FALSE(scene.camera() == twin.camera());
  EXPECT_TRUE(scene.camera() == scene.camera());
}

// Settings compare by content, unlike the scene that holds them. One changed field must alter both
// equality and hash.
TEST(SpatialSettings, HaveTheirDefaultsAndCompareByValue) {
  const SpatialStudioSettings studio;
  EXPECT_EQ(studio.lightAngleDegrees, 135.0);
  EXPECT_FALSE(studio.shadowsEnabled);
  EXPECT_EQ(studio.shadowStrength, 0.35);
  EXPECT_EQ(studio.shadowSoftness, 0.4);
  EXPECT_EQ(studio.focusPlaneId, std::nullopt);
  EXPECT_EQ(studio.aperture, 0.0);
  SpatialStudioSettings focused = studio;
  focused.focusPlaneId = "a";
  EXPECT_NE(focused, studio);
  EXPECT_NE(std::hash<SpatialStudioSettings>{}(focused), std::hash<SpatialStudioSettings>{}(studio));

  const SpatialMotionSettings motion;
  // Spelling out all five values fails if a default in the struct changes. Such a change would
  // alter every scene that relies on it.
  EXPECT_EQ(motion, (SpatialMotionSettings{SpatialMotionPreset::orbit, 0.35, 4.0, SpatialLoopStyle::loop, std::nullopt}));
  SpatialMotionSettings boomerang = motion;
  boomerang.loopStyle = SpatialLoopStyle::boomerang;
  EXPECT_NE(boomerang, motion);
  EXPECT_NE(std::hash<SpatialMotionSettings>{}(boomerang), std::hash<SpatialMotionSettings>{}(motion));
}

// Shows both policies for unknown names: "zoom" falls back to orbit, while a sky source written
// with the wrong case is none.
TEST(SpatialEnums, ReadTheirStoredNames) {
  EXPECT_EQ(spatialPlaneRoleFromName(spatialPlaneRoleName(SpatialPlaneRole::subject)), SpatialPlaneRole::subject);
  EXPECT_EQ(spatialMotionPresetFromName("pushIn"), SpatialMotionPreset::pushIn);
  EXPECT_EQ(spatialMotionPresetFromName("zoom"), SpatialMotionPreset::orbit);
  EXPECT_EQ(spatialLoopStyleFromName(spatialLoopStyleName(SpatialLoopStyle::boomerang)), SpatialLoopStyle::boomerang);
  EXPECT_EQ(skySourceKindFromName("userFile"), SkySourceKind::userFile);
  EXPECT_EQ(skySourceKindFromName("UserFile"), std::nullopt);
}

}  // namespace
}  // namespace kestrune
