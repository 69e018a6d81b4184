/*
 * Turns keyframe tracks into values at a given time, carries them to and from JSON, and builds
 * edited timelines. Each key kind samples by splitting its track into parallel lists of times,
 * easings and field values, then working field by field. Reading runs from
 * ShowcaseTimeline::fromJson through trackFromJson to the key's own fromJson, with the settings
 * first because their length decides which keys fit. Edits copy the timeline, change the copied
 * track through visitLane and return the copy, so the source stays as it was. The keyframe writes
 * and moveKeys sort afterwards, which samplePoint's segment search depends on.
 */
#include "app/services/showcase/showcase_timeline.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "app/core/color/json_numbers.h"

namespace kestrune {

using Json = nlohmann::ordered_json;
using hash_util::hashCombine;
using hash_util::hashValue;

// ---- enumerations ----

const char* showcaseAnchorId(ShowcaseAnchor a) {
  switch (a) {
    case ShowcaseAnchor::iconDock: return "icon.dock";
    case ShowcaseAnchor::iconGrid: return "icon.grid";
    case ShowcaseAnchor::deviceCenter: return "device.center";
    case ShowcaseAnchor::deviceScreen: return "device.screen";
  }
  // Reached only by a value outside the enumerators, which then reads as the device centre here
  // and in showcaseAnchorName.
  return "device.center";
}

const char* showcaseAnchorName(ShowcaseAnchor a) {
  switch (a) {
    case ShowcaseAnchor::iconDock: return "iconDock";
    case ShowcaseAnchor::iconGrid: return "iconGrid";
    case ShowcaseAnchor::deviceCenter: return "deviceCenter";
    case ShowcaseAnchor::deviceScreen: return "deviceScreen";
  }
  return "deviceCenter";
}

std::string toString(ShowcaseAnchor a) { return std::string("ShowcaseAnchor.") + showcaseAnchorName(a); }

// Compares against showcaseAnchorId instead of a second table, so whatever toJson writes for an
// anchor is what reading accepts. A new enumerator must also be added to the list below, or its id
// would not parse.
std::optional<ShowcaseAnchor> showcaseAnchorParse(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  for (auto a : {ShowcaseAnchor::iconDock, ShowcaseAnchor::iconGrid, ShowcaseAnchor::deviceCenter,
                 ShowcaseAnchor::deviceScreen}) {
    if (value.get_ref<const std::string&>() == showcaseAnchorId(a)) return a;
  }
  return std::nullopt;
}

// Tests for grid alone, so any other value is named "dock", in line with the fallback in
// ShowcaseIconKey::fromJson.
const char* showcaseIconSlotName(ShowcaseIconSlot s) { return s == ShowcaseIconSlot::grid ? "grid" : "dock"; }
std::string toString(ShowcaseIconSlot s) { return std::string("ShowcaseIconSlot.") + showcaseIconSlotName(s); }

const char* showcaseTrackIdName(ShowcaseTrackId t) {
  switch (t) {
    case ShowcaseTrackId::camera: return "camera";
    case ShowcaseTrackId::lens: return "lens";
    case ShowcaseTrackId::device: return "device";
    case ShowcaseTrackId::icon: return "icon";
    case ShowcaseTrackId::backdrop: return "backdrop";
    case ShowcaseTrackId::fold: return "fold";
    case ShowcaseTrackId::blur: return "blur";
  }
  return "camera";
}

std::string toString(ShowcaseTrackId t) { return std::string("ShowcaseTrackId.") + showcaseTrackIdName(t); }

// The visitor reads a static member of whichever kind is held, so every alternative of the variant
// has to define kTypeName. The result points at a constant and needs no freeing.
const char* showcaseKeyTypeName(const ShowcaseKeyValue& v) {
  return std::visit([](const auto& k) { return std::decay_t<decltype(k)>::kTypeName; }, v);
}

// ---- sampling helpers ----

namespace {

// The sampling functions take parallel lists: index i in the times, the easings and the field
// values must refer to the same key. This helper, easingsOf and fieldOf all walk the track in
// order to keep that match.
template <typename K>
std::vector<std::int64_t> timesOf(const ShowcaseTrack<K>& keys) {
  std::vector<std::int64_t> t;
  t.reserve(keys.size());
  for (const auto& k : keys) t.push_back(k.tMs);
  return t;
}

template <typename K>
std::vector<ShowcaseEasing> easingsOf(const ShowcaseTrack<K>& keys) {
  std::vector<ShowcaseEasing> e;
  e.reserve(keys.size());
  for (const auto& k : keys) e.push_back(k.easing);
  return e;
}

// The getter decides what is sampled. Plain structs hand over the stored field, while fold and
// blur hand over their clamping accessors.
template <typename K, typename Get>
std::vector<double> fieldOf(const ShowcaseTrack<K>& keys, Get get) {
  std::vector<double> v;
  v.reserve(keys.size());
  for (const auto& k : keys) v.push_back(get(k.value));
  return v;
}

constexpr ShowcaseScalarOptions kAngle{true, true};

// All values in one call must share a type, since T is deduced from the whole list. That is why
// enums, flags and vectors are hashed separately by the callers.
template <typename T>
void hashAll(std::size_t& seed, std::initializer_list<T> values) {
  for (const auto& v : values) hashValue(seed, v);
}

// Samples the optional focus point. The track must hold at least one key, which
// ShowcaseLensKey::sample checks first. Outside the keyed range the nearest end key's point is
// returned, even when that is none.
std::optional<ShowcaseVector3> samplePoint(const ShowcaseTrack<ShowcaseLensKey>& keys, double tMs) {
  const std::size_t n = keys.size();
  if (tMs <= static_cast<double>(keys.front().tMs)) return keys.front().value.focusPoint;
  if (tMs >= static_cast<double>(keys.back().tMs)) return keys.back().value.focusPoint;
  // Past the two range checks there are at least two keys, so n - 2 cannot wrap. The loop finds
  // the last segment starting at or before tMs: with keys at 0, 1000 and 2000, a time of 1000
  // moves i to 1 and selects the segment from 1000 to 2000.
  std::size_t i = 0;
  while (i < n - 2 && static_cast<double>(keys[i + 1].tMs) <= tMs) ++i;
  const auto& a = keys[i];
  const auto& b = keys[i + 1];
  // Blending needs a point at both ends. Just these two keys are passed on, because other keys of
  // the track may have no point to contribute.
  if (a.value.focusPoint && b.value.focusPoint) {
    std::vector<std::int64_t> t{a.tMs, b.tMs};
    std::vector<ShowcaseEasing> e{a.easing, b.easing};
    const auto& p = *a.value.focusPoint;
    const auto& q = *b.value.focusPoint;
    return ShowcaseVector3{sampleScalar(t, {p.x, q.x}, e, tMs), sampleScalar(t, {p.y, q.y}, e, tMs),
                           sampleScalar(t, {p.z, q.z}, e, tMs)};
  }
  // With a point missing on either side, the left key's state holds for the whole segment. If the
  // left key has none and the right one does, the point appears at the right key's time.
  return a.value.focusPoint;
}

}  // namespace

// ---- orbit key ----

std::size_t ShowcaseOrbitKey::hashCode() const {
  // The anchor seeds the hash by itself because it is an enum and cannot join the list of doubles.
  std::size_t s = std::hash<int>{}(static_cast<int>(anchor));
  hashAll(s, {yawDeg, pitchDeg, rollDeg, distanceM, panX, panY, focalMm});
  return s;
}

Json ShowcaseOrbitKey::toJson() const {
  Json j;
  j["anchor"] = showcaseAnchorId(anchor);
  j["yaw"] = yawDeg;
  j["pitch"] = pitchDeg;
  j["roll"] = rollDeg;
  j["distance"] = distanceM;
  j["panX"] = panX;
  j["panY"] = panY;
  j["focal"] = focalMm;
  return j;
}

// Rejects only a value that is not an object. The limits are applied here and not in the struct,
// so a key built in code keeps whatever numbers it was given.
std::optional<ShowcaseOrbitKey> ShowcaseOrbitKey::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  ShowcaseOrbitKey k;
  // An unknown or missing anchor costs the key nothing but its anchor; the other fields are still
  // read.
  k.anchor = showcaseAnchorParse(showcaseField(v, "anchor")).value_or(ShowcaseAnchor::deviceCenter);
  k.yawDeg = _d(v, "yaw", 0);
  // Stops one degree short of straight up or down, so a pitch of 120 becomes 89.
  k.pitchDeg = std::clamp(_d(v, "pitch", 0), -89.0, 89.0);
  k.rollDeg = _d(v, "roll", 0);
  // Keeps the distance above zero: 0.01 becomes 0.03, and 25 becomes 10.
  k.distanceM = std::clamp(_d(v, "distance", 0.36), 0.03, 10.0);
  k.panX = _d(v, "panX", 0);
  k.panY = _d(v, "panY", 0);
  k.focalMm = std::clamp(_d(v, "focal", 50), 10.0, 300.0);
  return k;
}

