#pragma once
// Swoosh: parallel sweeping curves rising from the left edge towards the far top corner, each
// fainter than the one before, cycling through the style's ramp.
#include <tuple>

#include "app/generators/corner_art/corner_art.h"

namespace kestrune {

class SwooshArt final : public CornerArt {
 public:
  std::int64_t lineCount = 4;  // clamped to 1..12
  double curvature = 0.6;      // clamped to 0..1; also scales each curve's jitter
  double thickness = 0.008;    // of the shorter side; at least 0.8 pixels
  double spread = 0.18;        // of the shorter side, over the whole set; not clamped

  static const BoundParamsSchema<SwooshArt, CornerArt>& typeSchema();
  const RecordSchema<CornerArt>& schema() const override { return typeSchema(); }
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const override;
  bool operator==(const SwooshArt& o) const {
    return std::tie(anchor, lineCount, curvature, thickness, spread) ==
           std::tie(o.anchor, o.lineCount, o.curvature, o.thickness, o.spread);
  }

 private:
  void _draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const;
};

}  // namespace kestrune
