/*
 * Converts showcase settings and their nested lights, grade and props to and from JSON, and gives
 * them edited copies, equality and hashes. Loading starts at the settings object, which hands each
 * nested object to that part's own reader; an empty result leaves the part absent. Saving walks
 * the same keys back, so both directions share the name tables and must agree on defaults. An
 * edited copy starts from the current values, applies the given changes, filters the decoy names
 * against the icons and runs the clear flags last. Equality and hashing both ignore the order of
 * decoy names and must stay in step.
 */
#include "app/services/showcase/showcase_settings.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/core/ascii_trim.h"
#include "app/core/color/json_numbers.h"

namespace kestrune {

using Json = nlohmann::ordered_json;
using hash_util::hashCombine;
using hash_util::hashValue;

namespace {

// Finds the string in the table and casts its index to the enum, so "square" at index 2 becomes
// the enumerator with value 2. This holds only while the table follows the enum's declaration
// order and the enum starts at 0 without gaps. A value that is not a string, or a name not in the
// table, gives nullopt and the caller picks the fallback. The match is exact, including case.
template <typename E, std::size_t N>
std::optional<E> fromName(const std::array<const char*, N>& names, const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (s == names[i]) return static_cast<E>(i);
  }
  return std::nullopt;
}

// These tables are indexed by enumerator value, both when writing names and in fromName. A new
// enumerator needs its entry at the same position; an array size larger than its list would leave
// null pointers, which cannot be compared with a std::string.
constexpr std::array<const char*, 4> kAspectNames{"portrait9x16", "portrait4x5", "square", "landscape16x9"};
// These labels are also the stored form of the aspect: toJson writes them and fromJson matches
// against them. Changing one for display would make settings saved earlier fall back to the
// default aspect.
constexpr std::array<const char*, 4> kAspectLabels{"9:16", "4:5", "1:1", "16:9"};
constexpr std::array<const char*, 2> kCameraNames{"orbit", "free"};
constexpr std::array<const char*, 3> kBlurNames{"focus", "off", "region"};
constexpr std::array<const char*, 2> kBackdropNames{"studio", "environment"};
constexpr std::array<const char*, 4> kDecoyNames{"colourful", "monochrome", "dark", "none"};
constexpr std::array<const char*, 5> kToneNames{"linear", "filmic", "aces", "agx", "pbrNeutral"};
constexpr std::array<const char*, 2> kPropColourNames{"mixed", "single"};

// Treats an empty string like a missing one, which suits optional ids and image references where
// "set" should mean there is something to use.
std::optional<std::string> nonEmptyString(const Json& v) {
  if (v.is_string() && !v.get_ref<const std::string&>().empty()) return v.get<std::string>();
  return std::nullopt;
}

// Unlike nonEmptyString, this keeps an empty string as a present value, so a fallback given
// through value_or applies only when the field is not a string.
std::optional<std::string> anyString(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

// Fixes all three arguments to double. std::clamp deduces a single type, so calls with integer
// bounds such as 5 and 90 would not compile against a double value directly.
double clampNumber(double v, double lo, double hi) { return std::clamp(v, lo, hi); }

// A finite number rounded and clamped, computed in floating point so that no value
// outside the integer range is ever converted.
std::optional<std::int64_t> roundedClamped(const Json& v, double lo, double hi) {
  // Rounding comes before clamping, and halves go away from zero: with bounds 0 and 12, 2.5 gives
  // 3, 12.6 gives 13 and then 12, and -3 gives 0. The cast is last, when the value already lies
  // within the bounds.
  auto d = json_numbers::finite(v);
  if (!d) return std::nullopt;
  return static_cast<std::int64_t>(std::clamp(std::round(*d), lo, hi));
}

// Hashes whether a value is present before the value itself, so an absent string and a present
// empty string feed different input to the seed. The two templates below follow the same pattern
// for types with hashCode and for plain numbers.
void hashOptionalString(std::size_t& seed, const std::optional<std::string>& s) {
  hashValue(seed, s.has_value());
  if (s) hashValue(seed, *s);
}

template <typename T>
void hashOptionalValue(std::size_t& seed, const std::optional<T>& v) {
  hashValue(seed, v.has_value());
  if (v) hashCombine(seed, v->hashCode());
}

template <typename T>
void hashOptionalNumber(std::size_t& seed, const std::optional<T>& v) {
  hashValue(seed, v.has_value());
  if (v) hashValue(seed, *v);
}

// Sorts copies so that the order of entries does not count: [(a, Mail), (b, Maps)] equals [(b,
// Maps), (a, Mail)]. The hash of the settings has to ignore order as well, which it does by adding
// up the entry hashes.
bool decoyNamesEqual(const ShowcaseDecoyNames& a, const ShowcaseDecoyNames& b) {
  if (a.size() != b.size()) return false;
  auto x = a, y = b;
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}


// Keeps the current value when a NaN arrives, since clamping cannot place it.
double clampedOrCurrent(std::optional<double> given, double current, double lo, double hi) {
  // With no change given, the current value is returned as it is, without clamping.
  if (!given) return current;
  if (std::isnan(*given)) return current;
  return std::clamp(*given, lo, hi);
}

}  // namespace

// Width divided by height, so portrait shapes are below 1: 9:16 gives 0.5625 and 4:5 gives 0.8.
// The return after the switch covers an integer cast to the enum that matches no enumerator.
double showcaseAspectRatio(ShowcaseAspect a) {
  switch (a) {
    case ShowcaseAspect::portrait9x16: return 9.0 / 16.0;
    case ShowcaseAspect::portrait4x5: return 4.0 / 5.0;
    case ShowcaseAspect::square: return 1.0;
    case ShowcaseAspect::landscape16x9: return 16.0 / 9.0;
  }
  return 9.0 / 16.0;
}

// Looks the label up by enumerator value without a bounds check, so the argument must be a
// declared enumerator. The showcaseEnumName overloads below have the same precondition.
const char* showcaseAspectLabel(ShowcaseAspect a) { return kAspectLabels[static_cast<std::size_t>(a)]; }
const char* showcaseEnumName(ShowcaseAspect v) { return kAspectNames[static_cast<std::size_t>(v)]; }
const char* showcaseEnumName(ShowcaseCameraMode v) { return kCameraNames[static_cast<std::size_t>(v)]; }
const char* showcaseEnumName(ShowcaseBlurMode v) { return kBlurNames[static_cast<std::size_t>(v)]; }
const char* showcaseEnumName(ShowcaseBackdropMode v) { return kBackdropNames[static_cast<std::size_t>(v)]; }
const char* showcaseEnumName(ShowcaseDecoyStyle v) { return kDecoyNames[static_cast<std::size_t>(v)]; }
const char* showcaseEnumName(ShowcaseToneMapper v) { return kToneNames[static_cast<std::size_t>(v)]; }
const char* showcaseEnumName(ShowcasePropColour v) { return kPropColourNames[static_cast<std::size_t>(v)]; }
// Joins the type name and the enumerator name, as in "ShowcaseBlurMode.region". Stored JSON uses
// the bare name or label instead, so this form cannot be read back by fromName.
std::string toString(ShowcaseAspect v) { return std::string("ShowcaseAspect.") + showcaseEnumName(v); }
std::string toString(ShowcaseCameraMode v) { return std::string("ShowcaseCameraMode.") + showcaseEnumName(v); }
std::string toString(ShowcaseBlurMode v) { return std::string("ShowcaseBlurMode.") + showcaseEnumName(v); }
std::string toString(ShowcaseBackdropMode v) { return std::string("ShowcaseBackdropMode.") + showcaseEnumName(v); }
std::string toString(ShowcaseDecoyStyle v) { return std::string("ShowcaseDecoyStyle.") + showcaseEnumName(v); }
std::string toString(ShowcaseToneMapper v) { return std::string("ShowcaseToneMapper.") + showcaseEnumName(v); }
std::string toString(ShowcasePropColour v) { return std::string("ShowcasePropColour.") + showcaseEnumName(v); }
std::string toString(ShowcasePropFamily v) { return std::string("ShowcasePropFamily.") + showcasePropFamilyName(v); }
std::string toString(ShowcasePropRest v) { return std::string("ShowcasePropRest.") + showcasePropRestName(v); }

// ---- light setting ----

std::size_t ShowcaseLightSetting::hashCode() const {
  // Every field that equality compares goes into the seed. A field added to the struct joins the
  // defaulted equality by itself but has to be added here by hand.
  std::size_t s = 0;
  for (double d : {yaw, elevation, intensity, softness}) hashValue(s, d);
  hashValue(s, color);
  return s;
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the output.
Json ShowcaseLightSetting::toJson() const {
  Json j;
  j["yaw"] = yaw;
  j["elevation"] = elevation;
  j["intensity"] = intensity;
  j["softness"] = softness;
  j["color"] = _hex(color);
  return j;
}

// A value that is not an object gives nullopt, meaning no light setting, while an object always
// gives a complete one, even when empty. Yaw is the only number here that is not clamped.
std::optional<ShowcaseLightSetting> ShowcaseLightSetting::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  ShowcaseLightSetting l;
  l.yaw = _d(v, "yaw", 30);
  // Elevation is held between 5 and 90, so a stored 2 becomes 5 and 95 becomes 90.
  l.elevation = clampNumber(_d(v, "elevation", 50), 5, 90);
  l.intensity = clampNumber(_d(v, "intensity", 50000), 0, 200000);
  // The lower bound is above zero, so a stored softness of 0 becomes 0.25.
  l.softness = clampNumber(_d(v, "softness", 8), 0.25, 20);
  l.color = _col(showcaseField(v, "color")).value_or(0xFFFFFFFF);
  return l;
}

// ---- spot light ----

std::size_t ShowcaseSpotLight::hashCode() const {
  std::size_t s = 0;
  for (double d : {yawDeg, elevationDeg, distanceM, intensity, coneDeg}) hashValue(s, d);
  hashValue(s, color);
  return s;
}

// The keys carry no unit suffix: yawDeg is stored as "yaw", distanceM as "distance" and coneDeg as
// "cone". fromJson reads these same short keys.
Json ShowcaseSpotLight::toJson() const {
  Json j;
  j["yaw"] = yawDeg;
  j["elevation"] = elevationDeg;
  j["distance"] = distanceM;
  j["intensity"] = intensity;
  j["cone"] = coneDeg;
  j["color"] = _hex(color);
  return j;
}

std::optional<ShowcaseSpotLight> ShowcaseSpotLight::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  ShowcaseSpotLight l;
  l.yawDeg = _d(v, "yaw", 180);
  // Elevation may be negative here, unlike in the light setting, so the light can sit below the
  // horizontal: -90 becomes -80.
  l.elevationDeg = clampNumber(_d(v, "elevation", 20), -80, 85);
  // The distance cannot reach zero: a stored 0 becomes 0.3, and 10 becomes 5.
  l.distanceM = clampNumber(_d(v, "distance", 1.5), 0.3, 5);
  l.intensity = clampNumber(_d(v, "intensity", 400000), 0, 2000000);
  l.coneDeg = clampNumber(_d(v, "cone", 30), 5, 80);
  l.color = _col(showcaseField(v, "color")).value_or(0xFFFFFFFF);
  return l;
}

