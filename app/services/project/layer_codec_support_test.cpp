/*
 * Checks the shared codec helpers at two levels. The fixture registers a probe kind under the type
 * "vector_icon", so a record travels through layerFromJson, the probe's read and layerToJson back
 * to a record, which also shows what becomes of a record whose read throws. Masks, deformations
 * and the key readers are called directly as well. The codec registry is shared state: SetUp
 * replaces an entry in it and TearDown has to put the built-in one back.
 */
#include "app/services/project/layer_codec_support.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/layers/effects/kinds/register_all_effect_json.h"
#include "app/services/project/layer_codec_test_util_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune::project {
namespace {

using namespace codec_test;
using Json = nlohmann::ordered_json;

// A kind of the tests' own that carries the common fields and the three deformations.
class ProbeLayer final : public EditorLayer {
 public:
  ProbeLayer(LayerCommon common, std::optional<WarpSpec> warp, std::optional<PuppetSpec> puppet,
             std::optional<DistortQuad> quad)
      : EditorLayer(std::move(common)), warp_(std::move(warp)), puppet_(std::move(puppet)), quad_(quad) {}
  std::string_view kindName() const override { return "probeTest"; }
  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override { return copiedWith(*this, changes); }
  // Null stands for "no deformation", otherwise the pointer leads into this layer's own optional
  // and is valid only while the layer lives. baseToJson sees the deformations through these
  // getters alone.
  const WarpSpec* warp() const override { return warp_ ? &*warp_ : nullptr; }
  const PuppetSpec* puppet() const override { return puppet_ ? &*puppet_ : nullptr; }
  const DistortQuad* distortQuad() const override { return quad_ ? &*quad_ : nullptr; }

 private:
  std::optional<WarpSpec> warp_;
  std::optional<PuppetSpec> puppet_;
  std::optional<DistortQuad> quad_;
};

// The probe codec under "vector_icon", with one kind key of its own ("probe").
class LayerCodecSupport : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAllEffectJson();
    LayerKindCodec codec;
    // The "missing" check has to come before the number read: that value is a string, so number()
    // would raise LayerTypeError first and the missing-asset path would never be reached.
    codec.read = [](const Json& record, const LayerRecordBase& base, const AssetLookup&) -> EditorLayerPtr {
      if (const Json* probe = layer_record::present(record, "probe"); probe && *probe == "missing") {
        throw MissingLayerAssetError("Missing asset: probe");
      }
      (void)layer_record::number(record, "probe", 0);
      // Naming "probe" as a kind key keeps it out of the layer's kept keys. As the write below
      // puts out nothing for it, a "probe" in a record is gone after one read and write.
      return std::make_shared<ProbeLayer>(layerCommonFromRecord(record, base, {"probe"}), warpFromJson(record),
                                          puppetFromJson(record), distortQuadFromJson(record));
    };
    codec.write = [](const EditorLayer& layer) { return finishedLayerJson(baseToJson(layer, "vector_icon"), layer); };
    // The record's type and the layer's kindName() differ here, so the registration has to name
    // both.
    registerLayerKindCodec("vector_icon", "probeTest", codec);
  }
  // The registration outlives the test object; left in place, later tests of the same process
  // would read "vector_icon" records as ProbeLayer.
  void TearDown() override { restoreBuiltInLayerKindCodecs(); }

  // Key order and number form are those of the writer, because tests compare dump() text:
  // ordered_json keeps insertion order, and a real 1.0 is dumped as "1.0" where an integer 1 gives
  // "1".
  static Json minimal() {
    return toolkit::parseJsonText<Json>(
        R"({"id":"p1","name":"Probe","isVisible":true,"isLocked":false,"opacity":1.0,"blendMode":3,
      "transform":[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,5.0,6.0,0.0,1.0],"bounds":[10.0,20.0,30.0,40.0],
      "pivotX":0.5,"pivotY":0.5,"type":"vector_icon"})");
  }
};

TEST_F(LayerCodecSupport, AMinimalRecordWritesOnlyTheAlwaysKeysAndReadsBackEqual) {
  const EditorLayerPtr layer = layerFromJson(minimal(), kNoAssets);
  ASSERT_EQ(layer->kindName(), "probeTest");
  // The record stores left, top, width and height, Rect holds the edges: 10 + 30 = 40 on the
  // right, 20 + 40 = 60 at the bottom.
  EXPECT_EQ(layer->bounds(), (Rect{10, 20, 40, 60}));
  EXPECT_EQ(layer->transform.m[12], 5.0);
  const LayerJson out = layerToJson(*layer);
  // Text is compared instead of values since == takes 1 and 1.0 as equal, which would hide a
  // changed number type.
  EXPECT_EQ(out.record.dump(), minimal().dump());
  EXPECT_TRUE(out.assets.empty());
}

