/*
 * Tests the group codec with layers built in memory, which are written and read back, and with
 * hand-made JSON records. Records are read by two routes: calling the codec or the scene reader
 * directly lets their exceptions out, while layerFromJson turns the same failure into a
 * KeptLayerRecord that writes the stored JSON back. Most hand-made records start from baseOf or
 * sceneRecord and differ from a readable one by a key or two, so a failure points at that key.
 */
#include "app/services/project/group_layer_codec.h"

#include <gtest/gtest.h>

#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/services/project/picture_codec_round_trip_test.h"

namespace kestrune::project {
namespace {

using Json = nlohmann::ordered_json;
using namespace codec_test;

// Holds valid values for the keys shared by layers, with an identity transform, but no children. A
// group record needs that list, so a test adds it or checks that its absence is refused.
Json baseOf(const std::string& type, const std::string& id = "G1") {
  return Json{{"id", id},          {"name", "Layer"},
              {"isVisible", true}, {"isLocked", false},
              {"opacity", 1.0},    {"blendMode", 3},
              {"transform", Json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
              {"bounds", Json::array({0, 0, 10, 10})},
              {"pivotX", 0.5},     {"pivotY", 0.5},
              {"type", type}};
}

// A 20 by 10 box moved to (x, 5), so x becomes the left edge that a parent group's bounds pick up.
// The bytes are plain text made from the id, which keeps the children distinct.
EditorLayerPtr imageChild(const std::string& id, double x) {
  LayerCommon common{.id = id, .name = id, .bounds = Rect{0, 0, 20, 10}};
  common.transform = toolkit::Matrix4::translationValues(x, 5);
  return std::make_shared<const ImageLayer>(common, assetBytesOf("png-" + id), 20, 10, id + ".png");
}

std::shared_ptr<const GroupLayer> group(const std::string& id, GroupFields fields) {
  return std::make_shared<const GroupLayer>(LayerCommon{.id = id, .name = "Group " + id}, std::move(fields));
}

// The depth picture is 32 high and 64 wide, in that order; unequal numbers let a swap show. The
// focus plane "a" is not among the planes c1 and c2 passed in below, so the id need not name an
// existing plane.
std::shared_ptr<const SpatialSceneData> scene(std::vector<SpatialPlane> planes) {
  SpatialMotionSettings motion{.preset = SpatialMotionPreset::sway, .amount = 0.5, .focusPlaneId = std::string("a")};
  SpatialStudioSettings studio{.lightAngleDegrees = 90, .shadowsEnabled = true};
  return std::make_shared<const SpatialSceneData>(SpatialCamera{Point{0.4, 0.6}, 0.2}, 32, std::vector<std::uint8_t>{9, 8, 7},
                                                  64, motion, std::move(planes), studio);
}

TEST(GroupLayerCodec, EveryKindOfGroupRoundTrips) {
  GroupFields plain;
  plain.children = LayerList(LayerList::Items{imageChild("c1", 0), imageChild("c2", 30)});
  // Copies plain, like the decorated, spatial and masked fields below, so each of them also
  // carries the children c1 and c2.
  GroupFields frame = plain;
  frame.isFrame = true;
  frame.fitMode = FrameFitMode::contain;
  frame.frameBorder = FrameBorder{FrameBorderStyle::dotted, 3, toolkit::Color(0xFF112233)};
  GroupFields decorated = plain;
  decorated.isExpanded = false;
  decorated.laurel = LaurelSpec{.style = LaurelStyle::olive, .leafPairs = 9, .tilt = 10};
  decorated.workflowId = "wf";
  // One decimal and one whole number, since the reader accepts both kinds of number and refuses
  // the rest.
  decorated.workflowParams = Json{{"strength", 0.5}, {"count", 3}};
  decorated.skyReplacement = SkyReplacementSpec{.skyLayerId = "c1", .foregroundLayerId = "c2"};
  decorated.elementRef = ElementRef{"el", 4};
  decorated.mockup = MockupInfo{"tpl", 2};
  GroupFields spatial = plain;
  // The two planes take opposite branches of the writer: c1 stores its travel bounds and a false
  // castsShadow, while c2 leaves both keys out and relies on the reader's defaults.
  spatial.spatialScene = scene({SpatialPlane("c1", SpatialPlaneRole::subject, 2, 1, toolkit::Matrix4::translationValues(3, 4),
                                             Rect{1, 2, 11, 22}, false),
                                SpatialPlane("c2", SpatialPlaneRole::background, -1, 0, {}, std::nullopt, true)});
  GroupFields masked = plain;
  // Four bytes for a mask of 2 by 2, one for each pixel.
  masked.mask = std::make_shared<const LayerMask>(
      LayerMask{std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 64, 128, 255}), 2, 2,
                Rect{0, 0, 2, 2}});
  GroupFields nested;
  // With the outer n1 added in the table below, this makes three levels of groups, the innermost
  // holding the two images.
  nested.children = LayerList(LayerList::Items{group("n2", GroupFields{.children = LayerList(LayerList::Items{
                                                                           group("n3", plain)})})});