ShowcaseSpotLight ShowcaseSpotLight::copyWith(const Changes& c) const {
  // The values are matched to members by position, so this list must follow the declaration order.
  // Swapping two of the doubles would still compile and mix up the fields. The ranges of fromJson
  // are not applied here; the caller's numbers are taken as given.
  return {c.yawDeg.value_or(yawDeg),       c.elevationDeg.value_or(elevationDeg), c.distanceM.value_or(distanceM),
          c.intensity.value_or(intensity), c.coneDeg.value_or(coneDeg),           c.color.value_or(color)};
}

// ---- grade ----

std::size_t ShowcaseGrade::hashCode() const {
  std::size_t s = 0;
  // The enum is hashed through its integer value, apart from the loop, because the loop's list
  // holds only doubles.
  hashValue(s, static_cast<int>(toneMapper));
  for (double d : {exposureEv, contrast, saturation, temperature, tint, shadows, highlights, vignette}) hashValue(s, d);
  return s;
}

// Neutral means equal to a default-built grade in every field, so a NaN in any number makes the
// grade not neutral. The settings use this to decide whether to write the grade at all.
bool ShowcaseGrade::isNeutral() const { return *this == ShowcaseGrade{}; }

Json ShowcaseGrade::toJson() const {
  // Starts as an empty object instead of null, so a neutral grade becomes {}. fromJson accepts {}
  // as a grade, while null would be read as no grade.
  Json j = Json::object();
  if (toneMapper != ShowcaseToneMapper::linear) j["toneMapper"] = showcaseEnumName(toneMapper);
  // Writes a number only when it differs from its neutral value. The neutral passed in must equal
  // the fallback in fromJson, or a left-out key would read back as another value.
  auto put = [&](const char* key, double v, double neutral) {
    if (!(v == neutral)) j[key] = v;  // NaN counts as different
  };
  put("exposure", exposureEv, 0);
  // Contrast and saturation are neutral at 1 and the other numbers at 0: a saturation of 1 is left
  // out, and 1.2 is written.
  put("contrast", contrast, 1);
  put("saturation", saturation, 1);
  put("temperature", temperature, 0);
  put("tint", tint, 0);
  put("shadows", shadows, 0);
  put("highlights", highlights, 0);
  put("vignette", vignette, 0);
  return j;
}