TEST_F(LayerCodecSupport, EveryOptionalBaseKeyRoundTripsInOrderWithUnknownKeysAfter) {
  Json r = minimal();
  // Taken out and set again after the optional keys, as the base writer puts "type" last.
  r.erase("type");
  r["fillOpacity"] = 0.5;
  r["effects"] = toolkit::parseJsonText<Json>(R"([{"type":"drop_shadow","id":"e1","blur":3}])");
  r["clipToBelow"] = true;
  r["animation"] = toolkit::parseJsonText<Json>(R"({"in":{"kind":"fade","durationMs":800}})");
  r["linkId"] = "chain";
  r["warp"] = WarpSpec::fromList(toolkit::parseJsonText<Json>(R"(["arc",0.5,0.0,0.0,false])")).toList();
  // The first corner is 0.1 off the unit square; an exact unit square would be an identity and
  // would not be written.
  r["distortQuad"] = toolkit::parseJsonText<Json>(R"([0.1,0.0,1.0,0.0,1.0,1.0,0.0,1.0])");
  r["material"] = toolkit::parseJsonText<Json>(R"({"type":"solid","presetId":"p","color":4294901760})");
  r["extendedBlend"] = "pinLight";
  r["blending"] = toolkit::parseJsonText<Json>(R"({"knockout":"deep"})");
  r["type"] = "vector_icon";
  // Written once by the codec, the record is the writer's own form; read and written again it
  // gives the same text.
  const Json first = layerToJson(*layerFromJson(r, kNoAssets)).record;
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "isVisible", "isLocked", "opacity", "fillOpacity",
                                            "blendMode", "transform", "bounds", "pivotX", "pivotY", "effects",
                                            "clipToBelow", "animation", "linkId", "warp", "distortQuad", "material",
                                            "extendedBlend", "blending", "type"}));
  EXPECT_EQ(first["effects"][0]["blur"], 3);
  EXPECT_EQ(first["blending"]["knockout"], "deep");
  // Three keys are appended to the writer's own form: two that nobody knows and, between them, the
  // kind key "probe".
  Json withUnknown = first;
  withUnknown["zeta"] = toolkit::parseJsonText<Json>(R"({"future":[1,2]})");
  withUnknown["probe"] = 2;
  withUnknown["alpha"] = "kept";
  const EditorLayerPtr layer = layerFromJson(withUnknown, kNoAssets);
  // "zeta" stays before "alpha", so the order is that of reading and not alphabetical, and "probe"
  // is left out as a kind key.
  EXPECT_EQ(layer->keptKeys.members().dump(), R"({"zeta":{"future":[1,2]},"alpha":"kept"})");
  Json expected = first;
  expected["zeta"] = withUnknown["zeta"];
  expected["alpha"] = "kept";
  EXPECT_EQ(layerToJson(*layer).record.dump(), expected.dump());
  // A copy keeps what the record carried.
  EXPECT_EQ(layerToJson(*layer->copyWith({.name = "Renamed"})).record["alpha"], "kept");
}

TEST_F(LayerCodecSupport, IdentityDeformationsAreDroppedAndMistypedOnesFail) {
  Json r = minimal();
  // Both values are well formed but change nothing: style "none" with zero amounts, and the quad's
  // corners on the unit square.
  r["warp"] = toolkit::parseJsonText<Json>(R"(["none",0.0,0.0,0.0,false])");
  r["distortQuad"] = toolkit::parseJsonText<Json>(R"([0,0,1,0,1,1,0,1])");
  const EditorLayerPtr layer = layerFromJson(r, kNoAssets);
  EXPECT_EQ(layer->warp(), nullptr);
  EXPECT_EQ(layer->distortQuad(), nullptr);
  // The identity lists do not come back as kept keys either, because "warp" and "distortQuad" are
  // base record keys.
  EXPECT_EQ(layerToJson(*layer).record.dump(), minimal().dump());
  Json bad = minimal();
  bad["warp"] = Json::object();
  bad["puppet"] = Json::object();
  bad["distortQuad"] = Json::object();
  EXPECT_THROW(warpFromJson(bad), LayerTypeError);
  EXPECT_THROW(puppetFromJson(bad), LayerTypeError);
  EXPECT_THROW(distortQuadFromJson(bad), LayerTypeError);
  Json badQuad = minimal();
  // Here the value is a list, so the check for a list passes and the failure comes from the quad's
  // own reader at the string "x"; it still has to arrive as LayerTypeError.
  badQuad["distortQuad"] = toolkit::parseJsonText<Json>(R"([0,0,1,"x",1,1,0,1])");
  EXPECT_THROW(distortQuadFromJson(badQuad), LayerTypeError);
}

