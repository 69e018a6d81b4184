/*
 * Reads, writes, names and hashes the small showcase values. Reading is lenient: object fields go
 * through showcaseField, which turns a missing key or a non-object into null, and unusable input
 * ends as an empty optional, a fallback, an unset side or the app-icon screen. Writing leaves out
 * unset sides and default clip settings, which the readers fill in again. Screen modes and prop
 * families are read by comparing with the same name functions that supply their spelling.
 */
#include "app/services/showcase/showcase_values.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/core/color/json_numbers.h"

namespace kestrune {

using Json = nlohmann::ordered_json;
using hash_util::hashCombine;
using hash_util::hashValue;

std::size_t ShowcaseVector3::hashCode() const {
  std::size_t s = 0;
  hashValue(s, x);
  hashValue(s, y);
  hashValue(s, z);
  return s;
}

std::optional<ShowcaseVector3> ShowcaseVector3::fromJson(const Json& value) {
  if (!value.is_array() || value.size() != 3) return std::nullopt;
  double v[3];
  for (int i = 0; i < 3; ++i) {
    auto d = json_numbers::finite(value[i]);
    if (!d) return std::nullopt;
    v[i] = *d;
  }
  return ShowcaseVector3{v[0], v[1], v[2]};
}

// The result refers either into the given object or to a null that lives for the whole program, so
// the object must outlive it. As null is no object, looking up a field of a missing field gives
// null again.
const Json& showcaseField(const Json& object, const char* key) {
  static const Json null;
  if (!object.is_object()) return null;
  auto it = object.find(key);
  return it == object.end() ? null : *it;
}

double _d(const Json& value, double fallback) { return json_numbers::finite(value).value_or(fallback); }

double _d(const Json& object, const char* key, double fallback) { return _d(showcaseField(object, key), fallback); }

// Both "#FF8000" and "FF8000" give 0xFFFF8000. The alpha is fixed, and a text of eight digits with
// its own alpha fails the length check.
std::optional<std::uint32_t> _col(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string text = value.get<std::string>();
  auto hash = text.find('#');
  if (hash != std::string::npos) text.erase(hash, 1);
  if (text.size() != 6) return std::nullopt;
  std::uint32_t rgb = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    rgb = rgb * 16 + static_cast<std::uint32_t>(digit);
  }
  return 0xFF000000u | rgb;
}

std::string _hex(std::uint32_t argb) {
  // Room for "#", six digits and the terminator. The mask drops the alpha, which also keeps the
  // number to six digits.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", argb & 0xFFFFFFu);
  return buf;
}

// Walks whole code points and stops before the one that would pass the limit. With a limit of 2,
// "a" followed by U+1F600 would cost 1 + 2 units, so just "a" is kept.
std::string showcaseCutUtf16(const std::string& text, std::size_t units) {
  std::size_t used = 0, i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length. A byte that cannot start a sequence counts as one
    // unit of its own, so the loop moves on in malformed text too.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    std::size_t cost = len == 4 ? 2 : 1;  // code points above U+FFFF take a surrogate pair
    if (used + cost > units) break;
    if (i + len > text.size()) break;  // a truncated sequence at the end is dropped
    used += cost;
    i += len;
  }
  return text.substr(0, i);
}

std::string showcaseDeviceIdForEdition(const std::string& deviceId) {
  return deviceId == "laptop" ? std::string("macbook_pro") : deviceId;
}

const char* showcaseSideName(ShowcaseSide s) { return s == ShowcaseSide::left ? "left" : "right"; }

namespace {
std::optional<ShowcaseSide> sideFromJson(const Json& v) {
  // The type check must come first, because get_ref throws for a value of another type.
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  if (s == "left") return ShowcaseSide::left;
  if (s == "right") return ShowcaseSide::right;
  return std::nullopt;
}
}  // namespace

std::size_t ShowcaseIconPlacement::hashCode() const {
  std::size_t s = 0;
  // The -1 keeps an unset side apart from left, which is 0.
  hashValue(s, grid ? static_cast<int>(*grid) : -1);
  hashValue(s, dock ? static_cast<int>(*dock) : -1);
  return s;
}

std::optional<Json> ShowcaseIconPlacement::toJson() const {
  if (!grid && !dock) return std::nullopt;
  Json j = Json::object();
  if (grid) j["grid"] = showcaseSideName(*grid);
  if (dock) j["dock"] = showcaseSideName(*dock);
  return j;
}

ShowcaseIconPlacement ShowcaseIconPlacement::fromJson(const Json& value) {
  if (!value.is_object()) return {};
  // The sides are read independently, so an unknown name leaves its side unset and keeps the
  // other.
  return {sideFromJson(showcaseField(value, "grid")), sideFromJson(showcaseField(value, "dock"))};
}

