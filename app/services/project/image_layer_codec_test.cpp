/*
 * Checks the image layer codecs by writing layers, reading the records back and comparing keys,
 * entry names and values. Small builders make the layers; a test then changes the written record
 * or its entries to reach one reading rule. Some calls go straight to the codec's reader, where
 * errors surface as exceptions, and others go through layerFromJson, which keeps a record it
 * cannot read as a KeptLayerRecord. The last tests call the size, extension and face slider
 * helpers directly.
 */
#include "app/services/project/image_layer_codec.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/layers/animated_image/animated_image_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/services/project/picture_codec_round_trip_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune::project {
namespace {

using Json = nlohmann::ordered_json;
using namespace codec_test;

LayerCommon common(const std::string& id, Rect bounds = Rect{0, 0, 40, 30}) {
  return LayerCommon{.id = id, .name = "Image " + id, .bounds = bounds};
}

// The picture is 4 by 3 pixels while the default bounds are 40 by 30, so a mix-up of source size
// and layer size would show.
std::shared_ptr<const ImageLayer> still(const std::string& id, ImageLayerFields fields = {},
                                        std::string fileName = "photo.png") {
  return std::make_shared<const ImageLayer>(common(id), pngBytes(4, 3), 4, 3, std::move(fileName), std::move(fields));
}

// Makes a mesh that differs from rest in a single float. That is enough for isZero() to be false;
// an untouched mesh would be skipped by the writer and the tests would have nothing to read back.
std::shared_ptr<const LiquifyMesh> movedMesh(bool withFace) {
  const LiquifyMesh rest = LiquifyMesh::identity(Rect{0, 0, 40, 30});
  std::vector<float> displaced = rest.vertexDisplaced();
  displaced[10] += 2.5f;
  FloatGrid face;
  if (withFace) {
    // The face grid is given as many floats as the displaced grid, so both entries fit the same
    // header.
    auto grid = std::make_shared<std::vector<float>>(displaced.size(), 0.0f);
    (*grid)[4] = 1.0f;
    face = grid;
  }
  return std::make_shared<const LiquifyMesh>(rest.copyWith(face, true, std::move(displaced)));
}

// An ordered_json iterates in insertion order, so comparing these lists checks the order of the
// keys as well as their presence.
std::vector<std::string> keysOf(const Json& r) {
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(ImageLayerCodec, StillImagesOfEveryShapeRoundTrip) {
  ImageLayerFields corners;
  corners.cornerTopLeft = 4;
  corners.cornerBottomRight = 2.5;
  corners.isCornerRadiusLinked = false;
  corners.cornerStyleTopRight = CornerStyle::chamfer;
  ImageLayerFields adjusted;
  adjusted.adjustments = ImageAdjustments::create({.brightness = 0.25});
  adjusted.cropRect = Rect{1, 1, 3, 2};
  adjusted.elementRef = ElementRef{"el", 2};
  // A look id with no other adjustment must still produce the "adjustments" object.
  ImageLayerFields look;
  look.adjustments = ImageAdjustments::create({.lookId = std::string("warm")});
  ImageLayerFields masked;
  masked.mask = std::make_shared<const LayerMask>(
      LayerMask{std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 255, 255, 0}), 2, 2,
                Rect{0, 0, 4, 3}, true, true});
  ImageLayerFields liquified;
  liquified.liquifyMesh = movedMesh(true);
  liquified.faceLiquify = std::make_shared<const ImageLayerFaceLiquify>(
      ImageLayerFaceLiquify({{3, FaceSliders{}.setBy(FaceSliderKey::eyeSize, 0.5)}}, 3));
  ImageLayerFields deformed;
  deformed.warp = std::make_shared<const WarpSpec>(WarpSpec{.style = WarpStyle::arc, .bend = 0.4});

