#pragma once
// Soft glow: a blurred oval of light at the anchored corner (a quarter of it inside the area)
// or at the centre. It draws nothing at random.
#include <tuple>

#include "app/generators/corner_art/corner_art.h"

namespace kestrune {

class SoftGlowArt final : public CornerArt {
 public:
  double radius = 0.42;    // of the shorter side, clamped to 0.05..1
  double softness = 0.85;  // blur strength, clamped to 0..1

  static const BoundParamsSchema<SoftGlowArt, CornerArt>& typeSchema();
  const RecordSchema<CornerArt>& schema() const override { return typeSchema(); }
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const override;
  bool operator==(const SoftGlowArt& o) const {
    return std::tie(anchor, radius, softness) == std::tie(o.anchor, o.radius, o.softness);
  }

 private:
  void _draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style) const;
};

}  // namespace kestrune
