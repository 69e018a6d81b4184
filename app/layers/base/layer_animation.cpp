/*
 * Converts a layer's entrance and exit motion to and from ordered JSON and hashes it.
 * LayerAnimation hands its two halves to LayerMotionPhase, which reads kind first and looks at the
 * remaining keys only when there is motion. Enum names go through one switch per enum, and the
 * reverse lookups search a table using that same switch, so both directions share one spelling.
 * Bad input ends in defaults, since a layer should still load when its motion is unreadable.
 */
#include "app/layers/base/layer_animation.h"

#include <algorithm>

#include "app/core/json_read.h"
#include "app/layers/base/ordered_read.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

namespace layer_animation_detail {

// The reverse lookup sees only the kinds listed here. A new enumerator needs an entry as well as a
// case in layerMotionKindName, or it would be written but read back as no motion.
constexpr LayerMotionKind kMotionKinds[] = {
    LayerMotionKind::none, LayerMotionKind::fade,       LayerMotionKind::rise,     LayerMotionKind::drop,
    LayerMotionKind::slide, LayerMotionKind::pop,       LayerMotionKind::zoom,     LayerMotionKind::wipe,
    LayerMotionKind::blur, LayerMotionKind::typewriter, LayerMotionKind::tracking, LayerMotionKind::path};
constexpr LayerMotionUnit kMotionUnits[] = {LayerMotionUnit::whole, LayerMotionUnit::line, LayerMotionUnit::word,
                                            LayerMotionUnit::letter};

}  // namespace layer_animation_detail

