#pragma once
// The lens flare generator: a glow with a six-pointed star and a chain of circular ghosts along
// the line from the flare centre through the image centre, in one colour over transparency.
// It ignores the seed.
#include <cstdint>
#include <optional>
#include <tuple>

#include "app/generators/generator.h"

namespace kestrune {

struct LensFlareParams final : GeneratorParams {
  double centerX = 0.35;  // fractions of the width and height
  double centerY = 0.35;
  double brightness = 0.8;          // alpha factor; above 1 saturates
  std::int64_t color = 0xFFFFF0D0;  // its alpha byte is ignored

  struct Changes {
    std::optional<double> centerX{};
    std::optional<double> centerY{};
    std::optional<double> brightness{};
    std::optional<std::int64_t> color{};
  };
  LensFlareParams copyWith(const Changes& changes) const;

  static const BoundParamsSchema<LensFlareParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "LensFlareParams"; }
  bool operator==(const LensFlareParams& o) const {
    return std::tie(centerX, centerY, brightness, color) == std::tie(o.centerX, o.centerY, o.brightness, o.color);
  }
};

// One ghost of the flare: its place t on the line from the flare centre (0) to the image
// centre (1), its radius in units of the height and its weight.
struct LensFlareGhost {
  double t, radius, weight;
};
inline constexpr LensFlareGhost kLensFlareGhosts[] = {
    {0.0, 0.16, 1.0}, {0.45, 0.05, 0.35}, {0.7, 0.09, 0.25}, {1.0, 0.07, 0.3}, {1.35, 0.13, 0.18},
};

class LensFlareGenerator final : public Generator {
 public:
  // Fills its rows in bands; a side of 0 gives no bytes. Throws std::domain_error when a
  // pixel's alpha is not finite (a centre or brightness that is not a finite number).
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
