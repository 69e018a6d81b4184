#pragma once
// Signature: one smooth hand-drawn-looking stroke through random points across the area.
#include <tuple>
#include <vector>

#include "app/generators/corner_art/corner_art.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

class SignatureArt final : public CornerArt {
 public:
  std::int64_t complexity = 9;  // points the stroke passes through, clamped to 4..16
  double thickness = 0.012;     // of the shorter side; at least 0.8 pixels

  static const BoundParamsSchema<SignatureArt, CornerArt>& typeSchema();
  const RecordSchema<CornerArt>& schema() const override { return typeSchema(); }
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const override;
  bool operator==(const SignatureArt& o) const {
    return std::tie(anchor, complexity, thickness) == std::tie(o.anchor, o.complexity, o.thickness);
  }

  // An open path through the points: a uniform Catmull-Rom spline as cubic segments, the end
  // points repeated; empty for no points.
  static toolkit::Path catmullRom(const std::vector<toolkit::Offset>& points);

 private:
  void _draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const;
};

}  // namespace kestrune
