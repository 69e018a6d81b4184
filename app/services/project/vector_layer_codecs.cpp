// The records of the vector kinds: shapes (with the migration of the old line shape), lines,
// paths and freehand drawings. None of them names archive entries.
#include "app/core/vector_path.h"
#include "app/layers/blend_mode_index.h"
#include "app/layers/drawing/drawing_layer.h"
#include "app/layers/line/line_layer.h"
#include "app/layers/path/path_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/services/project/layer_codec_support.h"
#include "app/services/project/layer_kind_codecs.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;
using namespace layer_record;

namespace {

// --- shape

constexpr std::uint32_t kMigratedLineStroke = 0xFFCDD6F4;

// The stored type picks one of two routes for the styles, and everything after that is read alike
// for both. The stroke travels inside the fields, while type and fill go to the layer's
// constructor on their own.
EditorLayerPtr readShape(const Json& record, const LayerRecordBase& base, const AssetLookup&) {
  const std::string storedType = requiredString(record, "shapeType");
  ShapeType type = ShapeType::rectangle;
  FillStylePtr fillStyle;
  FillStylePtr strokeStyle;
  // This must be caught before the name lookup: the value_or fallback would turn an unknown name
  // into a plain rectangle, with no colour moved from fill to stroke.
  if (storedType == "line") {
    // The old line shape was drawn by its fill or stroke: it becomes a stroke-only rectangle.
    strokeStyle = fill(record, "strokeStyle");
    // A stored stroke wins over a stored fill, and the constant is the last resort. A record with
    // only a fill of 4278190335 (0xFF0000FF) gets that colour as its stroke, and fillStyle stays
    // null.
    if (!strokeStyle) strokeStyle = fill(record, "fillStyle");
    if (!strokeStyle) strokeStyle = solidFill(kMigratedLineStroke);
    // The tests match this text literally, with the layer's name and id in it, so a change of
    // wording has to be made in both places.
    throttledLayerDebug("[migration] shape layer \"" + base.name + "\" (id=" + base.id +
                        ") line \u2192 rectangle stroke-only");
  } else {
    // A string that names no shape type falls back to rectangle, and the match is case-sensitive:
    // "Ellipse" becomes a rectangle. A missing type or one that is not a string fails in
    // requiredString instead.
    type = shapeTypeFromName(storedType).value_or(ShapeType::rectangle);
    fillStyle = fill(record, "fillStyle");
    strokeStyle = fill(record, "strokeStyle");
  }
  ShapeLayerFields f;
  f.strokeStyle = std::move(strokeStyle);
  f.specs.warp = warpFromJson(record);
  f.specs.puppet = puppetFromJson(record);
  f.specs.distortQuad = distortQuadFromJson(record);
  // The third argument stands in for a missing key. A value of the wrong type, such as the string
  // "2", makes the read fail rather than take the default.
  f.strokeWidth = number(record, "strokeWidth", 2);
  f.cornerTopLeft = number(record, "cornerTopLeft", 0);
  f.cornerTopRight = number(record, "cornerTopRight", 0);
  f.cornerBottomLeft = number(record, "cornerBottomLeft", 0);
  f.cornerBottomRight = number(record, "cornerBottomRight", 0);
  f.isCornerRadiusLinked = boolean(record, "isCornerRadiusLinked", true);
  // The raw JSON value is passed on, null when the key is missing, so a wrong type is tolerated
  // here: both "bevel" and 7 end as round.
  f.cornerStyleTopLeft = cornerStyleFromName(record.value("cornerStyleTopLeft", Json()));
  f.cornerStyleTopRight = cornerStyleFromName(record.value("cornerStyleTopRight", Json()));
  f.cornerStyleBottomLeft = cornerStyleFromName(record.value("cornerStyleBottomLeft", Json()));
  f.cornerStyleBottomRight = cornerStyleFromName(record.value("cornerStyleBottomRight", Json()));
  f.skewX = number(record, "skewX", 0);
  f.skewY = number(record, "skewY", 0);
  // The fraction is cut off, not rounded, so 7.9 gives 7 points. The limits are not applied here,
  // yet the finished layer holds 3 for a stored 2 and 20 for a stored 40.
  f.starPoints = truncatedNumber(record, "starPoints", 5);
  f.starInnerRatio = number(record, "starInnerRatio", 0.5);
  // This shared value only serves as the default of the two keys below. With 0.3 here and a
  // starOuterRounding of 0.1, outer becomes 0.1 and inner 0.3. writeShape stores just the two
  // separate values.
  const double rounding = number(record, "starCornerRounding", 0);
  f.starOuterRounding = number(record, "starOuterRounding", rounding);
  f.starInnerRounding = number(record, "starInnerRounding", rounding);
  f.isStarRoundingLinked = boolean(record, "isStarRoundingLinked", true);
  // The names are the keys this kind reads for itself, including starCornerRounding, which is read
  // but not written. Keys that no reader knows are written back after the layer's own, so a new
  // field needs its key here as well as in the reader and in writeShape.
  LayerCommon common = layerCommonFromRecord(
      record, base,
      {"shapeType", "fillStyle", "strokeStyle", "strokeWidth", "cornerTopLeft", "cornerTopRight", "cornerBottomLeft",
       "cornerBottomRight", "isCornerRadiusLinked", "cornerStyleTopLeft", "cornerStyleTopRight", "cornerStyleBottomLeft",
       "cornerStyleBottomRight", "skewX", "skewY", "starPoints", "starInnerRatio", "starOuterRounding",
       "starInnerRounding", "isStarRoundingLinked", "starCornerRounding"});
  return std::make_shared<const ShapeLayer>(std::move(common), type, std::move(fillStyle), std::move(f));
}

// The cast is unchecked, so this may only be called with a ShapeLayer; the table at the end of the
// file pairs it with the right kind. Json keeps insertion order, so the order of the assignments
// is the order of the stored keys, which the tests compare.
LayerJson writeShape(const EditorLayer& layer) {
  const auto& shape = static_cast<const ShapeLayer&>(layer);
  Json r = baseToJson(shape, "shape");
  r["shapeType"] = shapeTypeName(shape.shapeType);
  // A null style leaves its key out, and the reader turns a missing key back into null.
  if (shape.fillStyle) r["fillStyle"] = fillStyleToJson(*shape.fillStyle);
  if (shape.strokeStyle) r["strokeStyle"] = fillStyleToJson(*shape.strokeStyle);
  r["strokeWidth"] = shape.strokeWidth;
  r["cornerTopLeft"] = shape.cornerTopLeft;
  r["cornerTopRight"] = shape.cornerTopRight;
  r["cornerBottomLeft"] = shape.cornerBottomLeft;
  r["cornerBottomRight"] = shape.cornerBottomRight;
  r["isCornerRadiusLinked"] = shape.isCornerRadiusLinked;
  // Only corners that are not round get a key, in the order of these arguments. The reader
  // supplies round for the others.
  writeCornerStyles(r, shape.cornerStyleTopLeft, shape.cornerStyleTopRight, shape.cornerStyleBottomLeft,
                    shape.cornerStyleBottomRight);
  // Zero is the reader's default for both skews, so leaving it out loses nothing.
  if (shape.skewX != 0) r["skewX"] = shape.skewX;
  if (shape.skewY != 0) r["skewY"] = shape.skewY;
  r["starPoints"] = shape.starPoints;
  r["starInnerRatio"] = shape.starInnerRatio;
  r["starOuterRounding"] = shape.starOuterRounding;
  r["starInnerRounding"] = shape.starInnerRounding;
  r["isStarRoundingLinked"] = shape.isStarRoundingLinked;
  return finishedLayerJson(std::move(r), shape);
}

// --- caps and dashes shared by lines and paths

ArrowCap storedCap(const Json& record, const char* key) {
  // A missing name and an unknown one both give none, and case matters: "Triangle" gives none. A
  // value that is not a string, such as 3, fails the read.
  const std::optional<std::string> name = optionalString(record, key);
  return name ? arrowCapFromName(*name).value_or(ArrowCap::none) : ArrowCap::none;
}

// A dash exists only when both numbers are stored.
std::optional<DashPattern> storedDash(const Json& record) {
  const std::optional<double> length = optionalNumber(record, "dashLength");
  const std::optional<double> gap = optionalNumber(record, "dashGap");
  // A dashLength of 6 without a dashGap gives no dash at all; no default is made up for the other
  // half.
  if (!length || !gap) return std::nullopt;
  return DashPattern{*length, *gap};
}

// Carries the four sizes between the JSON helpers and the layer fields. It is filled by position
// here and in both writers, so changing the order of these members would swap sizes without a
// compile error.
struct CapSizes {
  double startLength, startWidth, endLength, endWidth;
};

// The fallback applies to each key separately. With a fallback of 24 and only endCapWidth stored
// as 9, the result is 24, 24, 24, 9.
CapSizes storedCapSizes(const Json& record, double fallback) {
  return CapSizes{number(record, "startCapLength", fallback), number(record, "startCapWidth", fallback),
                  number(record, "endCapLength", fallback), number(record, "endCapWidth", fallback)};
}

// All four sizes are written even when both caps are none, so they survive a round trip and no
// common fallback has to be stored.
void writeCaps(Json& r, ArrowCap startCap, ArrowCap endCap, const CapSizes& sizes) {
  r["startCap"] = arrowCapName(startCap);
  r["endCap"] = arrowCapName(endCap);
  r["startCapLength"] = sizes.startLength;
  r["startCapWidth"] = sizes.startWidth;
  r["endCapLength"] = sizes.endLength;
  r["endCapWidth"] = sizes.endWidth;
}

// Writes both keys or neither, which matches storedDash, where a single key counts for nothing.
void writeDash(Json& r, const std::optional<DashPattern>& dash) {
  if (!dash) return;
  r["dashLength"] = dash->dashLength;
  r["dashGap"] = dash->dashGap;
}

// The key serves only the error message. The value is copied into a plain nlohmann::json before
// VectorPath parses it, and the parse runs inside translatingValueErrors so that its value errors
// pass through that helper.
VectorPath storedPath(const Json& value, const char* key) {
  if (!value.is_object()) typeError(key, "an object");
  return translatingValueErrors([&] { return VectorPath::fromJson(nlohmann::json(value)); });
}

// --- line

constexpr std::uint32_t kDefaultLineStroke = 0xFFEB5757;

EditorLayerPtr readLine(const Json& record, const LayerRecordBase& base, const AssetLookup&) {
  LineFields f;
  // Both keys must be there for a curve; one alone is ignored and the line has no control point. A
  // key holding null still counts as there, so a null controlX next to a controlY fails the type
  // check below.
  if (record.contains("controlX") && record.contains("controlY")) {
    const Json& x = record["controlX"];
    const Json& y = record["controlY"];
    if (!x.is_number()) typeError("controlX", "a number");
    if (!y.is_number()) typeError("controlY", "a number");
    f.controlPoint = Point{requiredNumber(record, "controlX"), requiredNumber(record, "controlY")};
  }
  f.dash = storedDash(record);
  f.warp = warpFromJson(record);
  f.puppet = puppetFromJson(record);
  f.distortQuad = distortQuadFromJson(record);
  // The end points have no defaults: a missing or infinite coordinate fails the whole read.
  f.start = Point{requiredNumber(record, "startX"), requiredNumber(record, "startY")};
  f.end = Point{requiredNumber(record, "endX"), requiredNumber(record, "endY")};
  f.strokeStyle = fill(record, "strokeStyle");
  // Unlike shapes and paths, a line does not stay without a stroke: a missing style becomes the
  // default colour.
  if (!f.strokeStyle) f.strokeStyle = solidFill(kDefaultLineStroke);
  f.strokeWidth = number(record, "strokeWidth", 4);
  f.startCap = storedCap(record, "startCap");
  f.endCap = storedCap(record, "endCap");
  // The older capSize is the common default for the four sizes, and 16 is the default for capSize
  // itself. The writer stores the four sizes and not capSize.
  const CapSizes sizes = storedCapSizes(record, number(record, "capSize", 16));
  f.startCapLength = sizes.startLength;
  f.startCapWidth = sizes.startWidth;
  f.endCapLength = sizes.endLength;
  f.endCapWidth = sizes.endWidth;
  f.taper = number(record, "taper", 0);
  LayerCommon common = layerCommonFromRecord(
      record, base,
      {"startX", "startY", "endX", "endY", "controlX", "controlY", "strokeStyle", "strokeWidth", "startCap", "endCap",
       "startCapLength", "startCapWidth", "endCapLength", "endCapWidth", "capSize", "taper", "dashLength", "dashGap"});
  // The line's bounds follow from its points, caps and stroke, not from the stored ones.
  return std::make_shared<const LineLayer>(std::move(common), std::move(f));
}

// Needs a LineLayer, since the cast is unchecked. Values equal to a default are written too,
// except for the optional control point, dash and taper.
LayerJson writeLine(const EditorLayer& layer) {
  const auto& line = static_cast<const LineLayer&>(layer);
  const LineFields& f = line.fields();
  Json r = baseToJson(line, "line");
  r["startX"] = f.start.x;
  r["startY"] = f.start.y;
  r["endX"] = f.end.x;
  r["endY"] = f.end.y;
  if (f.controlPoint) {
    r["controlX"] = f.controlPoint->x;
    r["controlY"] = f.controlPoint->y;
  }
  // Falls back to the same constant as the reader, so a line whose style is null is stored with
  // the colour it would be given on reading.
  r["strokeStyle"] = f.strokeStyle ? fillStyleToJson(*f.strokeStyle) : fillStyleToJson(*solidFill(kDefaultLineStroke));
  r["strokeWidth"] = f.strokeWidth;
  writeCaps(r, f.startCap, f.endCap, CapSizes{f.startCapLength, f.startCapWidth, f.endCapLength, f.endCapWidth});
  // A taper of 0 is what the reader assumes without the key.
  if (f.taper > 0) r["taper"] = f.taper;
  writeDash(r, f.dash);
  return finishedLayerJson(std::move(r), line);
}

// --- path

EditorLayerPtr readPath(const Json& record, const LayerRecordBase& base, const AssetLookup&) {
  PathFields f;
  f.dash = storedDash(record);
  f.strokeStyle = fill(record, "strokeStyle");
  f.fillStyle = fill(record, "fillStyle");
  f.warp = warpFromJson(record);
  f.puppet = puppetFromJson(record);
  f.distortQuad = distortQuadFromJson(record);
  const Json* path = present(record, "path");
  // The next line dereferences the pointer, so this relies on typeError not returning. The outline
  // is the one key of its own that a path cannot do without.
  if (!path) typeError("path", "an object");
  f.path = storedPath(*path, "path");
  // Holes are optional, but one entry that is not an object fails the whole layer; the bad hole is
  // not skipped.
  if (const Json* holes = list(record, "holes")) {
    for (const Json& hole : *holes) f.holes.push_back(storedPath(hole, "holes"));
  }
  const auto nonZero = record.find("nonZeroFill");
  // Only a real JSON true switches this on. Any other type, such as the string "true", counts as
  // false and raises no error, unlike the flags read through boolean().
  f.nonZeroFill = nonZero != record.end() && nonZero->is_boolean() && nonZero->get<bool>();
  f.strokeWidth = number(record, "strokeWidth", 2);
  f.startCap = storedCap(record, "startCap");
  f.endCap = storedCap(record, "endCap");
  // The fallback is fixed at 16 because paths do not read capSize.
  const CapSizes sizes = storedCapSizes(record, 16);
  f.startCapLength = sizes.startLength;
  f.startCapWidth = sizes.startWidth;
  f.endCapLength = sizes.endLength;
  f.endCapWidth = sizes.endWidth;
  LayerCommon common = layerCommonFromRecord(
      record, base,
      {"path", "holes", "nonZeroFill", "strokeStyle", "strokeWidth", "fillStyle", "startCap", "endCap",
       "startCapLength", "startCapWidth", "endCapLength", "endCapWidth", "dashLength", "dashGap"});
  return std::make_shared<const PathLayer>(std::move(common), std::move(f));
}

LayerJson writePath(const EditorLayer& layer) {
  const auto& pathLayer = static_cast<const PathLayer&>(layer);
  const PathFields& f = pathLayer.fields();
  Json r = baseToJson(pathLayer, "path");
  r["path"] = f.path.toJson();
  // No key is written for an empty list, and the reader leaves holes empty when the key is
  // missing.
  if (!f.holes.empty()) {
    Json holes = Json::array();
    for (const VectorPath& hole : f.holes) holes.push_back(hole.toJson());
    r["holes"] = std::move(holes);
  }
  if (f.nonZeroFill) r["nonZeroFill"] = true;
  if (f.strokeStyle) r["strokeStyle"] = fillStyleToJson(*f.strokeStyle);
  r["strokeWidth"] = f.strokeWidth;
  if (f.fillStyle) r["fillStyle"] = fillStyleToJson(*f.fillStyle);
  writeCaps(r, f.startCap, f.endCap, CapSizes{f.startCapLength, f.startCapWidth, f.endCapLength, f.endCapWidth});
  writeDash(r, f.dash);
  return finishedLayerJson(std::move(r), pathLayer);
}

// --- drawing

Stroke readStroke(const Json& item) {
  if (!item.is_object()) typeError("strokes", "a list of objects");
  Stroke stroke;
  const Json* points = present(item, "points");
  if (!points || !points->is_array()) typeError("points", "a list");
  stroke.points.reserve(points->size());
  for (const Json& point : *points) {
    // The size is tested before the elements are touched, because indexing past the end of a const
    // JSON array is undefined. Extra entries are ignored: [10, 5, 0.7] becomes the point (10, 5),
    // while [0] fails.
    if (!point.is_array() || point.size() < 2 || !point[0].is_number() || !point[1].is_number()) {
      typeError("points", "a list of [x, y] numbers");
    }
    stroke.points.push_back(Point{point[0].get<double>(), point[1].get<double>()});
  }
  // A stroke must have a fill, whereas shapes and paths may go without, so a missing one has to be
  // turned away before fill() is called.
  if (!object(item, "fillStyle")) typeError("fillStyle", "an object");
  stroke.fillStyle = fill(item, "fillStyle");
  stroke.strokeWidth = requiredNumber(item, "strokeWidth");
  stroke.smoothing = number(item, "smoothing", 0.5);
  stroke.streamline = number(item, "streamline", 0.5);
  stroke.thinning = number(item, "thinning", 0.5);
  stroke.pressureSensitive = boolean(item, "pressureSensitive", true);
  stroke.opacity = number(item, "opacity", 1);
  // Index 3 is srcOver, the mode of a stroke that stores none. An index outside the list, such as
  // 29, raises a range error and fails the read.
  stroke.blendMode = blendModeFromIndex(integer(item, "blendMode", 3));
  stroke.taperStart = boolean(item, "taperStart", false);
  stroke.taperEnd = boolean(item, "taperEnd", false);
  // Without the key the optional stays unset, which the writer tells apart from a list that is
  // set.
  if (const Json* pressures = list(item, "pressures")) {
    std::vector<double> values;
    values.reserve(pressures->size());
    for (const Json& p : *pressures) {
      if (!p.is_number()) typeError("pressures", "a list of numbers");
      values.push_back(p.get<double>());
    }
    stroke.pressures = std::move(values);
  }
  // Anything but an object is passed over without an error, so "round" leaves the stroke without a
  // shape.
  if (const auto shape = item.find("shape"); shape != item.end() && shape->is_object()) {
    stroke.shape = translatingValueErrors([&] { return StrokeShape::fromJson(nlohmann::json(*shape)); });
  }
  return stroke;
}

Json strokeToJson(const Stroke& stroke) {
  Json s = Json::object();
  Json points = Json::array();
  for (const Point& p : stroke.points) points.push_back(Json::array({p.x, p.y}));
  s["points"] = std::move(points);
  // The reader insists on a fill object, so a null fill is written as opaque black; leaving the
  // key out would make the record unreadable.
  s["fillStyle"] = stroke.fillStyle ? stroke.fillStyle->toJson() : solidFill(0xFF000000u)->toJson();
  s["strokeWidth"] = stroke.strokeWidth;
  s["smoothing"] = stroke.smoothing;
  s["streamline"] = stroke.streamline;
  s["thinning"] = stroke.thinning;
  s["pressureSensitive"] = stroke.pressureSensitive;
  s["opacity"] = stroke.opacity;
  s["blendMode"] = blendModeIndex(stroke.blendMode);
  s["taperStart"] = stroke.taperStart;
  s["taperEnd"] = stroke.taperEnd;
  if (stroke.pressures) s["pressures"] = *stroke.pressures;
  if (stroke.shape) s["shape"] = stroke.shape->toJson();
  return s;
}

EditorLayerPtr readDrawing(const Json& record, const LayerRecordBase& base, const AssetLookup&) {
  const Json* strokes = present(record, "strokes");
  if (!strokes || !strokes->is_array()) typeError("strokes", "a list");
  std::vector<Stroke> list;
  list.reserve(strokes->size());
  // An error in one stroke leaves this loop and fails the whole drawing, so no layer is built from
  // just some of the strokes.
  for (const Json& item : *strokes) list.push_back(readStroke(item));
  std::optional<WarpSpec> warp = warpFromJson(record);
  std::optional<PuppetSpec> puppet = puppetFromJson(record);
  std::optional<DistortQuad> quad = distortQuadFromJson(record);
  LayerCommon common = layerCommonFromRecord(record, base, {"strokes"});
  // The constructor takes the quad before the warp and the puppet, which is not the order they are
  // read in above.
  return std::make_shared<const DrawingLayer>(std::move(common), std::move(list), std::move(quad), std::move(warp),
                                              std::move(puppet));
}

LayerJson writeDrawing(const EditorLayer& layer) {
  const auto& drawing = static_cast<const DrawingLayer&>(layer);
  Json r = baseToJson(drawing, "drawing");
  Json strokes = Json::array();
  for (const Stroke& stroke : drawing.strokes()) strokes.push_back(strokeToJson(stroke));
  // Written even when empty, because the reader requires the list.
  r["strokes"] = std::move(strokes);
  return finishedLayerJson(std::move(r), drawing);
}

}  // namespace

// Each entry ties a kind name to its reader and writer. The writers cast without a check, so a
// writer must stand in the row whose layers are of its own class.
std::vector<BuiltInLayerKindCodec> vectorLayerKindCodecs() {
  return {
      {"shape", "shape", LayerKindCodec{readShape, writeShape}},
      {"line", "line", LayerKindCodec{readLine, writeLine}},
      {"path", "path", LayerKindCodec{readPath, writePath}},
      {"drawing", "drawing", LayerKindCodec{readDrawing, writeDrawing}},
  };
}

}  // namespace kestrune::project
