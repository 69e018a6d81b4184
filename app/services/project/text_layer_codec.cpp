/*
 * Turns text-layer records into TextLayer objects and back. readText checks the required keys and
 * indices, passes the runs through textRunsForContent together with the content, and hands
 * everything to the layer; writeText emits the keys in a fixed order and leaves out several that
 * hold their default. Run offsets count UTF-16 units although the content is UTF-8, so the text is
 * converted before ranges are adjusted. Bad values that cannot be defaulted are raised as
 * exceptions, and no partial layer is returned.
 */
#include "app/services/project/text_layer_codec.h"

#include <algorithm>
#include <cmath>

#include "app/core/vector_path.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/text/utf16_text.h"
#include "app/services/project/layer_codec_support.h"
#include "app/services/project/layer_kind_codecs.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;
using namespace layer_record;

namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// An offset inside a surrogate pair moves back to the pair's start. The move keeps the order of
// offsets, so runs that did not overlap still do not.
int wholeCodePointOffset(const std::u16string& text, int offset) {
  // Offsets at or beyond either end cannot split a pair, and returning early keeps text[i] and
  // text[i - 1] in bounds.
  if (offset <= 0 || offset >= static_cast<int>(text.size())) return offset;
  const auto i = static_cast<std::size_t>(offset);
  // In a text of "a", an emoji and "b" the emoji takes units 1 and 2, so offset 2 becomes 1. A low
  // surrogate without a high one before it is no pair and its offset stays put.
  return isLowSurrogate(text[i]) && isHighSurrogate(text[i - 1]) ? offset - 1 : offset;
}

// The run keys that must have their JSON type when present (null counts as absent).
void checkRunTypes(const Json& run) {
  // Checks the JSON type and not the value: 1.9 passes as a start. A wrong type raises here,
  // before the runs are built, and so rejects the whole text record.
  for (const char* key : {"s", "e", "fontWeight", "fontStyle", "color", "fontSize", "letterSpacing"}) {
    if (const Json* v = present(run, key); v && !v->is_number()) typeError(std::string("runs.") + key, "a number");
  }
  if (const Json* v = present(run, "fontFamily"); v && !v->is_string()) typeError("runs.fontFamily", "a string");
  for (const char* key : {"underline", "lineThrough"}) {
    if (const Json* v = present(run, key); v && !v->is_boolean()) typeError(std::string("runs.") + key, "a boolean");
  }
}

int storedWeight(std::int64_t weight) {
  // 400 needs no place in the list, since a weight that matches nothing ends up there: 400 itself,
  // 450 and 1000 alike.
  for (int known : {100, 200, 300, 500, 600, 700, 800, 900}) {
    if (weight == known) return known;
  }
  return 400;
}

template <typename Enum>
Enum indexedValue(const Json& record, const char* key, int count) {
  const std::int64_t index = integer(record, key, 0);
  // count is one past the last valid index: with a count of 2, index 1 passes and 2 throws. The
  // test precedes the cast, so no enum value out of range is made.
  if (index < 0 || index >= count) {
    throw LayerRangeError("Layer record: \"" + std::string(key) + "\" " + std::to_string(index) + " is outside 0 to " +
                          std::to_string(count - 1));
  }
  return static_cast<Enum>(index);
}

EditorLayerPtr readText(const Json& record, const LayerRecordBase& base, const AssetLookup&) {
  std::string content = requiredString(record, "content");
  const double fontSize = requiredNumber(record, "fontSize");
  TextLayerFields f;
  f.fontFamily = optionalString(record, "fontFamily").value_or("");
  const int fontWeight = storedWeight(integer(record, "fontWeight", 400));
  // An absent fill is refused as well as a mistyped one, since text has no default fill.
  if (!object(record, "fillStyle")) typeError("fillStyle", "an object");
  FillStylePtr fillStyle = fill(record, "fillStyle");
  f.fontStyle = indexedValue<toolkit::FontStyle>(record, "fontStyle", 2);
  const auto textAlign = indexedValue<toolkit::TextAlign>(record, "textAlign", 6);
  f.hasFixedWidth = boolean(record, "hasFixedWidth", false);
  f.ignoreWrap = boolean(record, "ignoreWrap", false);
  f.fitLinesToWidth = boolean(record, "fitLinesToWidth", false);
  f.hasFixedHeight = boolean(record, "hasFixedHeight", false);
  f.letterSpacing = number(record, "letterSpacing", 0);
  f.lineHeight = _lineHeightFromJson(record.value("lineHeight", Json()));
  f.strokeWidth = optionalNumber(record, "strokeWidth");
  f.strokeStyle = fill(record, "strokeStyle");
  f.shadowOffset = Point{number(record, "shadowOffsetX", 0), number(record, "shadowOffsetY", 0)};
  f.shadowBlurRadius = number(record, "shadowBlurRadius", 0);
  f.shadowColor = Color::fromArgb(argb(record, "shadowColor", 0x80000000u));
  if (const Json* path = object(record, "textPath")) {
    f.textPath = translatingValueErrors([&] { return VectorPath::fromJson(nlohmann::json(*path)); });
  }
  // Clamped, where fontStyle and textAlign throw: 7 becomes 2 and -1 becomes 0, and the record
  // still loads.
  f.pathBaseline = static_cast<PathBaseline>(std::clamp<std::int64_t>(integer(record, "pathBaseline", 0), 0, 2));
  f.pathStartOffset = number(record, "pathStartOffset", 0);
  f.flipPath = boolean(record, "flipPath", false);
  f.underline = boolean(record, "underline", false);
  f.lineThrough = boolean(record, "lineThrough", false);
  f.slantDeg = number(record, "slantDeg", 0);
  // Has to run before content is moved into the layer below, as the runs are measured against it.
  f.runs = textRunsForContent(record.value("runs", Json()), content);
  f.warp = warpFromJson(record);
  f.puppet = puppetFromJson(record);
  f.distortQuad = distortQuadFromJson(record);
  // The text keys read above are listed so that they are not carried along as unknown keys; a key
  // newly read for text belongs in the list too.
  LayerCommon common = layerCommonFromRecord(
      record, base,
      {"content", "fontSize", "fontFamily", "fontWeight", "fillStyle", "fontStyle", "textAlign", "hasFixedWidth",
       "ignoreWrap", "fitLinesToWidth", "hasFixedHeight", "letterSpacing", "lineHeight", "strokeWidth", "strokeStyle",
       "shadowOffsetX", "shadowOffsetY", "shadowBlurRadius", "shadowColor", "textPath", "pathBaseline",
       "pathStartOffset", "flipPath", "underline", "lineThrough", "slantDeg", "runs"});
  return std::make_shared<const TextLayer>(std::move(common), std::move(content), fontSize, fontWeight,
                                           std::move(fillStyle), textAlign, std::move(f));
}

