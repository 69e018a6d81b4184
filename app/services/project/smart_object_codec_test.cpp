/*
 * Checks that a smart-object layer survives being written to a record with asset entries and read
 * back, and what happens when parts are absent or damaged. The helpers build a layer whose content
 * holds two pictures, one of them inside a group; the tests then change its fields or its JSON.
 * Filter maps sit in one store shared by the whole process, so the tests that need a map use
 * different texts for it. Reading takes an asset lookup, and swapping that lookup is how missing
 * or refused entries are staged.
 */
#include "app/services/project/smart_object_codec.h"

#include <gtest/gtest.h>

#include "app/core/sha1.h"
#include "app/imaging/filters/filter_map_store.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/services/project/picture_codec_round_trip_test.h"

namespace kestrune::project {
namespace {

using Json = nlohmann::ordered_json;
using namespace codec_test;

// The file name is the id plus .png, which makes the asset entry predictable: id S1-a is written
// as assets/S1-a_S1-a.png. The bytes are made from the id too.
EditorLayerPtr smartObjectImage(const std::string& id) {
  return std::make_shared<const ImageLayer>(LayerCommon{.id = id, .name = id, .bounds = Rect{0, 0, 8, 8}},
                                            assetBytesOf("img-" + id), 8, 8, id + ".png");
}

SmartFilterEntryPtr entry(const Json& stored) { return SmartFilterEntry::fromJson(stored); }

// A filter map put into the store, with its key.
std::string storedMap(const std::string& text) {
  return FilterMapStore::instance().put(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Fills in just what the caller left unset: a source of 64 by 48 holding picture id-a and group
// id-g with picture id-b, and a source id of "src-" plus the id. The inner ids build on the
// layer's own, so smart objects with different ids get different entry names.
std::shared_ptr<const SmartObjectLayer> smartObject(const std::string& id, SmartObjectFields f) {
  if (!f.source) {
    const EditorLayerPtr group = std::make_shared<const GroupLayer>(
        LayerCommon{.id = id + "-g", .name = "g"}, GroupFields{.children = LayerList(LayerList::Items{smartObjectImage(id + "-b")})});
    f.source = SmartObjectSource::create(toolkit::Size(64, 48), LayerList(LayerList::Items{smartObjectImage(id + "-a"), group}), 3,
                                         std::string("placed.psd"), std::string("p1"));
  }
  if (f.sourceId.empty()) f.sourceId = "src-" + id;
  return std::make_shared<const SmartObjectLayer>(LayerCommon{.id = id, .name = id, .bounds = Rect{0, 0, 64, 48}},
                                                  std::move(f));
}

std::vector<std::string> entryNames(const AssetMap& assets) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : assets.entries()) names.push_back(name);
  return names;
}

TEST(SmartObjectCodec, EveryPartRoundTripsWithItsEntriesInOrder) {
  const std::string mapKey = storedMap("smart-object-map-1");
  SmartObjectFields f;
  f.fit = SmartObjectFit::stretch;
  f.linkedPageId = "page-2";
  f.mask = std::make_shared<const LayerMask>(LayerMask{
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3, 4}), 2, 2, Rect{0, 0, 64, 48}});
  // One entry for each case: f1 refers to a stored map by key, f2 is switched off, and f3 has a
  // kind that is not read and must travel unchanged.
  f.smartFilters = SmartFilterList({
      entry(Json{{"id", "f1"}, {"kind", "filter"}, {"specId", "displace"}, {"values", {{"map", mapKey}, {"amount", 3}}}}),
      entry(Json{{"id", "f2"}, {"kind", "adjust"}, {"enabled", false}, {"adjustmentKind", "exposure"},
                 {"adjustments", {{"exposure", 0.5}}}}),
      entry(Json{{"id", "f3"}, {"kind", "hologram"}, {"beam", Json::array({1, "two"})}}),
  });
  f.displacement = std::make_shared<const DisplacementSpec>(assetBytesOf("displace-map"), Rect{1, 2, 30, 20}, 4);
  SmartObjectFields meshed;
  // A mesh of 2 columns and 2 rows takes 18 numbers; reading drops a mesh with 17 or 19, as a
  // later test shows.
  SurfaceMesh mesh{2, 2, std::vector<float>(18, 1.5f)};
  meshed.surfaceMesh = std::make_shared<const SurfaceMesh>(mesh);