  // kindKeys lists what a case adds after the keys that every still image has, in the order the
  // writer adds them.
  const struct {
    const char* name;
    ImageLayerFields fields;
    std::vector<std::string> kindKeys;
  } cases[] = {
      {"plain", {}, {}},
      {"corners", corners, {"cornerStyleTopRight"}},
      {"adjusted", adjusted, {"adjustments", "cropRect", "elementRef"}},
      {"look id", look, {"adjustments"}},
      {"masked", masked, {"mask"}},
      {"liquified", liquified, {"liquifyMesh", "faceLiquify"}},
      {"warped", deformed, {}},
  };
  const std::vector<std::string> always = {"assetRef",     "sourceWidth",    "sourceHeight",      "fileName",
                                           "cornerTopLeft", "cornerTopRight", "cornerBottomLeft", "cornerBottomRight",
                                           "isCornerRadiusLinked"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayerJson written;
    const EditorLayerPtr read = roundTrip(*still("L1", c.fields), &written);
    ASSERT_TRUE(std::dynamic_pointer_cast<const ImageLayer>(read));
    std::vector<std::string> keys = keysOf(written.record);
    // What follows "type" in the record is compared as the image's own part. The warped case
    // expects nothing extra there, since writeImage itself writes no warp key.
    const auto type = std::find(keys.begin(), keys.end(), "type");
    ASSERT_NE(type, keys.end());
    std::vector<std::string> kind(type + 1, keys.end());
    std::vector<std::string> expected = always;
    expected.insert(expected.end(), c.kindKeys.begin(), c.kindKeys.end());
    EXPECT_EQ(kind, expected);
    EXPECT_EQ(written.assets.entries().front().first, "assets/L1_photo.png");
  }
}

TEST(ImageLayerCodec, LiquifyMeshEntriesHoldTheGridAndAWrongLengthIsAFormatError) {
  LayerJson written;
  ImageLayerFields liquified;
  liquified.liquifyMesh = movedMesh(true);
  const EditorLayerPtr read = roundTrip(*still("L2", liquified), &written);
  const AssetBytes* mesh = written.assets.find("liquify/L2.mesh");
  ASSERT_TRUE(mesh && written.assets.find("liquify/L2.face.mesh"));
  // The grid is 256 by 256 with 8 bytes for each vertex, 524288 in all. The cut entry below lacks
  // one vertex, which gives the 524280 in the message.
  EXPECT_EQ((*mesh)->size(), std::size_t(256) * 256 * 8);
  const auto* image = dynamic_cast<const ImageLayer*>(read.get());
  ASSERT_TRUE(image && image->liquifyMesh());
  EXPECT_FLOAT_EQ(image->liquifyMesh()->vertexDisplaced()[10], liquified.liquifyMesh->vertexDisplaced()[10]);

  // A mesh at rest writes nothing.
  ImageLayerFields rest;
  rest.liquifyMesh = std::make_shared<const LiquifyMesh>(LiquifyMesh::identity(Rect{0, 0, 40, 30}));
  EXPECT_FALSE(layerToJson(*still("L3", rest)).record.contains("liquifyMesh"));

  std::map<std::string, AssetBytes> entries(written.assets.entries().begin(), written.assets.entries().end());
  entries["liquify/L2.mesh"] = std::make_shared<const std::vector<std::uint8_t>>((*mesh)->begin(), (*mesh)->end() - 8);
  // Calls the codec's reader without the dispatch, so the exception reaches the test. The lookup
  // is built anew from entries on each call and so sees the changes made between the checks.
  const auto readOf = [&](const Json& record) {
    return imageLayerCodec().read(record, layerFromJsonBody(record), mapLookup(entries));
  };
  try {
    (void)readOf(written.record);
    ADD_FAILURE() << "read";
  } catch (const LayerFormatError& error) {
    EXPECT_STREQ(error.what(), "liquify mesh displaced bytes length 524280 != expected 524288 for 256x256 grid");
  }
  // In a document the record is kept as it was stored.
  EXPECT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(layerFromJson(written.record, mapLookup(entries))));
  // The full grid is put back first, so that the short face entry is the one thing left to fail.
  entries["liquify/L2.mesh"] = *mesh;
  entries["liquify/L2.face.mesh"] = assetBytesOf("short");
  EXPECT_THROW(readOf(written.record), LayerFormatError);
  // Grid sizes whose byte count passes any buffer are refused before anything is read.
  Json huge = written.record;
  // Both sizes are 2 to the power 32, so their product is 2 to the power 64 and would wrap to 0 in
  // 64 bits. The sizes have to be refused before such a product is relied on.
  huge["liquifyMesh"]["gridW"] = 4294967296LL;
  huge["liquifyMesh"]["gridH"] = 4294967296LL;
  EXPECT_THROW(imageLayerCodec().read(huge, layerFromJsonBody(huge), mapLookup(entries)), LayerRangeError);
  // A missing mesh entry drops the mesh and nothing else.
  entries.erase("liquify/L2.mesh");
  // The face entry still holds the bad bytes from above. That does no harm, as the reader returns
  // before looking it up when the grid entry is missing.
  const auto withoutMesh = std::dynamic_pointer_cast<const ImageLayer>(layerFromJson(written.record, mapLookup(entries)));
  ASSERT_TRUE(withoutMesh);
  EXPECT_FALSE(withoutMesh->liquifyMesh());
}

