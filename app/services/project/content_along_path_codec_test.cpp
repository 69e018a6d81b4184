/*
 * Runs content-along-path layers and the layers nested in them through writing and reading. The
 * damage cases write a layer made by along(), change keys in its record and read it with a lookup
 * that holds only the template's picture. Two routes are used: layerFromJson, which keeps a record
 * it cannot read as a KeptLayerRecord, and the codec's own read, which lets the error out so that
 * its type can be checked. The image cache is shared by the whole process, so the test that looks
 * into it removes its entry before and after.
 */
#include "app/services/project/content_along_path_codec.h"

#include <gtest/gtest.h>

#include "app/layers/content_path/content_along_path_layer.h"
#include "app/layers/group/group_layer.h"
#include "app/services/image/image_layer_cache.h"
#include "app/services/project/picture_codec_round_trip_test.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::project {
namespace {

using Json = nlohmann::ordered_json;
using namespace codec_test;

// The entry name joins the id and the file name, so "s1" is stored as assets/s1_s1.png. A masked
// image brings a second entry, masks/ plus the id, from a 2 by 2 mask of four bytes.
std::shared_ptr<const ImageLayer> image(const std::string& id, bool masked = false) {
  ImageLayerFields f;
  if (masked) {
    f.mask = std::make_shared<const LayerMask>(LayerMask{
        std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{9, 9, 9, 9}), 2, 2, Rect{0, 0, 2, 2}});
  }
  return std::make_shared<const ImageLayer>(LayerCommon{.id = id, .name = id, .bounds = Rect{0, 0, 12, 10}}, pngBytes(3, 2),
                                            3, 2, id + ".png", std::move(f));
}

VectorPath line() {
  VectorPath p;
  p.anchors = {PathAnchor{Point{0, 0}}, PathAnchor{Point{200, 0}}};
  return p;
}

std::shared_ptr<const ContentAlongPathLayer> along(const std::string& id, EditorLayerPtr source = nullptr,
                                                   std::shared_ptr<const PathLayer> sourcePath = nullptr) {
  ContentAlongPathFields f;
  f.path = line();
  f.templateLayer = image(id + "-t");
  // These values differ from the reader's defaults, so a key lost on the way shows up: count 4
  // instead of 8, spacing 25 instead of 60, scale 0.5 instead of 1.
  f.mode = ContentSpacingMode::spacing;
  f.count = 4;
  f.spacingPx = 25;
  f.itemScale = 0.5;
  f.perpendicularOffset = 3;
  f.showPath = true;
  f.pathStroke = solidFill(0xFF00FF00);
  f.source = std::move(source);
  f.sourcePath = std::move(sourcePath);
  return std::make_shared<const ContentAlongPathLayer>(LayerCommon{.id = id, .name = id}, std::move(f));
}

// A well-formed record in everything but its type, which no codec handles.
Json unknownRecord() {
  return Json{{"id", "u"}, {"name", "u"}, {"transform", Json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
              {"bounds", Json::array({0, 0, 1, 1})}, {"type", "hologram"}};
}

TEST(ContentAlongPathCodec, TheLayerAndItsNestedLayersRoundTripWithTheirEntries) {
  // The pictures sit one level further down, inside a group, so their entries are found only if
  // the gathering goes through the children.
  const EditorLayerPtr source = std::make_shared<const GroupLayer>(
      LayerCommon{.id = "src", .name = "src"},
      GroupFields{.children = LayerList(LayerList::Items{image("s1"), image("s2", true)})});
  const auto path = std::make_shared<const PathLayer>(LayerCommon{.id = "p", .name = "p"}, PathFields{.path = line()});
  const auto layer = along("C1", source, path);
  const LayerJson written = layerToJson(*layer);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : written.assets.entries()) names.push_back(name);
  // The template's entry comes first, then the source's pictures, then the mask. The source path
  // layer adds none.
  EXPECT_EQ(names, (std::vector<std::string>{"assets/C1-t_C1-t.png", "assets/s1_s1.png", "assets/s2_s2.png", "masks/s2.png"}));
  EXPECT_EQ(written.record["mode"], "spacing");
  EXPECT_EQ(written.record["template"]["id"], "C1-t");
  EXPECT_EQ(written.record["source"]["type"], "group");
  EXPECT_TRUE(written.record.contains("sourcePath"));

  const auto read = std::dynamic_pointer_cast<const ContentAlongPathLayer>(
      layerFromJson(written.record, assetMapLookup(written.assets)));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->templateLayer()->id, "C1-t");
  ASSERT_TRUE(read->fields().source);
  EXPECT_EQ(read->fields().source->groupChildren()->size(), 2u);
  EXPECT_EQ(read->fields().count, 4);
  EXPECT_DOUBLE_EQ(read->fields().perpendicularOffset, 3);
  const LayerJson again = layerToJson(*read);
  // Writing what was read must give the same entries again.
  EXPECT_EQ(again.assets, written.assets);
  // The path layer's record is 89's kind; with its codec it reads back as the source path.
  if (read->fields().sourcePath) {
    EXPECT_EQ(again.record, written.record);
  }
}