std::optional<ShowcaseGrade> ShowcaseGrade::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  ShowcaseGrade g;
  // A missing or unknown tone mapper name falls back to linear, which is also the value that
  // toJson leaves out.
  g.toneMapper = fromName<ShowcaseToneMapper>(kToneNames, showcaseField(v, "toneMapper")).value_or(ShowcaseToneMapper::linear);
  // Each range contains the neutral value of its field, so clamping never moves a neutral number:
  // an exposure of 3 becomes 1.5, while 0 stays 0.
  g.exposureEv = clampNumber(_d(v, "exposure", 0), -1.5, 1.5);
  g.contrast = clampNumber(_d(v, "contrast", 1), 0.6, 1.4);
  g.saturation = clampNumber(_d(v, "saturation", 1), 0.3, 1.5);
  g.temperature = clampNumber(_d(v, "temperature", 0), -1, 1);
  g.tint = clampNumber(_d(v, "tint", 0), -1, 1);
  g.shadows = clampNumber(_d(v, "shadows", 0), -0.5, 0.5);
  g.highlights = clampNumber(_d(v, "highlights", 0), -0.5, 0.5);
  g.vignette = clampNumber(_d(v, "vignette", 0), 0, 1);
  return g;
}

ShowcaseGrade ShowcaseGrade::copyWith(const Changes& c) const {
  // Filled by position, like the spot light copy: the nine values must stay in declaration order.
  // Numbers are not clamped here, so ranges are up to the caller.
  return {c.toneMapper.value_or(toneMapper), c.exposureEv.value_or(exposureEv), c.contrast.value_or(contrast),
          c.saturation.value_or(saturation), c.temperature.value_or(temperature), c.tint.value_or(tint),
          c.shadows.value_or(shadows),       c.highlights.value_or(highlights),   c.vignette.value_or(vignette)};
}