TEST(ImageLayerCodec, AnOlderLiquifyFieldBecomesAMesh) {
  Json r = layerToJson(*still("L4")).record;
  r["liquify"] = Json{{"assetRef", "liquify/L4.field"}, {"gridW", 2}, {"gridH", 2}, {"anchorRect", {0, 0, 40, 30}}};
  // Two by two vertices of 8 bytes each. Setting the first float to 3 gives the field one
  // displacement, so the converted mesh is not at rest and gets written again below.
  std::vector<std::uint8_t> field(2 * 2 * 8, 0);
  const float dx = 3;
  std::memcpy(field.data(), &dx, 4);
  const auto image = std::dynamic_pointer_cast<const ImageLayer>(layerFromJson(
      r, mapLookup({{"assets/L4_photo.png", pngBytes(4, 3)},
                    {"liquify/L4.field", std::make_shared<const std::vector<std::uint8_t>>(field)}})));
  ASSERT_TRUE(image && image->liquifyMesh());
  EXPECT_FALSE(image->liquifyMesh()->isZero());
  // Written back in the current form.
  const Json again = layerToJson(*image).record;
  EXPECT_TRUE(again.contains("liquifyMesh"));
  EXPECT_FALSE(again.contains("liquify"));
}

TEST(ImageLayerCodec, StillImageReadingRulesAndErrors) {
  Json r = layerToJson(*still("L5")).record;
  // The two style values are an unknown name and a wrong type. Both must read as round without
  // failing the record, in contrast to the keys in the table further down.
  r["cornerStyleTopLeft"] = "scalloped";
  r["cornerStyleBottomLeft"] = 4;
  r["extra"] = Json::array({1, 2});
  const AssetLookup lookup = mapLookup({{"assets/L5_photo.png", pngBytes(4, 3)}});
  const auto image = std::dynamic_pointer_cast<const ImageLayer>(layerFromJson(r, lookup));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->fields().cornerStyleTopLeft, CornerStyle::round);
  EXPECT_EQ(image->fields().cornerStyleBottomLeft, CornerStyle::round);
  EXPECT_EQ(layerToJson(*image).record["extra"], r["extra"]);  // unknown keys travel

  try {
    (void)imageLayerCodec().read(r, layerFromJsonBody(r), kNoAssets);
    ADD_FAILURE() << "read";
  } catch (const MissingLayerAssetError& error) {
    EXPECT_STREQ(error.what(), "Missing asset: assets/L5_photo.png");
  }
  // In a document the record without its picture is kept as it was stored.
  const EditorLayerPtr withoutPicture = layerFromJson(r, kNoAssets);
  ASSERT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(withoutPicture));
  // The kept record has to be written back unchanged, so opening and saving a document with a
  // missing picture loses nothing from the record.
  EXPECT_EQ(layerToJson(*withoutPicture).record, r);
  const LayerKindCodec codec = imageLayerCodec();
  const struct {
    const char* key;
    // Each value has the wrong type or shape for its key, such as a fraction for an integer or a
    // list of three for a rectangle.
    Json value;
  } wrong[] = {{"sourceWidth", 4.5},        {"fileName", 3},          {"adjustments", "none"},
               {"faceLiquify", 1},          {"liquifyMesh", "x"},     {"liquify", true},
               {"cropRect", Json::array({1, 2, 3})}, {"isCornerRadiusLinked", "yes"}};
  for (const auto& c : wrong) {
    SCOPED_TRACE(c.key);
    // Every case starts from a fresh copy of the good record, and the lookup does hold the
    // picture, so the error can come only from the one key changed.
    Json bad = r;
    bad[c.key] = c.value;
    EXPECT_THROW(codec.read(bad, layerFromJsonBody(bad), lookup), LayerTypeError);
    // The dispatch keeps such a record as it was read.
    EXPECT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(layerFromJson(bad, lookup)));
  }
}

