/*
 * Stores, reads, prints and hashes a light given by angle and altitude in degrees, and keeps one
 * current light for the whole process. Reading tolerates damaged values by falling back or
 * bringing them into range. Transition directions are converted to and from their names here as
 * well.
 */
#include "app/layers/global_light.h"

#include <algorithm>
#include <cmath>

#include "app/core/json_read.h"
#include "app/core/number_text.h"

namespace kestrune {

namespace {

double finiteNumberOr(const nlohmann::ordered_json& object, const char* key, double fallback) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  return std::isfinite(v) ? v : fallback;
}

GlobalLight& currentLight() {
  static GlobalLight light;
  return light;
}

}  // namespace

nlohmann::ordered_json GlobalLight::toJson() const {
  nlohmann::ordered_json j;
  j["angle"] = angle;
  j["altitude"] = altitude;
  return j;
}

GlobalLight GlobalLight::fromJson(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return GlobalLight{};
  // Brings the angle into the range above -180 up to 180. fmod keeps the sign, so -190 becomes 170
  // by way of the next line, and 270 ends as -90.
  double angle = std::fmod(finiteNumberOr(value, "angle", 120), 360.0);
  if (angle < 0) angle += 360.0;
  if (angle >= 360.0) angle -= 360.0;  // a tiny negative remainder rounds up to 360
  if (angle > 180) angle -= 360.0;
  const double altitude = std::clamp(finiteNumberOr(value, "altitude", 30), 0.0, 90.0);
  return GlobalLight{angle, altitude};
}

std::string GlobalLight::toString() const {
  return "GlobalLight(" + doubleText(angle) + " deg, " + doubleText(altitude) + " deg)";
}

// The reference is to the shared light itself, so a later setCurrent shows through it; copy the
// value to keep it.
const GlobalLight& GlobalLightScope::current() { return currentLight(); }

void GlobalLightScope::setCurrent(const GlobalLight& light) { currentLight() = light; }

const char* transitionDirectionName(TransitionDirection direction) {
  switch (direction) {
    case TransitionDirection::left: return "left";
    case TransitionDirection::right: return "right";
    case TransitionDirection::up: return "up";
    case TransitionDirection::down: return "down";
  }
  // Reached only by a value outside the four enumerators.
  return "left";
}

std::optional<TransitionDirection> transitionDirectionFromName(std::string_view name) {
  for (auto d : {TransitionDirection::left, TransitionDirection::right, TransitionDirection::up,
                 TransitionDirection::down}) {
    // Compares against the names written out above, so both directions of the conversion stay in
    // step; matching is exact and case-sensitive.
    if (name == transitionDirectionName(d)) return d;
  }
  return std::nullopt;
}

}  // namespace kestrune

size_t std::hash<kestrune::GlobalLight>::operator()(const kestrune::GlobalLight& light) const noexcept {
  size_t seed = 0;
  kestrune::hashCombine(seed, light.angle);
  kestrune::hashCombine(seed, light.altitude);
  return seed;
}
