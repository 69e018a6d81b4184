#pragma once
// Tone curves of the curves adjustment: one curve of control points, and the four curves
// (master and red, green, blue) of an adjustment set.
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"

namespace kestrune {

struct ToneCurve {
  std::vector<Point> points;

  static const ToneCurve& identity();

  // An array of [x, y] arrays; null or fewer than two entries gives the identity. Points keep
  // the order read. Throws JsonFormatError on entries that are not arrays of two numbers.
  static ToneCurve fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;

  // Two points within 1e-6 of (0, 0) and (1, 1).
  bool isIdentity() const;
  // Clamped to [0, 1], sorted by x (stable), points closer than 1e-4 in x merged (the later
  // wins); no point gives the identity and a single point a flat curve. Never fails.
  ToneCurve normalized() const;

  bool operator==(const ToneCurve&) const = default;
};

struct ToneCurves {
  ToneCurve rgb = ToneCurve::identity();
  ToneCurve r = ToneCurve::identity();
  ToneCurve g = ToneCurve::identity();
  ToneCurve b = ToneCurve::identity();

  // Null (or all four identities) gives nothing; another type than an object, or a channel
  // that is not an array, throws JsonFormatError.
  static std::optional<ToneCurves> fromJson(const nlohmann::json& json);
  // The channels that are not identities, in the order rgb, r, g, b; nothing when all are.
  std::optional<nlohmann::ordered_json> toJson() const;

  bool isIdentity() const;
  bool operator==(const ToneCurves&) const = default;
};

// Lookup tables of tone curves: 256 entries per channel, and the combined RGBA table
// (256 x 4 bytes) in which the master curve applies before each channel's own curve.
std::vector<uint8_t> buildChannelLut(const ToneCurve& curve);
std::vector<uint8_t> buildCombinedToneLut(const ToneCurves& curves);

}  // namespace kestrune