TEST(ImageLayerCodec, FileNamesNeverMakeAnEntryNameTheReaderRefuses) {
  const struct {
    const char* fileName;
    // The expected names show the rule: what follows the last separator is kept, with both kinds
    // of slash counting; control characters are dropped; and "image" stands in when nothing usable
    // remains.
    const char* entry;
  } cases[] = {{"../x", "assets/L6_x"},
               {"a/../../etc/passwd", "assets/L6_passwd"},
               {"C:\\pics\\cat.png", "assets/L6_cat.png"},
               {"..", "assets/L6_image"},
               {"", "assets/L6_image"},
               {"bad\nname\x01.png", "assets/L6_badname.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    LayerJson written;
    const auto read = std::dynamic_pointer_cast<const ImageLayer>(roundTrip(*still("L6", {}, c.fileName), &written));
    EXPECT_EQ(written.record["assetRef"], c.entry);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fileName(), c.fileName);  // the name itself is kept as it was
  }
  // An id that would make a refused name gives a name of its digest.
  const auto odd = std::make_shared<const ImageLayer>(common("../up"), pngBytes(1, 1), 1, 1, "p.png");
  const std::string ref = layerToJson(*odd).record["assetRef"];
  // The search is anchored at position 0, so this asks whether the name begins with the prefix.
  EXPECT_EQ(ref.rfind("assets/layer_", 0), 0u) << ref;
  EXPECT_EQ(ref.find(".."), std::string::npos);
}

// --- animated images

std::shared_ptr<const AnimatedImageLayer> animated(AssetBytes animation, AssetBytes poster, Rect bounds,
                                                   AnimatedImageFields fields = {}) {
  // Fills in the two byte entries and leaves other fields as the caller set them. The bounds are a
  // parameter because they supply the stored size when the poster has no PNG header.
  fields.animationBytes = std::move(animation);
  fields.posterBytes = std::move(poster);
  // A record without durations reads back as a still image, so a layer meant to round-trip as
  // animated needs at least one.
  if (fields.durationsMs.empty()) fields.durationsMs = {100, 50};
  return std::make_shared<const AnimatedImageLayer>(common("A1", bounds), std::move(fields));
}

AssetBytes webpHeader() {
  // The lengths are passed explicitly because these pieces contain zero bytes, at which a plain C
  // string would end. The whole is 34 bytes, and the size field holds 26 (0x1a), the count after
  // the first eight bytes.
  const std::string riff = std::string("RIFF") + std::string("\x1a\x00\x00\x00", 4) + "WEBPVP8X" +
                           std::string("\x0a\x00\x00\x00\x02\x00\x00\x00", 8) + std::string(6, '\0') + "ANIM";
  return assetBytesOf(riff);
}

