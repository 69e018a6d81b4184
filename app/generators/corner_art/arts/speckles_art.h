#pragma once
// Speckles: randomly scattered dots in the style's first ramp colour, crowded towards the
// anchored corner and more opaque there.
#include <tuple>

#include "app/generators/corner_art/corner_art.h"

namespace kestrune {

class SpecklesArt final : public CornerArt {
 public:
  std::int64_t count = 60;  // clamped to 1..500
  double minSize = 0.004;   // radius at the low end, of the shorter side
  double maxSize = 0.012;   // radius at the high end (either may be the larger)
  double scatter = 0.6;     // how far they reach, of each side; clamped to 0.1..1

  static const BoundParamsSchema<SpecklesArt, CornerArt>& typeSchema();
  const RecordSchema<CornerArt>& schema() const override { return typeSchema(); }
  // Throws std::invalid_argument for an empty ramp before anything is drawn.
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const override;
  bool operator==(const SpecklesArt& o) const {
    return std::tie(anchor, count, minSize, maxSize, scatter) ==
           std::tie(o.anchor, o.count, o.minSize, o.maxSize, o.scatter);
  }

 private:
  void _draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const;
};

}  // namespace kestrune
