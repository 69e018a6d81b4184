/*
 * Writes collage layers to JSON records with their picture entries and reads them back, comparing
 * what survives. Layers built in memory go through roundTrip, while a hand-made minimal record
 * covers older keys, defaults and errors. Entry names carry the slot's index at the time of
 * writing, so a slot lost in reading moves the names of those after it at the next write.
 */
#include "app/services/project/collage_layer_codec.h"

#include <gtest/gtest.h>

#include "app/layers/collage/collage_layer.h"
#include "app/services/project/picture_codec_round_trip_test.h"

namespace kestrune::project {
namespace {

using Json = nlohmann::ordered_json;
using namespace codec_test;

// The least record the tests start from, with an identity transform and no collage key, so
// whatever a test leaves out shows its default.
Json collageRecord(const std::string& id) {
  return Json{{"id", id}, {"name", "Collage"}, {"transform", Json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
              {"bounds", Json::array({0, 0, 300, 200})}, {"type", "collage"}};
}

std::shared_ptr<const CollageLayer> collage(std::size_t slotCount) {
  CollageLayerFields f;
  f.layout = CollageLayout::polaroid;
  f.spacing = 6;
  f.columns = 3;
  f.background = solidFill(0xFF102030);
  f.borderFill = solidFill(0xFF405060);
  f.polaroidSeed = 4;
  for (std::size_t i = 0; i < slotCount; ++i) {
    // Each slot has its own bytes, because slots of one photo would share an entry and the count
    // of three would not hold. Only slot 1 has a caption, so slots without one are covered too.
    f.slots_.push_back(CollageSlot{assetBytesOf("photo" + std::to_string(i)), 40 + std::int64_t(i), 30, "p.jpg",
                                   Point{0.25, -0.5}, 2, i == 1 ? std::optional<std::string>("Hi") : std::nullopt});
  }
  return std::make_shared<const CollageLayer>(LayerCommon{.id = "C1", .name = "Collage", .bounds = Rect{0, 0, 300, 200}},
                                              std::move(f));
}

TEST(CollageLayerCodec, SlotsRoundTripAndAMissingSlotIsDroppedAndRenumbered) {
  LayerJson written;
  const EditorLayerPtr read = roundTrip(*collage(3), &written);
  const AssetMap& entries = written.assets;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.entries()[2].first, "assets/C1_slot_2");
  const auto* c = dynamic_cast<const CollageLayer*>(read.get());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->collageSlots().size(), 3u);
  EXPECT_EQ(c->collageSlots()[1].caption, "Hi");
  EXPECT_EQ(c->layout(), CollageLayout::polaroid);

  std::map<std::string, AssetBytes> withoutMiddle;
  for (const auto& [name, bytes] : written.assets.entries()) {
    // Only the bytes go; the record still names three slots, and the reader skips the one whose
    // lookup finds nothing.
    if (name != "assets/C1_slot_1") withoutMiddle[name] = bytes;
  }
  const EditorLayerPtr two = layerFromJson(written.record, mapLookup(withoutMiddle));
  const auto* t = dynamic_cast<const CollageLayer*>(two.get());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->collageSlots().size(), 2u);
  const LayerJson again = layerToJson(*t);
  // photo2 was written as slot 2 and is now the second of two, so it takes index 1.
  EXPECT_EQ(**again.assets.find("assets/C1_slot_1"), *assetBytesOf("photo2"));
}

TEST(CollageLayerCodec, AFillThatIsNoneReadsBackAsNone) {
  // Each pass removes one fill and keeps the other, so mixing up the two keys would fail.
  for (const bool background : {true, false}) {
    CollageLayerFields f = collage(1)->fields();
    (background ? f.background : f.borderFill) = nullptr;
    const CollageLayer without(LayerCommon{.id = "C4", .name = "Collage", .bounds = Rect{0, 0, 300, 200}}, std::move(f));
    LayerJson written;
    const auto read = std::dynamic_pointer_cast<const CollageLayer>(roundTrip(without, &written));
    ASSERT_TRUE(read);
    const char* key = background ? "background" : "borderFill";
    // The key must be present and null, since an absent key would read back as opaque white.
    EXPECT_TRUE(written.record.at(key).is_null()) << key;
    EXPECT_EQ(read->fields().background == nullptr, background);
    EXPECT_EQ(read->fields().borderFill == nullptr, !background);
    // The other fill reads back as it was.
    const FillStylePtr& kept = background ? read->fields().borderFill : read->fields().background;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->toJson(), solidFill(background ? 0xFF405060 : 0xFF102030)->toJson());
  }
}

TEST(CollageLayerCodec, LegacyColoursDefaultsAndErrors) {
  Json r = collageRecord("C2");
  // 4278190080 is 0xFF000000, opaque black. No borderColor is given, so the border falls back to
  // opaque white.
  r["backgroundColor"] = 4278190080u;
  r["layout"] = "spiral";
  // Truncated to 3, not rounded to 4.
  r["columns"] = 3.7;
  r["slots"] = Json::array({Json{{"assetRef", "assets/C2_slot_0"}}});
  const auto c = std::dynamic_pointer_cast<const CollageLayer>(
      layerFromJson(r, mapLookup({{"assets/C2_slot_0", assetBytesOf("p")}})));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->fields().background->toJson(), solidFill(0xFF000000)->toJson());
  EXPECT_EQ(c->fields().borderFill->toJson(), solidFill(0xFFFFFFFF)->toJson());
  EXPECT_EQ(c->layout(), CollageLayout::grid);
  EXPECT_EQ(c->fields().columns, 3);
  EXPECT_DOUBLE_EQ(c->fields().spacing, 12);
  ASSERT_EQ(c->collageSlots().size(), 1u);
  EXPECT_EQ(c->collageSlots()[0].w, 1);
  EXPECT_EQ(c->collageSlots()[0].fileName, "photo.png");
  EXPECT_DOUBLE_EQ(c->collageSlots()[0].cropZoom, 1);

  Json noRef = collageRecord("C3");
  noRef["slots"] = Json::array({Json{{"w", 3}}});
  // Calls the codec directly so that the error gets out. A slot without a reference is an error,
  // unlike one whose picture is missing.
  EXPECT_THROW(collageLayerCodec().read(noRef, layerFromJsonBody(noRef), kNoAssets), LayerTypeError);
}

}  // namespace
}  // namespace kestrune::project