TEST(ImageLayerCodec, AnimatedImagesRoundTripUnderTheirSignaturesExtension) {
  AnimatedImageFields paused;
  paused.durationsMs = {40, 40, 80};
  paused.posterFrame = 2;
  paused.speed = 2;
  paused.playing = false;
  paused.elementRef = ElementRef{"el", 1};
  const struct {
    const char* name;
    std::shared_ptr<const AnimatedImageLayer> layer;
    const char* animationEntry;
    // The size expected in the record. The two PNG posters give their own pixels, not the 40 by 30
    // bounds; the unreadable poster falls back to its bounds, where 99.5 by 20.4 becomes 100 by
    // 20.
    std::int64_t width, height;
  } cases[] = {
      {"gif", animated(assetBytesOf("GIF89a...."), pngBytes(7, 5), Rect{0, 0, 40, 30}), "assets/A1_anim.gif", 7, 5},
      {"webp", animated(webpHeader(), pngBytes(9, 2), Rect{0, 0, 40, 30}, paused), "assets/A1_anim.webp", 9, 2},
      {"short poster", animated(assetBytesOf("GI"), assetBytesOf("tiny"), Rect{0, 0, 99.5, 20.4}),
       "assets/A1_anim.webp", 100, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayerJson written;
    const auto read = std::dynamic_pointer_cast<const AnimatedImageLayer>(roundTrip(*c.layer, &written));
    ASSERT_TRUE(read);
    EXPECT_EQ(written.record["animated"]["assetRef"], c.animationEntry);
    EXPECT_EQ(written.record["sourceWidth"], c.width);
    EXPECT_EQ(written.record["sourceHeight"], c.height);
    EXPECT_EQ(written.record["fileName"], "poster.png");
    EXPECT_EQ(read->durationsMs(), c.layer->durationsMs());
    EXPECT_EQ(read->playing(), c.layer->playing());
    EXPECT_TRUE(written.assets.contains("assets/A1_poster.png"));
  }
  // The first case has default frame, speed and playing state, so those keys must be absent.
  const Json plain = layerToJson(*cases[0].layer).record["animated"];
  EXPECT_EQ(keysOf(plain), (std::vector<std::string>{"assetRef", "durationsMs"}));
}

TEST(ImageLayerCodec, AnAnimationThatCannotPlayReadsAsAStillPoster) {
  const LayerJson written = layerToJson(*animated(assetBytesOf("GIF89a"), pngBytes(7, 5), Rect{0, 0, 40, 30}));
  const AssetLookup all = assetMapLookup(written.assets);
  Json durations = written.record;
  // The string is skipped and 40.6 is rounded, leaving two usable durations, so the layer stays
  // animated.
  durations["animated"]["durationsMs"] = Json::array({100, "x", 40.6});
  const auto read = std::dynamic_pointer_cast<const AnimatedImageLayer>(layerFromJson(durations, all));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->durationsMs(), (std::vector<int>{100, 41}));

  Json none = written.record;
  none["animated"]["durationsMs"] = Json::array();
  Json notObject = written.record;
  notObject["animated"] = "gif";
  for (const Json& r : {none, notObject}) {
    const auto poster = std::dynamic_pointer_cast<const ImageLayer>(layerFromJson(r, all));
    ASSERT_TRUE(poster);
    // The fallback still takes its width from the record, where the writer had stored the poster's
    // own 7 pixels.
    EXPECT_EQ(poster->sourceWidth(), 7);
  }
  // The durations are good here; the lookup holds the poster alone, so the missing animation entry
  // is what turns the layer into a still.
  const auto missing = std::dynamic_pointer_cast<const ImageLayer>(
      layerFromJson(written.record, mapLookup({{"assets/A1_poster.png", pngBytes(7, 5)}})));
  EXPECT_TRUE(missing);
}