const char* layerMotionKindName(LayerMotionKind kind) {
  switch (kind) {
    case LayerMotionKind::none: return "none";
    case LayerMotionKind::fade: return "fade";
    case LayerMotionKind::rise: return "rise";
    case LayerMotionKind::drop: return "drop";
    case LayerMotionKind::slide: return "slide";
    case LayerMotionKind::pop: return "pop";
    case LayerMotionKind::zoom: return "zoom";
    case LayerMotionKind::wipe: return "wipe";
    case LayerMotionKind::blur: return "blur";
    case LayerMotionKind::typewriter: return "typewriter";
    case LayerMotionKind::tracking: return "tracking";
    case LayerMotionKind::path: return "path";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; callers
  // still get a valid string.
  return "none";
}

const char* layerMotionUnitName(LayerMotionUnit unit) {
  switch (unit) {
    case LayerMotionUnit::whole: return "whole";
    case LayerMotionUnit::line: return "line";
    case LayerMotionUnit::word: return "word";
    case LayerMotionUnit::letter: return "letter";
  }
  return "whole";
}

// Compares whole contents through string_view, so case matters: "fade" matches, "Fade" gives
// nullopt.
std::optional<LayerMotionKind> layerMotionKindFromName(std::string_view name) {
  for (auto k : layer_animation_detail::kMotionKinds) {
    if (name == layerMotionKindName(k)) return k;
  }
  return std::nullopt;
}

std::optional<LayerMotionUnit> layerMotionUnitFromName(std::string_view name) {
  for (auto u : layer_animation_detail::kMotionUnits) {
    if (name == layerMotionUnitName(u)) return u;
  }
  return std::nullopt;
}

// An empty optional means keep the old value, so a path can be replaced here but not removed.
// Timings are taken as given; call clamped() afterwards when they may be out of range.
LayerMotionPhase LayerMotionPhase::copyWith(const Changes& c) const {
  LayerMotionPhase p = *this;
  if (c.kind) p.kind = *c.kind;
  if (c.durationMs) p.durationMs = *c.durationMs;
  if (c.delayMs) p.delayMs = *c.delayMs;
  if (c.unit) p.unit = *c.unit;
  if (c.path) p.path = *c.path;
  return p;
}

LayerMotionPhase LayerMotionPhase::clamped() const {
  LayerMotionPhase p = *this;
  p.durationMs = std::clamp(durationMs, kMinDurationMs, kMaxDurationMs);
  p.delayMs = std::clamp(delayMs, 0, kMaxDelayMs);
  return p;
}

std::optional<Json> LayerMotionPhase::toJson() const {
  // A phase without motion writes nothing, so a duration or direction set on it does not survive a
  // round trip.
  if (kind == LayerMotionKind::none) return std::nullopt;
  Json j;
  j["kind"] = layerMotionKindName(kind);
  if (durationMs != kDefaultDurationMs) j["durationMs"] = durationMs;
  if (delayMs != 0) j["delayMs"] = delayMs;
  if (direction != TransitionDirection::left) j["direction"] = transitionDirectionName(direction);
  if (unit != LayerMotionUnit::whole) j["unit"] = layerMotionUnitName(unit);
  // Depends on a path being set, not on the kind, so a fade that carries a path writes it too.
  if (path) j["path"] = path->toJson();
  if (orient) j["orient"] = true;
  return j;
}

LayerMotionPhase LayerMotionPhase::fromJson(const Json& value) {
  LayerMotionPhase p;
  const Json* kind = ordered_read::present(value, "kind");
  if (!kind || !kind->is_string()) return p;
  p.kind = layerMotionKindFromName(kind->get_ref<const std::string&>()).value_or(LayerMotionKind::none);
  // Stops before the other keys, so {"kind":"spin","durationMs":300} yields the plain default
  // phase with 600 ms rather than 300.
  if (p.kind == LayerMotionKind::none) return p;
  // Clamping before the conversion keeps a huge stored number from overflowing the integer.
  if (const Json* d = ordered_read::present(value, "durationMs")) {
    // A number is pulled into range (20 becomes 100, 99999 becomes 10000), while a value that is
    // no finite number falls back to 600.
    p.durationMs = ordered_read::roundedClamped(*d, kMinDurationMs, kMaxDurationMs).value_or(kDefaultDurationMs);
  }
  if (const Json* d = ordered_read::present(value, "delayMs")) {
    p.delayMs = ordered_read::roundedClamped(*d, 0, kMaxDelayMs).value_or(0);
  }
  if (const Json* d = ordered_read::present(value, "direction"); d && d->is_string()) {
    p.direction = transitionDirectionFromName(d->get_ref<const std::string&>()).value_or(TransitionDirection::left);
  }
  if (const Json* u = ordered_read::present(value, "unit"); u && u->is_string()) {
    p.unit = layerMotionUnitFromName(u->get_ref<const std::string&>()).value_or(LayerMotionUnit::whole);
  }
  if (const Json* path = ordered_read::present(value, "path"); path && path->is_object()) {
    // VectorPath reads the unordered json type, hence the conversion. The catch keeps a malformed
    // path from taking down the whole phase: the kind, timing and unit already read stay.
    try {
      p.path = VectorPath::fromJson(nlohmann::json(*path));
    } catch (const JsonFormatError&) {
      p.path.reset();
    }
  }
  // Only a real boolean true counts; the number 1 reads as false.
  if (const Json* o = ordered_read::present(value, "orient")) p.orient = o->is_boolean() && o->get<bool>();
  return p.clamped();
}

const LayerAnimation& LayerAnimation::none() {
  // Built once on first use and kept until the program ends, so the returned reference can be
  // held.
  static const LayerAnimation value;
  return value;
}

std::optional<Json> LayerAnimation::toJson() const {
  if (isNone()) return std::nullopt;
  Json j = Json::object();
  // An unmoving phase returns nothing and its key is skipped, so an animation with only an exit
  // writes just "out".
  if (auto i = in.toJson()) j["in"] = std::move(*i);
  if (auto o = out.toJson()) j["out"] = std::move(*o);
  return j;
}

LayerAnimation LayerAnimation::fromJson(const Json& value) {
  if (!value.is_object()) return LayerAnimation{};
  LayerAnimation a;
  if (const Json* i = ordered_read::present(value, "in")) a.in = LayerMotionPhase::fromJson(*i);
  if (const Json* o = ordered_read::present(value, "out")) a.out = LayerMotionPhase::fromJson(*o);
  return a;
}

}  // namespace kestrune

// Covers the same fields as operator==, so equal phases hash alike; a field added to the struct
// belongs here too. A missing path contributes a fixed value in place of a path hash.
std::size_t std::hash<kestrune::LayerMotionPhase>::operator()(const kestrune::LayerMotionPhase& p) const noexcept {
  std::size_t seed = 0;
  kestrune::hashCombine(seed, static_cast<int>(p.kind));
  kestrune::hashCombine(seed, p.durationMs);
  kestrune::hashCombine(seed, p.delayMs);
  kestrune::hashCombine(seed, static_cast<int>(p.direction));
  kestrune::hashCombine(seed, static_cast<int>(p.unit));
  kestrune::hashCombine(seed, p.path ? std::hash<kestrune::VectorPath>{}(*p.path) : std::size_t{0x51});
  kestrune::hashCombine(seed, p.orient);
  return seed;
}

std::size_t std::hash<kestrune::LayerAnimation>::operator()(const kestrune::LayerAnimation& a) const noexcept {
  std::size_t seed = 0;
  kestrune::hashCombine(seed, a.in);
  kestrune::hashCombine(seed, a.out);
  return seed;
}