TEST(ContentAlongPathCodec, DefaultsAndTheStoredBoundsAreNotTaken) {
  Json r = layerToJson(*along("C2")).record;
  for (const char* key : {"count", "spacingPx", "followPath", "itemScale", "pathStroke", "pathStrokeWidth"}) r.erase(key);
  // The capital makes this an unknown name, so the mode becomes count although the layer was
  // written with spacing.
  r["mode"] = "Spacing";
  // A position the layer cannot have by its path, which runs from 0 to 200; the check below shows
  // that it was ignored.
  r["bounds"] = Json::array({-900, -900, 5, 5});
  const AssetLookup lookup = mapLookup({{"assets/C2-t_C2-t.png", pngBytes(3, 2)}});
  const auto read = std::dynamic_pointer_cast<const ContentAlongPathLayer>(layerFromJson(r, lookup));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->fields().mode, ContentSpacingMode::count);
  EXPECT_EQ(read->fields().count, 8);
  EXPECT_DOUBLE_EQ(read->fields().spacingPx, 60);
  EXPECT_DOUBLE_EQ(read->fields().pathStrokeWidth, 2);
  EXPECT_EQ(read->fields().pathStroke->toJson(), solidFill(0x66808080)->toJson());
  EXPECT_NE(read->bounds().left, -900);
  // Truncated to 5, not rounded to 6.
  r["count"] = 5.9;
  EXPECT_EQ(std::dynamic_pointer_cast<const ContentAlongPathLayer>(layerFromJson(r, lookup))->fields().count, 5);
}

TEST(ContentAlongPathCodec, UnreadableSourcesAreDroppedWithTheirDebugLines) {
  const Json base = layerToJson(*along("C3")).record;
  const AssetLookup lookup = mapLookup({{"assets/C3-t_C3-t.png", pngBytes(3, 2)}});
  // Takes the record alone and leaves its entries behind.
  const Json gone = layerToJson(*image("gone")).record;  // its picture is not in the archive
  const struct {
    const char* name;
    const char* key;
    Json value;
  } cases[] = {
      {"missing path picture", "sourcePath", gone},  // kept as stored, and so no path layer
      {"not an object", "source", "abc"},
      {"a path that is no path layer", "sourcePath", layerToJson(*image("C3-t")).record},
      {"a path of no known kind", "sourcePath", unknownRecord()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json r = base;
    r[c.key] = c.value;
    // Made anew for each case and before the read, so that it sees only that read's lines.
    LogCapture log;
    const auto read = std::dynamic_pointer_cast<const ContentAlongPathLayer>(layerFromJson(r, lookup));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->fields().source);
    EXPECT_FALSE(read->fields().sourcePath);
    // None of these throws inside droppableLayer: the string is turned away before the try, and
    // the others read as some layer that the cast to PathLayer turns into null.
    EXPECT_EQ(log.count("contentAlongPath: dropped"), 0);
  }
  // A source whose picture is missing is kept as it was stored, like any damaged record, and
  // written back.
  {
    Json r = base;
    r["source"] = gone;
    const auto read = std::dynamic_pointer_cast<const ContentAlongPathLayer>(layerFromJson(r, lookup));
    ASSERT_TRUE(read && std::dynamic_pointer_cast<const KeptLayerRecord>(read->fields().source));
    // The stored record comes back unchanged, so saving again does not lose a source whose picture
    // is missing.
    EXPECT_EQ(layerToJson(*read).record["source"], gone);
  }
  // A source whose entry the lookup refuses is dropped too.
  Json r = base;
  r["source"] = gone;
  // Throws for the source's picture only and passes other names on, so the template still reads.
  const AssetLookup refusing = [&](const std::string& name) -> AssetBytes {
    if (name == "assets/gone_gone.png") throw std::runtime_error("refused entry");
    return lookup(name);
  };
  LogCapture log;
  EXPECT_FALSE(std::dynamic_pointer_cast<const ContentAlongPathLayer>(layerFromJson(r, refusing))->fields().source);
  // An exception from the lookup reaches the catch in droppableLayer, whose line ends with the
  // error's own text. A lookup that merely finds nothing leads to a kept record instead.
  EXPECT_EQ(log.count("contentAlongPath: dropped an unreadable source - refused entry"), 1);
  // A source of a kind no build knows is kept as its record and written back.
  Json unknown = base;
  unknown["source"] = unknownRecord();
  const auto kept = std::dynamic_pointer_cast<const ContentAlongPathLayer>(layerFromJson(unknown, lookup));
  ASSERT_TRUE(kept && kept->fields().source);
  EXPECT_EQ(layerToJson(*kept).record["source"], unknownRecord());
}