// Samples every number as its own curve over shared times and easings. An empty track gives the
// default key. The results are not clamped again, unlike the glow and opacity of an icon key.
ShowcaseOrbitKey ShowcaseOrbitKey::sample(const ShowcaseTrack<ShowcaseOrbitKey>& keys, double tMs) {
  if (keys.empty()) return {};
  auto t = timesOf(keys);
  auto e = easingsOf(keys);
  ShowcaseOrbitKey k;
  // An anchor has no in-between value, so it is stepped from key to key while the numbers around
  // it blend.
  k.anchor = stepAt(keys, tMs).anchor;
  k.yawDeg = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.yawDeg; }), e, tMs, kAngle);
  // Pitch goes without kAngle, unlike yaw and roll here and unlike the pitch of a pose key.
  k.pitchDeg = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.pitchDeg; }), e, tMs);
  k.rollDeg = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.rollDeg; }), e, tMs, kAngle);
  k.distanceM = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.distanceM; }), e, tMs);
  k.panX = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.panX; }), e, tMs);
  k.panY = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.panY; }), e, tMs);
  k.focalMm = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.focalMm; }), e, tMs);
  return k;
}

// The braces fill the members in declaration order. Seven of the eight are doubles, so two swapped
// entries would still compile and quietly exchange values; keep this list in step with the struct.
ShowcaseOrbitKey ShowcaseOrbitKey::copyWith(const Changes& c) const {
  return {c.anchor.value_or(anchor),       c.yawDeg.value_or(yawDeg), c.pitchDeg.value_or(pitchDeg),
          c.rollDeg.value_or(rollDeg),     c.distanceM.value_or(distanceM), c.panX.value_or(panX),
          c.panY.value_or(panY),           c.focalMm.value_or(focalMm)};
}

