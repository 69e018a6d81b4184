/*
 * Reads and writes the JSON of the sky replacement, its asset reference and the mockup info, turns
 * stored enum names into values and back, and builds and hashes the scene values. Each reader
 * refuses its value only when a required key is bad and lets the optional keys fall back, so one
 * damaged setting does not lose the rest. The writers leave out optional keys that hold their
 * fallback, so the conditions in toJson and the fallbacks in fromJson have to change together. The
 * scene constructor takes ownership of its lists first and then checks that no layer id repeats.
 */
#include "app/layers/group/group_scene_specs.h"

#include <array>
#include <unordered_set>

#include "app/core/color/json_numbers.h"
#include "app/core/json_read.h"
#include "app/layers/base/ordered_read.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace {

// The position of a name in its table is the numeric value of the enumerator: "stock" at index 2
// becomes SkySourceKind::stock. The match is exact, including case.
template <typename Enum, std::size_t N>
std::optional<Enum> byName(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// These tables are indexed by enumerator value in the name functions and searched by byName, so
// their order has to follow the enum declarations in the header. Moving a name would change what
// stored documents read as.
constexpr std::array<std::string_view, 4> kSkySourceKinds{"bundled", "cloud", "stock", "userFile"};
constexpr std::array<std::string_view, 3> kPlaneRoles{"background", "content", "subject"};
constexpr std::array<std::string_view, 5> kMotionPresets{"orbit", "pushIn", "sway", "drift", "cinematic"};
constexpr std::array<std::string_view, 2> kLoopStyles{"loop", "boomerang"};

std::optional<std::string> stringAt(const Json& object, const char* key) {
  const Json* v = ordered_read::present(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Integers count as numbers here and widen to double; a quoted number such as "1" does not and
// gives none.
std::optional<double> numberAt(const Json& object, const char* key) {
  const Json* v = ordered_read::present(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// No type check is made here because the conversion itself yields none for a value that is no
// number. A fraction loses its decimals: 99.7 reads as 99.
std::optional<std::int64_t> truncatedAt(const Json& object, const char* key) {
  const Json* v = ordered_read::present(object, key);
  return v ? json_numbers::truncatedInt64(*v) : std::nullopt;
}

// Clamps before the cast, so a stored 3000000000 becomes 2147483647 instead of wrapping to a
// negative number.
int toInt(std::int64_t v) { return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

}  // namespace

std::string_view skySourceKindName(SkySourceKind kind) { return kSkySourceKinds[static_cast<std::size_t>(kind)]; }
// Has no fallback, unlike the other enum readers below: SkyAssetRef::fromJson needs to tell an
// unknown source from a real one in order to drop the asset.
std::optional<SkySourceKind> skySourceKindFromName(std::string_view name) {
  return byName<SkySourceKind>(kSkySourceKinds, name);
}

std::string_view spatialPlaneRoleName(SpatialPlaneRole role) { return kPlaneRoles[static_cast<std::size_t>(role)]; }
SpatialPlaneRole spatialPlaneRoleFromName(std::string_view name) {
  return byName<SpatialPlaneRole>(kPlaneRoles, name).value_or(SpatialPlaneRole::background);
}
std::string_view spatialMotionPresetName(SpatialMotionPreset preset) {
  return kMotionPresets[static_cast<std::size_t>(preset)];
}
SpatialMotionPreset spatialMotionPresetFromName(std::string_view name) {
  return byName<SpatialMotionPreset>(kMotionPresets, name).value_or(SpatialMotionPreset::orbit);
}
std::string_view spatialLoopStyleName(SpatialLoopStyle style) { return kLoopStyles[static_cast<std::size_t>(style)]; }
SpatialLoopStyle spatialLoopStyleFromName(std::string_view name) {
  return byName<SpatialLoopStyle>(kLoopStyles, name).value_or(SpatialLoopStyle::loop);
}

Json SkyAssetRef::toJson() const {
  Json j = Json::object();
  j["kind"] = std::string(skySourceKindName(kind));
  j["id"] = id;
  j["location"] = location;
  // An unset optional leaves its key out instead of writing null; a set but empty string is still
  // written.
  if (sha256) j["sha256"] = *sha256;
  if (byteCount) j["byteCount"] = *byteCount;
  if (attributionName) j["attributionName"] = *attributionName;
  if (attributionUrl) j["attributionUrl"] = *attributionUrl;
  return j;
}

std::optional<SkyAssetRef> SkyAssetRef::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::optional<std::string> kindName = stringAt(value, "kind");
  const std::optional<SkySourceKind> kind = kindName ? skySourceKindFromName(*kindName) : std::nullopt;
  std::optional<std::string> location = stringAt(value, "location");
  // Both required keys are settled before a reference is built, so a half-read asset is never
  // returned. An empty location string passes.
  if (!kind || !location) return std::nullopt;
  SkyAssetRef ref;
  ref.kind = *kind;
  ref.id = stringAt(value, "id").value_or("");
  ref.location = std::move(*location);
  ref.sha256 = stringAt(value, "sha256");
  ref.byteCount = truncatedAt(value, "byteCount");
  ref.attributionName = stringAt(value, "attributionName");
  ref.attributionUrl = stringAt(value, "attributionUrl");
  return ref;
}

Json SkyReplacementSpec::toJson() const {
  Json j = Json::object();
  if (skyAsset) j["skyAsset"] = skyAsset->toJson();
  // The rectangle holds edges while the file holds a size: edges 10, 20, 310, 220 are written as
  // [10, 20, 300, 200].
  if (skyCrop) j["skyCrop"] = Json::array({skyCrop->left, skyCrop->top, skyCrop->width(), skyCrop->height()});
  if (skyFlipH) j["skyFlipH"] = true;
  if (shiftEdge != 0) j["shiftEdge"] = shiftEdge;
  // The omitted value is 2, not 0, so a fade of 0 is written. Skipping it would make it read back
  // as 2.
  if (fadeEdge != 2) j["fadeEdge"] = fadeEdge;
  if (contractExpand != 0) j["contractExpand"] = contractExpand;
  if (harmonizeStrength != 0.5) j["harmonizeStrength"] = harmonizeStrength;
  j["skyLayerId"] = skyLayerId;
  j["foregroundLayerId"] = foregroundLayerId;
  return j;
}

std::optional<SkyReplacementSpec> SkyReplacementSpec::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  std::optional<std::string> sky = stringAt(value, "skyLayerId");
  std::optional<std::string> foreground = stringAt(value, "foregroundLayerId");
  // Without both children named the spec joins nothing, so this is the one check, besides the
  // object test, that refuses the whole value.
  if (!sky || sky->empty() || !foreground || foreground->empty()) return std::nullopt;
  SkyReplacementSpec spec;
  spec.skyLayerId = std::move(*sky);
  spec.foregroundLayerId = std::move(*foreground);
  if (const Json* crop = ordered_read::present(value, "skyCrop"); crop && crop->is_array() && crop->size() == 4) {
    bool numbers = true;
    // One item that is no number drops the whole crop. The test has to finish before the reads
    // below, because get<double> throws on a string.
    for (const Json& item : *crop) numbers = numbers && item.is_number();
    if (numbers) {
      const double left = (*crop)[0].get<double>();
      const double top = (*crop)[1].get<double>();
      const double width = (*crop)[2].get<double>();
      const double height = (*crop)[3].get<double>();
      // Turns the size back into edges: [10, 20, 300, 200] gives right 310 and bottom 220. A zero
      // or negative size leaves the crop unset, which means no crop rather than an empty one.
      if (width > 0 && height > 0) spec.skyCrop = Rect{left, top, left + width, top + height};
    }
  }
  // An asset that cannot be read leaves skyAsset empty and the rest of the spec intact.
  if (const Json* asset = ordered_read::present(value, "skyAsset")) spec.skyAsset = SkyAssetRef::fromJson(*asset);
  // The type test comes first, so a stored 1 reads as false instead of reaching get<bool>, which
  // throws on a number.
  if (const Json* flip = ordered_read::present(value, "skyFlipH")) spec.skyFlipH = flip->is_boolean() && flip->get<bool>();
  spec.shiftEdge = numberAt(value, "shiftEdge").value_or(0.0);
  spec.fadeEdge = numberAt(value, "fadeEdge").value_or(2.0);
  // Truncated first and then clamped to int: 2.9 gives 2, and a count beyond int stays at its
  // limit.
  spec.contractExpand = toInt(truncatedAt(value, "contractExpand").value_or(0));
  spec.harmonizeStrength = numberAt(value, "harmonizeStrength").value_or(0.5);
  return spec;
}

Json MockupInfo::toJson() const {
  Json j = Json::object();
  j["templateId"] = templateId;
  j["rev"] = rev;
  return j;
}

std::optional<MockupInfo> MockupInfo::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  std::optional<std::string> id = stringAt(value, "templateId");
  if (!id || id->empty()) return std::nullopt;
  return MockupInfo{std::move(*id), truncatedAt(value, "rev").value_or(0)};
}

SpatialPlane::SpatialPlane(std::string layerId, SpatialPlaneRole role, double z, int order,
                           toolkit::Matrix4 baseTransform, std::optional<Rect> safeTravelBounds, bool castsShadow)
    : layerId_(std::move(layerId)),
      role_(role),
      z_(z),
      order_(order),
      baseTransform_(baseTransform),
      safeTravelBounds_(safeTravelBounds),
      castsShadow_(castsShadow) {}

// The message is fixed text; the offending id travels separately and is read through
// invalidValue().
SpatialPlaneIdsError::SpatialPlaneIdsError(std::string repeatedId)
    : ValueArgumentError("Spatial plane layer ids must be unique"), repeatedId_(std::move(repeatedId)) {}

// The height comes before the width, with the bytes between them. Both are int, so swapped
// arguments still compile.
SpatialSceneData::SpatialSceneData(SpatialCamera camera, int depthHeight, std::vector<std::uint8_t> depthPngBytes,
                                   int depthWidth, std::optional<SpatialMotionSettings> motion,
                                   std::vector<SpatialPlane> planes, std::optional<SpatialStudioSettings> studio)
    : camera_(camera),
      planes_(std::move(planes)),
      depthPngBytes_(std::move(depthPngBytes)),
      depthWidth_(depthWidth),
      depthHeight_(depthHeight),
      motion_(std::move(motion)),
      studio_(std::move(studio)) {
  // The set holds views into the ids stored in planes_, which avoids copying them. The loop must
  // walk the member, because the parameter has already been moved from.
  std::unordered_set<std::string_view> seen;
  for (const SpatialPlane& plane : planes_) {
    // The insert fails at the second appearance of an id, so the ids a, b, c, b, a report "b", the
    // first to repeat in list order. Throwing here means no scene with duplicate ids can exist.
    if (!seen.insert(plane.layerId()).second) throw SpatialPlaneIdsError(plane.layerId());
  }
}

}  // namespace kestrune

// Mixes in every field that the defaulted equality compares. A field added to the struct should be
// added here too, or values that differ only in it will collide.
std::size_t std::hash<kestrune::SkyAssetRef>::operator()(const kestrune::SkyAssetRef& ref) const noexcept {
  std::size_t seed = static_cast<std::size_t>(ref.kind);
  kestrune::hashCombine(seed, ref.id);
  kestrune::hashCombine(seed, ref.location);
  kestrune::hashCombine(seed, ref.sha256);
  kestrune::hashCombine(seed, ref.byteCount);
  kestrune::hashCombine(seed, ref.attributionName);
  kestrune::hashCombine(seed, ref.attributionUrl);
  return seed;
}

std::size_t std::hash<kestrune::SkyReplacementSpec>::operator()(const kestrune::SkyReplacementSpec& s) const noexcept {
  // A missing asset starts the seed at 0; a present one contributes its whole hash.
  std::size_t seed = s.skyAsset ? std::hash<kestrune::SkyAssetRef>{}(*s.skyAsset) : 0;
  if (s.skyCrop) {
    kestrune::hashCombine(seed, s.skyCrop->left);
    kestrune::hashCombine(seed, s.skyCrop->top);
    kestrune::hashCombine(seed, s.skyCrop->right);
    kestrune::hashCombine(seed, s.skyCrop->bottom);
  } else {
    // A missing crop still takes one mixing step, where a present crop takes four.
    kestrune::hashCombine(seed, std::size_t{0});
  }
  kestrune::hashCombine(seed, s.skyFlipH);
  kestrune::hashCombine(seed, s.shiftEdge);
  kestrune::hashCombine(seed, s.fadeEdge);
  kestrune::hashCombine(seed, s.contractExpand);
  kestrune::hashCombine(seed, s.harmonizeStrength);
  kestrune::hashCombine(seed, s.skyLayerId);
  kestrune::hashCombine(seed, s.foregroundLayerId);
  return seed;
}

std::size_t std::hash<kestrune::MockupInfo>::operator()(const kestrune::MockupInfo& info) const noexcept {
  std::size_t seed = std::hash<std::string>{}(info.templateId);
  kestrune::hashCombine(seed, info.rev);
  return seed;
}

// Covers the same six fields as the defaulted equality, so settings that compare equal hash
// equally.
std::size_t std::hash<kestrune::SpatialStudioSettings>::operator()(
    const kestrune::SpatialStudioSettings& s) const noexcept {
  std::size_t seed = std::hash<double>{}(s.lightAngleDegrees);
  kestrune::hashCombine(seed, s.shadowsEnabled);
  kestrune::hashCombine(seed, s.shadowStrength);
  kestrune::hashCombine(seed, s.shadowSoftness);
  kestrune::hashCombine(seed, s.focusPlaneId);
  kestrune::hashCombine(seed, s.aperture);
  return seed;
}

std::size_t std::hash<kestrune::SpatialMotionSettings>::operator()(
    const kestrune::SpatialMotionSettings& m) const noexcept {
  std::size_t seed = static_cast<std::size_t>(m.preset);
  kestrune::hashCombine(seed, m.amount);
  kestrune::hashCombine(seed, m.durationSeconds);
  kestrune::hashCombine(seed, static_cast<int>(m.loopStyle));
  kestrune::hashCombine(seed, m.focusPlaneId);
  return seed;
}
