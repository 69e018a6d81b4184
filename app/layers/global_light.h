#pragma once
// The document-wide light direction of light-dependent effects, the holder of the light
// in effect, and the direction of directional motions and page transitions.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrune {

struct GlobalLight {
  double angle = 120;    // degrees, in (-180, 180]
  double altitude = 30;  // degrees, in [0, 90]

  // Angle exactly 120 and altitude exactly 30.
  bool isStandard() const { return angle == 120 && altitude == 30; }

  nlohmann::ordered_json toJson() const;  // {"angle", "altitude"}
  // Any value; a non-object, a missing, mistyped or non-finite number gives the standard
  // value; the angle is wrapped into (-180, 180], the altitude clamped to [0, 90].
  static GlobalLight fromJson(const nlohmann::ordered_json& value);

  std::string toString() const;  // "GlobalLight(120.0 deg, 30.0 deg)"
  bool operator==(const GlobalLight&) const = default;
};

// The light that painting and effects use when they are given none of their own. The
// document state sets it on every write of the document. UI thread only.
class GlobalLightScope {
 public:
  static const GlobalLight& current();
  static void setCurrent(const GlobalLight& light);
};

enum class TransitionDirection { left, right, up, down };

const char* transitionDirectionName(TransitionDirection direction);
// Exact names only.
std::optional<TransitionDirection> transitionDirectionFromName(std::string_view name);

}  // namespace kestrune

template <>
struct std::hash<kestrune::GlobalLight> {
  size_t operator()(const kestrune::GlobalLight& light) const noexcept;
};