// ---- free key ----

std::size_t ShowcaseFreeKey::hashCode() const {
  std::size_t s = position.hashCode();
  hashCombine(s, target.hashCode());
  hashAll(s, {rollDeg, focalMm});
  return s;
}

Json ShowcaseFreeKey::toJson() const {
  Json j;
  j["position"] = position.toJson();
  j["target"] = target.toJson();
  j["roll"] = rollDeg;
  j["focal"] = focalMm;
  return j;
}

// A missing or unreadable vector is replaced on its own, so a bad target does not discard a good
// position.
std::optional<ShowcaseFreeKey> ShowcaseFreeKey::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  ShowcaseFreeKey k;
  // Repeats the struct's default: 0.36 along z from the origin, which is also the default target.
  k.position = ShowcaseVector3::fromJson(showcaseField(v, "position")).value_or(ShowcaseVector3{0, 0, 0.36});
  k.target = ShowcaseVector3::fromJson(showcaseField(v, "target")).value_or(ShowcaseVector3{});
  k.rollDeg = _d(v, "roll", 0);
  k.focalMm = std::clamp(_d(v, "focal", 50), 10.0, 300.0);
  return k;
}

// Position and target are sampled as two separate vector curves, and the view direction follows
// from the two results. No direction or angle is blended directly except the roll.
ShowcaseFreeKey ShowcaseFreeKey::sample(const ShowcaseTrack<ShowcaseFreeKey>& keys, double tMs) {
  if (keys.empty()) return {};
  auto t = timesOf(keys);
  auto e = easingsOf(keys);
  std::vector<ShowcaseVector3> positions, targets;
  for (const auto& k : keys) {
    positions.push_back(k.value.position);
    targets.push_back(k.value.target);
  }
  ShowcaseFreeKey k;
  k.position = sampleVector(t, positions, e, tMs);
  k.target = sampleVector(t, targets, e, tMs);
  k.rollDeg = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.rollDeg; }), e, tMs, kAngle);
  k.focalMm = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.focalMm; }), e, tMs);
  return k;
}

// Filled in declaration order, with the two vectors ahead of the two numbers.
ShowcaseFreeKey ShowcaseFreeKey::copyWith(const Changes& c) const {
  return {c.position.value_or(position), c.target.value_or(target), c.rollDeg.value_or(rollDeg),
          c.focalMm.value_or(focalMm)};
}

// ---- lens key ----

std::size_t ShowcaseLensKey::hashCode() const {
  std::size_t s = 0;
  hashAll(s, {fStop, focusOffsetM});
  // Presence is hashed separately, and the point itself only when it exists, because an empty
  // optional must not be dereferenced.
  hashValue(s, focusPoint.has_value());
  if (focusPoint) hashCombine(s, focusPoint->hashCode());
  return s;
}

Json ShowcaseLensKey::toJson() const {
  Json j;
  j["fStop"] = fStop;
  j["focusOffset"] = focusOffsetM;
  // Written only when set, so a lens key without a point carries no such entry in its JSON.
  if (focusPoint) j["focusPoint"] = focusPoint->toJson();
  return j;
}

std::optional<ShowcaseLensKey> ShowcaseLensKey::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  ShowcaseLensKey k;
  k.fStop = std::clamp(_d(v, "fStop", 4), 1.0, 22.0);
  k.focusOffsetM = _d(v, "focusOffset", 0);
  // No default is filled in here. A missing or unreadable point leaves the optional empty, and
  // that is a valid state of a lens key.
  k.focusPoint = ShowcaseVector3::fromJson(showcaseField(v, "focusPoint"));
  return k;
}

// The two numbers are blended across the track, but the point may be absent on some keys and so
// goes through samplePoint.
ShowcaseLensKey ShowcaseLensKey::sample(const ShowcaseTrack<ShowcaseLensKey>& keys, double tMs) {
  if (keys.empty()) return {};
  auto t = timesOf(keys);
  auto e = easingsOf(keys);
  ShowcaseLensKey k;
  k.fStop = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.fStop; }), e, tMs);
  k.focusOffsetM = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.focusOffsetM; }), e, tMs);
  k.focusPoint = samplePoint(keys, tMs);
  return k;
}

