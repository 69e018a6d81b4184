/*
 * Checks the layer codec from its small value readers up to whole records: what is read, which
 * kind of error is raised, and that a record which cannot be read comes back as it was stored.
 * Most tests start from baseRecord, change a few keys, and compare either the LayerRecordBase or
 * the record written again. The malformed-transform hook and the codec table are process-wide, so
 * tests that change them reset them before or after use. Lookups are small functions in memory; no
 * archive is opened.
 */
#include "app/services/project/layer_serialization.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "app/layers/effects/effect_registry.h"
#include "app/layers/effects/kinds/register_all_effect_json.h"
#include "app/services/project/layer_codec_test_util_test.h"
#include "app/services/project/layer_id_remint.h"
#include "toolkit/core/json_text.h"
#include "toolkit/core/logger.h"

namespace kestrune::project {
namespace {

using Json = nlohmann::ordered_json;

// A record with sound base keys: blend mode 3 is srcOver, and the bounds read as left 10, top 20,
// right 40, bottom 60. Keys such as "fillOpacity" and "effects" are left out for the tests to add.
// The type is pasted into the JSON text unescaped, so it must be a plain name.
Json baseRecord(const std::string& type = "shape") {
  return toolkit::parseJsonText<Json>(
      R"({"id":"L1","name":"Layer","isVisible":true,"isLocked":false,"opacity":1.0,"blendMode":3,
    "transform":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"bounds":[10,20,30,40],"pivotX":0.5,"pivotY":0.5,"type":")" +
      type + R"("})");
}

using namespace codec_test;

// Takes both ends of the range, 0 and 28, and the first index beyond each.
TEST(LayerSerialization, BlendModeIndicesAndFill) {
  EXPECT_EQ(blendModeFromIndex(0), toolkit::BlendMode::clear);
  EXPECT_EQ(blendModeFromIndex(3), toolkit::BlendMode::srcOver);
  EXPECT_EQ(blendModeFromIndex(11), toolkit::BlendMode::xor_);
  EXPECT_EQ(blendModeFromIndex(24), toolkit::BlendMode::multiply);
  EXPECT_EQ(blendModeFromIndex(28), toolkit::BlendMode::luminosity);
  // The opposite direction, from mode to index, has to agree with the same numbering.
  EXPECT_EQ(blendModeIndex(toolkit::BlendMode::softLight), 21);
  EXPECT_THROW(blendModeFromIndex(29), LayerRangeError);
  EXPECT_THROW(blendModeFromIndex(-1), LayerRangeError);
  // A type added to the read order changes this count.
  EXPECT_EQ(layerTypeReadOrder().size(), 18u);
  const SolidFill fill(Color::fromArgb(0xFF00FF00u));
  EXPECT_EQ(fillStyleToJson(fill), fill.toJson());
}

TEST(LayerSerialization, RectanglesFromLists) {
  const toolkit::Rect r = rectFromList(toolkit::parseJsonText<Json>("[10, 20, 30, 40]"));
  EXPECT_EQ(r, toolkit::Rect::fromLTRB(10, 20, 40, 60));
  // The fifth item is ignored, and the corner is the sum of position and size: 1.5 + 3 = 4.5 and 2
  // + 4 = 6.
  EXPECT_EQ(rectFromList(toolkit::parseJsonText<Json>("[1.5, 2, 3, 4, 99]")), toolkit::Rect::fromLTRB(1.5, 2, 4.5, 6));
  EXPECT_THROW(rectFromList(toolkit::parseJsonText<Json>("[1, 2, 3]")), LayerRangeError);
  // Long enough but with a string inside, so this is a type error and not a range error.
  EXPECT_THROW(rectFromList(toolkit::parseJsonText<Json>(R"([1, 2, "3", 4])")), LayerTypeError);
  EXPECT_THROW(rectFromList(toolkit::parseJsonText<Json>(R"({"l":1})")), LayerTypeError);
}

TEST(LayerSerialization, MalformedTransformsReadAsIdentityAndReportOnce) {
  LogCapture capture;
  // The flag outlives a test, so one that ran earlier may already have used up the single report.
  resetMalformedTransformReport();
  std::vector<std::string> reports;
  // The hook captures locals by reference and therefore has to be removed before the test ends.
  setMalformedTransformReporter(
      [&](const MalformedTransformError& e, const std::string& stack) {
        reports.push_back(e.text());
        EXPECT_FALSE(stack.empty());
      });
  // Fifteen sound numbers: only the length is wrong, so both of the other counts stay 0.
  Json fifteen = Json::array();
  for (int i = 0; i < 15; ++i) fifteen.push_back(1);
  Json withString = toolkit::parseJsonText<Json>("[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]");
  withString[3] = "x";
  Json withInfinity = toolkit::parseJsonText<Json>("[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]");
  // Put in from C++ because JSON text has no way to write an infinity.
  withInfinity[12] = std::numeric_limits<double>::infinity();
  for (const Json& bad : {fifteen, withString, withInfinity}) {
    EXPECT_EQ(matrix4FromListOrIdentity(bad), toolkit::Matrix4::identity());
  }
  // Three bad lists were read, but only the first reaches the hook.
  EXPECT_EQ(reports, std::vector<std::string>{"MalformedTransformError: 15 entries, 0 non-finite, 0 non-numeric"});
  // Logging goes on after the single report: one line for the list of 15 and one for each of the
  // two lists of 16.
  EXPECT_EQ(capture.count("layer_serialization: malformed transform (15 entries) - using identity"), 1);
  EXPECT_EQ(capture.count("layer_serialization: malformed transform (16 entries) - using identity"), 2);
  const auto good = matrix4FromListOrIdentity(toolkit::parseJsonText<Json>("[1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1]"));
  // The numbers are kept in the order given, so the translation 5, 6, 7 stands at indices 12 to
  // 14.
  EXPECT_EQ(good.m[12], 5);
  EXPECT_EQ(good.m[14], 7);
  EXPECT_THROW(matrix4FromListOrIdentity(Json("identity")), LayerTypeError);
  // Removes the hook while `reports`, which it refers to, still exists.
  setMalformedTransformReporter({});
}

TEST(LayerSerialization, NoReporterMeansNothingReportedYet) {
  resetMalformedTransformReport();
  setMalformedTransformReporter({});
  // Malformed and read with no hook set, so it must not use up the one report.
  matrix4FromListOrIdentity(toolkit::parseJsonText<Json>("[1]"));
  int heard = 0;
  setMalformedTransformReporter([&](const MalformedTransformError& e, const std::string&) {
    ++heard;
    EXPECT_EQ(e.text(), "MalformedTransformError: 3 entries, 1 non-finite, 1 non-numeric");
  });
  // The 1 is fine, "a" counts as non-numeric, and the NaN, being a number by JSON type, counts as
  // non-finite.
  Json mixed = Json::array({1, "a", std::numeric_limits<double>::quiet_NaN()});
  matrix4FromListOrIdentity(mixed);
  // The second reading of the same list must leave `heard` at 1.
  matrix4FromListOrIdentity(mixed);
  EXPECT_EQ(heard, 1);
  setMalformedTransformReporter({});
}

TEST(LayerSerialization, BaseKeysReadWithDefaults) {
  Json r = baseRecord();
  // Takes out the optional keys that baseRecord sets; "fillOpacity" and "extendedBlend" were not
  // there to begin with.
  for (const char* key : {"isVisible", "isLocked", "opacity", "blendMode", "pivotX", "pivotY"}) r.erase(key);
  const LayerRecordBase b = layerFromJsonBody(r);
  EXPECT_EQ(b.id, "L1");
  EXPECT_TRUE(b.isVisible);
  EXPECT_FALSE(b.isLocked);
  EXPECT_EQ(b.opacity, 1.0);
  EXPECT_EQ(b.fillOpacity, 1.0);
  EXPECT_EQ(b.blendMode, toolkit::BlendMode::srcOver);
  EXPECT_EQ(b.bounds, toolkit::Rect::fromLTRB(10, 20, 40, 60));
  EXPECT_EQ(b.pivotX, 0.5);
  EXPECT_FALSE(b.extendedBlend);
  r["fillOpacity"] = 0.5;
  r["blendMode"] = 24;
  r["extendedBlend"] = "pinLight";
  // The base reader asks only that each item be an object, so no effect codec is needed and the
  // type is not looked up.
  r["effects"] = toolkit::parseJsonText<Json>(R"([{"type":"dropShadow"}])");
  r["linkId"] = "link";
  const LayerRecordBase c = layerFromJsonBody(r);
  EXPECT_EQ(c.fillOpacity, 0.5);
  EXPECT_EQ(c.blendMode, toolkit::BlendMode::multiply);
  EXPECT_EQ(c.extendedBlend, "pinLight");
  EXPECT_EQ(c.effects.size(), 1u);
  EXPECT_EQ(c.linkId, "link");
  // Names are compared with their case, and one that is not known reads as none without an error.
  r["extendedBlend"] = "PinLight";
  EXPECT_FALSE(layerFromJsonBody(r).extendedBlend);
}

TEST(LayerSerialization, BaseKeyErrorsByKind) {
  // One damaged key with the value that damages it, and which of the two error kinds the base
  // reader must raise.
  struct Case {
    const char* key;
    Json value;  // null removes the key
    bool range;
  };
  // Nothing is converted to fit: 1 is no boolean, "1" no number and 3.5 no blend index, all of
  // them type errors. A range error needs the right type first, as with index 29 or a list of
  // three bounds.
  const Case cases[] = {
      {"id", nullptr, false},           {"id", 5, false},
      {"name", nullptr, false},         {"type", nullptr, false},
      {"type", true, false},            {"isVisible", 1, false},
      {"isLocked", "no", false},        {"opacity", "1", false},
      {"fillOpacity", true, false},     {"blendMode", 3.5, false},
      {"blendMode", "srcOver", false},  {"blendMode", 29, true},
      {"blendMode", -1, true},          {"transform", nullptr, false},
      {"transform", "identity", false}, {"bounds", nullptr, false},
      {"bounds", Json::array({1, 2, 3}), true},
      {"bounds", Json::array({1, 2, "3", 4}), false},
      {"pivotX", "0.5", false},         {"effects", Json::object(), false},
      {"effects", Json::array({1}), false},
      {"clipToBelow", 0, false},        {"linkId", 7, false},
      {"material", Json::array(), false}, {"blending", "x", false},
      {"extendedBlend", 3, false},
  };
  // The base reader raises each error by its kind; the layer reader keeps the damaged record as
  // it was stored, of a known kind or not, and logs the error.
  for (const char* type : {"noSuchType", "shape"}) {
    for (const Case& c : cases) {
      Json r = baseRecord(type);
      if (c.value.is_null()) {
        r.erase(c.key);
      } else {
        r[c.key] = c.value;
      }
      if (c.range) {
        EXPECT_THROW(layerFromJsonBody(r), LayerRangeError) << c.key << " " << c.value.dump();
      } else {
        EXPECT_THROW(layerFromJsonBody(r), LayerTypeError) << c.key << " " << c.value.dump();
      }
      // Made anew for each case and after the direct call above, so it counts the line of this one
      // read.
      LogCapture log;
      const EditorLayerPtr layer = layerFromJson(r, kNoAssets);
      ASSERT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(layer)) << c.key << " " << c.value.dump();
      // The damaged value itself comes back, not the default that could have replaced it.
      EXPECT_EQ(layerToJson(*layer).record, r) << c.key;
      // This line does not go through throttledLayerDebug, so all 52 reads, 26 cases for each of
      // two types, must show it, more than one window of the throttle would let through.
      EXPECT_EQ(log.count(") kept as stored - Layer record: "), 1) << c.key << " " << c.value.dump();
    }
  }
  EXPECT_THROW(layerFromJsonBody(Json::array()), LayerTypeError);
  // A record that is not even an object has no name, id or type, and is still carried along whole.
  const EditorLayerPtr notARecord = layerFromJson(Json::array({1, "two"}), kNoAssets);
  ASSERT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(notARecord));
  EXPECT_EQ(layerToJson(*notARecord).record, Json::array({1, "two"}));
  // Renamed or hidden, a value that is no record is still written back as it came.
  EXPECT_EQ(layerToJson(*notARecord->copyWith({.name = std::string("x"), .isVisible = false})).record,
            Json::array({1, "two"}));
}

