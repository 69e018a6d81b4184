/*
 * Checks the 3D device layer and its material override through their public functions. The layer
 * tests build their subject with layerWith, which takes only the fields a test is about, and then
 * read derived values, defaults and copies back from it. The render test replaces the drawing
 * hook, which is state outside the layer, so it first draws without one, then with its own, and
 * finally installs an empty one. The last test takes overrides to JSON and back and feeds in
 * stored forms that are odd or must be refused.
 */
#include "app/layers/device3d/device3d_layer.h"

#include <gtest/gtest.h>

#include "app/core/json_read.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using nlohmann::ordered_json;

// Each call allocates a new one-byte buffer, so two results differ as pointers even when they hold
// the same byte.
AssetBytes bytes(std::uint8_t b) { return std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{b}); }

// Fills in a one-byte model when the fields bring none, so a layer built here has a non-null
// model. Fields that carry their own model bytes keep them.
std::shared_ptr<const Device3DLayer> layerWith(Device3DFields fields) {
  if (!fields.modelBytes) fields.modelBytes = bytes(1);
  return std::make_shared<const Device3DLayer>(LayerCommon{.id = "d1", .name = "Phone", .bounds = {0, 0, 300, 600}},
                                               std::move(fields));
}

TEST(Device3DLayer, ScreenCutoutOfEachCatalogId) {
  // The id is matched exactly: "Phone_Island" differs from "phone_island" only in case and has no
  // cutout. Unknown, empty and missing ids also end at none.
  const std::pair<std::optional<std::string>, ScreenCutout> cases[] = {
      {"phone_island", ScreenCutout::island},     {"phone_plateau", ScreenCutout::island},
      {"phone_punch", ScreenCutout::punchHole},   {"phone_duo", ScreenCutout::duoCover},
      {"phone_notch", ScreenCutout::none},        {"Phone_Island", ScreenCutout::none},
      {"", ScreenCutout::none},                   {"laptop", ScreenCutout::none},
      {std::nullopt, ScreenCutout::none},
  };
  for (const auto& [id, cutout] : cases) {
    // A missing id is printed as (none), so that a failure there can be told from the one for the
    // empty string.
    EXPECT_EQ(layerWith({.catalogId = id})->screenCutout(), cutout) << id.value_or("(none)");
  }
}

TEST(Device3DLayer, OnlyAnAiObjectIsFlatShaded) {
  EXPECT_FALSE(layerWith({})->flatShade());
  EXPECT_FALSE(layerWith({.kind = Device3DKind::prop})->flatShade());
  EXPECT_TRUE(layerWith({.kind = Device3DKind::aiObject})->flatShade());
  // Name and kind must be inverses of each other; a kind whose name is not read back fails here.
  for (const Device3DKind kind : {Device3DKind::device, Device3DKind::aiObject, Device3DKind::prop}) {
    EXPECT_EQ(device3dKindFromName(device3dKindName(kind)), kind);
  }
  EXPECT_EQ(device3dKindName(Device3DKind::aiObject), "aiObject");
  // An unknown name yields no kind at all, not a default one.
  EXPECT_FALSE(device3dKindFromName("robot"));
}

TEST(Device3DLayer, DefaultsAreTheStoredFormsDefaults) {
  const Device3DFields f;
  EXPECT_EQ(f.yaw, 0.5);
  EXPECT_EQ(f.pitch, 0.2);
  EXPECT_EQ(f.roll, 0);
  EXPECT_EQ(f.fov, 35);
  EXPECT_EQ(f.zoom, 1);
  EXPECT_EQ(f.hdriIntensity, 1);
  EXPECT_EQ(f.hdriRotation, 0);
  EXPECT_EQ(f.kind, Device3DKind::device);
  EXPECT_FALSE(f.groundShadow || f.floorReflection);
  EXPECT_TRUE(f.materialOverrides.empty() && f.hiddenMaterials.empty());
  const auto layer = layerWith({});
  EXPECT_EQ(layer->opacity, 1);
  EXPECT_EQ(layer->blendMode, toolkit::BlendMode::srcOver);
  EXPECT_EQ(layer->kindName(), "device3d");
}

