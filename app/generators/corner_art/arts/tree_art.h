#pragma once
// Tree: a stylised tree standing on the bottom edge of the area, its tapered trunk and branches
// grown by a seeded recursion (or a conifer built in tiers), crowned with oval leaves lit from
// the upper left and, with an accent colour, dots at the twig tips. The tree is laid out over
// the whole area, so the anchor is stored but not read.
#include <optional>
#include <tuple>

#include "app/generators/corner_art/corner_art.h"

namespace kestrune {

enum class TreeShape { round, conical, weeping, bare };

const std::vector<EnumChoice<TreeShape>>& treeShapeChoices();

class TreeArt final : public CornerArt {
 public:
  TreeArt() { anchor = ArtAnchor::center; }

  TreeShape shape = TreeShape::round;
  std::int64_t levels = 6;   // clamped to 2..8
  double height = 0.85;      // of the area's height, clamped to 0.1..1
  double spread = 0.5;       // clamped to 0..1
  double trunkWidth = 0.035; // clamped to 0.002..0.2
  double bend = 0.3;         // clamped to 0..1
  double leafAmount = 0.7;   // leaves only above 0; clamped to 0..1
  double leafSize = 0.022;   // of the shorter side, clamped to 0.002..0.2
  double lean = 0.0;         // clamped to -1..1

  struct Changes {
    std::optional<ArtAnchor> anchor{};
    std::optional<TreeShape> shape{};
    std::optional<std::int64_t> levels{};
    std::optional<double> height{};
    std::optional<double> spread{};
    std::optional<double> trunkWidth{};
    std::optional<double> bend{};
    std::optional<double> leafAmount{};
    std::optional<double> leafSize{};
    std::optional<double> lean{};
  };
  TreeArt copyWith(const Changes& changes) const;

  static const BoundParamsSchema<TreeArt, CornerArt>& typeSchema();
  const RecordSchema<CornerArt>& schema() const override { return typeSchema(); }
  // Draws nothing for an empty area or an empty ramp.
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const override;
  bool operator==(const TreeArt& o) const {
    return std::tie(anchor, shape, levels, height, spread, trunkWidth, bend, leafAmount, leafSize, lean) ==
           std::tie(o.anchor, o.shape, o.levels, o.height, o.spread, o.trunkWidth, o.bend, o.leafAmount, o.leafSize,
                    o.lean);
  }

  // How lit a leaf at `position` is (0..1), `top` being the top of the skeleton's box: leaves
  // high in the crown and on the left are lightest.
  static double _light(toolkit::Offset position, double top);
};

}  // namespace kestrune