TEST(LayerSerialization, ErrorKindsAreDistinct) {
  // Runs a function and names the kind of error it threw. The handlers can stand in any order,
  // since none of these classes derives from another.
  auto kindOf = [](auto thrower) -> std::string {
    try {
      thrower();
    } catch (const UnsupportedLayerTypeError&) {
      return "unsupported";
    } catch (const MissingLayerAssetError&) {
      return "missing";
    } catch (const LayerFormatError&) {
      return "format";
    } catch (const LayerInvalidArgumentError&) {
      return "invalid";
    } catch (const LayerTypeError&) {
      return "type";
    } catch (const LayerRangeError&) {
      return "range";
    }
    return "none";
  };
  EXPECT_EQ(kindOf([] { throw LayerRangeError("x"); }), "range");
  EXPECT_EQ(kindOf([] { throw MissingLayerAssetError("Missing asset: a"); }), "missing");
  EXPECT_EQ(kindOf([] { throw LayerFormatError("x"); }), "format");
  EXPECT_EQ(kindOf([] { throw LayerInvalidArgumentError("x"); }), "invalid");
  // A layer class that no codec is registered for, so layerToJson finds no writer for its
  // kindName().
  struct Foreign final : EditorLayer {
    Foreign() : EditorLayer(LayerCommon{.id = "f", .name = "Foreign"}) {}
    std::string_view kindName() const override { return "hologram"; }
    EditorLayerPtr copyWith(const LayerCommonChanges&) const override { return nullptr; }
  };
  try {
    layerToJson(Foreign());
    // FAIL returns from the test and throws nothing, so the handler below cannot hide it.
    FAIL();
  } catch (const UnsupportedLayerTypeError& e) {
    EXPECT_STREQ(e.what(), "Unknown layer type: hologram");
  }
}