// ---- props ----

std::size_t ShowcaseProps::hashCode() const {
  std::size_t s = 0;
  for (auto f : families) hashValue(s, static_cast<int>(f));  // declaration order: the set is ordered
  // Assets are hashed in list order, since equality compares them as a vector and a reordered list
  // is a different value.
  for (const auto& a : assetIds) hashValue(s, a);
  hashValue(s, count);
  hashValue(s, seed);
  hashValue(s, floating);
  hashValue(s, static_cast<int>(colour));
  hashOptionalNumber(s, tint);
  hashOptionalString(s, presetId);
  hashOptionalString(s, podium);
  hashOptionalString(s, podiumFinish);
  hashOptionalNumber(s, podiumTint);
  return s;
}

Json ShowcaseProps::toJson() const {
  Json j;
  // Created as an array up front so that no families are written as [] and not as null.
  Json fams = Json::array();
  for (auto f : families) fams.push_back(showcasePropFamilyName(f));
  j["families"] = std::move(fams);
  j["count"] = count;
  j["seed"] = seed;
  // From here on, keys are written only when they carry something: false, "mixed", an empty asset
  // list and absent optionals are left out. Families, count and seed are always written.
  if (floating) j["float"] = true;
  if (colour != ShowcasePropColour::mixed) j["colour"] = showcaseEnumName(colour);
  if (tint) j["tint"] = *tint;
  if (presetId) j["preset"] = *presetId;
  if (!assetIds.empty()) j["assets"] = assetIds;
  if (podium) j["podium"] = *podium;
  if (podiumFinish) j["podiumFinish"] = *podiumFinish;
  if (podiumTint) j["podiumTint"] = *podiumTint;
  return j;
}

std::optional<ShowcaseProps> ShowcaseProps::fromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  ShowcaseProps p;
  const Json& fams = showcaseField(v, "families");
  if (fams.is_array()) {
    // Entries are judged one at a time: a non-string or unknown family is skipped and the rest are
    // kept. Inserting into a set drops duplicates and sorts by enumerator, so the order in the
    // file is not preserved.
    for (const auto& f : fams) {
      if (!f.is_string()) continue;
      if (auto fam = showcasePropFamilyFromName(f.get<std::string>())) p.families.insert(*fam);
    }
  }
  const Json& assets = showcaseField(v, "assets");
  if (assets.is_array()) {
    // Assets keep their order and any duplicates, in contrast to families; only empty strings and
    // non-strings are dropped.
    for (const auto& a : assets) {
      if (auto s = nonEmptyString(a)) p.assetIds.push_back(*s);
    }
  }
  // Too many or too few is corrected, not rejected: 20 becomes 12 and -3 becomes 0. Only a value
  // that is no finite number gives 6.
  p.count = roundedClamped(showcaseField(v, "count"), 0, 12).value_or(6);
  // An unclamped seed must still fit the integer; a number that does not keeps the default.
  if (auto d = json_numbers::finite(showcaseField(v, "seed"))) p.seed = json_numbers::roundToInt64(*d).value_or(1);
  // Only the JSON boolean true turns this on. The number 1 or the string "true" has another JSON
  // type and compares unequal.
  p.floating = showcaseField(v, "float") == Json(true);
  p.colour = fromName<ShowcasePropColour>(kPropColourNames, showcaseField(v, "colour")).value_or(ShowcasePropColour::mixed);
  p.tint = json_numbers::low32(showcaseField(v, "tint"));
  p.presetId = nonEmptyString(showcaseField(v, "preset"));
  p.podium = nonEmptyString(showcaseField(v, "podium"));
  p.podiumFinish = nonEmptyString(showcaseField(v, "podiumFinish"));
  p.podiumTint = json_numbers::low32(showcaseField(v, "podiumTint"));
  return p;
}

ShowcaseProps ShowcaseProps::copyWith(const Changes& c) const {
  // Starts from a full copy, so an empty entry in the changes means "keep the current value".
  ShowcaseProps p = *this;
  if (c.families) p.families = *c.families;
  if (c.assetIds) p.assetIds = *c.assetIds;
  // Applies the same 0 to 12 range as loading, because a caller can pass any integer: 20 becomes
  // 12. The seed has no range and is taken as given.
  if (c.count) p.count = std::clamp<std::int64_t>(*c.count, 0, 12);
  if (c.seed) p.seed = *c.seed;
  if (c.floating) p.floating = *c.floating;
  if (c.colour) p.colour = *c.colour;
  if (c.tint) p.tint = c.tint;
  if (c.presetId) p.presetId = c.presetId;
  if (c.podium) p.podium = c.podium;
  if (c.podiumFinish) p.podiumFinish = c.podiumFinish;
  if (c.podiumTint) p.podiumTint = c.podiumTint;
  // The clear flags run after the assignments, so when both a new preset and clearPreset are
  // given, the result has no preset.
  if (c.clearPreset) p.presetId.reset();
  if (c.clearPodium) p.podium.reset();
  if (c.clearPodiumFinish) p.podiumFinish.reset();
  if (c.clearPodiumTint) p.podiumTint.reset();
  return p;
}

