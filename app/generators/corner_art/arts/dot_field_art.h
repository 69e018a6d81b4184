#pragma once
// Dot field: a regular grid of dots near the anchored corner in the style's first ramp colour,
// each pushed along its ray from the corner by an angular wave and faded out with distance.
// Draws nothing at random.
#include <tuple>

#include "app/generators/corner_art/corner_art.h"

namespace kestrune {

class DotFieldArt final : public CornerArt {
 public:
  double spacing = 0.025;      // grid step, of the shorter side; at least 3 pixels
  double dotSize = 0.004;      // dot radius, of the shorter side; at least 0.6 pixels
  double reach = 0.78;         // distance from the corner at which the dots have faded out
  double waviness = 0.5;       // displacement as a share of the grid step, clamped to 0..1
  std::int64_t waveCount = 6;  // waves over the angle from the corner

  static const BoundParamsSchema<DotFieldArt, CornerArt>& typeSchema();
  const RecordSchema<CornerArt>& schema() const override { return typeSchema(); }
  // The seed is not used. Throws std::invalid_argument for an empty ramp before drawing.
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const override;
  bool operator==(const DotFieldArt& o) const {
    return std::tie(anchor, spacing, dotSize, reach, waviness, waveCount) ==
           std::tie(o.anchor, o.spacing, o.dotSize, o.reach, o.waviness, o.waveCount);
  }

 private:
  void _draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style) const;
};

}  // namespace kestrune