  const struct {
    const char* name;
    std::shared_ptr<const GroupLayer> layer;
  } cases[] = {{"plain", group("g", plain)},         {"frame", group("f", frame)},
               {"decorated", group("d", decorated)}, {"spatial", group("s", spatial)},
               {"masked", group("m", masked)},       {"nested", group("n1", nested)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayerJson written;
    const EditorLayerPtr read = roundTrip(*c.layer, &written);
    // An image's entry is named from its id and file name, as in assets/c1_c1.png, so "_c" in a
    // name gives away a child's picture.
    const AssetMap& entries = written.assets;
    const auto* g = dynamic_cast<const GroupLayer*>(read.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->id, c.layer->id);
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the same
    // count. That loop compares direct children only.
    ASSERT_EQ(g->children().size(), c.layer->children().size());
    for (std::size_t i = 0; i < g->children().size(); ++i) EXPECT_EQ(g->children()[i]->id, c.layer->children()[i]->id);
    // The children's pictures are the project writer's to gather, never the group's.
    for (const auto& [name, bytes] : entries.entries()) EXPECT_EQ(name.find("_c"), std::string::npos) << name;
  }
}

TEST(GroupLayerCodec, WrittenKeysFollowThePartsOrderAndConditions) {
  GroupFields plain;
  // ordered_json keeps keys in the order they were inserted, so comparing the list of keys checks
  // their order as well as their presence. Unset parts leave no key, but an empty children list is
  // still written, and it comes last.
  const Json r = layerToJson(*group("g", plain)).record;
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "isVisible", "isLocked", "opacity", "blendMode", "transform",
                                            "bounds", "pivotX", "pivotY", "type", "isExpanded", "isFrame", "children"}));
  GroupFields frame;
  frame.isFrame = true;
  const Json f = layerToJson(*group("f", frame)).record;
  // A frame writes its fit mode even when nobody set it, whereas an unset border leaves no key.
  EXPECT_EQ(f["fitMode"], "cover");
  EXPECT_FALSE(f.contains("frameBorder"));
}

