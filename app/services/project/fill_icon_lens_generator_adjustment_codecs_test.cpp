/*
 * Feeds hand-made records of the six layer kinds through the dispatch and checks the layers that
 * come out and the records written from them. Most tests begin with a bare record to pin the
 * defaults and the exact key order, then vary single keys to reach clamps, fallbacks and errors.
 * Wrong types are expected to leave the whole record kept as stored, while unknown names mostly
 * fall back to a default. Masks come from a fixture whose record part and asset part must be used
 * together, and the generator tests need their families installed first.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/core/color/gradient_ramp.h"
#include "app/generators/generator_families.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/layers/generator/generator_layer.h"
#include "app/layers/gradient_fill/gradient_fill_layer.h"
#include "app/layers/magnifier/magnifier_layer.h"
#include "app/layers/spotlight/spotlight_layer.h"
#include "app/layers/vector_icon/vector_icon_layer.h"
#include "app/services/project/layer_codec_support.h"
#include "app/services/project/layer_codec_test_util_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune::project {
namespace {

using namespace codec_test;
using Json = nlohmann::ordered_json;

// Placed straight into a JSON value, since JSON text has no way to write it. It shows that a
// number that is not finite gives the key's default and not the nearest limit.
const double kInf = std::numeric_limits<double>::infinity();

// With no extra keys the record has just the base ones, so whatever the layer reports for its kind
// is a default.
Json recordOf(const std::string& type, const Json& more = Json::object()) { return withKeys(baseRecordOf(type), more); }

// A 2 x 2 mask and its entry, for the kinds that carry one.
struct MaskFixture {
  // The entry that the mask below refers to. A test that passes the mask without these assets gets
  // a reference nothing resolves.
  AssetMap assets;
  Json mask;
  // Lets the real writer produce both parts, so the fixture follows the stored form. The holder is
  // a scratch record used only to take the "mask" value from, and the id L1 leads to the entry
  // masks/L1.png.
  MaskFixture() {
    LayerMask m;
    m.width = 2;
    m.height = 2;
    // Four bytes for 2 x 2 pixels, with both ends of the range and two values between.
    m.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 80, 160, 255});
    m.anchorRect = Rect{0, 0, 100, 50};
    Json holder = Json::object();
    writeLayerMask(holder, assets, "L1", m);
    mask = holder["mask"];
  }
};

// --- gradient fill

TEST(GradientFillLayerJson, DefaultsShapesAspectAndTheMaskLast) {
  const auto g = readAs<GradientFillLayer>(recordOf("gradientFill"));
  ASSERT_TRUE(g);
  // The ramps are compared through their JSON text, which covers the stops and the key order at
  // once.
  EXPECT_EQ(g->ramp.toJson().dump(), GradientRamp::defaultRamp().toJson().dump());
  EXPECT_EQ(g->shape, GradientShape::linear);
  EXPECT_EQ(g->origin, (Point{0.5, 0.5}));
  EXPECT_EQ(g->scale, 1);
  EXPECT_EQ(g->aspect, 1);
  EXPECT_FALSE(g->reverse);
  EXPECT_TRUE(g->dither);
  EXPECT_EQ(g->bounds(), (Rect{10, 20, 110, 70}));
  // The aspect is missing from this list because it is 1; the other keys are written even at their
  // defaults.
  EXPECT_EQ(keysOf(writtenTwice(recordOf("gradientFill")).record),
            baseKeysThen({"ramp", "shape", "originX", "originY", "angleDeg", "scale", "reverse", "dither"}));
  for (const char* name : {"linear", "radial", "angle", "reflected", "diamond"}) {
    const auto shaped = readAs<GradientFillLayer>(recordOf("gradientFill", {{"shape", name}}));
    EXPECT_STREQ(gradientShapeName(shaped->shape), name);
    EXPECT_EQ(layerToJson(*shaped).record["shape"], name);
  }
  // The match is case-sensitive, and a number in place of a name is tolerated too. Both give
  // linear instead of a kept record.
  EXPECT_EQ(readAs<GradientFillLayer>(recordOf("gradientFill", {{"shape", "Radial"}}))->shape, GradientShape::linear);
  EXPECT_EQ(readAs<GradientFillLayer>(recordOf("gradientFill", {{"shape", 2}}))->shape, GradientShape::linear);
  // Below the range, above it, not finite, and inside it. Infinity gives the default 1, where
  // clamping alone would have given 20.
  const std::pair<Json, double> aspects[] = {{0.01, 0.05}, {100, 20}, {kInf, 1}, {2.5, 2.5}};
  for (const auto& [stored, expected] : aspects) {
    EXPECT_EQ(readAs<GradientFillLayer>(recordOf("gradientFill", {{"aspect", stored}}))->aspect, expected) << stored;
  }
  // A ramp of the wrong type gives the default ramp; it does not make the read fail.
  EXPECT_EQ(readAs<GradientFillLayer>(recordOf("gradientFill", {{"ramp", Json::array()}}))->ramp.toJson().dump(),
            GradientRamp::defaultRamp().toJson().dump());

  MaskFixture fixture;
  // Every value differs from its default, so the aspect is written and the mask has a full set of
  // keys to come after.
  const Json masked = recordOf("gradientFill", {{"shape", "diamond"}, {"aspect", 3}, {"reverse", true},
                                                {"dither", false}, {"angleDeg", 30}, {"mask", fixture.mask}});
  const LayerJson out = writtenTwice(masked, assetMapLookup(fixture.assets));
  EXPECT_EQ(keysOf(out.record).back(), "mask");
  EXPECT_TRUE(out.assets.contains("masks/L1.png"));
  EXPECT_EQ(out.record["aspect"], 3.0);
  // Reads the same record without the assets, so the mask's entry is not found and only the mask
  // is lost.
  EXPECT_FALSE(readAs<GradientFillLayer>(masked)->mask());  // no entry: no mask
  // Unlike an unknown shape name, a wrong type here fails the read, and the record survives
  // unread.
  expectKeptAsStored(recordOf("gradientFill", {{"dither", "yes"}}), "dither not a boolean");
  expectKeptAsStored(recordOf("gradientFill", {{"scale", "big"}}), "scale not a number");
}

// --- vector icon

TEST(VectorIconLayerJson, PathViewBoxFillsAndDeformations) {
  const auto icon = readAs<VectorIconLayer>(recordOf("vector_icon", {{"svgPath", "M0 0L10 10Z"}}));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->viewBox, toolkit::Size(256, 256));
  EXPECT_FALSE(icon->fillStyle);
  EXPECT_FALSE(icon->strokeStyle);
  EXPECT_FALSE(icon->catalogId);
  // The stroke width appears although there is no stroke; the catalogue id and both styles are
  // absent because they are unset.
  EXPECT_EQ(keysOf(writtenTwice(recordOf("vector_icon", {{"svgPath", "M0 0"}})).record),
            baseKeysThen({"svgPath", "viewBoxW", "viewBoxH", "strokeWidth"}));
  // The two colours are 0xFFFFFFFF and 0xFF000000, opaque white and opaque black. The last two
  // keys belong to the base and stand after the icon's own keys on purpose.
  const Json full = recordOf("vector_icon", toolkit::parseJsonText<Json>(R"({"svgPath":"M0 0L24 0L24 24Z","catalogId":"ph:star",
    "viewBoxW":24.0,"viewBoxH":24.0,"fillStyle":{"type":"solid","color":4294967295},
    "strokeStyle":{"type":"solid","color":4278190080},"strokeWidth":1.5,
    "distortQuad":[0.1,0.0,1.0,0.0,1.0,1.0,0.0,1.0],"textWrap":{"mode":"contour","offset":4}})"));
  const LayerJson out = writtenTwice(full);
  // Pins the full order: textWrap and distortQuad were given last but are written ahead of "type",
  // before the icon's own keys.
  EXPECT_EQ(keysOf(out.record),
            (std::vector<std::string>{"id", "name", "isVisible", "isLocked", "opacity", "blendMode", "transform",
                                      "bounds", "pivotX", "pivotY", "textWrap", "distortQuad", "type", "svgPath",
                                      "catalogId", "viewBoxW", "viewBoxH", "fillStyle", "strokeStyle", "strokeWidth"}));
  // No assets are needed to read this back, because an icon record names no entries.
  const auto back = readAs<VectorIconLayer>(out.record);
  EXPECT_EQ(back->catalogId, "ph:star");
  EXPECT_EQ(back->viewBox, toolkit::Size(24, 24));
  ASSERT_TRUE(back->distortQuad());
  ASSERT_TRUE(back->textWrap());
  Json noPath = recordOf("vector_icon");
  expectKeptAsStored(noPath, "no svgPath");
  // The path is valid here, so the stroke style is the only thing that can fail.
  expectKeptAsStored(recordOf("vector_icon", {{"svgPath", "M0 0"}, {"strokeStyle", 3}}), "stroke not an object");
}

// --- spotlight and magnifier

TEST(SpotlightLayerJson, DefaultsNamesAndClamps) {
  const auto s = readAs<SpotlightLayer>(recordOf("spotlight"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->shapeType(), ShapeType::ellipse);
  EXPECT_EQ(s->darkness(), 0.6);
  EXPECT_EQ(s->feather(), 24);
  EXPECT_EQ(s->overlayColor().value, 0xFF000000u);
  // The shape is listed although it is the default ellipse; the magnifier below leaves it out in
  // that case.
  EXPECT_EQ(keysOf(writtenTwice(recordOf("spotlight")).record),
            baseKeysThen({"shapeType", "darkness", "feather", "overlayColor"}));
  const std::pair<const char*, ShapeType> names[] = {
      {"rectangle", ShapeType::rectangle}, {"ellipse", ShapeType::ellipse}, {"star", ShapeType::star},
      {"circle", ShapeType::ellipse}};
  for (const auto& [name, type] : names) {
    EXPECT_EQ(readAs<SpotlightLayer>(recordOf("spotlight", {{"shapeType", name}}))->shapeType(), type) << name;
  }
  // Too large a value is brought to the limit, 1 for darkness and 400 for feather, but infinity
  // gives the default 0.6.
  EXPECT_EQ(readAs<SpotlightLayer>(recordOf("spotlight", {{"darkness", 2}}))->darkness(), 1);
  EXPECT_EQ(readAs<SpotlightLayer>(recordOf("spotlight", {{"darkness", kInf}}))->darkness(), 0.6);
  EXPECT_EQ(readAs<SpotlightLayer>(recordOf("spotlight", {{"feather", 900}}))->feather(), 400);
  // 4278190335 is 0xFF0000FF, too large for a signed 32-bit integer, so the colour has to stay
  // unsigned all the way through.
  EXPECT_EQ(writtenTwice(recordOf("spotlight", {{"overlayColor", 4278190335u}})).record["overlayColor"], 4278190335u);
  expectKeptAsStored(recordOf("spotlight", {{"overlayColor", 0.5}}), "colour not an integer");
}

TEST(MagnifierLayerJson, GlassKeysTogetherOrNotAtAll) {
  const auto m = readAs<MagnifierLayer>(recordOf("magnifier"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->zoom(), 2);
  EXPECT_EQ(m->surfaceReach(), 0.45);
  EXPECT_EQ(m->borderWidth(), 3);
  EXPECT_EQ(m->borderColor().value, 0xE6111111u);
  // Five of the eight keys are missing: the ellipse, the zero corner radius and the three glass
  // keys.
  EXPECT_EQ(keysOf(writtenTwice(recordOf("magnifier")).record), baseKeysThen({"zoom", "borderWidth", "borderColor"}));
  // Refraction 0.001 is no glass: the glass keys are left out and read back as defaults.
  const Json faint = writtenTwice(recordOf("magnifier", {{"refraction", 0.001}, {"surfaceReach", 0.9}, {"dispersion", 0.7}})).record;
  for (const char* key : {"refraction", "surfaceReach", "dispersion"}) EXPECT_FALSE(faint.contains(key)) << key;
  // The 0.9 and 0.7 given above are gone for good; with no glass they have no effect worth
  // storing.
  EXPECT_EQ(readAs<MagnifierLayer>(faint)->surfaceReach(), 0.45);
  EXPECT_EQ(readAs<MagnifierLayer>(faint)->dispersion(), 0);
  // Enough refraction for glass, and a shape and radius off their defaults, so all eight keys are
  // written.
  const Json glass = writtenTwice(recordOf("magnifier", {{"refraction", 0.5}, {"surfaceReach", 0.9}, {"dispersion", 0.7},
                                                         {"shapeType", "rectangle"}, {"cornerRadius", 12}})).record;
  EXPECT_EQ(keysOf(glass), baseKeysThen({"zoom", "shapeType", "cornerRadius", "refraction", "surfaceReach", "dispersion",
                                         "borderWidth", "borderColor"}));
  // One row per limit. The getter is held as a member pointer so that a single loop can check
  // different properties.
  struct Clamp {
    const char* key;
    Json stored;
    double (MagnifierLayer::*get)() const;
    double expected;
  };
  // Zoom is held between 1.1 and 16, so even a stored 1 is raised. The last row shows infinity
  // giving the default 2 and not 16.
  const Clamp clamps[] = {{"zoom", 1, &MagnifierLayer::zoom, 1.1},         {"zoom", 99, &MagnifierLayer::zoom, 16},
                          {"cornerRadius", -5, &MagnifierLayer::cornerRadius, 0},
                          {"refraction", 9, &MagnifierLayer::refraction, 3},
                          {"surfaceReach", -1, &MagnifierLayer::surfaceReach, 0},
                          {"dispersion", 4, &MagnifierLayer::dispersion, 1},
                          {"borderWidth", 100, &MagnifierLayer::borderWidth, 40},
                          {"zoom", kInf, &MagnifierLayer::zoom, 2}};
  for (const Clamp& c : clamps) {
    const auto lens = readAs<MagnifierLayer>(recordOf("magnifier", {{c.key, c.stored}}));
    // The inner parentheses are needed because a call binds tighter than the member-pointer
    // operator.
    EXPECT_EQ(((*lens).*c.get)(), c.expected) << c.key << " " << c.stored.dump();
  }
  expectKeptAsStored(recordOf("magnifier", {{"zoom", "2x"}}), "zoom not a number");
}

// --- generator

class GeneratorLayerJson : public ::testing::Test {
 protected:
  // Recipes are read by registered families, so without this even the valid recipe would not be
  // read.
  void SetUp() override { installGeneratorFamilies(); }
};

TEST_F(GeneratorLayerJson, RecipesByFamilyAndTokenWithCornersAndMask) {
  const Json recipe = toolkit::parseJsonText<Json>(R"({"family":"pixel","token":"noise","seed":7,"params":{"amount":0.8}})");
  const auto g = readAs<GeneratorLayer>(recordOf("generator", {{"recipe", recipe}}));
  ASSERT_TRUE(g);
  // Comparing the text checks the order of the recipe's keys as well as their values.
  EXPECT_EQ(g->recipe()->toJson().dump(), recipe.dump());
  EXPECT_TRUE(g->fields().isCornerRadiusLinked);
  EXPECT_EQ(keysOf(writtenTwice(recordOf("generator", {{"recipe", recipe}})).record),
            baseKeysThen({"recipe", "cornerTopLeft", "cornerTopRight", "cornerBottomLeft", "cornerBottomRight",
                          "isCornerRadiusLinked"}));
  MaskFixture fixture;
  // The warp is not among the generator's own keys, so this also shows that it survives next to
  // them. The two corners differ, which unlinked corners may do.
  const Json full = recordOf("generator", {{"recipe", recipe}, {"cornerTopLeft", 8}, {"cornerBottomRight", 2},
                                           {"isCornerRadiusLinked", false}, {"mask", fixture.mask},
                                           {"warp", toolkit::parseJsonText<Json>(R"(["arc",0.5,0.0,0.0,false])")}});
  const LayerJson out = writtenTwice(full, assetMapLookup(fixture.assets));
  EXPECT_EQ(keysOf(out.record).back(), "mask");
  EXPECT_TRUE(out.assets.contains("masks/L1.png"));
  EXPECT_TRUE(out.record.contains("warp"));
  // Given as the integer 8 and written as a floating-point number, like the other corners.
  EXPECT_EQ(out.record["cornerTopLeft"], 8.0);
}

TEST_F(GeneratorLayerJson, ARecipeNoFamilyReadsIsKeptNotLost) {
  // The rows fail at different points: no recipe, a chart recipe that is not accepted, an unknown
  // family, an unknown token, no token, and a recipe that is not an object.
  const Json unread[] = {
      recordOf("generator"),
      recordOf("generator", {{"recipe", {{"family", "chart"}, {"token", "pie"}, {"kind", "bar"}}}}),
      recordOf("generator", {{"recipe", {{"family", "hologram"}, {"token", "x"}}}}),
      recordOf("generator", {{"recipe", {{"family", "pixel"}, {"token", "unknownKind"}}}}),
      recordOf("generator", {{"recipe", {{"family", "pixel"}}}}),
      recordOf("generator", {{"recipe", "noise"}}),
  };
  // The label is the recipe's text, or null for the row that has none.
  for (const Json& r : unread) expectKeptAsStored(r, r.value("recipe", Json()).dump());
  LogCapture log;
  // Only the log matters here, so the layer is dropped. The count of 1 also rules out the message
  // being logged twice.
  layerFromJson(recordOf("generator", {{"recipe", {{"family", "hologram"}, {"token", "x"}}}}), kNoAssets);
  EXPECT_EQ(log.count("Unknown generator recipe in layer L1"), 1);
}

// --- adjustment

TEST(AdjustmentLayerJson, KindsAdjustmentsMaskAndTheFixedFields) {
  const auto a = readAs<AdjustmentLayer>(recordOf("adjustment"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind(), AdjustmentKind::brightnessContrast);
  EXPECT_TRUE(a->adjustments()->isIdentity());
  // The base record does carry bounds; an adjustment layer reports an empty rectangle all the
  // same.
  EXPECT_EQ(a->bounds(), Rect{});
  // The identity set is not written, so the kind is the only key after the base ones.
  EXPECT_EQ(keysOf(writtenTwice(recordOf("adjustment")).record), baseKeysThen({"kind"}));
  // Each name is tested both ways: the layer's kind must give back the same token, and so must the
  // written record.
  for (const char* kind : {"brightnessContrast", "levels", "curves", "exposure", "vibrance", "hueSaturation",
                           "colorBalance", "blackAndWhite", "photoFilter", "channelMixer", "gradientMap",
                           "colorLookup", "invert", "posterize", "threshold", "calibration", "selectiveColor"}) {
    const auto k = readAs<AdjustmentLayer>(recordOf("adjustment", {{"kind", kind}}));
    ASSERT_TRUE(k) << kind;
    EXPECT_EQ(adjustmentKindToken(k->kind()), kind);
    EXPECT_EQ(writtenTwice(recordOf("adjustment", {{"kind", kind}})).record["kind"], kind);
  }
  // One letter short of "curves": an unknown name gives the default kind and is not matched
  // loosely.
  EXPECT_EQ(readAs<AdjustmentLayer>(recordOf("adjustment", {{"kind", "curve"}}))->kind(), AdjustmentKind::brightnessContrast);
  // The stored bounds and pivot do not reach the layer.
  const auto placed = readAs<AdjustmentLayer>(recordOf("adjustment", {{"bounds", {10, 10, 50, 50}}, {"pivotX", 0}}));
  EXPECT_EQ(placed->bounds(), Rect{});
  // The stored pivotX of 0 was not taken over; both coordinates stay at 0.5.
  EXPECT_EQ(placed->pivotNormalized, (Point{0.5, 0.5}));
  // A set keeps only what belongs to its kind.
  const Json exposure = recordOf("adjustment", {{"kind", "exposure"}, {"adjustments", {{"exposure", 0.8}, {"saturation", 0.5}}}});
  const Json written = writtenTwice(exposure).record;
  // An exposure of 0.8 makes the set differ from the identity, which is what gets it written at
  // all.
  ASSERT_TRUE(written.contains("adjustments"));
  EXPECT_EQ(written["adjustments"]["exposure"], 0.8);
  EXPECT_FALSE(written["adjustments"].contains("saturation"));
  MaskFixture fixture;
  // Adds the mask to the exposure record, so "mask" has to come after "adjustments" and not merely
  // after "kind".
  const LayerJson masked = writtenTwice(withKeys(exposure, {{"mask", fixture.mask}}), assetMapLookup(fixture.assets));
  EXPECT_EQ(keysOf(masked.record).back(), "mask");
  EXPECT_TRUE(masked.assets.contains("masks/L1.png"));
  // A kind of the wrong type keeps the record as stored, whereas the unknown name above was read
  // with a default.
  expectKeptAsStored(recordOf("adjustment", {{"kind", 3}}), "kind not a string");
  expectKeptAsStored(recordOf("adjustment", {{"adjustments", "bright"}}), "adjustments not an object");
}

}  // namespace
}  // namespace kestrune::project