const char* showcasePropFamilyName(ShowcasePropFamily f) {
  switch (f) {
    case ShowcasePropFamily::shapes: return "shapes";
    case ShowcasePropFamily::rocks: return "rocks";
    case ShowcasePropFamily::podiums: return "podiums";
    case ShowcasePropFamily::nature: return "nature";
  }
  return "shapes";
}

std::optional<ShowcasePropFamily> showcasePropFamilyFromName(const std::string& name) {
  // A new family must join this list as well as the switch above, or its name is not recognised on
  // reading.
  for (auto f : {ShowcasePropFamily::shapes, ShowcasePropFamily::rocks, ShowcasePropFamily::podiums,
                 ShowcasePropFamily::nature}) {
    if (name == showcasePropFamilyName(f)) return f;
  }
  return std::nullopt;
}

const char* showcasePropRestName(ShowcasePropRest r) { return r == ShowcasePropRest::floor ? "floor" : "any"; }

std::optional<ShowcasePropRest> showcasePropRestFromName(const std::string& name) {
  if (name == "floor") return ShowcasePropRest::floor;
  if (name == "any") return ShowcasePropRest::any;
  return std::nullopt;
}

std::size_t ShowcaseKeyLight::hashCode() const {
  std::size_t s = direction.hashCode();
  hashValue(s, intensity);
  hashValue(s, softness);
  hashValue(s, color);
  return s;
}

// Built on first use and kept for the whole program, so the reference stays valid. The direction
// is not a unit vector; its length is about 1.23.
const ShowcaseKeyLight& ShowcaseKeyLight::fallback() {
  static const ShowcaseKeyLight light{{-0.4, -1, -0.6}, 60000, 6, 0xFFFFFFFF};
  return light;
}

const char* showcaseClipEndName(ShowcaseClipEnd e) { return e == ShowcaseClipEnd::loop ? "loop" : "hold"; }

const char* showcaseScreenKindName(ShowcaseScreenKind k) {
  switch (k) {
    case ShowcaseScreenKind::appIcon: return "appIcon";
    case ShowcaseScreenKind::picture: return "picture";
    case ShowcaseScreenKind::video: return "video";
  }
  return "appIcon";
}

ShowcaseScreenKind showcaseScreenKindOf(const ShowcaseScreenSource& s) {
  // Relies on the enumerators standing in the order of the variant's alternatives, so the two must
  // change together.
  return static_cast<ShowcaseScreenKind>(s.index());
}

std::size_t showcaseScreenHash(const ShowcaseScreenSource& s) {
  std::size_t seed = 0;
  // The index goes in first, so a picture and a video with the same path feed different data to
  // the hash.
  hashValue(seed, s.index());
  if (auto p = std::get_if<PictureScreen>(&s)) hashValue(seed, p->path);
  if (auto v = std::get_if<VideoScreen>(&s)) {
    hashValue(seed, v->path);
    hashValue(seed, v->startMs);
    hashValue(seed, static_cast<int>(v->end));
  }
  return seed;
}

std::optional<Json> showcaseScreenToJson(const ShowcaseScreenSource& source) {
  if (auto p = std::get_if<PictureScreen>(&source)) {
    Json j;
    j["mode"] = showcaseScreenKindName(ShowcaseScreenKind::picture);
    j["path"] = p->path;
    return j;
  }
  // A looping video that starts at 0 is written with just its mode and path.
  if (auto v = std::get_if<VideoScreen>(&source)) {
    Json j;
    j["mode"] = showcaseScreenKindName(ShowcaseScreenKind::video);
    j["path"] = v->path;
    if (v->startMs != 0) j["startMs"] = v->startMs;
    if (v->end != ShowcaseClipEnd::loop) j["end"] = showcaseClipEndName(v->end);
    return j;
  }
  return std::nullopt;
}

ShowcaseScreenSource showcaseScreenFromJson(const Json& value) {
  const Json& path = showcaseField(value, "path");
  // Without a non-empty path the mode does not matter and the result is the app icon.
  if (!path.is_string() || path.get_ref<const std::string&>().empty()) return AppIconScreen{};
  const Json& mode = showcaseField(value, "mode");
  std::string m = mode.is_string() ? mode.get<std::string>() : std::string();
  if (m == showcaseScreenKindName(ShowcaseScreenKind::picture)) return PictureScreen{path.get<std::string>()};
  if (m == showcaseScreenKindName(ShowcaseScreenKind::video)) {
    VideoScreen v{path.get<std::string>()};
    const Json& start = showcaseField(value, "startMs");
    if (start.is_number() && start.get<double>() > 0) {
      // A start beyond any clip length is still a start, but it must fit an integer.
      v.startMs = json_numbers::roundedInt64(start).value_or(0);
    }
    const Json& end = showcaseField(value, "end");
    // Any other value leaves the default, which is to loop.
    if (end.is_string() && end.get<std::string>() == "hold") v.end = ShowcaseClipEnd::hold;
    return v;
  }
  return AppIconScreen{};
}

}  // namespace kestrune