// An empty optional in the changes means "keep", so it cannot also ask for removal;
// clearFocusPoint does that. The reset comes last, so the flag wins when a new point is passed as
// well.
ShowcaseLensKey ShowcaseLensKey::copyWith(const Changes& c) const {
  ShowcaseLensKey k{c.fStop.value_or(fStop), c.focusOffsetM.value_or(focusOffsetM),
                    c.focusPoint ? c.focusPoint : focusPoint};
  if (c.clearFocusPoint) k.focusPoint.reset();
  return k;
}

// ---- pose key ----

std::size_t ShowcasePoseKey::hashCode() const {
  std::size_t s = 0;
  hashAll(s, {yawDeg, pitchDeg, rollDeg, x, y, z});
  return s;
}

Json ShowcasePoseKey::toJson() const {
  Json j;
  j["yaw"] = yawDeg;
  j["pitch"] = pitchDeg;
  j["roll"] = rollDeg;
  j["x"] = x;
  j["y"] = y;
  j["z"] = z;
  return j;
}

// Accepts any object and applies no limits, so angles and offsets stay as read. The values are
// positional and must follow the order of the struct's members.
std::optional<ShowcasePoseKey> ShowcasePoseKey::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  return ShowcasePoseKey{_d(v, "yaw", 0), _d(v, "pitch", 0), _d(v, "roll", 0),
                         _d(v, "x", 0),   _d(v, "y", 0),     _d(v, "z", 0)};
}

ShowcasePoseKey ShowcasePoseKey::sample(const ShowcaseTrack<ShowcasePoseKey>& keys, double tMs) {
  if (keys.empty()) return {};
  auto t = timesOf(keys);
  auto e = easingsOf(keys);
  ShowcasePoseKey k;
  // All three angles use kAngle here, since a pose pitch has no limit such as the 89 degrees of
  // the orbit key.
  k.yawDeg = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.yawDeg; }), e, tMs, kAngle);
  k.pitchDeg = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.pitchDeg; }), e, tMs, kAngle);
  k.rollDeg = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.rollDeg; }), e, tMs, kAngle);
  k.x = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.x; }), e, tMs);
  k.y = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.y; }), e, tMs);
  k.z = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.z; }), e, tMs);
  return k;
}

// Six doubles in declaration order, so a swapped pair would go unnoticed by the compiler.
ShowcasePoseKey ShowcasePoseKey::copyWith(const Changes& c) const {
  return {c.yawDeg.value_or(yawDeg), c.pitchDeg.value_or(pitchDeg), c.rollDeg.value_or(rollDeg),
          c.x.value_or(x),           c.y.value_or(y),               c.z.value_or(z)};
}

// ---- icon key ----

std::size_t ShowcaseIconKey::hashCode() const {
  // As with the orbit anchor, the enum seeds the hash and the doubles follow.
  std::size_t s = std::hash<int>{}(static_cast<int>(slot));
  hashAll(s, {scale, offsetX, offsetY, glow, opacity});
  return s;
}

Json ShowcaseIconKey::toJson() const {
  Json j;
  j["slot"] = showcaseIconSlotName(slot);
  j["scale"] = scale;
  j["offsetX"] = offsetX;
  j["offsetY"] = offsetY;
  j["glow"] = glow;
  j["opacity"] = opacity;
  return j;
}

std::optional<ShowcaseIconKey> ShowcaseIconKey::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  ShowcaseIconKey k;
  const Json& slot = showcaseField(v, "slot");
  // Anything but the exact string "grid", including a missing or non-string slot, reads as dock.
  // The type test must come first, because get on a non-string would throw.
  k.slot = (slot.is_string() && slot.get<std::string>() == "grid") ? ShowcaseIconSlot::grid : ShowcaseIconSlot::dock;
  // Scale may go down to 0 and up to 4, while glow and opacity below are fractions. The offsets
  // have no limits.
  k.scale = std::clamp(_d(v, "scale", 1), 0.0, 4.0);
  k.offsetX = _d(v, "offsetX", 0);
  k.offsetY = _d(v, "offsetY", 0);
  k.glow = std::clamp(_d(v, "glow", 0), 0.0, 1.0);
  k.opacity = std::clamp(_d(v, "opacity", 1), 0.0, 1.0);
  return k;
}

ShowcaseIconKey ShowcaseIconKey::sample(const ShowcaseTrack<ShowcaseIconKey>& keys, double tMs) {
  if (keys.empty()) return {};
  auto t = timesOf(keys);
  auto e = easingsOf(keys);
  ShowcaseIconKey k;
  // Stepped like the orbit anchor, so the icon changes slot at a key and not part of the way
  // between two.
  k.slot = stepAt(keys, tMs).slot;
  k.scale = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.scale; }), e, tMs);
  k.offsetX = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.offsetX; }), e, tMs);
  k.offsetY = sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.offsetY; }), e, tMs);
  // Clamped after sampling, so a blended value of 1.05 comes out as 1. Scale and the offsets are
  // passed on as sampled.
  k.glow = std::clamp(sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.glow; }), e, tMs), 0.0, 1.0);
  k.opacity = std::clamp(sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.opacity; }), e, tMs), 0.0, 1.0);
  return k;
}

