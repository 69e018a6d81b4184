/*
 * Checks the 3D device codec from both ends: layers are written, read and written again, and
 * hand-altered records are read to see the defaults and the errors. Model bytes are short texts
 * derived from the layer id, so entry names can be worked out in the test. Errors are seen in two
 * ways: calling the codec directly lets the exception out, while layerFromJson turns it into a
 * kept record and a log line. The digest counter is shared by the whole process, so only its
 * change is tested.
 */
#include "app/services/project/device3d_layer_codec.h"

#include <gtest/gtest.h>

#include "app/core/sha1.h"
#include "app/services/project/picture_codec_round_trip_test.h"

namespace kestrune::project {
namespace {

using Json = nlohmann::ordered_json;
using namespace codec_test;

// A layer given no model gets bytes made from its id, so different ids have different entry names
// and lookups can supply the same bytes again.
std::shared_ptr<const Device3DLayer> device(const std::string& id, Device3DFields f) {
  if (!f.modelBytes) f.modelBytes = assetBytesOf("glTF-model-" + id);
  return std::make_shared<const Device3DLayer>(LayerCommon{.id = id, .name = id, .bounds = Rect{0, 0, 300, 600}},
                                               std::move(f));
}

// Carries no angles and no file name, so reading it shows the defaults of the older form.
Json legacyRecord() {
  return Json{{"id", "D0"}, {"name", "Old"}, {"transform", Json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
              {"bounds", Json::array({0, 0, 10, 10})}, {"type", "device"}, {"assetRef", "assets/old.glb"}};
}

TEST(Device3DLayerCodec, EveryFieldRoundTripsAndTheOptionalOnesStayOut) {
  Device3DFields full;
  full.fileName = "phone.glb";
  full.yaw = 1.2;
  full.pitch = -0.3;
  full.roll = 0.1;
  full.fov = 28;
  full.zoom = 1.4;
  full.screenImageBytes = assetBytesOf("screen-png");
  full.screenMaterial = "Screen";
  full.poseId = "hero";
  full.groundShadow = true;
  full.floorReflection = true;
  // Not the device kind, because that one is the default and would be left out of the record.
  full.kind = Device3DKind::prop;
  full.hdriId = "studio";
  full.hdriIntensity = 1.5;
  full.hdriRotation = 90;
  full.catalogId = "phone_island";
  full.materialOverrides = {{"Body", Device3DMaterialOverride{0xFF336699, 0.4, std::nullopt}}};
  // Given out of order on purpose. The set sorts by character code, capitals first, so the record
  // holds Alpha, beta, zeta.
  full.hiddenMaterials = {"zeta", "Alpha", "beta"};
  Device3DFields plain;
  plain.fileName = "a.glb";
  plain.hdriIntensity = 2;  // not written without an environment
  plain.hdriRotation = 45;

  const auto written = layerToJson(*device("D1", full));
  const auto read = std::dynamic_pointer_cast<const Device3DLayer>(layerFromJson(written.record, assetMapLookup(written.assets)));
  ASSERT_TRUE(read);
  // Equal records alone would not reveal a field the writer forgets, since it would be missing
  // both times. That is why several keys are also checked by value below.
  EXPECT_EQ(layerToJson(*read).record, written.record);
  EXPECT_EQ(layerToJson(*read).assets, written.assets);
  EXPECT_EQ(read->fields().materialOverrides, full.materialOverrides);
  EXPECT_EQ(written.record["hiddenMaterials"], Json::array({"Alpha", "beta", "zeta"}));
  EXPECT_EQ(written.record["kind"], "prop");
  EXPECT_EQ(written.record["screenAssetRef"], "assets/D1_screen.png");
  // The digest is worked out here from the text, without modelDigestOf, so a change in the naming
  // scheme shows up.
  EXPECT_EQ(written.record["assetRef"],
            "assets/glb_" + Sha1::hexOf(std::string("glTF-model-D1")).substr(0, 20) + ".glb");

  const Json p = layerToJson(*device("D2", plain)).record;
  for (const char* absent : {"screenMaterial", "poseId", "groundShadow", "floorReflection", "kind", "hdriId",
                             "hdriIntensity", "hdriRotation", "catalogId", "materialOverrides", "hiddenMaterials",
                             "screenAssetRef"}) {
    EXPECT_FALSE(p.contains(absent)) << absent;
  }
}

TEST(Device3DLayerCodec, EqualModelsShareOneEntryAndEachBufferIsHashedOnce) {
  // Two separate buffers with equal content: the digest table sees two addresses, but the names
  // must still match.
  const LayerJson a = layerToJson(*device("E1", Device3DFields{.modelBytes = assetBytesOf("same-model")}));
  const LayerJson b = layerToJson(*device("E2", Device3DFields{.modelBytes = assetBytesOf("same-model")}));
  EXPECT_EQ(a.record["assetRef"], b.record["assetRef"]);
  // Held in a local so that the buffer stays alive between the two calls; once it was freed its
  // table entry would no longer count.
  const AssetBytes model = assetBytesOf("hashed-once");
  const std::size_t before = modelDigestsComputed();
  const std::string first = modelDigestOf(model);
  EXPECT_EQ(modelDigestOf(model), first);
  EXPECT_EQ(modelDigestsComputed(), before + 1);
  EXPECT_EQ(first.size(), 20u);
}

TEST(Device3DLayerCodec, DefaultsKindsAndTheOlderDeviceRecord) {
  // Starts from a written record, so only the keys altered below differ from a valid one.
  Json r = layerToJson(*device("F1", {})).record;
  r.erase("yaw");
  r.erase("pitch");
  // A kind that is not a string is passed over, which lets the older aiObject flag decide.
  r["kind"] = 3;
  r["aiObject"] = true;
  const AssetLookup model = mapLookup({{r["assetRef"].get<std::string>(), assetBytesOf("glTF-model-F1")},
                                       {"assets/old.glb", assetBytesOf("old")}});
  const auto read = std::dynamic_pointer_cast<const Device3DLayer>(layerFromJson(r, model));
  ASSERT_TRUE(read);
  EXPECT_DOUBLE_EQ(read->fields().yaw, 0.5);
  EXPECT_DOUBLE_EQ(read->fields().pitch, 0.2);
  EXPECT_EQ(read->fields().kind, Device3DKind::aiObject);
  EXPECT_EQ(device3dKindOf(Json{{"kind", "prop"}}), Device3DKind::prop);
  EXPECT_EQ(device3dKindOf(Json{{"kind", "starship"}}), Device3DKind::device);
  EXPECT_EQ(device3dKindOf(Json::object()), Device3DKind::device);
  // With no string under "kind" the flag is read, and its wrong type is an error, not false.
  EXPECT_THROW(device3dKindOf(Json{{"aiObject", "yes"}}), LayerTypeError);

  const auto old = std::dynamic_pointer_cast<const Device3DLayer>(layerFromJson(legacyRecord(), model));
  ASSERT_TRUE(old);
  // The older form starts from 0, where the current one gave 0.5 and 0.2 above.
  EXPECT_DOUBLE_EQ(old->fields().yaw, 0);
  EXPECT_DOUBLE_EQ(old->fields().pitch, 0);
  EXPECT_EQ(old->fields().fileName, "device.glb");
  EXPECT_EQ(layerToJson(*old).record["type"], "device3d");  // written in the current form
  // A missing screen picture only drops the picture.
  r["screenAssetRef"] = "assets/F1_screen.png";
  EXPECT_FALSE(std::dynamic_pointer_cast<const Device3DLayer>(layerFromJson(r, model))->fields().screenImageBytes);
}

TEST(Device3DLayerCodec, MissingModelsAndWrongTypesRaiseTheirErrors) {
  Json r = layerToJson(*device("G1", {})).record;
  try {
    (void)device3dLayerCodec().read(r, layerFromJsonBody(r), kNoAssets);
    // Reached only if the read did not throw.
    ADD_FAILURE();
  } catch (const MissingLayerAssetError& error) {
    EXPECT_EQ(std::string(error.what()), "Missing asset: " + r["assetRef"].get<std::string>());
  }
  // In a document both records are kept as they were stored, with the error logged.
  Json noRef = legacyRecord();
  noRef.erase("assetRef");
  // The first record names an entry that is not there. The second is an older one with no
  // reference at all, whose message ends in "null".
  for (const auto& [record, error] : {std::pair{r, "Missing asset: " + r["assetRef"].get<std::string>()},
                                      std::pair{noRef, std::string("Missing asset: null")}}) {
    LogCapture log;
    const EditorLayerPtr kept = layerFromJson(record, kNoAssets);
    ASSERT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(kept)) << error;
    EXPECT_EQ(layerToJson(*kept).record, record);
    EXPECT_EQ(log.count("kept as stored - " + error), 1);
  }
  // The model can be found here, so a missing asset cannot hide the type error under test.
  const AssetLookup model = mapLookup({{r["assetRef"].get<std::string>(), assetBytesOf("glTF-model-G1")}});
  // Each row spoils one key of a valid record. The three materialOverrides rows fail at different
  // depths: the container, the member, and the content of the member.
  const struct {
    const char* key;
    Json value;
  } wrong[] = {{"materialOverrides", Json::array()},
               {"materialOverrides", Json{{"Body", 3}}},
               {"materialOverrides", Json{{"Body", {{"roughness", 1}}}}},
               {"hiddenMaterials", Json::array({1})},
               {"yaw", "left"},
               {"assetRef", 7}};
  for (const auto& c : wrong) {
    SCOPED_TRACE(c.value.dump());
    Json bad = r;
    bad[c.key] = c.value;
    EXPECT_THROW(device3dLayerCodec().read(bad, layerFromJsonBody(bad), model), LayerTypeError);
  }
}

}  // namespace
}  // namespace kestrune::project
