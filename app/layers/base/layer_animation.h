#pragma once
// A layer's entrance and exit motion: each a phase with its kind, timing, direction, unit and an
// optional motion path. Writers leave out what is default (no motion writes nothing at all);
// readers never fail and clamp the timing into its range.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/core/vector_path.h"
#include "app/layers/global_light.h"

namespace kestrune {

enum class LayerMotionKind { none, fade, rise, drop, slide, pop, zoom, wipe, blur, typewriter, tracking, path };
enum class LayerMotionUnit { whole, line, word, letter };

const char* layerMotionKindName(LayerMotionKind kind);
const char* layerMotionUnitName(LayerMotionUnit unit);
// Exact names only.
std::optional<LayerMotionKind> layerMotionKindFromName(std::string_view name);
std::optional<LayerMotionUnit> layerMotionUnitFromName(std::string_view name);

struct LayerMotionPhase {
  static constexpr int kDefaultDurationMs = 600;
  static constexpr int kMinDurationMs = 100;
  static constexpr int kMaxDurationMs = 10000;
  static constexpr int kMaxDelayMs = 10000;

  LayerMotionKind kind = LayerMotionKind::none;
  int durationMs = kDefaultDurationMs;
  int delayMs = 0;
  TransitionDirection direction = TransitionDirection::left;
  LayerMotionUnit unit = LayerMotionUnit::whole;
  std::optional<VectorPath> path;  // the motion path of kind path
  bool orient = false;             // turn the layer along the path

  // The arguments of copyWith; direction and orient are always carried over.
  struct Changes {
    std::optional<LayerMotionKind> kind{};
    std::optional<int> durationMs{};
    std::optional<int> delayMs{};
    std::optional<LayerMotionUnit> unit{};
    std::optional<VectorPath> path{};
  };
  LayerMotionPhase copyWith(const Changes& changes) const;
  // Duration clamped to [100, 10000] ms, delay to [0, 10000] ms.
  LayerMotionPhase clamped() const;

  // Nothing for kind none; otherwise "kind", then only what differs from the default:
  // "durationMs", "delayMs", "direction", "unit", "path", "orient" (true).
  std::optional<nlohmann::ordered_json> toJson() const;
  // Any value. A non-object or a missing, unknown or none kind gives the phase without motion;
  // timings are rounded (halves away from zero) and clamped, a non-finite or mistyped one is
  // the default; unknown names are the defaults; an unreadable path is dropped.
  static LayerMotionPhase fromJson(const nlohmann::ordered_json& value);

  bool operator==(const LayerMotionPhase&) const = default;
};

struct LayerAnimation {
  LayerMotionPhase in;   // the entrance
  LayerMotionPhase out;  // the exit

  // Both phases without motion: every layer's default.
  static const LayerAnimation& none();
  bool isNone() const { return in.kind == LayerMotionKind::none && out.kind == LayerMotionKind::none; }

  // Nothing when isNone; otherwise a map with "in" and/or "out", each only when it moves.
  std::optional<nlohmann::ordered_json> toJson() const;
  // Any value; a non-object (null included) gives no motion.
  static LayerAnimation fromJson(const nlohmann::ordered_json& value);

  bool operator==(const LayerAnimation&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::LayerMotionPhase> {
  std::size_t operator()(const kestrune::LayerMotionPhase& phase) const noexcept;
};
template <>
struct std::hash<kestrune::LayerAnimation> {
  std::size_t operator()(const kestrune::LayerAnimation& animation) const noexcept;
};