// The types are worked out from the built-in list and not written down, so the test still holds
// when a kind gains or loses its codec.
TEST(LayerSerialization, EveryTypeWithoutCodecIsKeptAndWrittenBackAsRead) {
  std::vector<std::string> types;
  for (const std::string& type : layerTypeReadOrder()) {
    bool builtIn = false;
    for (const BuiltInLayerKindCodec& codec : builtInLayerKindCodecs()) builtIn = builtIn || codec.type == type;
    if (!builtIn) types.push_back(type);
  }
  // A name outside the read order, which also keeps the loop from being empty when each listed
  // type has a codec.
  types.push_back("hologram");
  for (const std::string& type : types) {
    Json r = baseRecord(type);
    // Nesting and a letter outside ASCII, to show that the unknown key survives whole.
    r["extra"] = toolkit::parseJsonText<Json>(R"({"nested":[1,2,{"deep":true}],"text":"é"})");
    r["transform"] = Json::array({1, 2});  // malformed: kept as stored
    const EditorLayerPtr layer = layerFromJson(r, kNoAssets);
    auto kept = std::dynamic_pointer_cast<const KeptLayerRecord>(layer);
    ASSERT_TRUE(kept) << type;
    EXPECT_EQ(kept->id, "L1");
    EXPECT_EQ(kept->type(), type);
    // A kept record does not pass for its kind; the prefix sets it apart from a layer that was
    // really read.
    EXPECT_EQ(kept->kindName(), "kept:" + type);
    const LayerJson out = layerToJson(*layer);
    // The texts are compared because equality of JSON values takes 1 and 1.0 for the same.
    EXPECT_EQ(out.record.dump(), r.dump()) << type;
    // The record names no entries, so there is nothing to carry.
    EXPECT_TRUE(out.assets.empty());
  }
}