TEST_F(LayerCodecSupport, ARecordWithABadValueIsKeptAsStoredWithOneDebugLine) {
  struct Case {
    const char* key;
    const char* value;
    // Text expected in the debug line; when empty, only the line itself is checked and not its
    // wording.
    const char* error;
  };
  const Case cases[] = {
      {"effects", R"([{"type":"sparkle","id":"x"}])", "Unknown effect type: sparkle"},
      {"effects", R"([{"type":"stroke","id":"s","blendMode":40}])", ""},
      {"material", R"({"type":"velvet"})", "Unknown material type: velvet"},
      {"material", R"({"type":"solid"})", ""},
      {"blending", R"({"dissolveSeed":"seed"})", ""},
      {"probe", R"("wide")", "\"probe\" is not a number"},
      {"warp", R"({"style":"arc"})", "\"warp\" is not a list"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, before the read that logs, so every count starts at zero and covers
    // one record.
    LogCapture log;
    Json r = minimal();
    r[c.key] = toolkit::parseJsonText<Json>(c.value);
    const EditorLayerPtr layer = layerFromJson(r, kNoAssets);
    const auto kept = std::dynamic_pointer_cast<const KeptLayerRecord>(layer);
    ASSERT_TRUE(kept) << c.key << " " << c.value;
    EXPECT_EQ(layerToJson(*layer).record.dump(), r.dump());
    // The layer has been written too by now, so a count of one also shows that writing a kept
    // record logs no second line.
    ASSERT_EQ(log.count("(id=p1, type vector_icon) kept as stored - "), 1) << c.key;
    if (*c.error) {
      EXPECT_EQ(log.count(c.error), 1) << c.key;
    }
  }
}

TEST_F(LayerCodecSupport, BaseKeyErrorsAndMissingEntriesKeepTheRecordAsStored) {
  Json noTransform = minimal();
  noTransform.erase("transform");
  Json badVisibility = minimal();
  badVisibility["isVisible"] = 1;
  Json missing = minimal();
  // This value makes the probe's read throw MissingLayerAssetError, so a failure that is no type
  // error takes the same way out.
  missing["probe"] = "missing";
  // Two records fail in the base keys, before any kind key matters, and the third in the kind's
  // read; all must end as KeptLayerRecord.
  for (const auto& [record, error] : {std::pair{noTransform, "\"transform\" is not a list"},
                                      std::pair{badVisibility, "\"isVisible\" is not a boolean"},
                                      std::pair{missing, "Missing asset: "}}) {
    LogCapture log;
    const EditorLayerPtr layer = layerFromJson(record, kNoAssets);
    ASSERT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(layer)) << error;
    EXPECT_EQ(layerToJson(*layer).record, record);
    EXPECT_EQ(log.count(std::string(") kept as stored - ")), 1) << error;
    EXPECT_EQ(log.count(error), 1);
  }
}

TEST_F(LayerCodecSupport, MasksTravelAsPngEntriesAndAMissingEntryDropsTheMask) {
  LayerMask mask;
  mask.width = 3;
  mask.height = 2;
  // One byte per pixel, 3 * 2 = 6, with both extremes 0 and 255 so that a loss in the PNG round
  // trip would show.
  mask.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 64, 128, 192, 255, 7});
  mask.anchorRect = Rect{0, 0, 30, 20};
  mask.density = 0.5;
  Json record = Json::object();
  AssetMap assets;
  writeLayerMask(record, assets, "L9", mask);
  ASSERT_TRUE(assets.contains("masks/L9.png"));
  EXPECT_EQ(record["mask"]["assetRef"], "masks/L9.png");
  const std::optional<LayerMask> back = maskFromJson(record, assetMapLookup(assets));
  ASSERT_TRUE(back);
  // The pixels read back sit in another vector, so this holds only when == compares contents and
  // not pointers.
  EXPECT_EQ(*back, mask);

  // The record still names "masks/L9.png" but the lookup has no such entry: the mask is dropped
  // without an error, whereas an entry with bad bytes, below, throws.
  EXPECT_FALSE(maskFromJson(record, kNoAssets));
  EXPECT_FALSE(maskFromJson(Json::object(), kNoAssets));
  EXPECT_THROW(maskFromJson(record, mapLookup({{"masks/L9.png", assetBytesOf("not a png")}})), LayerFormatError);
  EXPECT_THROW(maskFromJson(Json{{"mask", 3}}, kNoAssets), LayerTypeError);
  EXPECT_THROW(maskFromJson(Json{{"mask", Json{{"assetRef", 3}}}}, kNoAssets), LayerTypeError);
  // A mask without pixels has nothing to keep.
  Json none = Json::object();
  AssetMap noAssets;
  writeLayerMask(none, noAssets, "L9", LayerMask{});
  EXPECT_FALSE(none.contains("mask"));
  EXPECT_TRUE(noAssets.empty());
}

