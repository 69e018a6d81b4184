#pragma once
// The envelope warp of a layer: one of twenty preset styles with a bend and a horizontal and
// vertical distortion (optionally turned by 90 degrees, three styles with shape parameters),
// or a free-form lattice of Bezier patches that replaces the preset. All in unit coordinates
// of the layer box; the layer record stores it as a compact list.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/layers/warp/warp_lattice.h"

namespace kestrune {

enum class WarpStyle {
  none,
  arc,
  arcLower,
  arcUpper,
  arch,
  bulge,
  shellLower,
  shellUpper,
  flag,
  wave,
  fish,
  rise,
  fisheye,
  inflate,
  squeeze,
  twist,
  cylinder,
  banner,
  valley,
  slope,
};

inline constexpr int kWarpStyleCount = 20;

const char* warpStyleName(WarpStyle style);
// Exact names only.
std::optional<WarpStyle> warpStyleFromName(std::string_view name);

// Whether the style honours `vertical` and the two distortions (false for none, fisheye,
// inflate, squeeze and twist).
bool supportsOrientation(WarpStyle style);

enum class WarpShapeParam { balance, tilt, curve };

// banner and valley take all three, slope takes balance and curve, the rest none.
bool acceptsShapeParam(WarpStyle style, WarpShapeParam param);
bool acceptsShapeParams(WarpStyle style);

struct WarpSpec {
  WarpStyle style = WarpStyle::none;
  double bend = 0;
  double horizontalDistortion = 0;
  double verticalDistortion = 0;
  bool vertical = false;
  double balance = 0;
  double tilt = 0;
  double curve = 0;
  std::optional<WarpLattice> lattice{};  // replaces the preset when present

  // The spec with every default (style none, no lattice), shared.
  static const WarpSpec& defaultSpec();

  // With a lattice, whether it is undeformed; otherwise style none, or bend and both
  // distortions exactly 0 (shape parameters alone make no warp).
  bool isIdentity() const;

  // [style, bend, h, v, vertical] and then the points, splits and extras map.
  nlohmann::ordered_json toList() const;
  // [] gives the default spec; a mistyped style, number or flag throws JsonFormatError; a
  // lattice that does not build is dropped.
  static WarpSpec fromList(const nlohmann::ordered_json& list);

  // "WarpSpec(arc, bend: 0.5, h: 0.0, v: 0.0, vertical: false)" with the shape parameters when
  // one is set and ", custom: 1x1, 16pts" with a lattice.
  std::string toString() const;

  bool operator==(const WarpSpec&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::WarpSpec> {
  std::size_t operator()(const kestrune::WarpSpec& spec) const noexcept;
};
