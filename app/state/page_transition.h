#pragma once
// The transition out of a page: its effect, duration, direction and colour.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/layers/global_light.h"

namespace kestrune {

enum class TransitionKind {
  none, dissolve, slide, circleWipe, colorWipe, lineWipe, flow, stack, chop, smartMove,
  fadeColor, zoomIn, zoomOut, cover, reveal, split, boxWipe, diamondWipe, clockWipe, heartWipe,
  starWipe, blinds, checkerboard, cube, flip, spin, blur, pixelate, glitch, lightLeak,
};

const char* transitionKindName(TransitionKind kind);
std::string toString(TransitionKind kind);  // "TransitionKind.slide"

struct PageTransition {
  TransitionKind kind = TransitionKind::none;
  int ms = 500;
  TransitionDirection direction = TransitionDirection::left;
  std::uint32_t color = 0xFFFFFFFFu;  // ARGB

  static const int minMs = 200;
  static const int maxMs = 2000;

  bool usesColor() const;      // colorWipe, fadeColor
  bool usesDirection() const;  // the directional effects

  // None for kind none; otherwise "kind", "ms", "dir" (directional kinds only) and
  // "color" ("#RRGGBBAA"; colour kinds only, and only when not opaque white).
  std::optional<nlohmann::ordered_json> toJson() const;
  // Any value; bad input gives the default transition. The result is clamped.
  static PageTransition fromJson(const nlohmann::ordered_json& value);

  PageTransition clamped() const;  // ms into 200..2000
  PageTransition copyWith(int ms) const;

  // "PageTransition(slide, 700ms, up, 0xff00ff00)"
  std::string toString() const;
  bool operator==(const PageTransition&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::PageTransition> {
  size_t operator()(const kestrune::PageTransition& t) const noexcept;
};