ShowcaseIconKey ShowcaseIconKey::copyWith(const Changes& c) const {
  return {c.slot.value_or(slot), c.scale.value_or(scale), offsetX, offsetY, c.glow.value_or(glow),
          c.opacity.value_or(opacity)};
}

// ---- backdrop key ----

Json ShowcaseBackdropKey::toJson() const {
  Json j;
  j["color"] = _hex(color);
  return j;
}

// Stricter than the other key kinds: without a readable colour there is no key at all, and
// trackFromJson then drops the element instead of filling in the default colour.
std::optional<ShowcaseBackdropKey> ShowcaseBackdropKey::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  auto c = _col(showcaseField(v, "color"));
  if (!c) return std::nullopt;
  return ShowcaseBackdropKey{*c};
}

// Colours stay packed as 32-bit values and are blended by sampleColour, not by sampleScalar,
// because a packed number is no single quantity to interpolate.
ShowcaseBackdropKey ShowcaseBackdropKey::sample(const ShowcaseTrack<ShowcaseBackdropKey>& keys, double tMs) {
  if (keys.empty()) return {};
  std::vector<std::uint32_t> colours;
  for (const auto& k : keys) colours.push_back(k.value.color);
  return {sampleColour(timesOf(keys), colours, easingsOf(keys), tMs)};
}

// ---- fold key ----

double ShowcaseFoldKey::angleDeg() const { return std::clamp(angle_, 0.0, 180.0); }

Json ShowcaseFoldKey::toJson() const {
  Json j;
  // Writes the clamped angle, so a key built with 200 is saved as 180.
  j["angle"] = angleDeg();
  return j;
}

// The angle is stored as read. No clamp is needed here because angleDeg applies it on every read.
std::optional<ShowcaseFoldKey> ShowcaseFoldKey::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  return ShowcaseFoldKey(_d(v, "angle", 180));
}

ShowcaseFoldKey ShowcaseFoldKey::sample(const ShowcaseTrack<ShowcaseFoldKey>& keys, double tMs) {
  if (keys.empty()) return {};
  // Blends the clamped angles, so a key holding 200 takes part as 180 and does not pull the curve
  // past the limit.
  double a = sampleScalar(timesOf(keys), fieldOf(keys, [](const auto& v) { return v.angleDeg(); }), easingsOf(keys), tMs);
  return ShowcaseFoldKey(std::clamp(a, 0.0, 180.0));
}

// ---- blur key ----

double ShowcaseBlurKey::cx() const { return std::clamp(cx_, 0.0, 1.0); }
double ShowcaseBlurKey::cy() const { return std::clamp(cy_, 0.0, 1.0); }
// Has a lower bound above zero: a stored radius of 0 reads as 0.02, and 3 reads as 1.5.
double ShowcaseBlurKey::radius() const { return std::clamp(radius_, 0.02, 1.5); }
double ShowcaseBlurKey::feather() const { return std::clamp(feather_, 0.0, 1.0); }
double ShowcaseBlurKey::strength() const { return std::clamp(strength_, 0.0, 0.05); }

// Compares what the accessors report, not what is stored, so a cx of 1.2 equals a cx of 1.
// hashCode uses the same accessors; both must stay that way, or equal keys could hash differently.
bool ShowcaseBlurKey::operator==(const ShowcaseBlurKey& o) const {
  return cx() == o.cx() && cy() == o.cy() && radius() == o.radius() && feather() == o.feather() &&
         strength() == o.strength();
}

std::size_t ShowcaseBlurKey::hashCode() const {
  std::size_t s = 0;
  hashAll(s, {cx(), cy(), radius(), feather(), strength()});
  return s;
}

// Saves the clamped values, so an out-of-range number does not survive being written and read
// back.
Json ShowcaseBlurKey::toJson() const {
  Json j;
  j["cx"] = cx();
  j["cy"] = cy();
  j["radius"] = radius();
  j["feather"] = feather();
  j["strength"] = strength();
  return j;
}

// Like the fold key, stores the numbers as read and leaves the limits to the accessors.
std::optional<ShowcaseBlurKey> ShowcaseBlurKey::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  return ShowcaseBlurKey(_d(v, "cx", 0.5), _d(v, "cy", 0.5), _d(v, "radius", 0.35), _d(v, "feather", 0.5),
                         _d(v, "strength", 0.012));
}

