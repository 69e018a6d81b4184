#pragma once
// The mesh gradient generator: a smooth opaque field in which each colour of a list pulls
// towards its own control point, by inverse-distance weighting. It ignores the seed.
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "app/generators/generator.h"

namespace kestrune {

struct MeshGradientParams final : GeneratorParams {
  std::vector<std::int64_t> colors{0xFFFF6CAB, 0xFF7366FF, 0xFFA8FF78, 0xFF00C9FF};  // one per control point
  std::vector<double> pointsXY{0.2, 0.25, 0.8, 0.2, 0.25, 0.8, 0.8, 0.8};  // x, y pairs in fractions of the sides
  double softness = 1.6;  // exponent of the distance weighting, 0.4..5

  struct Changes {
    std::optional<std::vector<std::int64_t>> colors{};
    std::optional<std::vector<double>> pointsXY{};
    std::optional<double> softness{};
  };
  MeshGradientParams copyWith(const Changes& changes) const;

  static const BoundParamsSchema<MeshGradientParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "MeshGradientParams"; }
  bool operator==(const MeshGradientParams& o) const {
    return std::tie(colors, pointsXY, softness) == std::tie(o.colors, o.pointsXY, o.softness);
  }
};

class MeshGradientGenerator final : public Generator {
 public:
  // Fills its rows in bands; a side of 0 gives no bytes. Throws std::domain_error when a
  // pixel's blend is not finite (a control point that is not a finite number).
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
