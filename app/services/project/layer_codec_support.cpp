/*
 * Converts the fields that layers of different kinds share between editor objects and JSON
 * records. Reading goes through small accessors that treat a missing key and a null alike and
 * throw when a value has the wrong JSON type. Default or identity values are mostly left out on
 * writing, and the readers of warps, puppets and quads likewise turn an identity into no value.
 * Keys that no reader knows are kept on the layer when it is loaded and put back when its record
 * is finished. Mask pixels travel outside the record as PNG assets, which masks of the same plane
 * share.
 */
#include "app/services/project/layer_codec_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/core/log.h"
#include "app/layers/base/extended_blend_mode.h"
#include "app/layers/blend_mode_index.h"
#include "app/layers/material/layer_material.h"
#include "app/layers/perspective_warp/perspective_warp_spec.h"
#include "app/layers/text_wrap/text_wrap.h"
#include "app/services/project/shared_entries.h"

namespace kestrune::project {

using Json = nlohmann::ordered_json;

namespace layer_record {

// The result points into the record, so it is valid only while the record lives unchanged. A
// record that is not an object yields null instead of an exception.
const Json* present(const Json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() || it->is_null() ? nullptr : &*it;
}

// Callers use the value straight after calling this, without a return of their own, so it must go
// on throwing.
void typeError(const std::string& key, const char* expected) {
  throw LayerTypeError("Layer record: \"" + key + "\" is not " + expected);
}

// A missing key is reported as a type error too, as there is no fallback.
std::string requiredString(const Json& record, const char* key) {
  const Json* v = present(record, key);
  if (!v || !v->is_string()) typeError(key, "a string");
  return v->get<std::string>();
}

std::optional<std::string> optionalString(const Json& record, const char* key) {
  const Json* v = present(record, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) typeError(key, "a string");
  return v->get<std::string>();
}

double requiredNumber(const Json& record, const char* key) {
  const Json* v = present(record, key);
  if (!v || !v->is_number()) typeError(key, "a number");
  const double d = v->get<double>();
  // A required number has no substitute value, so infinity and NaN are errors here, whereas
  // number() replaces them with its fallback.
  if (!std::isfinite(d)) throw LayerRangeError("Layer record: \"" + std::string(key) + "\" is not a finite number");
  return d;
}

// The fallback covers a missing, null or non-finite value; a string or boolean still throws.
double number(const Json& record, const char* key, double fallback) {
  const Json* v = present(record, key);
  if (!v) return fallback;
  if (!v->is_number()) typeError(key, "a number");
  const double d = v->get<double>();
  return std::isfinite(d) ? d : fallback;
}

// A missing key gives nullopt, while a non-finite value gives what the caller passed as nonFinite,
// so the two cases can be treated differently.
std::optional<double> optionalNumber(const Json& record, const char* key, std::optional<double> nonFinite) {
  const Json* v = present(record, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) typeError(key, "a number");
  const double d = v->get<double>();
  return std::isfinite(d) ? std::optional<double>(d) : nonFinite;
}

bool boolean(const Json& record, const char* key, bool fallback) {
  const Json* v = present(record, key);
  if (!v) return fallback;
  if (!v->is_boolean()) typeError(key, "a boolean");
  return v->get<bool>();
}

// A value written as 3.0 is a floating-point number in JSON terms and throws.
std::int64_t integer(const Json& record, const char* key, std::int64_t fallback) {
  const Json* v = present(record, key);
  if (!v) return fallback;
  if (!v->is_number_integer()) typeError(key, "an integer");
  if (v->is_number_unsigned()) {
    const std::uint64_t u = v->get<std::uint64_t>();
    // An unsigned value above the signed maximum would turn negative in the cast, so it is held at
    // the limit: 9223372036854775808 becomes 9223372036854775807.
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                                    : static_cast<std::int64_t>(u);
  }
  return v->get<std::int64_t>();
}

int truncatedNumber(const Json& record, const char* key, int fallback) {
  const Json* v = present(record, key);
  if (!v) return fallback;
  if (!v->is_number()) typeError(key, "a number");
  if (v->is_number_integer()) {
    // Integers skip the detour through double and are clamped to int, so 3000000000 becomes
    // 2147483647.
    const std::int64_t i = integer(record, key, fallback);
    return static_cast<int>(std::clamp<std::int64_t>(i, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  }
  const double d = v->get<double>();
  if (!std::isfinite(d)) return fallback;
  // The clamp has to come before the cast, because converting an out-of-range double to int is
  // undefined. -2.7 becomes -2.
  return static_cast<int>(std::clamp(std::trunc(d), double(std::numeric_limits<int>::min()),
                                     double(std::numeric_limits<int>::max())));
}

std::uint32_t argb(const Json& record, const char* key, std::uint32_t fallback) {
  const Json* v = present(record, key);
  if (!v) return fallback;
  if (!v->is_number_integer()) typeError(key, "an integer colour");
  if (v->is_number_unsigned()) return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  // The low 32 bits are kept, so a colour saved as a signed number still works: -16777216 becomes
  // 0xFF000000.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v->get<std::int64_t>()));
}

FillStylePtr fill(const Json& record, const char* key) {
  const Json* v = present(record, key);
  if (!v) return nullptr;
  if (!v->is_object()) typeError(key, "an object");
  return translatingValueErrors([&] { return FillStyle::fromJson(*v); });
}

// Null means the key is absent, so callers must test the pointer before using it.
const Json* object(const Json& record, const char* key) {
  const Json* v = present(record, key);
  if (v && !v->is_object()) typeError(key, "an object");
  return v;
}

const Json* list(const Json& record, const char* key) {
  const Json* v = present(record, key);
  if (v && !v->is_array()) typeError(key, "a list");
  return v;
}

}  // namespace layer_record

using namespace layer_record;

// These are the keys that baseToJson can write, and the two must change together: a key missing
// here would be kept as unknown on loading. "mask" is not among them, so a layer kind that reads a
// mask has to name it in its kindKeys.
bool isBaseRecordKey(std::string_view key) {
  static constexpr std::array<std::string_view, 24> kKeys{
      "id",        "name",    "isVisible", "isLocked",    "opacity",         "fillOpacity",
      "blendMode", "transform", "bounds",  "pivotX",      "pivotY",          "effects",
      "clipToBelow", "animation", "linkId", "warp",       "textWrap",        "puppet",
      "distortQuad", "perspectiveWarp", "material", "extendedBlend", "blending", "type"};
  return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

// Most values come from the already parsed base; the raw record is consulted only for the
// animation and the unknown keys. The geometry specs such as warp and puppet are not filled in
// here.
LayerCommon layerCommonFromRecord(const Json& record, const LayerRecordBase& base,
                                  std::initializer_list<std::string_view> kindKeys) {
  LayerCommon common;
  common.id = base.id;
  common.name = base.name;
  common.isVisible = base.isVisible;
  common.isLocked = base.isLocked;
  common.opacity = base.opacity;
  common.fillOpacity = base.fillOpacity;
  common.blendMode = base.blendMode;
  if (base.extendedBlend) common.extendedBlend = extendedBlendModeFromName(*base.extendedBlend);
  common.transform = base.transform;
  // Taken as four edges here, whereas baseToJson writes width and height in the last two places.
  common.bounds = Rect{base.bounds.left, base.bounds.top, base.bounds.right, base.bounds.bottom};
  common.pivotNormalized = Point{base.pivotX, base.pivotY};
  common.effects = effectsFromJson(base.effects);
  common.clipToBelow = base.clipToBelow;
  common.linkId = base.linkId;
  if (base.material) common.material = translatingValueErrors([&] { return MaterialRegistry::fromJson(*base.material); });
  if (base.blending) common.blending = translatingValueErrors([&] { return LayerBlending::fromJson(*base.blending); });
  // Looked up directly rather than through present(), so an explicit null also reaches the
  // animation parser.
  auto animation = record.find("animation");
  if (animation != record.end()) common.animation = LayerAnimation::fromJson(*animation);
  // The predicate answers true for known keys, those of the base and those of the kind; what
  // remains is stored for finishedLayerJson.
  common.keptKeys = KeptKeys::unknownIn(record, [&](std::string_view key) {
    return isBaseRecordKey(key) || std::find(kindKeys.begin(), kindKeys.end(), key) != kindKeys.end();
  });
  return common;
}

// The JSON type keeps insertion order, so the order of these statements is the order of keys in
// the saved record, and moving one changes the output.
Json baseToJson(const EditorLayer& layer, std::string_view type) {
  Json r = Json::object();
  r["id"] = layer.id;
  r["name"] = layer.name;
  r["isVisible"] = layer.isVisible;
  r["isLocked"] = layer.isLocked;
  r["opacity"] = layer.opacity;
  // Left out at exactly 1.0, so a missing key has to be read as full fill opacity.
  if (layer.fillOpacity != 1.0) r["fillOpacity"] = layer.fillOpacity;
  r["blendMode"] = blendModeIndex(layer.blendMode);
  Json transform = Json::array();
  for (double v : layer.transform.m) transform.push_back(v);
  r["transform"] = std::move(transform);
  const Rect b = layer.bounds();
  r["bounds"] = Json::array({b.left, b.top, b.width(), b.height()});
  r["pivotX"] = layer.pivotNormalized.x;
  r["pivotY"] = layer.pivotNormalized.y;
  if (!layer.effects.empty()) r["effects"] = effectsToJson(layer.effects);
  if (layer.clipToBelow) r["clipToBelow"] = true;
  if (auto animation = layer.animation.toJson()) r["animation"] = std::move(*animation);
  if (layer.linkId) r["linkId"] = *layer.linkId;
  // An identity warp changes nothing and is skipped, which agrees with warpFromJson returning no
  // warp for one.
  if (const WarpSpec* warp = layer.warp(); warp && !warp->isIdentity()) r["warp"] = warp->toList();
  if (const TextWrap* wrap = layer.textWrap()) r["textWrap"] = wrap->toJson();
  if (const PuppetSpec* puppet = layer.puppet(); puppet && !puppet->isIdentity()) r["puppet"] = puppet->toList();
  if (const DistortQuad* quad = layer.distortQuad(); quad && !quad->isIdentity()) r["distortQuad"] = quad->toList();
  if (const PerspectiveWarpSpec* perspective = layer.perspectiveWarp(); perspective && !perspective->planes().empty()) {
    r["perspectiveWarp"] = perspective->toJson();
  }
  if (layer.material) r["material"] = layer.material->toJson();
  if (layer.extendedBlend) r["extendedBlend"] = extendedBlendModeName(*layer.extendedBlend);
  // The conversion may yield something other than an object, or an empty one; in both cases the
  // key is left out.
  if (Json blending = layer.blending.toJson(); blending.is_object() && !blending.empty()) r["blending"] = std::move(blending);
  r["type"] = std::string(type);
  return r;
}

// Takes the record once its known keys are set and adds the unknown ones kept at loading, so they
// survive a load and save. Record and assets are then moved into the result.
LayerJson finishedLayerJson(Json record, const EditorLayer& layer, AssetMap assets) {
  layer.keptKeys.writeInto(record);
  return LayerJson{std::move(assets), std::move(record)};
}

// Only corners that are not round are written, so a missing key stands for round.
void writeCornerStyles(Json& record, CornerStyle topLeft, CornerStyle topRight, CornerStyle bottomLeft,
                       CornerStyle bottomRight) {
  const std::pair<const char*, CornerStyle> corners[] = {{"cornerStyleTopLeft", topLeft},
                                                         {"cornerStyleTopRight", topRight},
                                                         {"cornerStyleBottomLeft", bottomLeft},
                                                         {"cornerStyleBottomRight", bottomRight}};
  for (const auto& [key, style] : corners) {
    if (style != CornerStyle::round) record[key] = cornerStyleName(style);
  }
}

std::optional<WarpSpec> warpFromJson(const Json& record) {
  const Json* v = list(record, "warp");
  if (!v) return std::nullopt;
  WarpSpec spec = translatingValueErrors([&] { return WarpSpec::fromList(*v); });
  if (spec.isIdentity()) return std::nullopt;
  return spec;
}

std::optional<PuppetSpec> puppetFromJson(const Json& record) {
  const Json* v = list(record, "puppet");
  if (!v) return std::nullopt;
  std::optional<PuppetSpec> spec = translatingValueErrors([&] { return PuppetSpec::fromList(*v); });
  // The puppet parser may itself return no value, so that is tested before asking for the
  // identity.
  if (!spec || spec->isIdentity()) return std::nullopt;
  return spec;
}

std::optional<DistortQuad> distortQuadFromJson(const Json& record) {
  const Json* v = list(record, "distortQuad");
  if (!v) return std::nullopt;
  DistortQuad quad = translatingValueErrors([&] { return DistortQuad::fromList(*v); });
  if (quad.isIdentity()) return std::nullopt;
  return quad;
}

// A mask without a string "assetRef" throws, but one whose asset cannot be found is dropped and
// the layer loads without it.
std::optional<LayerMask> maskFromJson(const Json& record, const AssetLookup& lookup) {
  const Json* mask = object(record, "mask");
  if (!mask) return std::nullopt;
  const std::string ref = requiredString(*mask, "assetRef");
  const AssetBytes bytes = lookup(ref);
  if (!bytes) return std::nullopt;
  return translatingValueErrors([&] {
    using Plane = std::vector<std::uint8_t>;
    const auto decode = [&]() -> std::pair<std::shared_ptr<const Plane>, std::uint64_t> {
      DecodedMaskPlane plane = MaskCodec::decodePng(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
      // The size is read before the move below takes the vector's contents away.
      const std::uint64_t pixels = plane.plane.size();
      return {std::make_shared<const Plane>(std::move(plane.plane)), pixels};
    };
    // Every mask of the document that names this entry shares its plane.
    SharedEntryDecodes* shared = currentEntryDecodes();
    // Without a current decode store each mask decodes its own plane, and the pixel count returned
    // alongside is ignored.
    return LayerMask::fromJson(*mask, shared ? shared->shared<Plane>(bytes, "mask", decode) : decode().first);
  });
}

void writeLayerMask(Json& record, AssetMap& assets, const std::string& layerId, const LayerMask& mask) {
  // A mask without pixels or with a width or height of zero or less leaves both record and assets
  // untouched.
  if (!mask.pixels || mask.pixels->empty() || mask.width <= 0 || mask.height <= 0) return;
  // Masks of one plane are encoded once and name one entry.
  const std::string how = "mask|" + std::to_string(mask.width) + "x" + std::to_string(mask.height);
  std::pair<std::string, AssetBytes> entry;
  try {
    // The shape is part of the description passed along, so one buffer used as 4x3 and as 6x2 is
    // described by "mask|4x3" and "mask|6x2". The encoder is passed as a callable, so a plane that
    // is already encoded need not be encoded again.
    entry = sharedEntry(LayerMask::assetRefForLayer(layerId), mask.pixels.get(), how, mask.pixels,
                        [&] { return std::make_shared<const std::vector<std::uint8_t>>(MaskCodec::encodePng(mask)); });
  } catch (const MaskFormatError& error) {
    Log("layer_serialization").debug("mask of layer " + layerId + " not written - " + error.what());
    // A mask that cannot be encoded does not stop the save. Leaving before the two writes below
    // keeps the record from naming an asset that was not added.
    return;
  }
  // The returned name is used, not the one proposed for this layer, because a shared plane may
  // already be stored under another layer's name.
  record["mask"] = mask.toJson(entry.first);
  assets.add(entry.first, entry.second);
}

}  // namespace kestrune::project