// Goes through the accessors, so a stored radius of 3 blends as 1.5. The sampled results are
// stored unclamped and limited again when read.
ShowcaseBlurKey ShowcaseBlurKey::sample(const ShowcaseTrack<ShowcaseBlurKey>& keys, double tMs) {
  if (keys.empty()) return {};
  auto t = timesOf(keys);
  auto e = easingsOf(keys);
  return ShowcaseBlurKey(sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.cx(); }), e, tMs),
                         sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.cy(); }), e, tMs),
                         sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.radius(); }), e, tMs),
                         sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.feather(); }), e, tMs),
                         sampleScalar(t, fieldOf(keys, [](const auto& v) { return v.strength(); }), e, tMs));
}

// Fields left unchanged are copied through the accessors, so the copy holds them clamped. Changed
// fields are stored as given.
ShowcaseBlurKey ShowcaseBlurKey::copyWith(const Changes& c) const {
  return ShowcaseBlurKey(c.cx.value_or(cx()), c.cy.value_or(cy()), c.radius.value_or(radius()),
                         c.feather.value_or(feather()), c.strength.value_or(strength()));
}

// ---- timeline JSON ----

namespace {

// Keys are written in track order as objects of time, easing and value; trackFromJson expects the
// same three names.
template <typename K>
Json trackToJson(const ShowcaseTrack<K>& keys) {
  Json list = Json::array();
  for (const auto& k : keys) {
    Json o;
    o["t"] = k.tMs;
    o["e"] = k.easing.toJson();
    o["v"] = k.value.toJson();
    list.push_back(std::move(o));
  }
  return list;
}

// Reads a track leniently: a bad element is skipped and the rest are kept, and anything but an
// array gives an empty track. The kept keys have distinct times from 0 to durationMs.
template <typename K>
ShowcaseTrack<K> trackFromJson(const Json& list, std::int64_t durationMs) {
  ShowcaseTrack<K> out;
  if (!list.is_array()) return out;
  std::set<std::int64_t> taken;
  for (const auto& e : list) {
    if (!e.is_object()) continue;
    const Json& t = showcaseField(e, "t");
    if (!t.is_number()) continue;
    // A time that is not finite or does not fit an integer is skipped like any bad element.
    auto rounded = json_numbers::roundedInt64(t);
    // Both ends are allowed: with a length of 3000, a key at 3000 stays and one at 3001 is
    // dropped, not pulled back to the end.
    if (!rounded || *rounded < 0 || *rounded > durationMs) continue;
    // The first usable key at a time wins. The comparison is on rounded times, so two different
    // fractional times that round to the same millisecond count as duplicates.
    if (taken.count(*rounded)) continue;
    auto value = K::fromJson(showcaseField(e, "v"));
    if (!value) continue;
    // Marked only once the value has parsed, so an element with a bad value does not block a later
    // good one at the same time.
    taken.insert(*rounded);
    out.push_back({*rounded, *value, ShowcaseEasing::fromJson(showcaseField(e, "e"))});
  }
  // _sorted returns a reference to the local list; returning by value copies it before the list is
  // destroyed.
  return ShowcaseTimeline::_sorted(out);
}

// An empty track hashes to 0. Each keyframe's hash covers time, value and easing.
template <typename K>
std::size_t trackHash(const ShowcaseTrack<K>& keys) {
  std::size_t s = 0;
  for (const auto& k : keys) hashCombine(s, k.hashCode());
  return s;
}

}  // namespace

// Empty tracks are left out. Both camera tracks are written when they hold keys, whatever the
// camera mode, so the inactive one is not lost on saving.
Json ShowcaseTimeline::toJson() const {
  Json j;
  j["v"] = 1;
  j["settings"] = settings.toJson();
  // Made an object explicitly, because a default Json is null and a timeline without keys should
  // still write an empty object.
  Json tracks = Json::object();
  if (!orbit.empty()) tracks["orbit"] = trackToJson(orbit);
  if (!free.empty()) tracks["free"] = trackToJson(free);
  if (!lens.empty()) tracks["lens"] = trackToJson(lens);
  if (!device.empty()) tracks["device"] = trackToJson(device);
  if (!icon.empty()) tracks["icon"] = trackToJson(icon);
  if (!backdrop.empty()) tracks["backdrop"] = trackToJson(backdrop);
  if (!fold.empty()) tracks["fold"] = trackToJson(fold);
  if (!blur.empty()) tracks["blur"] = trackToJson(blur);
  j["tracks"] = std::move(tracks);
  return j;
}