TEST(LayerSerialization, NullsReadAsDefaultsAreWrittenBackAsReadWhileUnchanged) {
  // JSON has no NaN: a program that wrote one wrote null. The layer reads with the key's default
  // and draws so, and writes the record back as it was read until that value is changed.
  Json r = baseRecordOf("shape");
  r["opacity"] = nullptr;  // a base key the writer gives
  r["fillOpacity"] = nullptr;  // one it leaves out at its default
  r["shapeType"] = "rectangle";
  r["strokeWidth"] = nullptr;  // a key of the kind
  r["future"] = nullptr;  // a key the kind does not know
  const EditorLayerPtr layer = layerFromJson(r, kNoAssets);
  // A null is not damage: the record is read as a real shape and not kept.
  ASSERT_EQ(layer->kindName(), "shape");
  EXPECT_EQ(layer->opacity, 1.0);
  EXPECT_EQ(layer->fillOpacity, 1.0);
  const Json written = layerToJson(*layer).record;
  // Covers a base key, a key of the kind and an unknown key, which come back as null by different
  // ways: the first two through withNullsKept, the last among the kept keys.
  for (const char* key : {"opacity", "strokeWidth", "future"}) {
    ASSERT_TRUE(written.contains(key)) << key << " in " << written.dump();
    EXPECT_TRUE(written.at(key).is_null()) << key << " in " << written.dump();
  }
  EXPECT_FALSE(written.contains("fillOpacity"));  // left out, it reads back as the null did
  // A changed value is written as it is now; the others stay null, in copies too.
  LayerCommonChanges changes;
  changes.opacity = 0.5;
  // The copy must take the note of the nulls with it, or "strokeWidth" would be written with its
  // default here.
  const Json edited = layerToJson(*layer->copyWith(changes)).record;
  EXPECT_EQ(edited.at("opacity"), 0.5);
  EXPECT_TRUE(edited.at("strokeWidth").is_null());
  // And read again, it is the same record.
  EXPECT_EQ(layerToJson(*layerFromJson(written, kNoAssets)).record, written);
}

