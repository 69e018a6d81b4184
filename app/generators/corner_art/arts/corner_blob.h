#pragma once
// Corner blob: nested translucent blobs filling a corner, each bounded by the corner's two
// edges and a wavy curve between them, the second largest optionally outlined in the style's
// accent colour. The blobs cycle through the style's ramp.
#include <tuple>
#include <vector>

#include "app/generators/corner_art/corner_art.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

class SeededRandom;

class CornerBlobArt final : public CornerArt {
 public:
  std::int64_t layerCount = 3;  // clamped to 1..4
  double waviness = 0.4;        // clamped to 0..1
  double reach = 0.72;          // radius of the largest blob, of the shorter side; 0.2..1.5
  double layerStep = 0.18;      // share of the radius each further layer loses; the scale is clamped
  bool accentLine = true;       // outline one blob in the style's accent colour
  double layerFalloff = 0.0;    // how much fainter the larger blobs are, clamped to 0..1

  static const BoundParamsSchema<CornerBlobArt, CornerArt>& typeSchema();
  const RecordSchema<CornerArt>& schema() const override { return typeSchema(); }
  // Throws std::invalid_argument for an empty ramp before anything is drawn.
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const override;
  bool operator==(const CornerBlobArt& o) const {
    return std::tie(anchor, layerCount, waviness, reach, layerStep, accentLine, layerFalloff) ==
           std::tie(o.anchor, o.layerCount, o.waviness, o.reach, o.layerStep, o.accentLine, o.layerFalloff);
  }

  // Six points from (R, 0) to (0, R): the four inner ones on the straight line between them,
  // each pushed along the diagonal by one draw of the generator.
  static std::vector<toolkit::Offset> _edgePoints(SeededRandom& random, double radius, double waviness);
  // Appends the uniform Catmull-Rom spline through the points (ends repeated) as cubic
  // curves from the first point to the last; adds no move.
  static void _appendCatmullRom(toolkit::Path& path, const std::vector<toolkit::Offset>& points);

 private:
  void _draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const;
};

}  // namespace kestrune
