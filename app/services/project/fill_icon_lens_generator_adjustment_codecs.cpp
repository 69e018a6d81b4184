// The records of gradient-fill, vector-icon, spotlight, magnifier, generator and adjustment
// layers. Gradient fills, generators and adjustments carry their mask as the last known key
// with its entry; the other three name no entries.
#include <algorithm>

#include "app/core/color/gradient_ramp.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/layers/generator/generator_layer.h"
#include "app/layers/generator/generator_recipe.h"
#include "app/layers/gradient_fill/gradient_fill_layer.h"
#include "app/layers/magnifier/magnifier_layer.h"
#include "app/layers/spotlight/spotlight_layer.h"
#include "app/layers/vector_icon/vector_icon_layer.h"
#include "app/services/project/layer_codec_support.h"
#include "app/services/project/layer_kind_codecs.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;
using namespace layer_record;

namespace {

// A name key that is only compared: anything but a known name gives `fallback`.
ShapeType storedShapeType(const Json& record, const char* key, ShapeType fallback) {
  // A value that is not a string counts as missing and raises no error. The stored text is not
  // kept, so an unknown name is replaced by the fallback's name at the next save.
  const Json* v = present(record, key);
  if (!v || !v->is_string()) return fallback;
  return shapeTypeFromName(v->get_ref<const std::string&>()).value_or(fallback);
}

// A null pointer stands for no mask, which is what the writers test before adding one.
std::shared_ptr<const LayerMask> sharedMask(std::optional<LayerMask> mask) {
  return mask ? std::make_shared<const LayerMask>(std::move(*mask)) : nullptr;
}

// --- gradient fill

EditorLayerPtr readGradientFill(const Json& record, const LayerRecordBase& base, const AssetLookup& lookup) {
  std::optional<GradientRamp> ramp;
  // Uses find, so a stored null also goes to fromJson. Only a missing key skips it; the default
  // ramp is chosen when the layer is built.
  if (auto it = record.find("ramp"); it != record.end()) ramp = GradientRamp::fromJson(*it);
  GradientShape shape = GradientShape::linear;
  if (const Json* v = present(record, "shape"); v && v->is_string()) {
    // Names must match exactly: "Radial" is not "radial" and gives linear, without an error.
    shape = gradientShapeFromName(v->get<std::string>()).value_or(GradientShape::linear);
  }
  const Point origin{number(record, "originX", 0.5), number(record, "originY", 0.5)};
  const double angleDeg = number(record, "angleDeg", 0);
  const double scale = number(record, "scale", 1);
  GradientFillOptions options;
  // Keeps the aspect positive and bounded: 0.01 becomes 0.05 and 100 becomes 20. The clamped value
  // is what the next save stores.
  options.aspect = std::clamp(number(record, "aspect", 1), 0.05, 20.0);
  const bool reverse = boolean(record, "reverse", false);
  const bool dither = boolean(record, "dither", true);
  // A mask whose entry cannot be found leaves the layer without a mask; the rest of the record is
  // still read.
  options.mask = maskFromJson(record, lookup);
  LayerCommon common = layerCommonFromRecord(
      record, base, {"ramp", "shape", "originX", "originY", "angleDeg", "scale", "aspect", "reverse", "dither", "mask"});
  // The opacity is passed on its own, taken from the base and not from a key read here.
  return std::make_shared<const GradientFillLayer>(std::move(common), base.opacity,
                                                   ramp ? std::move(*ramp) : GradientRamp::defaultRamp(), shape,
                                                   origin, angleDeg, scale, reverse, dither, std::move(options));
}

LayerJson writeGradientFill(const EditorLayer& layer) {
  const auto& g = static_cast<const GradientFillLayer&>(layer);
  Json r = baseToJson(g, "gradientFill");
  r["ramp"] = g.ramp.toJson();
  r["shape"] = gradientShapeName(g.shape);
  r["originX"] = g.origin.x;
  r["originY"] = g.origin.y;
  r["angleDeg"] = g.angleDeg;
  r["scale"] = g.scale;
  // Left out at 1, the value the reader assumes. The other gradient keys are stored even at their
  // defaults.
  if (g.aspect != 1) r["aspect"] = g.aspect;
  r["reverse"] = g.reverse;
  r["dither"] = g.dither;
  AssetMap assets;
  // Stays after the other keys because an ordered_json keeps the order of insertion and the mask
  // has to come last. It also fills the assets, so it must run before they are moved into the
  // result.
  if (g.layerMask) writeLayerMask(r, assets, g.id, *g.layerMask);
  return finishedLayerJson(std::move(r), g, std::move(assets));
}

// --- vector icon

EditorLayerPtr readVectorIcon(const Json& record, const LayerRecordBase& base, const AssetLookup&) {
  VectorIconLayerFields f;
  // These three are absent from the key list below and from the writer's own lines. They travel
  // with the base keys: a stored distortQuad is written ahead of "type".
  f.specs.warp = warpFromJson(record);
  f.specs.puppet = puppetFromJson(record);
  f.specs.distortQuad = distortQuadFromJson(record);
  // The one key an icon cannot do without; a record lacking it fails to read instead of giving an
  // empty icon.
  std::string svgPath = requiredString(record, "svgPath");
  f.catalogId = optionalString(record, "catalogId");
  // Each side has its own default, so a record with only viewBoxW 24 gives a box of 24 by 256.
  const toolkit::Size viewBox(number(record, "viewBoxW", 256), number(record, "viewBoxH", 256));
  // A missing fill or stroke style stays null, and the writer leaves a null one out again.
  FillStylePtr fillStyle = fill(record, "fillStyle");
  f.strokeStyle = fill(record, "strokeStyle");
  f.strokeWidth = number(record, "strokeWidth", 0);
  LayerCommon common = layerCommonFromRecord(
      record, base, {"svgPath", "catalogId", "viewBoxW", "viewBoxH", "fillStyle", "strokeStyle", "strokeWidth"});
  return std::make_shared<const VectorIconLayer>(std::move(common), std::move(svgPath), viewBox, std::move(fillStyle),
                                                 std::move(f));
}

LayerJson writeVectorIcon(const EditorLayer& layer) {
  const auto& icon = static_cast<const VectorIconLayer&>(layer);
  Json r = baseToJson(icon, "vector_icon");
  r["svgPath"] = icon.svgPath;
  if (icon.catalogId) r["catalogId"] = *icon.catalogId;
  r["viewBoxW"] = icon.viewBox.width;
  r["viewBoxH"] = icon.viewBox.height;
  if (icon.fillStyle) r["fillStyle"] = fillStyleToJson(*icon.fillStyle);
  if (icon.strokeStyle) r["strokeStyle"] = fillStyleToJson(*icon.strokeStyle);
  // Stored even without a stroke style, so the width is not lost while there is no stroke.
  r["strokeWidth"] = icon.strokeWidth;
  return finishedLayerJson(std::move(r), icon);
}

// --- spotlight

EditorLayerPtr readSpotlight(const Json& record, const LayerRecordBase& base, const AssetLookup&) {
  SpotlightFields f;
  // An unknown shape name falls back to the ellipse, while a darkness or colour of the wrong type
  // makes the read fail.
  f.shapeType = storedShapeType(record, "shapeType", ShapeType::ellipse);
  // No range is applied here. The numbers go on as read, and a stored darkness of 2 is 1 by the
  // time the layer reports it.
  f.darkness = number(record, "darkness", 0.6);
  f.feather = number(record, "feather", 24);
  f.overlayColor = toolkit::Color(argb(record, "overlayColor", 0xFF000000u));
  LayerCommon common = layerCommonFromRecord(record, base, {"shapeType", "darkness", "feather", "overlayColor"});
  return std::make_shared<const SpotlightLayer>(std::move(common), f);
}

LayerJson writeSpotlight(const EditorLayer& layer) {
  const auto& s = static_cast<const SpotlightLayer&>(layer);
  Json r = baseToJson(s, "spotlight");
  r["shapeType"] = shapeTypeName(s.shapeType());
  r["darkness"] = s.darkness();
  r["feather"] = s.feather();
  // Stored as the plain integer that argb reads back, with alpha in the top byte: opaque blue,
  // 0xFF0000FF, is 4278190335.
  r["overlayColor"] = s.overlayColor().value;
  return finishedLayerJson(std::move(r), s);
}

// --- magnifier

EditorLayerPtr readMagnifier(const Json& record, const LayerRecordBase& base, const AssetLookup&) {
  MagnifierFields f;
  f.zoom = number(record, "zoom", 2);
  f.shapeType = storedShapeType(record, "shapeType", ShapeType::ellipse);
  f.cornerRadius = number(record, "cornerRadius", 0);
  // A default of 0 means no glass, so a record without the three glass keys gives a plain lens.
  f.refraction = number(record, "refraction", 0);
  f.surfaceReach = number(record, "surfaceReach", 0.45);
  f.dispersion = number(record, "dispersion", 0);
  f.borderWidth = number(record, "borderWidth", 3);
  f.borderColor = toolkit::Color(argb(record, "borderColor", 0xE6111111u));
  LayerCommon common = layerCommonFromRecord(record, base,
                                             {"zoom", "shapeType", "cornerRadius", "refraction", "surfaceReach",
                                              "dispersion", "borderWidth", "borderColor"});
  return std::make_shared<const MagnifierLayer>(std::move(common), f);
}

LayerJson writeMagnifier(const EditorLayer& layer) {
  const auto& m = static_cast<const MagnifierLayer&>(layer);
  Json r = baseToJson(m, "magnifier");
  r["zoom"] = m.zoom();
  // The ellipse is left out because it is the reader's fallback; the spotlight writer, by
  // contrast, stores its shape in every case.
  if (m.shapeType() != ShapeType::ellipse) r["shapeType"] = shapeTypeName(m.shapeType());
  if (m.cornerRadius() != 0) r["cornerRadius"] = m.cornerRadius();
  // The three glass keys are written together or not at all. With a refraction of 0.001 there is
  // no glass, so a surfaceReach of 0.9 is dropped and reads back as 0.45.
  if (m.hasGlass()) {
    r["refraction"] = m.refraction();
    r["surfaceReach"] = m.surfaceReach();
    r["dispersion"] = m.dispersion();
  }
  r["borderWidth"] = m.borderWidth();
  r["borderColor"] = m.borderColor().value;
  return finishedLayerJson(std::move(r), m);
}

// --- generator

EditorLayerPtr readGenerator(const Json& record, const LayerRecordBase& base, const AssetLookup& lookup) {
  // A recipe no registered family reads fails here with its own message; the dispatch then
  // keeps the record as it was read, so a family this build lacks loses nothing.
  if (const Json* v = present(record, "recipe"); v && !v->is_object()) typeError("recipe", "an object");
  GeneratorFields f;
  // The layer id is passed along so that a message about the recipe can name its layer. Value
  // errors from the recipe are translated into the codec's own kind.
  f.recipe = translatingValueErrors([&] { return generatorLayerRecipe(record, base.id); });
  // The four corners are read separately even when linked; nothing here makes them equal.
  f.cornerTopLeft = number(record, "cornerTopLeft", 0);
  f.cornerTopRight = number(record, "cornerTopRight", 0);
  f.cornerBottomLeft = number(record, "cornerBottomLeft", 0);
  f.cornerBottomRight = number(record, "cornerBottomRight", 0);
  f.isCornerRadiusLinked = boolean(record, "isCornerRadiusLinked", true);
  f.mask = sharedMask(maskFromJson(record, lookup));
  // As with icons, the deformations are not in the key list below and are not written by
  // writeGenerator itself.
  f.warp = warpFromJson(record);
  f.puppet = puppetFromJson(record);
  f.distortQuad = distortQuadFromJson(record);
  LayerCommon common = layerCommonFromRecord(record, base,
                                             {"recipe", "cornerTopLeft", "cornerTopRight", "cornerBottomLeft",
                                              "cornerBottomRight", "isCornerRadiusLinked", "mask"});
  return std::make_shared<const GeneratorLayer>(std::move(common), std::move(f));
}

LayerJson writeGenerator(const EditorLayer& layer) {
  const auto& g = static_cast<const GeneratorLayer&>(layer);
  const GeneratorFields& f = g.fields();
  Json r = baseToJson(g, "generator");
  // A null recipe becomes an empty object, so the key is present and has the type the reader
  // checks for.
  r["recipe"] = f.recipe ? f.recipe->toJson() : Json::object();
  r["cornerTopLeft"] = f.cornerTopLeft;
  r["cornerTopRight"] = f.cornerTopRight;
  r["cornerBottomLeft"] = f.cornerBottomLeft;
  r["cornerBottomRight"] = f.cornerBottomRight;
  r["isCornerRadiusLinked"] = f.isCornerRadiusLinked;
  AssetMap assets;
  // Added after the corner keys so that the mask stays last, and before the assets are moved out.
  if (f.mask) writeLayerMask(r, assets, g.id, *f.mask);
  return finishedLayerJson(std::move(r), g, std::move(assets));
}

// --- adjustment

EditorLayerPtr readAdjustment(const Json& record, const LayerRecordBase& base, const AssetLookup& lookup) {
  // A kind that is not a string is an error here, unlike the gradient's shape. An unknown string
  // is not: "curve" gives the default kind, brightnessContrast.
  const std::optional<std::string> token = optionalString(record, "kind");
  const AdjustmentKind kind =
      adjustmentKindOrDefault(token ? std::optional<std::string_view>(*token) : std::nullopt);
  const Json* stored = object(record, "adjustments");
  // A missing set gives the identity, so the layer gets a set either way.
  ImageAdjustmentsPtr adjustments =
      stored ? translatingValueErrors([&] { return ImageAdjustments::fromJson(*stored); }) : ImageAdjustments::identity();
  std::optional<LayerMask> mask = maskFromJson(record, lookup);
  // The layer keeps no bounds, pivot, blending, material or extended blend of its own; the
  // stored ones were checked with the base and are not kept.
  LayerCommon common = layerCommonFromRecord(record, base, {"kind", "adjustments", "mask"});
  return std::make_shared<const AdjustmentLayer>(std::move(common), kind, std::move(adjustments),
                                                 sharedMask(std::move(mask)));
}

LayerJson writeAdjustment(const EditorLayer& layer) {
  const auto& a = static_cast<const AdjustmentLayer&>(layer);
  Json r = baseToJson(a, "adjustment");
  r["kind"] = std::string(adjustmentKindToken(a.kind()));
  // A null or identity set is left out, since the reader makes the identity from a missing key.
  if (a.adjustments() && !a.adjustments()->isIdentity()) r["adjustments"] = a.adjustments()->toJson();
  AssetMap assets;
  // The mask comes back as a plain pointer, null when there is none; it is written last, as in the
  // other masked kinds.
  if (const LayerMask* mask = a.mask()) writeLayerMask(r, assets, a.id, *mask);
  return finishedLayerJson(std::move(r), a, std::move(assets));
}

}  // namespace

// The names are stored in project files, and each is also the type its writer passes to
// baseToJson. Renaming one, or evening out "vector_icon" with "gradientFill", would leave saved
// records without their reader.
std::vector<BuiltInLayerKindCodec> fillIconLensGeneratorAdjustmentLayerKindCodecs() {
  return {
      {"gradientFill", "gradientFill", LayerKindCodec{readGradientFill, writeGradientFill}},
      {"vector_icon", "vector_icon", LayerKindCodec{readVectorIcon, writeVectorIcon}},
      {"spotlight", "spotlight", LayerKindCodec{readSpotlight, writeSpotlight}},
      {"magnifier", "magnifier", LayerKindCodec{readMagnifier, writeMagnifier}},
      {"generator", "generator", LayerKindCodec{readGenerator, writeGenerator}},
      {"adjustment", "adjustment", LayerKindCodec{readAdjustment, writeAdjustment}},
  };
}

}  // namespace kestrune::project