TEST(GroupLayerCodec, ReadingTakesBoundsFromChildrenAndMockupsOnlyOnPlainGroups) {
  Json r = baseOf("group");
  // Far from where the child lies, so bounds taken from the record could not be mistaken for
  // bounds worked out from the child.
  r["bounds"] = Json::array({500, 500, 1, 1});
  r["isFrame"] = true;
  r["fitMode"] = 7;  // anything but "contain" is cover
  r["mockup"] = Json{{"templateId", "t"}, {"rev", 3.9}};
  r["children"] = Json::array({layerToJson(*imageChild("c", 10)).record});
  // The child's record only names its picture, so the lookup must supply it under the name the
  // writer chose. Without it the child would be kept as stored and not read as an image.
  const AssetLookup lookup = mapLookup({{"assets/c_c.png", assetBytesOf("x")}});
  auto frame = std::dynamic_pointer_cast<const GroupLayer>(layerFromJson(r, lookup));
  ASSERT_TRUE(frame);
  EXPECT_FALSE(frame->fields().mockup);
  EXPECT_EQ(frame->fields().fitMode, FrameFitMode::cover);
  EXPECT_EQ(frame->bounds().left, 10);  // from the child, not the stored 500
  // Nothing but the flag changes, so isFrame alone decides whether the mockup is read. Its rev of
  // 3.9 is cut to 3, not rounded to 4.
  r["isFrame"] = false;
  auto plain = std::dynamic_pointer_cast<const GroupLayer>(layerFromJson(r, lookup));
  ASSERT_TRUE(plain && plain->fields().mockup);
  EXPECT_EQ(plain->fields().mockup->rev, 3);
  // An unreadable border or laurel reads as none.
  r["frameBorder"] = Json{{"width", "wide"}};
  // Two ways to be unreadable: the border is an object with a wrong value inside, the laurel is
  // not an object at all.
  r["laurel"] = "olive";
  auto lenient = std::dynamic_pointer_cast<const GroupLayer>(layerFromJson(r, lookup));
  ASSERT_TRUE(lenient);
  EXPECT_FALSE(lenient->fields().frameBorder);
  EXPECT_FALSE(lenient->fields().laurel);
}

TEST(GroupLayerCodec, BadGroupRecordsRaiseTheirKinds) {
  const LayerKindCodec codec = groupLayerCodec();
  // Calls the codec without the dispatch, which would catch the errors. layerFromJsonBody builds
  // the shared base that the codec expects as its second argument.
  const auto read = [&](const Json& r) { return codec.read(r, layerFromJsonBody(r), kNoAssets); };
  Json noChildren = baseOf("group");
  EXPECT_THROW(read(noChildren), LayerTypeError);
  Json badChild = baseOf("group");
  badChild["children"] = Json::array({3});
  EXPECT_THROW(read(badChild), LayerTypeError);
  Json badParams = baseOf("group");
  badParams["children"] = Json::array();
  badParams["workflowParams"] = Json{{"a", "b"}};
  EXPECT_THROW(read(badParams), LayerTypeError);
  // Through the dispatch such a record is kept as it was read.
  EXPECT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(layerFromJson(badParams, kNoAssets)));
  // A child of a type no build knows stays in the group as its record, written back unchanged.
  Json unknownChild = baseOf("group");
  unknownChild["children"] = Json::array({baseOf("hologram", "h")});
  const auto withKept = std::dynamic_pointer_cast<const GroupLayer>(layerFromJson(unknownChild, kNoAssets));
  ASSERT_TRUE(withKept);
  EXPECT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(withKept->children()[0]));
  // Compares the whole list of children, so any key lost or altered in the kept record would show.
  EXPECT_EQ(layerToJson(*withKept).record["children"], unknownChild["children"]);
  // A child whose entry is missing is kept as it was stored, in a group that reads.
  Json missingChild = baseOf("group");
  // The record comes from the real writer and is sound in itself; only the picture it names is
  // absent, since kNoAssets supplies nothing.
  missingChild["children"] = Json::array({layerToJson(*imageChild("c", 0)).record});
  const auto withDamaged = std::dynamic_pointer_cast<const GroupLayer>(layerFromJson(missingChild, kNoAssets));
  ASSERT_TRUE(withDamaged);
  EXPECT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(withDamaged->children()[0]));
  EXPECT_EQ(layerToJson(*withDamaged).record["children"], missingChild["children"]);
}

