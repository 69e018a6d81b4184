#pragma once
// Award badge: two ribbon tails, a round medallion with an optional accent ring and a laurel
// wreath of two curved stems set with pairs of leaves, laid out for the top-left corner and
// mirrored into the anchor's corner, or centred on the area. Draws nothing at random.
#include <optional>
#include <tuple>

#include "app/generators/corner_art/corner_art.h"

namespace kestrune {

class AwardBadgeArt final : public CornerArt {
 public:
  std::int64_t leafPairs = 7;    // per side, clamped to 2..18
  double wreathRadius = 0.36;    // of the shorter side, clamped to 0.12..0.48
  double opening = 0.36;         // gap between the stems' tops, clamped to 0..1
  double leafScale = 0.09;       // leaf length, of the shorter side, clamped to 0.02..0.18
  double stemThickness = 0.008;  // of the shorter side, clamped to 0.002..0.03; at least 0.8 pixels
  double medallionRadius = 0.17; // of the shorter side, clamped to 0.04..0.34
  double ribbonLength = 0.22;    // of the shorter side, clamped to 0..0.38
  bool showMedallion = true;
  bool showRibbons = true;

  struct Changes {
    std::optional<ArtAnchor> anchor{};
    std::optional<std::int64_t> leafPairs{};
    std::optional<double> wreathRadius{};
    std::optional<double> opening{};
    std::optional<double> leafScale{};
    std::optional<double> stemThickness{};
    std::optional<double> medallionRadius{};
    std::optional<double> ribbonLength{};
    std::optional<bool> showMedallion{};
    std::optional<bool> showRibbons{};
  };
  AwardBadgeArt copyWith(const Changes& changes) const;

  static const BoundParamsSchema<AwardBadgeArt, CornerArt>& typeSchema();
  const RecordSchema<CornerArt>& schema() const override { return typeSchema(); }
  // The seed is not used; an empty ramp draws nothing.
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const override;
  bool operator==(const AwardBadgeArt& o) const {
    return std::tie(anchor, leafPairs, wreathRadius, opening, leafScale, stemThickness, medallionRadius, ribbonLength,
                    showMedallion, showRibbons) ==
           std::tie(o.anchor, o.leafPairs, o.wreathRadius, o.opening, o.leafScale, o.stemThickness, o.medallionRadius,
                    o.ribbonLength, o.showMedallion, o.showRibbons);
  }

  // The badge's centre in the anchor's mirrored frame: the middle of the area for the centre
  // anchor, else as far from both edges of the corner as the badge reaches.
  toolkit::Offset badgeCentre(toolkit::Size size) const;

  static toolkit::Offset _quadraticPoint(toolkit::Offset p0, toolkit::Offset p1, toolkit::Offset p2, double t);
  static toolkit::Offset _quadraticTangent(toolkit::Offset p0, toolkit::Offset p1, toolkit::Offset p2, double t);

 private:
  void _draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style) const;
};

}  // namespace kestrune