TEST(LayerSerialization, KeptRecordFollowsVisibility) {
  Json r = baseRecord("image");
  // Without the key the layer counts as visible, so the record can later show whether the writer
  // adds a key that was not stored.
  r.erase("isVisible");
  const EditorLayerPtr layer = layerFromJson(r, kNoAssets);
  EXPECT_EQ(layerToJson(*layer).record.dump(), r.dump());
  const EditorLayerPtr hidden = layer->withVisibility(false);
  EXPECT_FALSE(hidden->isVisible);
  // Hiding is a change the stored record cannot express, so the key is added for it.
  EXPECT_EQ(layerToJson(*hidden).record["isVisible"], false);
  // Visible again, the record has its old text, with no "isVisible": true left behind from the
  // time it was hidden.
  EXPECT_EQ(layerToJson(*hidden->withVisibility(true)).record.dump(), r.dump());
}

TEST(LayerSerialization, KeptRecordCarriesWhatItNames) {
  // Has the length and the digits of a filter map reference, so it leads to "assets/filtermap_"
  // followed by the 40 letters and ".png".
  const std::string map40(40, 'a');
  // 63 zeros and an f make the 64 digits a user pattern reference needs.
  const std::string pattern64 = std::string(63, '0') + "f";
  Json r = baseRecord("smartObject");
  // Has none of the entry prefixes, so it is taken for plain text and not looked up.
  r["fileName"] = "photo.jpg";
  r["src"] = "assets/L1_photo.jpg";
  r["mask"] = Json{{"assetRef", "masks/L1.png"}};
  r["liquify"] = Json{{"assetRef", "liquify/L1.mesh"}, {"faceAssetRef", "liquify/L1.face.mesh"}};
  // A record inside the record: the scan goes through lists and objects alike and finds the
  // child's asset too.
  r["content"] = Json::array({Json{{"id", "c1"}, {"type", "image"}, {"src", "assets/c1_a.png"}}});
  r["smartFilters"] = Json::array({Json{{"values", Json{{"map", map40}}}}});
  r["effects"] = Json::array({Json{{"type", "patternOverlay"}, {"pattern", "user:" + pattern64}}});
  // Both values look like LUT ids, but only the one under "lutId" is asked for.
  r["adjustments"] = Json{{"lutId", "user_warm"}, {"other", "user_cold"}};
  // Has the right prefix but no entry; it is left out of what is carried, and the read does not
  // fail.
  r["missing"] = "assets/nowhere.png";
  // The lookup does have this entry, so its absence below shows that the prefix decides and not
  // what the archive holds.
  r["notAnAsset"] = "channels/doc/x.png";
  std::map<std::string, AssetBytes> entries{
      {"assets/L1_photo.jpg", assetBytesOf("jpeg")},      {"masks/L1.png", assetBytesOf("mask")},
      {"liquify/L1.mesh", assetBytesOf("mesh")},          {"liquify/L1.face.mesh", assetBytesOf("face")},
      {"assets/c1_a.png", assetBytesOf("child")},          {"assets/filtermap_" + map40 + ".png", assetBytesOf("map")},
      {"channels/doc/x.png", assetBytesOf("channel")}};
  std::vector<std::string> asked;
  // Wraps the map so that the test can see which names were asked for, and not only which were
  // found.
  AssetLookup lookup = [&](const std::string& name) -> AssetBytes {
    asked.push_back(name);
    return mapLookup(entries)(name);
  };
  LayerSideEntries side;
  side.pattern = [&](const std::string& digits) { return digits == pattern64 ? assetBytesOf("pattern") : nullptr; };
  side.userLut = [&](const std::string& id) -> std::optional<KeptUserLut> {
    if (id == "user_warm") return KeptUserLut{id, "Warm", assetBytesOf("lut")};
    return std::nullopt;
  };
  auto kept = std::dynamic_pointer_cast<const KeptLayerRecord>(layerFromJson(r, lookup, side));
  ASSERT_TRUE(kept);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : kept->carried().assets.entries()) names.push_back(name);
  // The entries stand in the order in which the scan meets their names in the record.
  EXPECT_EQ(names, (std::vector<std::string>{"assets/L1_photo.jpg", "masks/L1.png", "liquify/L1.mesh",
                                             "liquify/L1.face.mesh", "assets/c1_a.png",
                                             "assets/filtermap_" + map40 + ".png"}));
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "channels/doc/x.png"), 0);
  ASSERT_EQ(kept->carried().patterns.size(), 1u);
  // The pattern is carried under its bare digits, without the "user:" in front.
  EXPECT_EQ(kept->carried().patterns[0].first, pattern64);
  ASSERT_EQ(kept->carried().luts.size(), 1u);
  EXPECT_EQ(kept->carried().luts[0].name, "Warm");
  // Saving a kept record hands over just the entries gathered at the read.
  EXPECT_EQ(layerToJson(*kept).assets, kept->carried().assets);
}