  LayerJson written;
  const auto read = std::dynamic_pointer_cast<const SmartObjectLayer>(roundTrip(*smartObject("S1", f), &written));
  ASSERT_TRUE(read);
  // The expected order is content pictures first, with the group's picture after its sibling, then
  // the mask, the filter map and the displacement map.
  EXPECT_EQ(entryNames(written.assets),
            (std::vector<std::string>{"assets/S1-a_S1-a.png", "assets/S1-b_S1-b.png", "masks/S1.png",
                                      "assets/filtermap_" + mapKey + ".png", "assets/S1_displace.png"}));
  EXPECT_EQ(read->sourceId(), "src-S1");
  EXPECT_EQ(read->linkedPageId(), "page-2");
  ASSERT_EQ(read->source()->content().size(), 2u);
  EXPECT_TRUE(read->source()->content()[1]->groupChildren());
  EXPECT_EQ(read->source()->contentVersion(), 3);
  EXPECT_EQ(read->source()->originFileName(), "placed.psd");
  ASSERT_EQ(read->smartFilters().size(), 3u);
  EXPECT_FALSE(read->smartFilters()[1]->enabled());
  // The key is written just for a disabled filter. f1 is on, so its record has no "enabled".
  EXPECT_EQ(written.record["smartFilters"][1]["enabled"], false);
  EXPECT_FALSE(written.record["smartFilters"][0].contains("enabled"));
  // An entry of a kind nobody reads is written back exactly as it was read.
  EXPECT_EQ(written.record["smartFilters"][2], (Json{{"id", "f3"}, {"kind", "hologram"}, {"beam", Json::array({1, "two"})}}));
  ASSERT_TRUE(read->displacement());
  EXPECT_EQ(*read->displacement()->mapBytes(), *assetBytesOf("displace-map"));

  const auto withMesh = std::dynamic_pointer_cast<const SmartObjectLayer>(roundTrip(*smartObject("S2", meshed)));
  ASSERT_TRUE(withMesh && withMesh->surfaceMesh());
  EXPECT_EQ(*withMesh->surfaceMesh(), mesh);
}

TEST(SmartObjectCodec, TwoSmartObjectsShareOneMapEntryAndAnUnknownMapAddsNone) {
  const std::string key = storedMap("shared-filter-map");
  // Forty characters, as long as a SHA-1 in hex, but no map was stored under it, so no entry may
  // be written for it.
  const std::string unknown(40, 'e');
  const auto filters = [&] {
    return SmartFilterList({entry(Json{{"id", "f"}, {"kind", "filter"}, {"values", {{"a", key}, {"b", unknown}}}})});
  };
  const LayerJson one = layerToJson(*smartObject("T1", SmartObjectFields{.smartFilters = filters()}));
  const LayerJson two = layerToJson(*smartObject("T2", SmartObjectFields{.smartFilters = filters()}));
  // The entry name comes from the key alone, so both layers produce the same name and can share
  // one entry.
  const std::string name = "assets/filtermap_" + key + ".png";
  EXPECT_TRUE(one.assets.contains(name));
  EXPECT_TRUE(two.assets.contains(name));
  EXPECT_FALSE(one.assets.contains("assets/filtermap_" + unknown + ".png"));
}