// ---- decoy names ----

ShowcaseDecoyNames showcaseDecoyNamesFor(const std::vector<std::string>& decoyIcons, const ShowcaseDecoyNames& names) {
  // Walks the names in the given order and keeps that order. With only icon a shown, (a, " Mail
  // "), (b, "Maps"), (a, "Post") first stores a as "Mail", skips b, then overwrites a, giving the
  // single entry (a, "Post").
  ShowcaseDecoyNames out;
  for (const auto& [key, raw] : names) {
    // Trimming comes before the length cut, so leading spaces do not use up the 24 units, and a
    // name of nothing but spaces is dropped here.
    std::string name = trimmedAscii(raw);
    if (name.empty()) continue;
    if (std::find(decoyIcons.begin(), decoyIcons.end(), key) == decoyIcons.end()) continue;
    name = showcaseCutUtf16(name, 24);
    // A named reference: clang before 16 cannot capture a structured binding in a lambda.
    const auto& icon = key;
    // Keeps one entry per icon: a repeated key replaces the earlier name but stays at its first
    // position. A blank repeat never gets this far, so it does not erase the earlier name.
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == icon; });
    if (it != out.end()) it->second = name;
    else out.emplace_back(key, name);
  }
  return out;
}

// ---- settings ----

std::shared_ptr<const GradientFill> ShowcaseSettings::_gradient(const Json& value) {
  if (!value.is_object()) return nullptr;
  try {
    // The cast gives null for any other kind of fill, so only gradients pass. A gradient with
    // fewer than two stops is refused too. A format error becomes null as well, and other
    // exception types pass on to the caller.
    auto fill = std::dynamic_pointer_cast<const GradientFill>(FillStyle::fromJson(value));
    if (fill && fill->stops.size() >= 2) return fill;
  } catch (const FillStyleFormatError&) {
  }
  return nullptr;
}

FillStylePtr ShowcaseSettings::_fill(const Json& value) {
  if (!value.is_object()) return nullptr;
  try {
    auto fill = FillStyle::fromJson(value);
    // The two-stop rule applies to gradients only; other kinds of fill are returned as parsed. The
    // original pointer is returned, since the cast serves just to inspect the stops.
    if (auto g = std::dynamic_pointer_cast<const GradientFill>(fill)) return g->stops.size() >= 2 ? fill : nullptr;
    return fill;
  } catch (const FillStyleFormatError&) {
  }
  return nullptr;
}

