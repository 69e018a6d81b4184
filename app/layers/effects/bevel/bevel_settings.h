#pragma once
// The bevel's two optional groups of settings: its own profile contour, and the pattern its
// passes use as texture. Immutable values with equality, hash and JSON.
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/layers/effects/effect_contour.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

class BevelContour {
 public:
  // `range` is clamped into 0.01..1; a NaN or infinite range becomes 0.5. No contour is
  // the linear curve.
  explicit BevelContour(bool enabled = true, std::optional<EffectContour> contour = std::nullopt,
                        bool antiAliased = false, double range = 0.5);

  bool enabled;
  EffectContour contour;
  bool antiAliased;
  double range;

  // Never fails: a text is a preset id, an object gives "enabled" (not false), "contour"
  // (the contour reader), "antiAliased" (true) and a numeric "range"; anything else the
  // defaults.
  static BevelContour fromJson(const nlohmann::ordered_json& value);
  // "enabled", "contour" (also the linear curve), "antiAliased" only when set, "range".
  nlohmann::ordered_json toJson() const;

  bool operator==(const BevelContour&) const = default;
  std::size_t hashCode() const;
};

struct BevelTexture {
  bool enabled = true;
  std::string pattern{};  // the pattern's id; never empty
  // Looked up in the seamless pattern store when set, else in the material texture store.
  bool seamless = true;
  double scale = 100;  // percent, 1..1000 when read
  double depth = 100;  // percent, -1000..1000 when read
  bool invert = false;
  // When false the texture stays where it is when the layer moves.
  bool linkWithLayer = true;
  toolkit::Offset offset{};

  // None unless an object with a non-empty text "pattern". An "offset" other than two finite
  // numbers is zero; a non-number or non-finite scale or depth is 100.
  static std::optional<BevelTexture> fromJson(const nlohmann::ordered_json& value);
  // "enabled", "pattern", "seamless": false (when not), "scale", "depth", "invert": true (when
  // set), "linkWithLayer": false (when not), "offset" (when not zero).
  nlohmann::ordered_json toJson() const;

  BevelTexture copyWith(double scale, toolkit::Offset offset) const;
  // Scale and offset multiplied by the factor, unclamped.
  BevelTexture scaledBy(double factor) const;

  bool operator==(const BevelTexture&) const = default;
  std::size_t hashCode() const;
};

}  // namespace kestrune