// Needs no registered codec, so it runs outside the fixture and calls the readers on one object
// that holds a value of each sort.
TEST(LayerRecordReaders, DefaultsTypesAndNumbersThatAreNotFinite) {
  // JSON text has no notation for infinity, so the value is put into the object directly.
  const double inf = std::numeric_limits<double>::infinity();
  const Json r{{"n", 2.5}, {"i", 7}, {"inf", inf}, {"s", "text"}, {"b", true}, {"null", nullptr},
               {"neg", -1}, {"big", 4294901760u}, {"o", Json::object()}, {"l", Json::array()}};
  using namespace layer_record;
  EXPECT_EQ(number(r, "n", 1), 2.5);
  // number() also takes an integer, while integer() further down refuses the real 2.5 instead of
  // rounding it.
  EXPECT_EQ(number(r, "i", 1), 7);
  EXPECT_EQ(number(r, "inf", 1), 1);
  // A null value and an absent key both give the fallback.
  EXPECT_EQ(number(r, "null", 1), 1);
  EXPECT_EQ(number(r, "absent", 1), 1);
  // The key is present but not finite, so the result is the last argument: none by default, 3.0 in
  // the next line.
  EXPECT_EQ(optionalNumber(r, "inf"), std::nullopt);
  EXPECT_EQ(optionalNumber(r, "inf", 3.0), 3.0);
  EXPECT_EQ(requiredNumber(r, "n"), 2.5);
  EXPECT_THROW(requiredNumber(r, "inf"), LayerRangeError);
  // The fraction is dropped, 2.5 to 2; infinity has no int value and gives the fallback 5.
  EXPECT_EQ(truncatedNumber(r, "n", 0), 2);
  EXPECT_EQ(truncatedNumber(r, "inf", 5), 5);
  EXPECT_EQ(integer(r, "i", 0), 7);
  // 4294901760 is 0xFFFF0000 and fits 32 bits unchanged; -1 taken modulo 2^32 is 4294967295, or
  // 0xFFFFFFFF.
  EXPECT_EQ(argb(r, "big", 0), 0xFFFF0000u);
  EXPECT_EQ(argb(r, "neg", 0), 0xFFFFFFFFu);
  EXPECT_EQ(argb(r, "absent", 0x80000000u), 0x80000000u);
  EXPECT_EQ(requiredString(r, "s"), "text");
  EXPECT_TRUE(boolean(r, "b", false));
  EXPECT_NE(object(r, "o"), nullptr);
  EXPECT_NE(list(r, "l"), nullptr);
  EXPECT_EQ(fill(r, "absent"), nullptr);
  EXPECT_THROW(number(r, "s", 0), LayerTypeError);
  // An absent required key is a type error; LayerRangeError is kept for a number that is present
  // but not finite.
  EXPECT_THROW(requiredNumber(r, "absent"), LayerTypeError);
  EXPECT_THROW(requiredString(r, "i"), LayerTypeError);
  EXPECT_THROW(boolean(r, "i", false), LayerTypeError);
  EXPECT_THROW(integer(r, "n", 0), LayerTypeError);
  EXPECT_THROW(argb(r, "n", 0), LayerTypeError);
  EXPECT_THROW(object(r, "l"), LayerTypeError);
  EXPECT_THROW(list(r, "o"), LayerTypeError);
  EXPECT_THROW(fill(r, "s"), LayerTypeError);
  EXPECT_THROW(fill(r, "o"), LayerTypeError);  // a fill without a type
}

}  // namespace
}  // namespace kestrune::project