// Anything but an object gives the default timeline. The version number is not consulted.
ShowcaseTimeline ShowcaseTimeline::fromJson(const Json& value) {
  ShowcaseTimeline t;
  if (!value.is_object()) return t;
  t.settings = ShowcaseSettings::fromJson(showcaseField(value, "settings"));
  const Json& tracks = showcaseField(value, "tracks");
  // Taken from the parsed settings, so the settings must be read before any track is filtered by
  // length.
  const std::int64_t d = t.settings.durationMs;
  t.orbit = trackFromJson<ShowcaseOrbitKey>(showcaseField(tracks, "orbit"), d);
  t.free = trackFromJson<ShowcaseFreeKey>(showcaseField(tracks, "free"), d);
  t.lens = trackFromJson<ShowcaseLensKey>(showcaseField(tracks, "lens"), d);
  t.device = trackFromJson<ShowcasePoseKey>(showcaseField(tracks, "device"), d);
  t.icon = trackFromJson<ShowcaseIconKey>(showcaseField(tracks, "icon"), d);
  t.backdrop = trackFromJson<ShowcaseBackdropKey>(showcaseField(tracks, "backdrop"), d);
  t.fold = trackFromJson<ShowcaseFoldKey>(showcaseField(tracks, "fold"), d);
  t.blur = trackFromJson<ShowcaseBlurKey>(showcaseField(tracks, "blur"), d);
  return t;
}

// Replaces whole tracks and the settings as given. Nothing is sorted or trimmed here; use
// withSettings to shorten a timeline together with its keys.
ShowcaseTimeline ShowcaseTimeline::copyWith(const Changes& c) const {
  ShowcaseTimeline t = *this;
  if (c.settings) t.settings = *c.settings;
  if (c.orbit) t.orbit = *c.orbit;
  if (c.free) t.free = *c.free;
  if (c.lens) t.lens = *c.lens;
  if (c.device) t.device = *c.device;
  if (c.icon) t.icon = *c.icon;
  if (c.backdrop) t.backdrop = *c.backdrop;
  if (c.fold) t.fold = *c.fold;
  if (c.blur) t.blur = *c.blur;
  return t;
}

// Includes both camera tracks, so timelines that differ only in the inactive one are unequal.
bool ShowcaseTimeline::operator==(const ShowcaseTimeline& o) const {
  return settings == o.settings && orbit == o.orbit && free == o.free && lens == o.lens && device == o.device &&
         icon == o.icon && backdrop == o.backdrop && fold == o.fold && blur == o.blur;
}

std::size_t ShowcaseTimeline::hashCode() const {
  std::size_t s = settings.hashCode();
  for (std::size_t h : {trackHash(orbit), trackHash(free), trackHash(lens), trackHash(device), trackHash(icon),
                        trackHash(backdrop), trackHash(fold), trackHash(blur)}) {
    hashCombine(s, h);
  }
  return s;
}

// ---- edits ----

std::vector<ShowcaseAnyKeyframe> ShowcaseTimeline::keysOf(ShowcaseTrackId lane) const {
  // The vector is a copy, so changing it leaves the timeline alone. Wrapping every kind in the
  // variant also gives the visitor one return type for all lanes, which visitLane needs.
  return visitLane(lane, [](const auto& track) {
    std::vector<ShowcaseAnyKeyframe> out;
    for (const auto& k : track) out.push_back({k.tMs, ShowcaseKeyValue(k.value), k.easing});
    return out;
  });
}

// Hands the lane's keys to the transform and stores its result as returned, without sorting,
// clamping or removing duplicates. The transform therefore has to return ascending, distinct times
// within the length of the showcase.
ShowcaseTimeline ShowcaseTimeline::edit(ShowcaseTrackId lane, const KeyListTransform& transform) const {
  ShowcaseTimeline t = *this;
  auto result = transform(keysOf(lane));
  t.visitLane(lane, [&](auto& track) {
    using K = typename std::decay_t<decltype(track)>::value_type;
    using V = decltype(K::value);
    std::decay_t<decltype(track)> next;
    for (const auto& k : result) {
      // Null when the key holds another kind. An orbit key on the camera lane in free mode ends up
      // here too, since the mode picks the track. Throwing discards only the copy.
      const V* v = std::get_if<V>(&k.value);
      if (!v) {
        throw std::invalid_argument(std::string("a ") + showcaseKeyTypeName(k.value) + " key does not belong on the " +
                                    toString(lane) + " track");
      }
      next.push_back({k.tMs, *v, k.easing});
    }
    track = std::move(next);
  });
  return t;
}

ShowcaseTimeline ShowcaseTimeline::withKeyframe(ShowcaseTrackId lane, const ShowcaseAnyKeyframe& keyframe) const {
  // A time outside the showcase moves to the nearest end: with a length of 5000, a key at 6200
  // lands on 5000 and replaces any key there.
  const std::int64_t t = std::clamp<std::int64_t>(keyframe.tMs, 0, settings.durationMs);
  ShowcaseTimeline out = *this;
  out.visitLane(lane, [&](auto& track) {
    using K = typename std::decay_t<decltype(track)>::value_type;
    using V = decltype(K::value);
    const V* v = std::get_if<V>(&keyframe.value);
    if (!v) {
      throw std::invalid_argument(std::string("a ") + showcaseKeyTypeName(keyframe.value) +
                                  " key does not belong on the " + toString(lane) + " track");
    }
    std::decay_t<decltype(track)> next;
    for (const auto& k : track) {
      // Compares with the clamped time and drops the old key, which keeps times unique within the
      // track.
      if (k.tMs != t) next.push_back(k);
    }
    next.push_back({t, *v, keyframe.easing});
    // _sorted returns an lvalue reference, so the move is what avoids copying the list.
    track = std::move(_sorted(next));
  });
  return out;
}