// Reads each field on its own, so a bad one falls back without losing the others. Two pairs depend
// on order: the device must be settled before the finish is adjusted, and the decoy icons must be
// collected before their names are filtered. A value that is not an object gives the full
// defaults.
ShowcaseSettings ShowcaseSettings::fromJson(const Json& v) {
  ShowcaseSettings s;
  if (!v.is_object()) return s;
  // The explicit reference return type matters. Without it the lambda would return copies, and
  // begin and end in the decoyNames loop would belong to two different objects.
  auto f = [&](const char* key) -> const Json& { return showcaseField(v, key); };
  // Non-finite numbers keep the default; finite ones are clamped before any conversion.
  s.durationMs = roundedClamped(f("duration"), 1000, 30000).value_or(6000);
  if (auto fps = json_numbers::finite(f("fps"))) {
    // Any finite number other than one rounding to 60 becomes 30: 59.6 gives 60, while 24 and 120
    // give 30.
    double r = std::round(*fps);
    s.fps = (r == 60) ? 60 : 30;
  }
  if (f("aspect").is_string()) {
    // Compares with labels, not enumerator names: "1:1" matches index 2 and gives square, while
    // "square" matches nothing and leaves the default.
    for (std::size_t i = 0; i < kAspectLabels.size(); ++i) {
      if (f("aspect").get_ref<const std::string&>() == kAspectLabels[i]) s.aspect = static_cast<ShowcaseAspect>(i);
    }
  }
  // The id as stored is kept beside the mapped one so that the finish check below can tell whether
  // the device was replaced. A missing device goes through the same mapping as a stored one.
  std::string storedDevice = anyString(f("device")).value_or("phone_island");
  s.deviceId = showcaseDeviceIdForEdition(storedDevice);
  s.finishId = anyString(f("finish"));
  // Applies only when the mapping changed the device; a "sand" finish on an unchanged device is
  // kept. An absent finish compares unequal to "sand" and stays absent.
  if (s.deviceId != storedDevice && s.finishId == "sand") s.finishId = "silver";
  s.environmentId = anyString(f("environment")).value_or("env_daylight");
  // The rotation is left unclamped, while the intensity on the next line is held between 0 and 4.
  s.environmentRotationDeg = _d(f("environmentRotation"), 0);
  s.environmentIntensity = clampNumber(_d(f("environmentIntensity"), 1), 0, 4);
  s.light = ShowcaseLightSetting::fromJson(f("light"));
  s.cameraMode = fromName<ShowcaseCameraMode>(kCameraNames, f("camera")).value_or(ShowcaseCameraMode::orbit);
  s.backdropGradient = _gradient(f("backdropGradient"));
  s.backdropImage = nonEmptyString(f("backdropImage"));
  s.backdropMode = fromName<ShowcaseBackdropMode>(kBackdropNames, f("backdropMode")).value_or(ShowcaseBackdropMode::studio);
  s.templateId = anyString(f("template"));
  s.screen = showcaseScreenFromJson(f("screen"));
  s.iconPlacement = ShowcaseIconPlacement::fromJson(f("iconPlacement"));
  s.decoyStyle = fromName<ShowcaseDecoyStyle>(kDecoyNames, f("decoyStyle")).value_or(ShowcaseDecoyStyle::colourful);
  s.wallpaperFill = _fill(f("wallpaperFill"));
  s.wallpaperImage = nonEmptyString(f("wallpaperImage"));
  if (f("decoyIcons").is_array()) {
    for (const auto& item : f("decoyIcons")) {
      // The limit counts accepted icons, so empty strings and non-strings do not use up one of the
      // 8 places.
      if (s.decoyIcons.size() >= 8) break;
      if (auto p = nonEmptyString(item)) s.decoyIcons.push_back(*p);
    }
  }
  ShowcaseDecoyNames names;
  if (f("decoyNames").is_object()) {
    // Collects the string entries in file order; any other value type is skipped. The rules for
    // trimming, length and matching icons are left to showcaseDecoyNamesFor.
    for (auto it = f("decoyNames").begin(); it != f("decoyNames").end(); ++it) {
      if (it->is_string()) names.emplace_back(it.key(), it->get<std::string>());
    }
  }
  // Must follow the icon loop: with decoyIcons still empty, every name would be dropped.
  s.decoyNames = showcaseDecoyNamesFor(s.decoyIcons, names);
  s.iconImage = nonEmptyString(f("iconImage"));
  s.rimLight = ShowcaseSpotLight::fromJson(f("rim"));
  s.fillLight = ShowcaseSpotLight::fromJson(f("fill"));
  s.grade = ShowcaseGrade::fromJson(f("grade"));
  // Absent and 0 stay distinct: without a finite number envFill remains empty, while a stored -2
  // becomes a present 0.
  if (auto e = json_numbers::finite(f("envFill"))) s.envFill = clampNumber(*e, 0, 1);
  s.lookId = nonEmptyString(f("look"));
  s.outerScreen = showcaseScreenFromJson(f("outerScreen"));
  s.foldThroughGlass = f("foldThroughGlass") == Json(true);
  s.keyboardBacklight = clampNumber(_d(f("keyboardBacklight"), 0), 0, 1);
  s.blurMode = fromName<ShowcaseBlurMode>(kBlurNames, f("blurMode")).value_or(ShowcaseBlurMode::focus);
  s.seedBackdrop = json_numbers::low32(f("seedBackdrop"));
  s.props = ShowcaseProps::fromJson(f("props"));
  return s;
}

Json ShowcaseSettings::toJson() const {
  Json j;
  j["duration"] = durationMs;
  j["fps"] = fps;
  // Written as the label, such as "9:16", because fromJson looks the aspect up among the labels.
  // The other enums here are stored by enumerator name.
  j["aspect"] = showcaseAspectLabel(aspect);
  j["device"] = deviceId;
  if (finishId) j["finish"] = *finishId;
  j["environment"] = environmentId;
  j["environmentRotation"] = environmentRotationDeg;
  j["environmentIntensity"] = environmentIntensity;
  if (light) j["light"] = light->toJson();
  j["camera"] = showcaseEnumName(cameraMode);
  if (backdropGradient) j["backdropGradient"] = backdropGradient->toJson();
  if (backdropImage) j["backdropImage"] = *backdropImage;
  if (backdropMode != ShowcaseBackdropMode::studio) j["backdropMode"] = showcaseEnumName(backdropMode);
  if (templateId) j["template"] = *templateId;
  // An empty result from the converter means there is nothing to store, so the key is left out.
  // The icon placement and the outer screen work the same way.
  if (auto sj = showcaseScreenToJson(screen)) j["screen"] = *sj;
  if (auto pj = iconPlacement.toJson()) j["iconPlacement"] = *pj;
  if (decoyStyle != ShowcaseDecoyStyle::colourful) j["decoyStyle"] = showcaseEnumName(decoyStyle);
  if (!decoyIcons.empty()) j["decoyIcons"] = decoyIcons;
  if (!decoyNames.empty()) {
    Json names = Json::object();
    for (const auto& [k, n] : decoyNames) names[k] = n;
    j["decoyNames"] = std::move(names);
  }
  if (iconImage) j["iconImage"] = *iconImage;
  if (rimLight) j["rim"] = rimLight->toJson();
  if (fillLight) j["fill"] = fillLight->toJson();
  // A grade that changes nothing is not written, so after saving, a neutral grade cannot be told
  // from an absent one.
  if (grade && !grade->isNeutral()) j["grade"] = grade->toJson();
  if (envFill) j["envFill"] = *envFill;
  if (lookId) j["look"] = *lookId;
  if (auto oj = showcaseScreenToJson(outerScreen)) j["outerScreen"] = *oj;
  if (foldThroughGlass) j["foldThroughGlass"] = true;
  // A backlight of 0 is the default and is left out. envFill above is written even at 0, because
  // there 0 differs from absent.
  if (keyboardBacklight > 0) j["keyboardBacklight"] = keyboardBacklight;
  if (blurMode != ShowcaseBlurMode::focus) j["blurMode"] = showcaseEnumName(blurMode);
  if (seedBackdrop) j["seedBackdrop"] = *seedBackdrop;
  if (wallpaperFill) j["wallpaperFill"] = wallpaperFill->toJson();
  if (wallpaperImage) j["wallpaperImage"] = *wallpaperImage;
  // Props that are switched off are dropped whole, with their count, seed and tints; for example
  // families with a count of 0 and no podium.
  if (props && props->isOn()) j["props"] = props->toJson();
  return j;
}

