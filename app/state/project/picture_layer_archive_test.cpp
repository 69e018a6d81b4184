// Family project files holding image, group, collage, smart-object, 3D device and
// content-along-path layers, made in code and by Python's zipfile, read and written again.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/core/sha1.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/services/project/layer_serialization.h"
#include "app/services/project/zip_peers_test.h"
#include "app/state/project/kestrune_project_service.h"
#include "toolkit/core/json_text.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::project {
namespace {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
using toolkit::testing::await;
using testing::base64Of;
using testing::fromBase64;
using testing::qpath;
using testing::readFile;
using testing::runPeer;
using testing::writeFile;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Called again for the expected bytes in the last test, so that comparison relies on the encoder
// giving equal bytes for equal sizes.
Bytes png(int w, int h) { return toolkit::encodePng(toolkit::RgbaImage(w, h)); }

// An archive written by Python's zipfile from (name, bytes) rows.
Bytes pythonArchive(const std::map<std::string, Bytes>& entries, const Json& manifest) {
  // The directory goes away with this object, so the archive has to be read into memory before the
  // function returns.
  QTemporaryDir dir;
  nlohmann::json spec;
  spec["entries"] = nlohmann::json::array();
  // Entry bytes travel as base64 because JSON text cannot hold raw bytes. Method 8 is deflate, so
  // the reader under test has to inflate every entry, the manifest included.
  spec["entries"].push_back({{"name", "manifest.json"}, {"data", base64Of(bytesOf(manifest.dump()))}, {"method", 8}});
  for (const auto& [name, bytes] : entries) spec["entries"].push_back({{"name", name}, {"data", base64Of(bytes)}, {"method", 8}});
  const std::filesystem::path specPath = dir.filePath("spec.json").toStdString();
  const std::filesystem::path archive = dir.filePath("a.kestrune").toStdString();
  // The unnamed stream closes at the end of this statement, which flushes the spec to disk before
  // the Python process opens it.
  std::ofstream(specPath) << spec.dump();
  const auto made = runPeer(KESTRUNE_PYTHON3, {KESTRUNE_ZIPFILE_TOOL, "make", qpath(archive), qpath(specPath)});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return readFile(archive);
}

// Every entry of an archive as Python's zipfile reads it, after `unzip -t` passed it.
std::map<std::string, Bytes> pythonEntries(const Bytes& archive) {
  QTemporaryDir dir;
  const std::filesystem::path path = dir.filePath("saved.kestrune").toStdString();
  writeFile(path, archive);
  const auto unzip = runPeer(KESTRUNE_UNZIP, {"-t", qpath(path)});
  EXPECT_EQ(unzip.exitCode, 0) << unzip.out << unzip.err;
  const auto check = runPeer(KESTRUNE_PYTHON3, {KESTRUNE_ZIPFILE_TOOL, "check", qpath(path)});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  std::map<std::string, Bytes> entries;
  // A failed check may have printed no JSON, so parsing is skipped. The empty map then makes the
  // caller's lookups fail too.
  if (check.exitCode != 0) return entries;
  const auto report = toolkit::parseJsonText<nlohmann::json>(check.out);
  // Python's testzip gives None, here null, when every entry passes its CRC check, and otherwise
  // the name of the first bad one.
  EXPECT_TRUE(report["testzip"].is_null());
  for (const auto& e : report["entries"]) entries[e["name"].get<std::string>()] = fromBase64(e["data"]);
  return entries;
}

Json pictureLayerArchiveIdentity() { return Json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }

// The fields shared by every layer record made here. Callers add the ones that belong to the type,
// so a record straight from this function lacks what its kind needs.
Json pictureLayerArchiveRecord(const std::string& id, const std::string& type) {
  return Json{{"id", id},          {"name", "Layer " + id},
              {"isVisible", true}, {"isLocked", false},
              {"opacity", 1.0},    {"blendMode", 3},
              {"transform", pictureLayerArchiveIdentity()},
              {"bounds", Json::array({0, 0, 64, 48})},
              {"pivotX", 0.5},     {"pivotY", 0.5},
              {"type", type}};
}

// A still image record of the file name and pixel size, its entry "assets/" + id + "_" + file.
Json imageRecord(const std::string& id, const std::string& file, int w, int h) {
  Json r = pictureLayerArchiveRecord(id, "image");
  r["assetRef"] = "assets/" + id + "_" + file;
  r["sourceWidth"] = w;
  r["sourceHeight"] = h;
  r["fileName"] = file;
  return r;
}

// Takes the layer list by value, so a test can pass its altered copy or the untouched foreign list
// without changing either.
Json manifestWith(Json layers) {
  return Json{{"version", 4},       {"name", "Foreign"},
              {"canvasWidth", 640}, {"canvasHeight", 480},
              {"backgroundFill", {{"type", "solid"}, {"color", 4294967295u}}},
              {"layers", std::move(layers)}};
}

// Packs one float value count times in the byte order of the host. A 2 x 2 liquify grid has two
// coordinates a point, so it needs 2 * 2 * 2 = 8 floats, or 32 bytes.
Bytes floats(std::size_t count, float value) {
  Bytes b(count * 4);
  for (std::size_t i = 0; i < count; ++i) std::memcpy(b.data() + i * 4, &value, 4);
  return b;
}

// A foreign file with a record of every kind built here and the entries they name.
struct Foreign {
  std::map<std::string, Bytes> entries;
  // The tests address these records by position, and a saved manifest is compared position by
  // position as well, so a new record belongs at the end.
  Json layers = Json::array();
};

// Builds one record of each kind, with ids that appear in the entry names, so that the tests can
// follow an entry through the change of ids on loading. The positions are 0 still image, 1
// animated image, 2 group, 3 collage, 4 smart object, 5 and 6 the two devices, 7 content along a
// path. The tests alter copies of single records to make them unreadable.
Foreign pictureLayerArchiveForeignFile() {
  Foreign f;
  Json still = imageRecord("IMG", "photo.png", 4, 3);
  // A key the reader does not know. The first test expects it back unchanged after a save.
  still["futureKey"] = Json{{"kept", true}};
  still["liquifyMesh"] = Json{{"assetRef", "liquify/IMG.mesh"}, {"gridW", 2}, {"gridH", 2}, {"anchorRect", {0, 0, 64, 48}},
                              {"isEnabled", true}, {"faceAssetRef", "liquify/IMG.face.mesh"}};
  f.entries["assets/IMG_photo.png"] = png(4, 3);
  Bytes grid = floats(8, 1.0f);
  grid[0] = 0x40;  // one coordinate off its rest position
  f.entries["liquify/IMG.mesh"] = grid;
  f.entries["liquify/IMG.face.mesh"] = floats(8, 0.5f);

  Json animated = imageRecord("ANI", "poster.png", 5, 5);
  animated["animated"] = Json{{"assetRef", "assets/ANI_anim.webp"}, {"durationsMs", {80, 120}}};
  f.entries["assets/ANI_poster.png"] = png(5, 5);
  // The explicit length of 21 keeps the zero bytes inside the literal. Without it the string would
  // end at the first zero, right after the fifth byte.
  f.entries["assets/ANI_anim.webp"] = bytesOf(std::string("RIFF\x20\x00\x00\x00WEBPVP8X\x0a\x00\x00\x00\x02", 21) + "ANIM");

  Json child = imageRecord("KID", "kid.png", 2, 2);
  f.entries["assets/KID_kid.png"] = png(2, 2);
  Json group = pictureLayerArchiveRecord("GRP", "group");
  group["isExpanded"] = true;
  group["isFrame"] = false;
  // The plane refers to the group's own child by its id, KID. The second test raises the version
  // to 4 and, separately, lists the same plane twice; both make the whole group record unreadable.
  group["spatialScene"] = Json{{"version", 3}, {"depthAssetRef", "assets/GRP_spatial_depth.png"},
                               {"planes", Json::array({Json{{"layerId", "KID"}}})}};
  group["children"] = Json::array({child});
  f.entries["assets/GRP_spatial_depth.png"] = png(8, 8);

  Json collage = pictureLayerArchiveRecord("COL", "collage");
  collage["slots"] = Json::array({Json{{"assetRef", "assets/COL_slot_0"}}, Json{{"assetRef", "assets/COL_slot_1"}}});
  f.entries["assets/COL_slot_0"] = bytesOf("slot zero");
  f.entries["assets/COL_slot_1"] = bytesOf("slot one");

  const Bytes map = bytesOf("filter map bytes of the archive");
  // The filter names its map by the SHA-1 of the map's bytes, and the entry name is built from the
  // same key. No layer id occurs in it, so the name stays the same when the layers get new ids.
  const std::string mapKey = Sha1::hexOf(std::string(map.begin(), map.end()));
  Json smart = pictureLayerArchiveRecord("SMO", "smartObject");
  Json content = imageRecord("INS", "in.png", 1, 1);
  f.entries["assets/INS_in.png"] = png(1, 1);
  smart["content"] = Json::array({content});
  smart["smartFilters"] = Json::array({Json{{"id", "sf"}, {"kind", "filter"}, {"specId", "displace"},
                                            {"values", {{"map", mapKey}}}, {"future", 1}}});
  smart["surfaceMesh"] = Json{{"cols", 2}, {"rows", 2}, {"points", std::vector<double>(18, 3.0)}};
  f.entries["assets/filtermap_" + mapKey + ".png"] = map;

  const Bytes glb = bytesOf("glTF shared model");
  // The model's name comes from the first 20 hex digits of its content hash. Both device records
  // point to this one entry, which lets the first test check that they still share a reference
  // after saving.
  const std::string glbName = "assets/glb_" + Sha1::hexOf(std::string(glb.begin(), glb.end())).substr(0, 20) + ".glb";
  f.entries[glbName] = glb;
  Json phoneA = pictureLayerArchiveRecord("D3A", "device3d");
  phoneA["assetRef"] = glbName;
  Json phoneB = pictureLayerArchiveRecord("D3B", "device3d");
  phoneB["assetRef"] = glbName;
  phoneB["screenAssetRef"] = "assets/D3B_screen.png";
  f.entries["assets/D3B_screen.png"] = png(3, 6);

  Json along = pictureLayerArchiveRecord("CAP", "contentAlongPath");
  along["path"] = Json{{"anchors", Json::array({Json{{"x", 0}, {"y", 0}}, Json{{"x", 100}, {"y", 0}}})}};
  Json tpl = imageRecord("TPL", "t.png", 2, 2);
  // The template is a full image record with an entry of its own. The second test puts a collage
  // here instead, which the reader does not accept.
  along["template"] = tpl;
  f.entries["assets/TPL_t.png"] = png(2, 2);

  f.layers = Json::array({still, animated, group, collage, smart, phoneA, phoneB, along});
  return f;
}

// The entry name after a load gave the layers new ids.
std::string renamed(std::string name, const LayerIdMap& ids) {
  // Matches an old id only between a slash and an underscore or dot, so an id inside a longer word
  // is left alone. If IMG became n1, "assets/IMG_photo.png" gives "assets/n1_photo.png" and
  // "liquify/IMG.face.mesh" gives "liquify/n1.face.mesh". It returns after the first replacement,
  // so a new id is not replaced a second time. Names built from a hash match nothing and come back
  // as they were.
  for (const auto& [from, to] : ids) {
    const auto at = name.find("/" + from + "_");
    const auto dot = name.find("/" + from + ".");
    if (at != std::string::npos) return name.replace(at + 1, from.size(), to);
    if (dot != std::string::npos) return name.replace(dot + 1, from.size(), to);
  }
  return name;
}

// Each call makes its own service, so only the document passes from a load to a save. The
// temporary service lives to the end of the full expression, and so until await has returned.
struct PictureArchiveTest : ::testing::Test {
  KestruneLoadResult load(const Bytes& bytes) { return await(KestruneProjectService().loadFromBytes(bytes)); }
  Bytes save(const EditorDocumentState& state) { return await(KestruneProjectService().saveToBytes(state)); }
};

TEST_F(PictureArchiveTest, EveryEntryOfAForeignFileSurvivesASaveByteForByte) {
  const Foreign foreign = pictureLayerArchiveForeignFile();
  const KestruneLoadResult loaded = load(pythonArchive(foreign.entries, manifestWith(foreign.layers)));
  ASSERT_EQ(loaded.document.layers.size(), foreign.layers.size());
  for (const EditorLayerPtr& layer : loaded.document.layers) {
    // A kept record would also carry its entries through a save, so without this check the byte
    // comparison below could pass although no layer had been understood.
    EXPECT_FALSE(dynamic_cast<const KeptLayerRecord*>(layer.get())) << layer->id << " was not read as its kind";
  }
  const std::map<std::string, Bytes> saved = pythonEntries(save(loaded.document));
  // Checks in one direction only: each foreign entry must be present with its bytes, while
  // additional entries in the saved archive do not fail the test.
  for (const auto& [name, bytes] : foreign.entries) {
    const std::string now = renamed(name, loaded.layerIds);
    ASSERT_TRUE(saved.count(now)) << name << " as " << now;
    EXPECT_EQ(saved.at(now), bytes) << name;
  }
  // The shared model is stored once; the unknown key and the unknown filter entry come back.
  const Json manifest = toolkit::parseJsonText<Json>(saved.at("manifest.json"));
  const Json& layers = manifest["layers"];
  EXPECT_EQ(layers[5]["assetRef"], layers[6]["assetRef"]);
  EXPECT_EQ(layers[0]["futureKey"], foreign.layers[0]["futureKey"]);
  EXPECT_EQ(layers[4]["smartFilters"], foreign.layers[4]["smartFilters"]);
  EXPECT_EQ(layers[1]["animated"]["assetRef"], "assets/" + loaded.layerIds.at("ANI") + "_anim.webp");
}

TEST_F(PictureArchiveTest, RecordsThatCannotBeReadStayKeptAsRead) {
  Foreign foreign = pictureLayerArchiveForeignFile();
  // A grid of the wrong length and a spatial scene of a later version: the record stays as it
  // was read, with its entries, and every other layer reads as its kind.
  {
    auto entries = foreign.entries;
    // Seven floats make 28 bytes, one float short, so the image at position 0 has to fall back to
    // a kept record while its neighbour at position 1 still reads normally.
    entries["liquify/IMG.mesh"] = floats(7, 1.0f);  // 28 bytes for a 2 x 2 grid of 32
    const KestruneLoadResult loaded = load(pythonArchive(entries, manifestWith(foreign.layers)));
    EXPECT_TRUE(dynamic_cast<const KeptLayerRecord*>(loaded.document.layers[0].get()));
    EXPECT_FALSE(dynamic_cast<const KeptLayerRecord*>(loaded.document.layers[1].get()));
    // The lookup uses the old name because a kept record does not take part in the change of ids.
    EXPECT_EQ(pythonEntries(save(loaded.document)).at("liquify/IMG.mesh"), floats(7, 1.0f));
  }
  {
    Json layers = foreign.layers;
    layers[2]["spatialScene"]["version"] = 4;
    const KestruneLoadResult loaded = load(pythonArchive(foreign.entries, manifestWith(layers)));
    EXPECT_TRUE(dynamic_cast<const KeptLayerRecord*>(loaded.document.layers[2].get()));
    EXPECT_FALSE(dynamic_cast<const KeptLayerRecord*>(loaded.document.layers[0].get()));
  }
  // Repeated planes and a template that is not an image keep their records as read.
  Json layers = foreign.layers;
  layers[2]["spatialScene"]["planes"].push_back(Json{{"layerId", "KID"}});
  // A collage is a valid layer in its own right, so it is only its place as a template that makes
  // this record unreadable.
  layers[7]["template"] = layers[3];
  const KestruneLoadResult loaded = load(pythonArchive(foreign.entries, manifestWith(layers)));
  EXPECT_TRUE(dynamic_cast<const KeptLayerRecord*>(loaded.document.layers[2].get()));
  EXPECT_TRUE(dynamic_cast<const KeptLayerRecord*>(loaded.document.layers[7].get()));
  const std::map<std::string, Bytes> saved = pythonEntries(save(loaded.document));
  const Json written = toolkit::parseJsonText<Json>(saved.at("manifest.json"))["layers"];
  // Both copies of the repeated plane are written back; a save that merged them would have altered
  // the record.
  EXPECT_EQ(written[2]["spatialScene"]["planes"].size(), 2u);
  EXPECT_EQ(written[7]["template"]["type"], "collage");
  // A kept record keeps the entry names it was read with.
  EXPECT_EQ(saved.at("assets/GRP_spatial_depth.png"), foreign.entries.at("assets/GRP_spatial_depth.png"));
}

// The image's file name is "../x" and its id "pic". The entry is expected as "assets/pic_x",
// without the part that leads to a parent directory, while the manifest still carries the original
// name, so the reopened layer reports "../x" again. The state is built directly, without a load,
// so the id in the entry name is the one given here.
TEST_F(PictureArchiveTest, AFileNameThatClimbsOutSavesUnderASafeNameThatReopens) {
  EditorDocumentState state;
  state.name = "Doc";
  state.layers = LayerList(LayerList::Items{std::make_shared<const ImageLayer>(
      LayerCommon{.id = "pic", .name = "pic", .bounds = Rect{0, 0, 4, 3}},
      std::make_shared<const Bytes>(png(4, 3)), 4, 3, "../x")});
  const Bytes archive = save(state);
  const std::map<std::string, Bytes> saved = pythonEntries(archive);
  EXPECT_TRUE(saved.count("assets/pic_x"));
  const KestruneLoadResult loaded = load(archive);
  ASSERT_EQ(loaded.document.layers.size(), 1u);
  const auto* image = dynamic_cast<const ImageLayer*>(loaded.document.layers[0].get());
  // Stops the test here if the layer came back as another kind, since the next lines dereference
  // the pointer.
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->fileName(), "../x");
  EXPECT_EQ(*image->sourceBytes(), png(4, 3));
}

}  // namespace
}  // namespace kestrune::project