// Matches the time exactly and does not clamp it. If no key is there, the result equals the
// original.
ShowcaseTimeline ShowcaseTimeline::removeKeyframe(ShowcaseTrackId lane, std::int64_t tMs) const {
  ShowcaseTimeline out = *this;
  out.visitLane(lane, [&](auto& track) {
    std::erase_if(track, [&](const auto& k) { return k.tMs == tMs; });
  });
  return out;
}

// Sets a value at a time while keeping the easing of a key already there. The kind check is left
// to withKeyframe.
ShowcaseTimeline ShowcaseTimeline::writeTrackValue(ShowcaseTrackId lane, std::int64_t tMs,
                                                   const ShowcaseKeyValue& value) const {
  bool empty = visitLane(lane, [](const auto& track) { return track.empty(); });
  // The first value on an empty lane goes to time 0, whatever tMs says, so it holds for the whole
  // showcase. A first write at 1200 creates a key at 0; a second write at 1200 then adds one at
  // 1200.
  if (empty) return withKeyframe(lane, ShowcaseAnyKeyframe{0, value, showcaseDefaultEasing()});
  // Clamped before the search, so the easing is looked up at the same time that withKeyframe will
  // write to.
  const std::int64_t t = std::clamp<std::int64_t>(tMs, 0, settings.durationMs);
  ShowcaseEasing easing = visitLane(lane, [&](const auto& track) {
    for (const auto& k : track) {
      if (k.tMs == t) return k.easing;
    }
    return showcaseDefaultEasing();
  });
  return withKeyframe(lane, ShowcaseAnyKeyframe{t, value, easing});
}

// Moves or copies keys on several lanes at once. With keys at 0, 500 and 1000, moving 500 to 1000
// leaves 0 and 1000, the latter with the moved value; with duplicate set, the key at 500 remains
// too.
ShowcaseTimeline ShowcaseTimeline::moveKeys(const std::vector<ShowcaseKeyMove>& moves, bool duplicate) const {
  ShowcaseTimeline out = *this;
  for (ShowcaseTrackId lane : kShowcaseTrackIds) {
    std::map<std::int64_t, std::int64_t> map;
    for (const auto& m : moves) {
      // If two moves name the same lane and source time, the later one replaces the earlier.
      if (m.lane == lane) map[m.fromMs] = std::clamp<std::int64_t>(m.toMs, 0, settings.durationMs);
    }
    if (map.empty()) continue;
    out.visitLane(lane, [&](auto& track) {
      std::decay_t<decltype(track)> moved, kept;
      std::set<std::int64_t> arrivals;
      for (const auto& k : track) {
        auto it = map.find(k.tMs);
        // When two keys head for the same time, the first in track order takes it and the other is
        // not moved there. A move whose source time has no key adds no arrival, so it displaces
        // nothing.
        if (it == map.end() || arrivals.count(it->second)) continue;
        arrivals.insert(it->second);
        // The first argument is the easing, and passing none keeps the key's own.
        moved.push_back(k.copyWith(std::nullopt, it->second));
      }
      // A second pass is needed because the full set of arrivals must be known before deciding
      // which keys stay.
      for (const auto& k : track) {
        if (!duplicate && map.count(k.tMs)) continue;
        // An arriving key replaces the one already at its time, including an original that would
        // otherwise stay when duplicating.
        if (arrivals.count(k.tMs)) continue;
        kept.push_back(k);
      }
      kept.insert(kept.end(), moved.begin(), moved.end());
      track = std::move(_sorted(kept));
    });
  }
  return out;
}

ShowcaseTimeline ShowcaseTimeline::setEasing(ShowcaseTrackId lane, std::int64_t tMs, const ShowcaseEasing& easing) const {
  ShowcaseTimeline out = *this;
  out.visitLane(lane, [&](auto& track) {
    for (auto& k : track) {
      // Replaces the easing alone. A time without a key changes nothing.
      if (k.tMs == tMs) k = k.copyWith(easing);
    }
  });
  return out;
}

// Removes keys past the new length from every track, including the inactive camera track. Key
// times are not rescaled, and lengthening again does not bring removed keys back.
ShowcaseTimeline ShowcaseTimeline::withSettings(const ShowcaseSettings& newSettings) const {
  ShowcaseTimeline out = *this;
  out.settings = newSettings;
  auto trim = [&](auto& track) {
    // A key exactly at the new length stays, matching the range that trackFromJson accepts.
    std::erase_if(track, [&](const auto& k) { return k.tMs > newSettings.durationMs; });
  };
  trim(out.orbit);
  trim(out.free);
  trim(out.lens);
  trim(out.device);
  trim(out.icon);
  trim(out.backdrop);
  trim(out.fold);
  trim(out.blur);
  return out;
}

}  // namespace kestrune
