/*
 * Checks the codecs of the shape, line, path and drawing layers by building small JSON records,
 * reading them into layers and writing them out again. Each kind has a helper that makes the
 * smallest readable record and lays a test's own keys over it, so a test names only what it
 * changes. The assertions cover defaults, the exact order of written keys, limits, old keys that
 * are read but no longer written, and bad values. A bad value is expected to leave the record kept
 * as stored, not to give a half-read layer.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/layers/drawing/drawing_layer.h"
#include "app/layers/line/line_layer.h"
#include "app/layers/path/path_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/text_wrap/text_wrap.h"
#include "app/services/project/layer_codec_test_util_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune::project {
namespace {

using namespace codec_test;
using Json = nlohmann::ordered_json;

// JSON text has no form for infinity or NaN, so these go straight into Json values. In failure
// messages dump() prints them as null.
const double kVectorLayerCodecsInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The keys in more are laid on last, so a test can replace the shapeType given here as well as add
// others.
Json shapeRecord(const Json& more = Json::object()) {
  return withKeys(withKeys(baseRecordOf("shape"), Json{{"shapeType", "rectangle"}}), more);
}

// Gives 0 both for a null style and for one that is not solid. The colours expected below are all
// non-zero, so either case shows up as a mismatch.
std::uint32_t solidArgb(const FillStylePtr& fill) {
  const auto* solid = dynamic_cast<const SolidFill*>(fill.get());
  return solid ? solid->color.toArgb() : 0;
}

// --- shapes

TEST(ShapeLayerJson, DefaultsAndTheKeysWritten) {
  const auto shape = readAs<ShapeLayer>(shapeRecord());
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->shapeType, ShapeType::rectangle);
  EXPECT_FALSE(shape->fillStyle);
  EXPECT_FALSE(shape->strokeStyle);
  EXPECT_EQ(shape->strokeWidth, 2);
  EXPECT_TRUE(shape->isCornerRadiusLinked);
  EXPECT_EQ(shape->starPoints, 5);
  EXPECT_EQ(shape->starInnerRatio, 0.5);
  EXPECT_TRUE(shape->isStarRoundingLinked);
  EXPECT_EQ(shape->bounds(), (Rect{10, 20, 110, 70}));  // the stored bounds
  const LayerJson out = writtenTwice(shapeRecord());
  EXPECT_TRUE(out.assets.empty());
  // The comparison includes order. Null styles, round corners and zero skews must be missing from
  // the list, while plain defaults such as starPoints are written.
  EXPECT_EQ(keysOf(out.record),
            baseKeysThen({"shapeType", "strokeWidth", "cornerTopLeft", "cornerTopRight", "cornerBottomLeft",
                          "cornerBottomRight", "isCornerRadiusLinked", "starPoints", "starInnerRatio",
                          "starOuterRounding", "starInnerRounding", "isStarRoundingLinked"}));
}

TEST(ShapeLayerJson, EveryNameAndItsFallback) {
  // "Ellipse" is here to pin down that names are case-sensitive; it falls back to rectangle just
  // like the unknown "blob".
  const std::pair<const char*, ShapeType> types[] = {
      {"rectangle", ShapeType::rectangle}, {"ellipse", ShapeType::ellipse}, {"star", ShapeType::star},
      {"Ellipse", ShapeType::rectangle},   {"blob", ShapeType::rectangle}};
  for (const auto& [name, type] : types) {
    const auto shape = readAs<ShapeLayer>(shapeRecord({{"shapeType", name}}));
    ASSERT_TRUE(shape) << name;
    EXPECT_EQ(shape->shapeType, type) << name;
  }
  // The first member is a Json so that a number can be tried too: 7 gives round and does not fail
  // the read, unlike a shapeType of 3.
  const std::pair<Json, CornerStyle> styles[] = {{"round", CornerStyle::round},
                                                 {"inverted", CornerStyle::inverted},
                                                 {"chamfer", CornerStyle::chamfer},
                                                 {"bevel", CornerStyle::round},
                                                 {7, CornerStyle::round}};
  for (const auto& [name, style] : styles) {
    const auto shape = readAs<ShapeLayer>(shapeRecord({{"cornerStyleTopRight", name}}));
    ASSERT_TRUE(shape) << name;
    EXPECT_EQ(shape->cornerStyleTopRight, style) << name;
    EXPECT_EQ(shape->cornerStyleTopLeft, CornerStyle::round);
  }
  // Only the corners that are not round are written, in their order.
  const Json written = writtenTwice(shapeRecord({{"cornerStyleBottomRight", "chamfer"}, {"cornerStyleTopLeft", "inverted"}})).record;
  std::vector<std::string> cornerKeys;
  for (const std::string& key : keysOf(written)) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    if (key.rfind("cornerStyle", 0) == 0) cornerKeys.push_back(key);
  }
  // The record above names the bottom right corner first, so this order can only come from the
  // writer.
  EXPECT_EQ(cornerKeys, (std::vector<std::string>{"cornerStyleTopLeft", "cornerStyleBottomRight"}));
}

TEST(ShapeLayerJson, ClampsAndNumbersThatAreNotFinite) {
  // The member pointer lets one loop check different fields. It can be applied to a ShapeLayer
  // because that class derives from ShapeLayerFields.
  struct Case {
    const char* key;
    Json value;
    double ShapeLayerFields::*field;
    double expected;
  };
  // Finite values are pulled to the nearest limit: a skew of 60 becomes 45 and one of -90 becomes
  // -45. Values that are not finite take the default instead, so an infinite skew gives 0, not 45.
  const Case cases[] = {
      {"skewX", 60, &ShapeLayerFields::skewX, 45},
      {"skewY", -90, &ShapeLayerFields::skewY, -45},
      {"skewX", kVectorLayerCodecsInf, &ShapeLayerFields::skewX, 0},
      {"starInnerRatio", 1.5, &ShapeLayerFields::starInnerRatio, 1},
      {"starInnerRatio", kNaN, &ShapeLayerFields::starInnerRatio, 0.5},
      {"starOuterRounding", -1, &ShapeLayerFields::starOuterRounding, 0},
      {"strokeWidth", kVectorLayerCodecsInf, &ShapeLayerFields::strokeWidth, 2},
  };
  for (const Case& c : cases) {
    const auto shape = readAs<ShapeLayer>(shapeRecord({{c.key, c.value}}));
    ASSERT_TRUE(shape) << c.key;
    EXPECT_EQ((*shape).*c.field, c.expected) << c.key << " " << c.value.dump();
  }
  // Both limits, the cut and the default: 2 rises to 3, 40 drops to 20, 7.9 loses its fraction,
  // and NaN gives 5.
  const std::pair<Json, int> points[] = {{2, 3}, {40, 20}, {7.9, 7}, {kNaN, 5}};
  for (const auto& [value, expected] : points) {
    EXPECT_EQ(readAs<ShapeLayer>(shapeRecord({{"starPoints", value}}))->starPoints, expected) << value.dump();
  }
  // A skew of 0 is left out; one that is not is written.
  EXPECT_FALSE(writtenTwice(shapeRecord({{"skewX", 0}})).record.contains("skewX"));
  EXPECT_EQ(writtenTwice(shapeRecord({{"skewX", 12.5}})).record["skewX"], 12.5);
}

TEST(ShapeLayerJson, StarRoundingFallsBackToTheSharedKey) {
  const auto both = readAs<ShapeLayer>(shapeRecord({{"starCornerRounding", 0.3}}));
  EXPECT_EQ(both->starOuterRounding, 0.3);
  EXPECT_EQ(both->starInnerRounding, 0.3);
  // The separate key wins for the outer points only; the inner ones still take 0.3 from the shared
  // key.
  const auto outer = readAs<ShapeLayer>(shapeRecord({{"starCornerRounding", 0.3}, {"starOuterRounding", 0.1}}));
  EXPECT_EQ(outer->starOuterRounding, 0.1);
  EXPECT_EQ(outer->starInnerRounding, 0.3);
  // The shared key is never written.
  EXPECT_FALSE(writtenTwice(shapeRecord({{"starCornerRounding", 0.3}})).record.contains("starCornerRounding"));
}

TEST(ShapeLayerJson, TheOldLineShapeBecomesAStrokeOnlyRectangle) {
  struct Case {
    Json more;
    std::uint32_t stroke;
  };
  // In order: a fill alone moves to the stroke, a stored stroke wins over a fill, and both a null
  // fill and no style at all end in the migration colour. The decimal 4278190335 is 0xFF0000FF and
  // 4294901760 is 0xFFFF0000.
  const Case cases[] = {
      {{{"fillStyle", {{"type", "solid"}, {"color", 4278190335u}}}}, 0xFF0000FFu},
      {{{"fillStyle", {{"type", "solid"}, {"color", 4278190335u}}}, {"strokeStyle", {{"type", "solid"}, {"color", 4294901760u}}}},
       0xFFFF0000u},
      {{{"fillStyle", nullptr}}, 0xFFCDD6F4u},
      {Json::object(), 0xFFCDD6F4u},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the count below at one message per migration.
    LogCapture log;
    Json r = withKeys(shapeRecord({{"shapeType", "line"}, {"strokeWidth", 6}, {"cornerTopLeft", 3}}), c.more);
    r["name"] = "Rule";
    const auto shape = readAs<ShapeLayer>(r);
    ASSERT_TRUE(shape) << c.more.dump();
    EXPECT_EQ(shape->shapeType, ShapeType::rectangle);
    EXPECT_FALSE(shape->fillStyle);
    EXPECT_EQ(solidArgb(shape->strokeStyle), c.stroke) << c.more.dump();
    // Width and corners are not touched by the migration: they come from the record as for any
    // other shape.
    EXPECT_EQ(shape->strokeWidth, 6);
    EXPECT_EQ(shape->cornerTopLeft, 3);
    EXPECT_EQ(log.count("[migration] shape layer \"Rule\" (id=L1) line \u2192 rectangle stroke-only"), 1);
    const Json out = layerToJson(*shape).record;
    // The new type is what gets stored, so reading the written record does not go through the
    // migration again.
    EXPECT_EQ(out["shapeType"], "rectangle");
    EXPECT_FALSE(out.contains("fillStyle"));
  }
}

TEST(ShapeLayerJson, BadValuesKeepTheRecordAsStored) {
  // Apart from the bare gradient, these are wrong JSON types, which fail the read. That differs
  // from an unknown shape name, a string that is replaced by a default.
  const Json bad[] = {
      {{"shapeType", 3}},
      {{"fillStyle", "red"}},
      {{"fillStyle", {{"type", "gradient"}}}},
      {{"strokeWidth", "2"}},
      {{"starPoints", "5"}},
      {{"isCornerRadiusLinked", 1}},
      {{"warp", "arc"}},
  };
  for (const Json& more : bad) expectKeptAsStored(shapeRecord(more), more.dump());
  Json noType = shapeRecord();
  // Assigning null would test another case, so the key is removed altogether.
  noType.erase("shapeType");
  expectKeptAsStored(noType, "no shapeType");
}

TEST(ShapeLayerJson, AFullShapeRoundTripsWithUnknownKeysAfterItsOwn) {
  const Json full = shapeRecord(
      toolkit::parseJsonText<Json>(R"({"shapeType":"star","fillStyle":{"type":"gradient","gradientType":"linear",
    "stops":[{"color":4294901760,"position":0.0},{"color":4278190335,"position":1.0}],"angle":90.0,"centerX":0.5,
    "centerY":0.5,"radius":0.5},"strokeStyle":{"type":"solid","color":4278255360},"strokeWidth":3.5,
    "cornerTopLeft":1.0,"cornerTopRight":2.0,"cornerBottomLeft":3.0,"cornerBottomRight":4.0,"isCornerRadiusLinked":false,
    "cornerStyleTopRight":"chamfer","skewY":-10.0,"starPoints":7,"starInnerRatio":0.25,"starOuterRounding":0.2,
    "starInnerRounding":0.1,"isStarRoundingLinked":false})"));
  const Json first = writtenTwice(full).record;
  // Comparing the dumps is stricter than comparing the values: 1 and 1.0 are equal as JSON numbers
  // but differ as text.
  EXPECT_EQ(first.dump(), layerToJson(*layerFromJson(full, kNoAssets)).record.dump());
  // Starts from written output, not from the hand-made record, so the only difference from what
  // the writer produces is the two unknown keys.
  Json future = first;
  future["glow"] = Json{{"radius", 4}};
  future["aura"] = "soft";
  const LayerJson out = writtenTwice(future);
  EXPECT_EQ(out.record.dump(), future.dump());
  const std::vector<std::string> keys = keysOf(out.record);
  // The unknown keys must come last and in the order they were stored, after everything the shape
  // writes itself.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 2, keys.end()), (std::vector<std::string>{"glow", "aura"}));
}

TEST(ShapeLayerJson, AStoredTextWrapMakesTheShapeAnObstacle) {
  const auto shape = readAs<ShapeLayer>(shapeRecord({{"textWrap", {{"mode", "boundingBox"}, {"offset", 8}}}}));
  ASSERT_TRUE(shape);
  ASSERT_TRUE(shape->textWrap());
  // The setting has to survive writing as well as reading.
  EXPECT_EQ(layerToJson(*shape).record["textWrap"]["offset"], 8);
}

// --- lines

Json lineRecord(const Json& more = Json::object()) {
  return withKeys(withKeys(baseRecordOf("line"), Json{{"startX", 0}, {"startY", 0}, {"endX", 100}, {"endY", 40}}), more);
}

TEST(LineLayerJson, DefaultsCapsAndTheBoundsOfItsPoints) {
  const auto line = readAs<LineLayer>(lineRecord());
  ASSERT_TRUE(line);
  const LineFields& f = line->fields();
  EXPECT_EQ(solidArgb(f.strokeStyle), 0xFFEB5757u);
  EXPECT_EQ(f.strokeWidth, 4);
  EXPECT_EQ(f.startCap, ArrowCap::none);
  EXPECT_EQ(f.endCapWidth, 16);
  EXPECT_FALSE(f.controlPoint);
  // The optional parts are unset here, which is why the list of written keys below has no control
  // point, dash or taper.
  EXPECT_FALSE(f.dash);
  // The stored bounds play no part.
  EXPECT_EQ(line->bounds(), LineLayer::computeBounds(f));
  EXPECT_EQ(keysOf(writtenTwice(lineRecord()).record),
            baseKeysThen({"startX", "startY", "endX", "endY", "strokeStyle", "strokeWidth", "startCap", "endCap",
                          "startCapLength", "startCapWidth", "endCapLength", "endCapWidth"}));
  // Goes through the cap names in both directions, so a name that is read but written differently
  // would show.
  for (const char* cap : {"none", "triangle", "openV", "dot", "square", "triangleNode"}) {
    const auto capped = readAs<LineLayer>(lineRecord({{"endCap", cap}}));
    EXPECT_STREQ(arrowCapName(capped->fields().endCap), cap);
    EXPECT_EQ(layerToJson(*capped).record["endCap"], cap);
  }
  // A name in the wrong case is not an error: the cap becomes none.
  EXPECT_EQ(readAs<LineLayer>(lineRecord({{"startCap", "Triangle"}}))->fields().startCap, ArrowCap::none);
}

TEST(LineLayerJson, ControlPointDashTaperAndCapSizes) {
  // One coordinate alone is ignored, but a null next to a number two lines down is an error, since
  // a null key still counts as stored.
  EXPECT_FALSE(readAs<LineLayer>(lineRecord({{"controlX", 5}}))->fields().controlPoint);
  EXPECT_EQ(readAs<LineLayer>(lineRecord({{"controlX", 5}, {"controlY", 6}}))->fields().controlPoint, (Point{5, 6}));
  expectKeptAsStored(lineRecord({{"controlX", nullptr}, {"controlY", 5}}), "null control x");
  EXPECT_FALSE(readAs<LineLayer>(lineRecord({{"dashLength", 6}}))->fields().dash);
  EXPECT_EQ(readAs<LineLayer>(lineRecord({{"dashLength", 6}, {"dashGap", 3}}))->fields().dash, (DashPattern{6, 3}));
  // One stored size fills all four; the first and the last are checked here.
  const auto sized = readAs<LineLayer>(lineRecord({{"capSize", 24}}));
  EXPECT_EQ(sized->fields().startCapLength, 24);
  EXPECT_EQ(sized->fields().endCapWidth, 24);
  // A size with its own key does not take the common one.
  EXPECT_EQ(readAs<LineLayer>(lineRecord({{"capSize", 24}, {"endCapWidth", 9}}))->fields().endCapWidth, 9);
  EXPECT_FALSE(writtenTwice(lineRecord({{"taper", 0}})).record.contains("taper"));
  // The reader passes a negative taper through without raising it to 0.
  EXPECT_EQ(readAs<LineLayer>(lineRecord({{"taper", -0.5}}))->fields().taper, -0.5);
  const Json full = writtenTwice(lineRecord({{"controlX", 5}, {"controlY", 6}, {"dashLength", 6}, {"dashGap", 3},
                                             {"taper", 0.4}, {"capSize", 20}})).record;
  EXPECT_EQ(full["dashGap"], 3.0);
  EXPECT_EQ(full["startCapLength"], 20.0);
  // The common size has been spread over the four separate keys, so the old one must not come
  // back.
  EXPECT_FALSE(full.contains("capSize"));
  // One coordinate of each end point stands for the four that are required.
  for (const char* key : {"startX", "endY"}) {
    Json missing = lineRecord();
    missing.erase(key);
    expectKeptAsStored(missing, key);
  }
  // An infinite coordinate has no default to fall back on, unlike an infinite stroke width of a
  // shape.
  expectKeptAsStored(lineRecord({{"startX", kVectorLayerCodecsInf}}), "infinite start");
  expectKeptAsStored(lineRecord({{"endCap", 3}}), "cap not a string");
}

// --- paths

Json pathRecord(const Json& more = Json::object()) {
  return withKeys(withKeys(baseRecordOf("path"),
                           Json{{"path", toolkit::parseJsonText<Json>(
                                             R"({"anchors":[{"x":0,"y":0},{"x":50,"y":10}],"closed":false})")}}),
                  more);
}

TEST(PathLayerJson, OutlineHolesFillRuleAndCaps) {
  const auto path = readAs<PathLayer>(pathRecord());
  ASSERT_TRUE(path);
  EXPECT_EQ(path->fields().path.anchors.size(), 2u);
  EXPECT_EQ(path->fields().strokeWidth, 2);
  // As with lines, the bounds come from the geometry and not from those in the base record.
  EXPECT_EQ(path->bounds(), PathLayer::computeBounds(path->fields()));
  // The minimal path has neither stroke nor fill, and no default colour is written for it, whereas
  // a line would get one.
  EXPECT_EQ(keysOf(writtenTwice(pathRecord()).record),
            baseKeysThen({"path", "strokeWidth", "startCap", "endCap", "startCapLength", "startCapWidth",
                          "endCapLength", "endCapWidth"}));
  // "capSize" is no fallback for paths.
  EXPECT_EQ(readAs<PathLayer>(pathRecord({{"capSize", 24}}))->fields().startCapLength, 16);
  // A string is read as false here and does not fail the record, unlike an isCornerRadiusLinked of
  // 1 on a shape.
  EXPECT_FALSE(readAs<PathLayer>(pathRecord({{"nonZeroFill", "true"}}))->fields().nonZeroFill);
  EXPECT_TRUE(readAs<PathLayer>(pathRecord({{"nonZeroFill", true}}))->fields().nonZeroFill);
  const Json hole =
      toolkit::parseJsonText<Json>(R"({"anchors":[{"x":10,"y":10},{"x":20,"y":10},{"x":20,"y":20}],"closed":true})");
  const Json full = writtenTwice(pathRecord({{"holes", Json::array({hole})}, {"nonZeroFill", true},
                                             {"strokeStyle", {{"type", "solid"}, {"color", 4278190080u}}},
                                             {"fillStyle", {{"type", "solid"}, {"color", 4294967295u}}},
                                             {"startCap", "dot"}, {"dashLength", 2}, {"dashGap", 2}})).record;
  EXPECT_EQ(full["holes"].size(), 1u);
  EXPECT_EQ(full["startCap"], "dot");
  // With every optional part present this fixes the full order: the stroke style comes before the
  // width, the fill after it, and the dash last.
  EXPECT_EQ(keysOf(full), baseKeysThen({"path", "holes", "nonZeroFill", "strokeStyle", "strokeWidth", "fillStyle",
                                        "startCap", "endCap", "startCapLength", "startCapWidth", "endCapLength",
                                        "endCapWidth", "dashLength", "dashGap"}));
  Json noPath = pathRecord();
  noPath.erase("path");
  expectKeptAsStored(noPath, "no path");
  // A single hole that is not wrapped in a list is refused, even though the hole itself is valid.
  expectKeptAsStored(pathRecord({{"holes", hole}}), "holes not a list");
  expectKeptAsStored(pathRecord({{"holes", Json::array({1})}}), "hole not an object");
}

// --- drawings

Json drawingRecord(const Json& strokes) { return withKeys(baseRecordOf("drawing"), Json{{"strokes", strokes}}); }

Json strokeItem(const Json& more = Json::object()) {
  // The middle point has a third number on purpose, to show that entries beyond x and y are
  // dropped.
  return withKeys(Json{{"points", toolkit::parseJsonText<Json>("[[0,0],[10,5,0.7],[20,0]]")},
                       {"fillStyle", {{"type", "solid"}, {"color", 4278190080u}}},
                       {"strokeWidth", 8}},
                  more);
}

TEST(DrawingLayerJson, StrokesWithTheirDefaultsAndOptionalParts) {
  const auto drawing = readAs<DrawingLayer>(drawingRecord(Json::array({strokeItem()})));
  ASSERT_TRUE(drawing);
  ASSERT_EQ(drawing->strokes().size(), 1u);
  const Stroke& s = drawing->strokes()[0];
  EXPECT_EQ(s.points.size(), 3u);
  EXPECT_EQ(s.points[1], (Point{10, 5}));
  EXPECT_EQ(s.smoothing, 0.5);
  EXPECT_EQ(s.streamline, 0.5);
  EXPECT_EQ(s.thinning, 0.5);
  EXPECT_TRUE(s.pressureSensitive);
  EXPECT_EQ(s.opacity, 1);
  // The item stores no blend mode, so this ties the reader's default index of 3 to srcOver.
  EXPECT_EQ(s.blendMode, toolkit::BlendMode::srcOver);
  EXPECT_FALSE(s.pressures);
  EXPECT_FALSE(s.shape);
  // These are the stored bounds. The points reach only from 0 to 20 in x, so bounds worked out
  // from them, as lines and paths do, would differ.
  EXPECT_EQ(drawing->bounds(), (Rect{10, 20, 110, 70}));
  // A shape that is not an object is ignored, while a fill that is not one fails the stroke.
  EXPECT_FALSE(readAs<DrawingLayer>(drawingRecord(Json::array({strokeItem({{"shape", "round"}})})))->strokes()[0].shape);
  // The first stroke has the optional parts and the second has none, so both forms are written in
  // one record.
  const Json full = writtenTwice(drawingRecord(Json::array(
      {strokeItem({{"pressures", {0.2, 0.5, 0.9}}, {"shape", {{"flatEnds", true}}}, {"blendMode", 24},
                   {"taperEnd", true}}),
       strokeItem()}))).record;
  EXPECT_EQ(keysOf(full["strokes"][0]),
            (std::vector<std::string>{"points", "fillStyle", "strokeWidth", "smoothing", "streamline", "thinning",
                                      "pressureSensitive", "opacity", "blendMode", "taperStart", "taperEnd",
                                      "pressures", "shape"}));
  // The third number of the stored point is gone, and the whole numbers come back as doubles.
  EXPECT_EQ(full["strokes"][0]["points"][1], toolkit::parseJsonText<Json>("[10.0,5.0]"));
  EXPECT_EQ(full["strokes"][0]["blendMode"], 24);
  // A drawing without strokes is valid and keeps its empty list, which reading it again requires.
  EXPECT_EQ(writtenTwice(drawingRecord(Json::array())).record["strokes"], Json::array());
}

TEST(DrawingLayerJson, BadStrokesKeepTheRecordAsStored) {
  Json noWidth = strokeItem();
  noWidth.erase("strokeWidth");
  // In order: strokes as an object, a stroke that is a number, a missing width, a point with one
  // coordinate, a fill given as a string, and a pressure that is not a number. Each has a single
  // fault, so the cause of a failure is clear.
  const Json bad[] = {
      drawingRecord(Json::object()),
      drawingRecord(Json::array({3})),
      drawingRecord(Json::array({noWidth})),
      drawingRecord(Json::array({strokeItem({{"points", toolkit::parseJsonText<Json>("[[0]]")}})})),
      drawingRecord(Json::array({strokeItem({{"fillStyle", "black"}})})),
      drawingRecord(Json::array({strokeItem({{"pressures", {0.5, "hard"}}})})),
  };
  for (const Json& r : bad) expectKeptAsStored(r, r["strokes"].dump());
  // A blend mode outside the list is a range error: kept too.
  expectKeptAsStored(drawingRecord(Json::array({strokeItem({{"blendMode", 29}})})), "blend mode 29");
  // The base record alone has no strokes key, which is an error, in contrast to the empty list
  // accepted above.
  Json noStrokes = baseRecordOf("drawing");
  expectKeptAsStored(noStrokes, "no strokes");
}

}  // namespace
}  // namespace kestrune::project