TEST(LayerSerialization, LookupRefusalsPassThrough) {
  Json r = baseRecord("image");
  r["src"] = "assets/x.png";
  // The refusal is a plain runtime_error and none of the codec's own kinds, so layerFromJson does
  // not catch it and keep the record.
  AssetLookup refusing = [](const std::string& name) -> AssetBytes { throw std::runtime_error("refused " + name); };
  EXPECT_THROW(layerFromJson(r, refusing), std::runtime_error);
}

TEST(LayerSerialization, RegisteredCodecTakesItsRecordsOver) {
  // The smallest layer that can go through a codec; its copyWith ignores the changes, which this
  // test does not look at.
  struct Dot final : EditorLayer {
    explicit Dot(std::string id) : EditorLayer(LayerCommon{.id = std::move(id), .name = "Dot"}) {}
    std::string_view kindName() const override { return "dotTest"; }
    EditorLayerPtr copyWith(const LayerCommonChanges&) const override { return std::make_shared<Dot>(*this); }
  };
  LayerKindCodec codec;
  codec.read = [](const Json&, const LayerRecordBase& base, const AssetLookup&) -> EditorLayerPtr {
    return std::make_shared<Dot>(base.id);
  };
  codec.write = [](const EditorLayer& layer) {
    LayerJson out;
    out.record = Json{{"id", layer.id}, {"type", "line"}};
    return out;
  };
  // Takes over a name from the read order, since a reader under any other name would not be found.
  // The new kindName leads layerToJson to the writer above.
  registerLayerKindCodec("line", "dotTest", codec);
  const EditorLayerPtr layer = layerFromJson(baseRecord("line"), kNoAssets);
  EXPECT_EQ(layer->kindName(), "dotTest");
  EXPECT_EQ(layerToJson(*layer).record["type"], "line");
  registerLayerKindCodec("line", "dotTest", LayerKindCodec{});  // no reader: kept records
  EXPECT_TRUE(std::dynamic_pointer_cast<const KeptLayerRecord>(layerFromJson(baseRecord("line"), kNoAssets)));
  // The table is shared by the whole process, so the codec replaced here would otherwise be
  // missing for later tests.
  restoreBuiltInLayerKindCodecs();
}