LayerJson writeText(const EditorLayer& layer) {
  const auto& t = static_cast<const TextLayer&>(layer);
  Json r = baseToJson(t, "text");
  r["content"] = t.content;
  r["fontSize"] = t.fontSize;
  r["fontFamily"] = t.fontFamily;
  r["fontWeight"] = t.fontWeight;
  // A text without a fill still writes an object, because readText refuses a record that has no
  // fillStyle object.
  r["fillStyle"] = t.fillStyle ? fillStyleToJson(*t.fillStyle) : Json::object();
  r["fontStyle"] = static_cast<int>(t.fontStyle);
  r["textAlign"] = static_cast<int>(t.textAlign);
  r["hasFixedWidth"] = t.hasFixedWidth;
  if (t.ignoreWrap) r["ignoreWrap"] = true;
  if (t.fitLinesToWidth) r["fitLinesToWidth"] = true;
  r["hasFixedHeight"] = t.hasFixedHeight;
  r["letterSpacing"] = t.letterSpacing;
  if (t.lineHeight) r["lineHeight"] = *t.lineHeight;
  if (t.strokeWidth) r["strokeWidth"] = *t.strokeWidth;
  if (t.strokeStyle) r["strokeStyle"] = fillStyleToJson(*t.strokeStyle);
  r["shadowOffsetX"] = t.shadowOffset.x;
  r["shadowOffsetY"] = t.shadowOffset.y;
  r["shadowBlurRadius"] = t.shadowBlurRadius;
  r["shadowColor"] = t.shadowColor.toArgb();
  // The three path settings go out only together with a path; a text without one writes none of
  // them, whatever values it holds.
  if (t.textPath) {
    r["textPath"] = t.textPath->toJson();
    r["pathBaseline"] = static_cast<int>(t.pathBaseline);
    r["pathStartOffset"] = t.pathStartOffset;
    r["flipPath"] = t.flipPath;
  }
  if (t.underline) r["underline"] = true;
  if (t.lineThrough) r["lineThrough"] = true;
  if (t.slantDeg != 0) r["slantDeg"] = t.slantDeg;
  if (!t.runs.empty()) {
    Json runs = Json::array();
    for (const TextStyleRun& run : t.runs) runs.push_back(textRunToJson(run));
    r["runs"] = std::move(runs);
  }
  return finishedLayerJson(std::move(r), t);
}

}  // namespace

Json textRunToJson(const TextStyleRun& run) { return run.toJson(); }

TextRunList textRunsForContent(const Json& value, std::string_view content) {
  if (!value.is_array() || value.empty()) return TextRunList();
  for (const Json& item : value) {
    if (item.is_object()) checkRunTypes(item);
  }
  // Run offsets are limited by the UTF-16 length, not by the byte count: "a", an emoji and "b"
  // make 6 bytes but 4 units.
  const std::u16string text = utf16FromUtf8(content);
  const TextRunList runs = textRunsFromJson(value, static_cast<int>(text.size()));
  bool splitsAPair = false;
  std::vector<TextStyleRun> whole;
  whole.reserve(runs.size());
  for (const TextStyleRun& run : runs) {
    const int s = wholeCodePointOffset(text, run.s);
    const int e = wholeCodePointOffset(text, run.e);
    splitsAPair = splitsAPair || s != run.s || e != run.e;
    whole.push_back(run.withRange(s, e));
  }
  // Moving an offset can empty a run, as 1..2 over the first half of an emoji becomes 1..1, so
  // moved runs are normalised again. When nothing moved, the list from textRunsFromJson is
  // returned as it is.
  return splitsAPair ? normalizeRuns(whole, static_cast<int>(text.size())) : runs;
}

std::optional<double> _lineHeightFromJson(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_number()) typeError("lineHeight", "a number");
  const double v = value.get<double>();
  if (!std::isfinite(v) || v == 1.0) return std::nullopt;
  return v;
}

std::vector<BuiltInLayerKindCodec> textLayerKindCodecs() {
  return {{"text", "text", LayerKindCodec{readText, writeText}}};
}

}  // namespace kestrune::project