TEST(ImageLayerCodec, PngPixelSizeAndAnimationExtension) {
  // A width of 300 takes two bytes, 1 and 44, so reading them in the wrong order would give
  // another number.
  const AssetBytes png = pngBytes(300, 2);
  const auto size = pngPixelSize(*png);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->first, 300u);
  EXPECT_EQ(size->second, 2u);
  // One byte short of the 24 that reach the end of the height.
  std::vector<std::uint8_t> truncated(png->begin(), png->begin() + 23);
  EXPECT_FALSE(pngPixelSize(truncated));
  std::vector<std::uint8_t> wrong = *png;
  wrong[1] = 'Q';
  EXPECT_FALSE(pngPixelSize(wrong));
  // Three bytes are just enough to be recognised as GIF; two fall through to the default
  // extension.
  const std::vector<std::uint8_t> gif{'G', 'I', 'F'}, two{'G', 'I'};
  EXPECT_EQ(animatedFileExtension(gif), "gif");
  EXPECT_EQ(animatedFileExtension(two), "webp");
}

// --- face liquify

TEST(ImageLayerCodec, FaceLiquifySignsClampingAndEmptyFaces) {
  const auto read = [](const char* text) {
    const Json v = toolkit::parseJsonText<Json>(text);
    return faceLiquifyFromJson(&v);
  };
  // There is no "signs" key, so 0.25 is read as -0.25.
  const auto older = read(R"({"selectedFaceId": 1, "faces": {"1": {"eyeSize": 0.25}}})");
  ASSERT_TRUE(older);
  EXPECT_DOUBLE_EQ(older->slidersFor(1)->eyeSize, -0.25);
  // Face 1 is kept with 3 held to 1. The key "x" is no number and the value of "2" is no object,
  // so both are skipped and one face remains.
  const auto current = read(R"({"signs": 2, "faces": {"1": {"eyeSize": 0.25, "jawWidth": 3}, "x": {}, "2": 5}})");
  ASSERT_TRUE(current);
  EXPECT_DOUBLE_EQ(current->slidersFor(1)->eyeSize, 0.25);
  EXPECT_DOUBLE_EQ(current->slidersFor(1)->jawWidth, 1);
  EXPECT_EQ(current->faces().size(), 1u);
  EXPECT_FALSE(read(R"({"signs": 2, "faces": {"4": {"eyeSize": 0}}})"));
  // Face 4 is dropped because its slider is 0, yet the result exists: 2.9 is cut to the selected
  // id 2. The case before it has selected id 0 and gives none.
  const auto selectedOnly = read(R"({"signs": 2, "selectedFaceId": 2.9, "faces": {"4": {"eyeSize": 0}}})");
  ASSERT_TRUE(selectedOnly);
  EXPECT_EQ(selectedOnly->selectedFaceId(), 2);
  EXPECT_TRUE(selectedOnly->faces().empty());
  const auto sliders = read(R"({"selectedFaceId": 5, "sliders": {"mouthCurl": -0.5}})");
  ASSERT_TRUE(sliders && sliders->slidersFor(5));
  EXPECT_DOUBLE_EQ(sliders->slidersFor(5)->mouthCurl, 0.5);
  EXPECT_FALSE(faceLiquifyFromJson(nullptr));
  EXPECT_THROW(read(R"({"signs": "two"})"), LayerTypeError);
  EXPECT_THROW(read(R"({"signs": 2, "faces": {"1": {"eyeSize": "big"}}})"), LayerTypeError);
  // Written with the current sign and all sixteen sliders.
  const Json written = faceLiquifyToJson(*current);
  EXPECT_EQ(written["signs"], 2);
  // Only two sliders were in the text that was read, but the writer stores a value for each of the
  // sixteen.
  EXPECT_EQ(written["faces"]["1"].size(), 16u);
}

}  // namespace
}  // namespace kestrune::project