TEST(Device3DLayer, CopiesChangeTheCameraAndKeepTheModelAndScene) {
  // Kept in a variable because the check after the copy compares shared pointers, which are equal
  // only for the same buffer, not for equal contents.
  const auto screen = bytes(9);
  const auto layer = layerWith({.fileName = "phone.glb",
                                .fov = 50,
                                .screenImageBytes = screen,
                                .screenMaterial = "Screen",
                                .poseId = "hero",
                                .groundShadow = true,
                                .kind = Device3DKind::prop,
                                .hdriId = "studio",
                                .catalogId = "phone_duo",
                                .hiddenMaterials = {"Case"}});
  // Opaque green with a roughness and no metallic value, so the map comparison below also covers
  // an absent optional.
  const std::map<std::string, Device3DMaterialOverride> overrides{{"Body", {0xFF00FF00, 0.3, std::nullopt}}};
  // Only what is named here may differ in the copy. Everything else set on the source has a
  // non-default value, so a field that the copy forgot would show up as its default.
  const auto copy = layer->copyWith(Device3DChanges{.common = {.name = "Copy"},
                                                    .yaw = 1.5,
                                                    .pitch = -0.1,
                                                    .roll = 0.25,
                                                    .zoom = 2,
                                                    .catalogId = "phone_punch",
                                                    .materialOverrides = overrides});
  const Device3DFields& f = copy->fields();
  EXPECT_EQ(f.yaw, 1.5);
  EXPECT_EQ(f.pitch, -0.1);
  EXPECT_EQ(f.roll, 0.25);
  EXPECT_EQ(f.zoom, 2);
  EXPECT_EQ(f.fov, 50);  // never changed by a copy
  EXPECT_EQ(f.catalogId, "phone_punch");
  // The cutout follows the new catalog id: the source has phone_duo, and the copy must not keep
  // its duoCover.
  EXPECT_EQ(copy->screenCutout(), ScreenCutout::punchHole);
  EXPECT_EQ(f.materialOverrides, overrides);
  EXPECT_EQ(f.poseId, "hero");
  EXPECT_EQ(f.modelBytes, layer->fields().modelBytes);  // the same bytes object
  EXPECT_EQ(f.screenImageBytes, screen);
  EXPECT_EQ(f.screenMaterial, "Screen");
  EXPECT_TRUE(f.groundShadow);
  EXPECT_EQ(f.kind, Device3DKind::prop);
  EXPECT_EQ(f.hdriId, "studio");
  EXPECT_EQ(f.hiddenMaterials, std::set<std::string>{"Case"});
  EXPECT_EQ(copy->name, "Copy");
  // The clear flag wins over a pose id given beside it.
  EXPECT_FALSE(layer->copyWith(Device3DChanges{.poseId = "side", .clearPoseId = true})->fields().poseId);
  // Without the flag the new id replaces the source's "hero".
  EXPECT_EQ(layer->copyWith(Device3DChanges{.poseId = "side"})->fields().poseId, "side");
}

TEST(Device3DLayer, RenderHandsTheLayerToTheRenderer) {
  const auto layer = layerWith({});
  // With no hook installed the render only has to return; the picture is dropped. This relies on
  // no hook being left over from an earlier test.
  toolkit::drawToImageSync(4, 4, [&](toolkit::Canvas& canvas) { layer->render(canvas, {4, 4}); });  // no renderer
  const EditorLayer* handed = nullptr;
  // The hook captures a local variable by reference, so it must not outlive this test.
  setDevice3DRenderHook([&](toolkit::Canvas& canvas, const Device3DLayer& l) {
    handed = &l;
    toolkit::Paint red;
    red.color = toolkit::Color(0xFFFF0000);
    canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, 4, 4), red);
  });
  const toolkit::Image image =
      toolkit::drawToImageSync(4, 4, [&](toolkit::Canvas& canvas) { layer->render(canvas, {4, 4}); });
  // Comparing addresses proves that the hook received this very layer and not a copy of it.
  EXPECT_EQ(handed, layer.get());
  // The first byte belongs to the first pixel. The paint is opaque, so premultiplying leaves its
  // red at 255.
  EXPECT_EQ(image.premultipliedData()[0], 255);
  // Drops the hook before the variable it refers to goes out of scope.
  setDevice3DRenderHook({});
}

TEST(Device3DMaterialOverride, JsonBothWaysAndItsText) {
  const Device3DMaterialOverride red{0xFFFF0000, 0.4, std::nullopt};
  // 0xFFFF0000 is 4294901760 in decimal. The unset metallic value is left out of the JSON, while
  // the text form writes it as null.
  EXPECT_EQ(red.toJson().dump(), R"({"color":4294901760,"roughness":0.4})");
  EXPECT_EQ(red.toString(), "4294901760/0.4/null");
  EXPECT_EQ(Device3DMaterialOverride::fromJson(red.toJson()), red);
  EXPECT_EQ((Device3DMaterialOverride{0xFF000000, std::nullopt, 1}).toString(), "4278190080/null/1.0");
  struct Case {
    const char* stored;
    Device3DMaterialOverride expected;
  };
  // The fraction of 4294901760.9 is dropped, and -1 wraps to 0xFFFFFFFF. A metallic value of 0 is
  // set, not absent, whereas a roughness given as text counts as absent.
  const Case cases[] = {
      {R"({"color":4294901760.9,"metallic":0})", {0xFFFF0000, std::nullopt, 0.0}},
      {R"({"color":-1,"roughness":"rough"})", {0xFFFFFFFF, std::nullopt, std::nullopt}},
      {R"({"color":1e300})", {0xFFFFFFFF, std::nullopt, std::nullopt}},  // saturated, then its low bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(Device3DMaterialOverride::fromJson(toolkit::parseJsonText<ordered_json>(c.stored)), c.expected)
        << c.stored;
  // One case for each refusal: no colour, a colour that is not a number, and a value that is not
  // an object.
  for (const char* bad : {R"({"roughness":0.5})", R"({"color":"red"})", "[1]"}) {
    EXPECT_THROW(Device3DMaterialOverride::fromJson(toolkit::parseJsonText<ordered_json>(bad)), JsonFormatError) << bad;
  }
}

}  // namespace
}  // namespace kestrune