TEST(GroupLayerCodec, NestingIsBoundedInsteadOfOverflowingTheStack) {
  Json deepest = baseOf("group", "g0");
  deepest["children"] = Json::array();
  // Builds from the inside out: g0 is the innermost group and g300 the outermost, 301 in all.
  // Moving the record built so far avoids copying the whole tree at each step.
  for (int i = 1; i <= 300; ++i) {
    Json outer = baseOf("group", "g" + std::to_string(i));
    outer["children"] = Json::array({std::move(deepest)});
    deepest = std::move(outer);
  }
  // The groups read down to the deepest level a read takes; the group there is kept as it was
  // stored, with everything it holds, and the whole is written back as it came.
  const Json stored = deepest;
  // Has to exist before the read, whose message is counted below.
  LogCapture log;
  const EditorLayerPtr top = layerFromJson(deepest, kNoAssets);
  EditorLayerPtr at = top;
  int groups = 0;
  // Follows the first child until something other than a group turns up. Taking child 0 is fine
  // here because only g0 has an empty list, and the read stops far above it.
  while (const auto group = std::dynamic_pointer_cast<const GroupLayer>(at)) {
    ++groups;
    at = group->children()[0];
  }
  // With the limit of 256 named in the log message, 255 groups are read, g300 down to g46, and g45
  // is the one kept as stored.
  EXPECT_EQ(groups, kMaxLayerNesting - 1);
  ASSERT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(at));
  const Json* storedThere = &stored;
  // Takes as many steps down the stored JSON as the walk took through the layers, so both end at
  // the same group.
  for (int i = 0; i < groups; ++i) storedThere = &(*storedThere)["children"][0];
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both deeply nested records on a
  // mismatch.
  EXPECT_TRUE(layerToJson(*at).record == *storedThere);
  // Exactly one message: the groups below the kept one are not visited, so they add none.
  EXPECT_EQ(log.count("kept as stored - Layer records nest deeper than 256 levels"), 1);
  // 200 levels are fine.
  Json ok = baseOf("group", "k0");
  ok["children"] = Json::array();
  // Starts at 1 with k0 already made, so the loop ends with 200 groups, k0 to k199.
  for (int i = 1; i < 200; ++i) {
    Json outer = baseOf("group", "k" + std::to_string(i));
    outer["children"] = Json::array({std::move(ok)});
    ok = std::move(outer);
  }
  EXPECT_TRUE(std::dynamic_pointer_cast<const GroupLayer>(layerFromJson(ok, kNoAssets)));
}

TEST(GroupLayerCodec, UnknownKeysTravelWithTheGroup) {
  Json r = baseOf("group");
  r["children"] = Json::array();
  // Not among the keys the group codec lists as its own, so it must come back from the writer
  // untouched.
  r["futureKey"] = Json{{"a", 1}};
  const EditorLayerPtr read = layerFromJson(r, kNoAssets);
  ASSERT_TRUE(std::dynamic_pointer_cast<const GroupLayer>(read));
  EXPECT_EQ(layerToJson(*read).record["futureKey"], r["futureKey"]);
}

// --- spatial scenes

Json sceneRecord() {
  // The scene leaves out the version, camera, depth size, motion and studio, so reading it goes
  // through their fallbacks. The role "hero" is unknown on purpose, and the order 7.8 has a
  // fraction to cut.
  Json r = baseOf("group");
  r["children"] = Json::array();
  r["spatialScene"] = Json{{"depthAssetRef", "assets/G1_spatial_depth.png"},
                           {"planes", Json::array({Json{{"layerId", "a"}, {"role", "hero"}},
                                                   Json{{"layerId", "b"}, {"role", "subject"}, {"order", 7.8}}})}};
  return r;
}

