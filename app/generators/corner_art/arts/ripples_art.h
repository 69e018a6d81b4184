#pragma once
// Ripples: concentric wavy rings around the anchored corner, or around the middle of the area,
// fading outwards, in the style's first ramp colour. Draws nothing at random.
#include <tuple>

#include "app/generators/corner_art/corner_art.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

class RipplesArt final : public CornerArt {
 public:
  std::int64_t ringCount = 8;  // most rings drawn
  double spacing = 0.09;       // between rings, of the shorter side; at least 2 pixels
  double thickness = 0.006;    // stroke width, of the shorter side; at least 0.6 pixels
  double waviness = 0.3;       // wave amplitude as a share of half the spacing, clamped to 0..1
  std::int64_t waveCount = 7;  // waves around each ring
  bool fullCircle = false;     // rings around the middle of the area instead of the corner

  static const BoundParamsSchema<RipplesArt, CornerArt>& typeSchema();
  const RecordSchema<CornerArt>& schema() const override { return typeSchema(); }
  // The seed is not used. Throws std::invalid_argument for an empty ramp before drawing.
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const override;
  bool operator==(const RipplesArt& o) const {
    return std::tie(anchor, ringCount, spacing, thickness, waviness, waveCount, fullCircle) ==
           std::tie(o.anchor, o.ringCount, o.spacing, o.thickness, o.waviness, o.waveCount, o.fullCircle);
  }

  // A closed 181-point ring about the centre whose radius swings by `amplitude` `waves` times
  // around.
  static toolkit::Path wavyCircle(toolkit::Offset centre, std::int64_t waves, double radius, double amplitude);

 private:
  void _draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style) const;
};

}  // namespace kestrune