TEST(ContentAlongPathCodec, TheTemplateMustBeAnImageAndIsDecodedWhenRead) {
  Json r = layerToJson(*along("C4")).record;
  const AssetLookup lookup = mapLookup({{"assets/C4-t_C4-t.png", pngBytes(3, 2)}});
  // An empty group is a readable layer, so the failure comes from its kind and not from a damaged
  // record.
  Json group = layerToJson(*std::make_shared<const GroupLayer>(LayerCommon{.id = "g", .name = "g"}, GroupFields{})).record;
  Json notImage = r;
  notImage["template"] = group;
  try {
    (void)contentAlongPathLayerCodec().read(notImage, layerFromJsonBody(notImage), lookup);
    // Reached only when the read does not throw. An exception of another type passes the handler
    // and fails the test as well.
    ADD_FAILURE();
  } catch (const LayerCodecError& error) {
    EXPECT_STREQ(error.what(), "contentAlongPath template must be an ImageLayer");
  }
  // Through the dispatch such a layer is kept as it was read; so is one whose template is of a
  // kind no build knows.
  EXPECT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(layerFromJson(notImage, lookup)));
  Json unknown = r;
  unknown["template"] = unknownRecord();
  EXPECT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(layerFromJson(unknown, lookup)));
  Json missing = r;
  missing.erase("template");
  // Without the key the codec stops at its first check, before any nested layer is read.
  EXPECT_THROW(contentAlongPathLayerCodec().read(missing, layerFromJsonBody(missing), lookup), LayerTypeError);
  Json noPath = r;
  // An array is present but no object. The template is still good, so the read gets as far as the
  // path check.
  noPath["path"] = Json::array();
  EXPECT_THROW(contentAlongPathLayerCodec().read(noPath, layerFromJsonBody(noPath), lookup), LayerTypeError);

  // The read with the bad path had already reached the template, so a picture may be left in the
  // cache. Removing it makes sure that the one found below comes from the next read.
  ImageLayerCache::instance().remove("C4-t");
  ASSERT_TRUE(std::dynamic_pointer_cast<const ContentAlongPathLayer>(layerFromJson(r, lookup)));
  // The picture may arrive after the read has returned, so the test pumps until it is there.
  EXPECT_TRUE(toolkit::testing::pumpUntil([] { return ImageLayerCache::instance().contains("C4-t"); }));
  EXPECT_EQ(ImageLayerCache::instance().get("C4-t")->width(), 3);
  // The cache outlives the test, so the entry is taken out again.
  ImageLayerCache::instance().remove("C4-t");
}

}  // namespace
}  // namespace kestrune::project
