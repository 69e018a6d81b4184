/*
 * Names page transitions, writes them to JSON and reads them back leniently. One table lists the
 * kinds to search, and the other gives each kind's text by its enum value. Writing leaves out what
 * a kind does not use, and also a white colour, while reading replaces bad fields with defaults
 * and passes the result through clamped(). Of these two directions, only writing consults
 * usesDirection and usesColor.
 */
#include "app/state/page_transition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "app/core/json_read.h"
#include "app/services/color/color_conversions.h"
#include "app/core/color/json_numbers.h"
#include "app/core/json_lenient.h"

namespace kestrune {

// The bounds' definitions: std::clamp takes them by reference.
const int PageTransition::minMs;
const int PageTransition::maxMs;

namespace {

using Json = nlohmann::ordered_json;

// fromJson searches this list, so a kind missing from it could not be read and would give the
// default transition.
constexpr std::array<TransitionKind, 30> kKinds = {
    TransitionKind::none,        TransitionKind::dissolve,    TransitionKind::slide,
    TransitionKind::circleWipe,  TransitionKind::colorWipe,   TransitionKind::lineWipe,
    TransitionKind::flow,        TransitionKind::stack,       TransitionKind::chop,
    TransitionKind::smartMove,   TransitionKind::fadeColor,   TransitionKind::zoomIn,
    TransitionKind::zoomOut,     TransitionKind::cover,       TransitionKind::reveal,
    TransitionKind::split,       TransitionKind::boxWipe,     TransitionKind::diamondWipe,
    TransitionKind::clockWipe,   TransitionKind::heartWipe,   TransitionKind::starWipe,
    TransitionKind::blinds,      TransitionKind::checkerboard, TransitionKind::cube,
    TransitionKind::flip,        TransitionKind::spin,        TransitionKind::blur,
    TransitionKind::pixelate,    TransitionKind::glitch,      TransitionKind::lightLeak,
};

// Indexed by the enum's value, so the order must match its declaration: slide is 2 and so is the
// index of "slide".
constexpr std::array<const char*, 30> kKindNames = {
    "none",      "dissolve",  "slide",     "circleWipe",  "colorWipe",   "lineWipe",  "flow",
    "stack",     "chop",      "smartMove", "fadeColor",   "zoomIn",      "zoomOut",   "cover",
    "reveal",    "split",     "boxWipe",   "diamondWipe", "clockWipe",   "heartWipe", "starWipe",
    "blinds",    "checkerboard", "cube",   "flip",        "spin",        "blur",      "pixelate",
    "glitch",    "lightLeak",
};

constexpr std::array<TransitionDirection, 4> kDirections = {TransitionDirection::left, TransitionDirection::right,
                                                           TransitionDirection::up, TransitionDirection::down};

}  // namespace

const char* transitionKindName(TransitionKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string toString(TransitionKind kind) { return std::string("TransitionKind.") + transitionKindName(kind); }

bool PageTransition::usesColor() const {
  return kind == TransitionKind::colorWipe || kind == TransitionKind::fadeColor;
}

// A directional kind missing from this list would have its direction dropped by toJson and read
// back as left.
bool PageTransition::usesDirection() const {
  switch (kind) {
    case TransitionKind::slide:
    case TransitionKind::colorWipe:
    case TransitionKind::lineWipe:
    case TransitionKind::flow:
    case TransitionKind::chop:
    case TransitionKind::cover:
    case TransitionKind::reveal:
    case TransitionKind::blinds:
    case TransitionKind::checkerboard:
    case TransitionKind::cube:
    case TransitionKind::flip:
      return true;
    default:
      return false;
  }
}

std::optional<Json> PageTransition::toJson() const {
  if (kind == TransitionKind::none) return std::nullopt;
  Json j;
  j["kind"] = transitionKindName(kind);
  j["ms"] = ms;
  if (usesDirection()) j["dir"] = transitionDirectionName(direction);
  // Alpha moves to the end in the text: 0x80FF0010 becomes "#FF001080". Opaque white is left out
  // because fromJson starts from it.
  if (usesColor() && color != 0xFFFFFFFFu) j["color"] = ColorConversions::toHex(Color::fromArgb(color), true);
  return j;
}

PageTransition PageTransition::fromJson(const Json& value) {
  if (!value.is_object()) return PageTransition{};
  const auto kind = byName(kKinds, member(value, "kind"), transitionKindName);
  // An unknown kind or none discards the other fields too, so {"kind":"none","ms":900} gives 500
  // ms.
  if (!kind || *kind == TransitionKind::none) return PageTransition{};
  PageTransition t;
  t.kind = *kind;
  const auto ms = json_numbers::roundedInt64(member(value, "ms"));
  // The 64-bit number is limited to the int range before the cast; otherwise 3000000000 could wrap
  // to a negative value and end up as 200 instead of 2000.
  t.ms = ms ? static_cast<int>(std::clamp<std::int64_t>(*ms, INT32_MIN, INT32_MAX)) : 500;
  t.direction = byName(kDirections, member(value, "dir"), transitionDirectionName)
                    .value_or(TransitionDirection::left);
  t.color = 0xFFFFFFFFu;
  if (auto it = value.find("color"); it != value.end() && it->is_string()) {
    if (auto parsed = ColorConversions::fromHex(it->get<std::string>())) t.color = parsed->toArgb();
  }
  return t.clamped();
}

PageTransition PageTransition::clamped() const {
  PageTransition t = *this;
  t.ms = std::clamp(ms, minMs, maxMs);
  return t;
}

// Does not clamp: copyWith(3000) keeps 3000 until clamped() brings it to 2000.
PageTransition PageTransition::copyWith(int newMs) const {
  PageTransition t = *this;
  t.ms = newMs;
  return t;
}

std::string PageTransition::toString() const {
  char colorText[16];
  // Eight hex digits and the terminator fit in 16 bytes. The digits are not padded, so 0x0000FF00
  // prints as ff00.
  std::snprintf(colorText, sizeof colorText, "%x", static_cast<unsigned>(color));
  return std::string("PageTransition(") + transitionKindName(kind) + ", " + std::to_string(ms) + "ms, " +
         transitionDirectionName(direction) + ", 0x" + colorText + ")";
}

}  // namespace kestrune

// Mixes the same four fields that operator== compares, so equal transitions get equal hashes.
size_t std::hash<kestrune::PageTransition>::operator()(const kestrune::PageTransition& t) const noexcept {
  size_t seed = 0;
  kestrune::hashCombine(seed, static_cast<int>(t.kind));
  kestrune::hashCombine(seed, t.ms);
  kestrune::hashCombine(seed, static_cast<int>(t.direction));
  kestrune::hashCombine(seed, t.color);
  return seed;
}