TEST(LayerSerialization, EffectListsOfEveryKindRoundTrip) {
  // Comes before the first effect is read, because effectsFromJson goes through the
  // EffectRegistry.
  registerAllEffectJson();
  // The ten effects have the ids "a" to "j" in list order and set only a few keys each, leaving
  // the others to their defaults.
  const Json stored = toolkit::parseJsonText<Json>(R"([
    {"type":"drop_shadow","id":"a","isEnabled":false,"offsetDx":2,"offsetDy":6,"blur":3},
    {"type":"outer_glow","id":"b","spread":4},
    {"type":"inner_shadow","id":"c"},
    {"type":"inner_glow","id":"d","opacity":0.5},
    {"type":"stroke","id":"e","width":7,"position":"outside","offset":-2},
    {"type":"color_overlay","id":"f","blendMode":24},
    {"type":"bevel_emboss","id":"g","style":"pillow","size":9},
    {"type":"reflection","id":"h","waterlineAngle":12},
    {"type":"extrude","id":"i","depth":30},
    {"type":"satin","id":"j"}])");
  const EffectList effects = effectsFromJson(stored);
  ASSERT_EQ(effects.size(), 10u);
  const char* types[] = {"drop_shadow", "outer_glow", "inner_shadow", "inner_glow", "stroke",
                         "color_overlay", "bevel_emboss", "reflection", "extrude", "satin"};
  for (std::size_t i = 0; i < effects.size(); ++i) {
    EXPECT_STREQ(effects[i]->type(), types[i]);
    // The id follows from the position: index 4 gives "e", the stroke.
    EXPECT_EQ(effects[i]->id, std::string(1, static_cast<char>('a' + i)));
  }
  EXPECT_FALSE(effects[0]->isEnabled);
  // Effects use the same blend numbering as layers, where 24 is multiply.
  EXPECT_EQ(effects[5]->blendMode, toolkit::BlendMode::multiply);
  // Written back, the list reads again to the same text, disabled effects included.
  const Json written = effectsToJson(effects);
  ASSERT_EQ(written.size(), 10u);
  EXPECT_EQ(written[0]["isEnabled"], false);
  EXPECT_EQ(written[0]["offsetDy"], 6);
  EXPECT_EQ(written[4]["width"], 7);
  // Compared with the first writing and not with `stored`, which leaves keys to their defaults.
  EXPECT_EQ(effectsToJson(effectsFromJson(written)).dump(), written.dump());

  EXPECT_TRUE(effectsFromJson(Json()).empty());
  EXPECT_TRUE(effectsFromJson(Json::array()).empty());
  EXPECT_EQ(effectsToJson(EffectList{}), Json::array());
  // Through the base reader: absent and null give an empty list.
  EXPECT_TRUE(effectsFromJson(layerFromJsonBody(baseRecord()).effects).empty());
  Json withEffects = baseRecord();
  withEffects["effects"] = stored;
  // Going through the base reader must change nothing in the list, so the text is the same as
  // without it.
  EXPECT_EQ(effectsToJson(effectsFromJson(layerFromJsonBody(withEffects).effects)).dump(), written.dump());
}