// Applies the given changes to a copy and leaves this object untouched. Values with a range are
// brought back into it, since callers may pass anything.
ShowcaseSettings ShowcaseSettings::copyWith(const Changes& c) const {
  ShowcaseSettings s = *this;
  // An out-of-range duration is pulled to the nearest bound: 500 becomes 1000.
  if (c.durationMs) s.durationMs = std::clamp<std::int64_t>(*c.durationMs, 1000, 30000);
  // A rate other than 30 or 60 is ignored and the current one stays, whereas loading turns such a
  // rate into 30.
  if (c.fps && (*c.fps == 30 || *c.fps == 60)) s.fps = *c.fps;
  if (c.aspect) s.aspect = *c.aspect;
  if (c.deviceId) s.deviceId = *c.deviceId;
  if (c.finishId) s.finishId = c.finishId;
  if (c.environmentId) s.environmentId = *c.environmentId;
  if (c.environmentRotationDeg) s.environmentRotationDeg = *c.environmentRotationDeg;
  s.environmentIntensity = clampedOrCurrent(c.environmentIntensity, environmentIntensity, 0, 4);
  if (c.light) s.light = c.light;
  if (c.cameraMode) s.cameraMode = *c.cameraMode;
  if (c.backdropGradient) s.backdropGradient = c.backdropGradient;
  if (c.backdropImage) s.backdropImage = c.backdropImage;
  if (c.backdropMode) s.backdropMode = *c.backdropMode;
  if (c.templateId) s.templateId = c.templateId;
  if (c.screen) s.screen = *c.screen;
  if (c.iconPlacement) s.iconPlacement = *c.iconPlacement;
  if (c.decoyStyle) s.decoyStyle = *c.decoyStyle;
  if (c.wallpaperFill) s.wallpaperFill = c.wallpaperFill;
  if (c.wallpaperImage) s.wallpaperImage = c.wallpaperImage;
  if (c.decoyIcons) {
    s.decoyIcons = *c.decoyIcons;
    // Keeps the first 8 icons. Entries are not checked for being empty, as they are when loading.
    if (s.decoyIcons.size() > 8) s.decoyIcons.resize(8);
  }
  // Runs even when only the icons changed, so that no name outlives its icon. With names for a and
  // b, changing the icons to just a drops the name for b, and adding b again later does not bring
  // it back. It must come after the icon list is updated.
  s.decoyNames = showcaseDecoyNamesFor(s.decoyIcons, c.decoyNames ? *c.decoyNames : decoyNames);
  if (c.iconImage) s.iconImage = c.iconImage;
  if (c.rimLight) s.rimLight = c.rimLight;
  if (c.fillLight) s.fillLight = c.fillLight;
  if (c.grade) s.grade = c.grade;
  if (c.envFill) s.envFill = c.envFill;
  // Here envFill without the prefix is this object's own value: a given NaN falls back to it, so
  // NaN over 0.3 gives 0.3, and NaN over an absent value gives absent. Otherwise the value is
  // clamped, 1.7 to 1.
  if (s.envFill) s.envFill = std::isnan(*s.envFill) ? envFill : std::optional<double>(std::clamp(*s.envFill, 0.0, 1.0));
  if (c.lookId) s.lookId = c.lookId;
  if (c.outerScreen) s.outerScreen = *c.outerScreen;
  if (c.foldThroughGlass) s.foldThroughGlass = *c.foldThroughGlass;
  s.keyboardBacklight = clampedOrCurrent(c.keyboardBacklight, keyboardBacklight, 0, 1);
  if (c.blurMode) s.blurMode = *c.blurMode;
  if (c.props) s.props = c.props;
  // The clear flags come last and win over a value given in the same changes.
  if (c.clearFinish) s.finishId.reset();
  if (c.clearLight) s.light.reset();
  if (c.clearBackdropGradient) s.backdropGradient.reset();
  if (c.clearBackdropImage) s.backdropImage.reset();
  if (c.clearIconImage) s.iconImage.reset();
  if (c.clearRimLight) s.rimLight.reset();
  if (c.clearFillLight) s.fillLight.reset();
  if (c.clearGrade) s.grade.reset();
  if (c.clearEnvFill) s.envFill.reset();
  if (c.clearLookId) s.lookId.reset();
  if (c.clearWallpaperFill) s.wallpaperFill.reset();
  if (c.clearWallpaperImage) s.wallpaperImage.reset();
  if (c.clearProps) s.props.reset();
  return s;
}

