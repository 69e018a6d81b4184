#pragma once
// Flame: tongues of fire rising from, or standing out of, a smooth spine through a few control
// points given in fractions of the area, or one candle flame on each of those points. Each
// tongue is drawn in layers: a soft additive glow, the outer body, the middle and a blurred
// core. The spine is given in fractions of the area, so the anchor is stored but not read.
#include <optional>
#include <tuple>
#include <vector>

#include "app/generators/corner_art/corner_art.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

enum class FlameStyle { rising, outward, candle };

const std::vector<EnumChoice<FlameStyle>>& flameStyleChoices();

class FlameArt final : public CornerArt {
 public:
  FlameArt() { anchor = ArtAnchor::center; }

  // x, y pairs in fractions of the width and height; fewer than 4 numbers draw the default.
  std::vector<double> pathXY = defaultPath();
  FlameStyle style = FlameStyle::rising;
  double length = 0.3;       // of the shorter side, clamped to 0.02..2
  double width = 0.06;       // of the shorter side, clamped to 0.005..0.5
  std::int64_t count = 12;   // tongues along the spine, clamped to 1..200
  double turbulence = 0.45;  // clamped to 0..1
  double jaggedness = 0.3;   // clamped to 0..1
  double glow = 0.5;         // clamped to 0..1; 0 draws no glow

  static const std::vector<double>& defaultPath();

  struct Changes {
    std::optional<ArtAnchor> anchor{};
    std::optional<std::vector<double>> pathXY{};
    std::optional<FlameStyle> style{};
    std::optional<double> length{};
    std::optional<double> width{};
    std::optional<std::int64_t> count{};
    std::optional<double> turbulence{};
    std::optional<double> jaggedness{};
    std::optional<double> glow{};
  };
  FlameArt copyWith(const Changes& changes) const;

  static const BoundParamsSchema<FlameArt, CornerArt>& typeSchema();
  const RecordSchema<CornerArt>& schema() const override { return typeSchema(); }
  // Draws nothing for an empty area or an empty ramp.
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const override;
  bool operator==(const FlameArt& o) const {
    return std::tie(anchor, pathXY, style, length, width, count, turbulence, jaggedness, glow) ==
           std::tie(o.anchor, o.pathXY, o.style, o.length, o.width, o.count, o.turbulence, o.jaggedness, o.glow);
  }

  // One tongue: its base point, its direction (-pi/2 points up), its length and width in canvas
  // units, and a phase (0..1000) that shifts its waves.
  struct Tongue {
    toolkit::Offset position;
    double angle;
    double length;
    double width;
    double phase;
  };

  // The control points in canvas units: the stored pairs (or the default), an odd last number
  // ignored.
  std::vector<toolkit::Offset> pointsIn(toolkit::Size size) const;
  // The spine through the points.
  static toolkit::Path _smoothPath(const std::vector<toolkit::Offset>& points);
  // The point and unit tangent at a distance along the contours in order (the end of the last
  // for a distance beyond them); none without a contour.
  static std::optional<toolkit::Tangent> tangentAt(const toolkit::PathMetrics& contours, double distance);
  // The closed outline of a tongue scaled by k, with the given turbulence and jaggedness.
  static toolkit::Path _tongue(const Tongue& tongue, double k, double turbulence, double jaggedness);
};

}  // namespace kestrune