TEST(LayerSerialization, AnEffectThatCannotBeReadEndsTheReadWithTheCodecsKind) {
  registerAllEffectJson();
  EXPECT_THROW(effectsFromJson(Json::object()), LayerTypeError);
  // The first effect is sound, but one bad item fails the whole list; no shorter list is returned.
  EXPECT_THROW(effectsFromJson(toolkit::parseJsonText<Json>(R"([{"type":"stroke","id":"s"}, 3])")), LayerTypeError);
  // The effect's own reader fails here, and its error arrives translated into the codec's kind.
  EXPECT_THROW(effectsFromJson(toolkit::parseJsonText<Json>(R"([{"type":"stroke","id":"s","width":"wide"}])")),
               LayerTypeError);
  EXPECT_THROW(effectsFromJson(toolkit::parseJsonText<Json>(R"([{"type":"stroke"}])")), LayerTypeError);  // no id
  // 40 is an integer but beyond 28, hence range and not type.
  EXPECT_THROW(effectsFromJson(toolkit::parseJsonText<Json>(R"([{"type":"stroke","id":"s","blendMode":40}])")),
               LayerRangeError);
  try {
    effectsFromJson(toolkit::parseJsonText<Json>(R"([{"type":"stroke","id":"s"},{"type":"sparkle","id":"t"}])"));
    // Records the failure without leaving the test, so the check below still runs.
    ADD_FAILURE() << "an unknown effect type was read";
  } catch (const LayerInvalidArgumentError& error) {
    EXPECT_STREQ(error.what(), "Unknown effect type: sparkle");
  }
  // An effect without a "type" counts as one of unknown type and not as a key of the wrong type.
  EXPECT_THROW(effectsFromJson(toolkit::parseJsonText<Json>(R"([{"id":"t"}])")), LayerInvalidArgumentError);
}

TEST(LayerSerialization, UserNames) {
  EXPECT_TRUE(isUserLutId("user_a-B_9"));
  EXPECT_FALSE(isUserLutId("user_"));
  EXPECT_FALSE(isUserLutId("user_a/b"));
  EXPECT_FALSE(isUserLutId("builtin_a"));
  // The limit is 120 characters after "user_"; the next line is one over it.
  EXPECT_TRUE(isUserLutId("user_" + std::string(120, 'x')));
  EXPECT_FALSE(isUserLutId("user_" + std::string(121, 'x')));
  EXPECT_TRUE(isUserPatternRef("user:" + std::string(64, 'e')));
  // Upper-case digits are refused, so a pattern has only one spelling of its reference.
  EXPECT_FALSE(isUserPatternRef("user:" + std::string(64, 'E')));
  EXPECT_FALSE(isUserPatternRef("user:" + std::string(63, 'e')));
  // The name is built from whatever digits are given; their number is not checked here.
  EXPECT_EQ(userPatternEntryName("ab"), "patterns/ab.png");
  EXPECT_EQ(userLutEntryName("user_x"), "user_luts/user_x.png");
}

}  // namespace
}  // namespace kestrune::project