bool ShowcaseSettings::operator==(const ShowcaseSettings& o) const {
  // Compares gradients by content, so two separately loaded but equal gradients match. Two nulls
  // are equal, and one null against a gradient is not.
  auto gradientsEqual = [](const std::shared_ptr<const GradientFill>& a, const std::shared_ptr<const GradientFill>& b) {
    if (!a || !b) return !a && !b;
    return a->equals(*b);
  };
  return durationMs == o.durationMs && fps == o.fps && aspect == o.aspect && deviceId == o.deviceId &&
         finishId == o.finishId && environmentId == o.environmentId &&
         environmentRotationDeg == o.environmentRotationDeg && environmentIntensity == o.environmentIntensity &&
         light == o.light && cameraMode == o.cameraMode && gradientsEqual(backdropGradient, o.backdropGradient) &&
         backdropImage == o.backdropImage && backdropMode == o.backdropMode && templateId == o.templateId &&
         screen == o.screen && iconPlacement == o.iconPlacement && decoyStyle == o.decoyStyle &&
         fillStylesEqual(wallpaperFill, o.wallpaperFill) && wallpaperImage == o.wallpaperImage &&
         decoyIcons == o.decoyIcons && decoyNamesEqual(decoyNames, o.decoyNames) && iconImage == o.iconImage &&
         rimLight == o.rimLight && fillLight == o.fillLight && grade == o.grade && envFill == o.envFill &&
         lookId == o.lookId && outerScreen == o.outerScreen && foldThroughGlass == o.foldThroughGlass &&
         keyboardBacklight == o.keyboardBacklight && blurMode == o.blurMode && seedBackdrop == o.seedBackdrop &&
         props == o.props;
}

// Equal settings must give equal hashes, so whatever equality treats as the same has to add the
// same input here. Gradients and fills therefore go in by content through their own hashCode, not
// by pointer.
std::size_t ShowcaseSettings::hashCode() const {
  std::size_t s = 0;
  hashValue(s, durationMs);
  hashValue(s, fps);
  hashValue(s, static_cast<int>(aspect));
  hashValue(s, deviceId);
  hashOptionalString(s, finishId);
  hashValue(s, environmentId);
  hashValue(s, environmentRotationDeg);
  hashValue(s, environmentIntensity);
  hashOptionalValue(s, light);
  hashValue(s, static_cast<int>(cameraMode));
  hashValue(s, backdropGradient ? backdropGradient->hashCode() : 0);
  hashOptionalString(s, backdropImage);
  hashValue(s, static_cast<int>(backdropMode));
  hashOptionalString(s, templateId);
  hashCombine(s, showcaseScreenHash(screen));
  hashCombine(s, iconPlacement.hashCode());
  hashValue(s, static_cast<int>(decoyStyle));
  hashValue(s, wallpaperFill ? wallpaperFill->hashCode() : 0);
  hashOptionalString(s, wallpaperImage);
  for (const auto& d : decoyIcons) hashValue(s, d);
  // Entry hashes are added up because a sum does not depend on order, which matches
  // decoyNamesEqual. Overflow is harmless, as unsigned arithmetic wraps around.
  std::size_t names = 0;
  for (const auto& [k, n] : decoyNames) {
    // The icon key starts the entry's hash and the name is mixed into it, so the pair is hashed as
    // a unit before it joins the sum.
    std::size_t e = std::hash<std::string>{}(k);
    hashValue(e, n);
    names += e;  // order-independent
  }
  hashCombine(s, names);
  hashOptionalString(s, iconImage);
  hashOptionalValue(s, rimLight);
  hashOptionalValue(s, fillLight);
  hashOptionalValue(s, grade);
  hashOptionalNumber(s, envFill);
  hashOptionalString(s, lookId);
  hashCombine(s, showcaseScreenHash(outerScreen));
  hashValue(s, foldThroughGlass);
  hashValue(s, keyboardBacklight);
  hashValue(s, static_cast<int>(blurMode));
  hashOptionalNumber(s, seedBackdrop);
  hashOptionalValue(s, props);
  return s;
}

}  // namespace kestrune