TEST(SmartObjectCodec, ReadingRegistersMapsFirstAndAppliesTheDefaults) {
  const std::string text = "map-only-in-the-archive";
  const std::string digest = Sha1::hexOf(text);
  // The store must lack the map at this point, or the check after reading would pass without the
  // reader having registered anything. No other test in the process may store this text.
  ASSERT_FALSE(FilterMapStore::instance().contains(digest));
  Json r = layerToJson(*smartObject("U1", {})).record;
  // With these keys gone the reader falls back: the source id becomes the layer id U1, and the
  // content size comes from the bounds set below, 70 by 50, which differ from the source's 64 by
  // 48.
  r.erase("sourceId");
  r.erase("contentW");
  r.erase("contentH");
  r["linkedPageId"] = "";
  r["smartFilters"] = Json::array({Json{{"id", "m"}, {"kind", "filter"}, {"values", {{"map", digest}}}}, Json{{"kind", "x"}}});
  r["distortQuad"] = Json::array({0, 0, 1, 0, 1, 1, 0.2, 0.9});
  r["surfaceMesh"] = Json{{"cols", 2}, {"rows", 2}, {"points", std::vector<double>(18, 2.0)}};
  r["bounds"] = Json::array({0, 0, 70, 50});
  // The lookup needs the content pictures as well as the extra filter map, so the entries of an
  // identically built layer are copied first.
  std::map<std::string, AssetBytes> entries;
  const LayerJson plain = layerToJson(*smartObject("U1", {}));
  for (const auto& [name, bytes] : plain.assets.entries()) entries[name] = bytes;
  entries["assets/filtermap_" + digest + ".png"] = assetBytesOf(text);
  const auto read = std::dynamic_pointer_cast<const SmartObjectLayer>(layerFromJson(r, mapLookup(entries)));
  ASSERT_TRUE(read);
  EXPECT_TRUE(FilterMapStore::instance().contains(digest));
  EXPECT_EQ(read->sourceId(), "U1");
  EXPECT_EQ(read->source()->contentSize().width, 70);
  EXPECT_EQ(read->source()->contentSize().height, 50);
  EXPECT_FALSE(read->linkedPageId());
  EXPECT_EQ(read->smartFilters().size(), 1u);  // the entry without an id is dropped
  ASSERT_TRUE(read->surfaceMesh());
  EXPECT_FALSE(read->distortQuad());  // a surface mesh wins over the corner quad

  // One number too few or too many drops the mesh but not the layer, and then the corner quad,
  // which the valid mesh had suppressed, takes effect.
  for (std::size_t points : {17u, 19u}) {
    Json bad = r;
    bad["surfaceMesh"]["points"] = std::vector<double>(points, 2.0);
    const auto noMesh = std::dynamic_pointer_cast<const SmartObjectLayer>(layerFromJson(bad, mapLookup(entries)));
    ASSERT_TRUE(noMesh);
    EXPECT_FALSE(noMesh->surfaceMesh()) << points;
    EXPECT_TRUE(noMesh->distortQuad()) << points;
  }
  Json infinite = r;
  infinite["surfaceMesh"]["points"][3] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(std::dynamic_pointer_cast<const SmartObjectLayer>(layerFromJson(infinite, mapLookup(entries)))->surfaceMesh());

  // A lookup that fails for a map leaves one debug line and reads on.
  Json failing = r;
  failing["smartFilters"][0]["values"]["map"] = std::string(40, 'a');
  LogCapture log;
  // Throws for filter map names alone, so the content pictures still load and the failed map is
  // the one thing under test.
  const AssetLookup refusing = [&](const std::string& name) -> AssetBytes {
    if (name.find("filtermap_") != std::string::npos) throw std::runtime_error("refused");
    return mapLookup(entries)(name);
  };
  EXPECT_TRUE(std::dynamic_pointer_cast<const SmartObjectLayer>(layerFromJson(failing, refusing)));
  EXPECT_EQ(log.count("registerSmartFilterMaps: map " + std::string(40, 'a') + " not loaded - refused"), 1);
}

TEST(SmartObjectCodec, DamagedContentIsKeptAsStored) {
  // Content that is no list of records: the smart object is kept as it was read.
  Json r = layerToJson(*smartObject("V1", {})).record;
  // The array holds a number where a record belongs. The codec's own read throws, and
  // layerFromJson turns that into a KeptLayerRecord that holds the original JSON.
  r["content"] = Json::array({1});
  EXPECT_THROW(smartObjectLayerCodec().read(r, layerFromJsonBody(r), kNoAssets), LayerTypeError);
  const auto kept = std::dynamic_pointer_cast<const KeptLayerRecord>(layerFromJson(r, kNoAssets));
  ASSERT_TRUE(kept);
  EXPECT_EQ(layerToJson(*kept).record["content"], r["content"]);
  // A damaged content record, or one whose picture is missing: that record is kept, in a smart
  // object that reads, and both are written back as they came.
  Json noTransform = r;
  // This picture record lacks the keys a readable image needs, while missingPictures is well
  // formed and fails because kNoAssets offers no pictures. In both cases the damage must stay
  // confined to the content item.
  noTransform["content"] = Json::array({Json{{"id", "x"}, {"name", "x"}, {"type", "image"}}});
  const Json missingPictures = layerToJson(*smartObject("V2", {})).record;
  for (const Json& record : {noTransform, missingPictures}) {
    const auto read = std::dynamic_pointer_cast<const SmartObjectLayer>(layerFromJson(record, kNoAssets));
    ASSERT_TRUE(read);
    EXPECT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(read->source()->content()[0]));
    EXPECT_EQ(layerToJson(*read).record["content"][0], record["content"][0]);
  }
}

TEST(SmartObjectCodec, FlatteningVisitsGroupsBeforeTheirChildrenAndStopsAtSmartObjects) {
  const EditorLayerPtr inner = std::make_shared<const GroupLayer>(
      LayerCommon{.id = "g2", .name = "g2"}, GroupFields{.children = LayerList(LayerList::Items{smartObjectImage("c")})});
  const EditorLayerPtr outer = std::make_shared<const GroupLayer>(
      LayerCommon{.id = "g1", .name = "g1"}, GroupFields{.children = LayerList(LayerList::Items{smartObjectImage("b"), inner})});
  // smartObject gives this layer content of its own, so-a and a group with so-b. None of those ids
  // may show up in the result.
  const EditorLayerPtr so = smartObject("so", {});
  std::vector<std::string> ids;
  for (const EditorLayerPtr& layer : flattenGroupsForAssets(LayerList(LayerList::Items{smartObjectImage("a"), outer, so}))) {
    ids.push_back(layer->id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "g1", "b", "g2", "c", "so"}));
}

}  // namespace
}  // namespace kestrune::project