TEST(SpatialSceneJson, ReadsDefaultsAndRefusesWhatItCannotRead) {
  const AssetLookup depth = mapLookup({{"assets/G1_spatial_depth.png", assetBytesOf("depth")}});
  // Calls the scene reader on its own, so neither the group codec nor the dispatch can hide an
  // error.
  const auto s = spatialSceneFromJson(sceneRecord(), depth);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->planes().size(), 2u);
  EXPECT_EQ(s->planes()[0].role(), SpatialPlaneRole::content);  // an unknown role
  EXPECT_EQ(s->planes()[0].order(), 0);                         // its index
  EXPECT_TRUE(s->planes()[0].castsShadow());
  EXPECT_EQ(s->planes()[1].role(), SpatialPlaneRole::subject);
  // 7.8 is cut to 7; rounding would give 8.
  EXPECT_EQ(s->planes()[1].order(), 7);
  EXPECT_EQ(s->camera().vanishingPoint, (Point{0.5, 0.5}));
  EXPECT_DOUBLE_EQ(s->camera().perspective, 0.35);
  EXPECT_EQ(s->depthPngBytes(), std::vector<std::uint8_t>({'d', 'e', 'p', 't', 'h'}));
  EXPECT_FALSE(s->motion());
  Json motion = sceneRecord();
  // "warp" is no known preset and falls back to orbit, while "boomerang" is a real loop style and
  // must survive beside it. The text given as studio reads as no studio.
  motion["spatialScene"]["motion"] = Json{{"preset", "warp"}, {"loopStyle", "boomerang"}};
  motion["spatialScene"]["studio"] = "bright";
  const auto m = spatialSceneFromJson(motion, depth);
  ASSERT_TRUE(m->motion());
  EXPECT_EQ(m->motion()->preset, SpatialMotionPreset::orbit);
  EXPECT_EQ(m->motion()->loopStyle, SpatialLoopStyle::boomerang);
  EXPECT_FALSE(m->studio());

  const struct {
    const char* name;
    std::function<void(Json&)> change;
    std::string message;
  } refusals[] = {
      {"newer version", [](Json& r) { r["spatialScene"]["version"] = 4; }, "Unsupported spatial scene version: 4"},
      {"no depth", [](Json& r) { r["spatialScene"].erase("depthAssetRef"); }, "Spatial scene is missing depthAssetRef"},
      {"missing depth", [](Json& r) { r["spatialScene"]["depthAssetRef"] = "assets/none.png"; },
       "Missing asset: assets/none.png"},
      {"repeated plane", [](Json& r) { r["spatialScene"]["planes"][1]["layerId"] = "a"; },
       "Spatial plane layer ids must be unique"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so one change cannot leak into the next.
    Json r = sceneRecord();
    c.change(r);
    try {
      (void)spatialSceneFromJson(r, depth);
      // Reached only when the read did not throw, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << "read";
    } catch (const LayerCodecError& error) {
      // Only the start of the message is compared, because the repeated plane's error goes on with
      // the argument name and the id in parentheses.
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
  }
  // In a document such groups are kept as they were stored.
  Json v4 = sceneRecord();
  v4["spatialScene"]["version"] = 4;
  // The direct call shows the kind of error, and the dispatch on the next line shows the same
  // record being kept.
  EXPECT_THROW(groupLayerCodec().read(v4, layerFromJsonBody(v4), depth), LayerFormatError);
  EXPECT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(layerFromJson(v4, depth)));
  Json missing = sceneRecord();
  missing["spatialScene"]["depthAssetRef"] = "assets/none.png";
  EXPECT_THROW(groupLayerCodec().read(missing, layerFromJsonBody(missing), depth), MissingLayerAssetError);
  EXPECT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(layerFromJson(missing, depth)));
  Json repeated = sceneRecord();
  repeated["spatialScene"]["planes"][1]["layerId"] = "a";
  // The exact type matters here: the scene's own error about plane ids must arrive as a codec
  // error.
  EXPECT_THROW(groupLayerCodec().read(repeated, layerFromJsonBody(repeated), depth), LayerInvalidArgumentError);
}

}  // namespace
}  // namespace kestrune::project
