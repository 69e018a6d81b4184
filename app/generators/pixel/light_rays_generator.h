#pragma once
// The light rays generator: a fan of soft rays from a source point, wobbled by value noise and
// fading with the distance, in one colour over transparency.
#include <cstdint>
#include <optional>
#include <tuple>

#include "app/generators/generator.h"

namespace kestrune {

struct LightRaysParams final : GeneratorParams {
  double sourceX = 0.5;  // fractions of the width and height; may lie outside 0..1
  double sourceY = 0.2;
  double density = 18.0;  // rays per full turn
  double length = 0.9;    // where the rays have faded out, in fractions of the sides; <= 0 draws as 0.001
  double intensity = 0.7;
  std::int64_t color = 0xFFFFF4D6;  // its alpha byte is ignored

  struct Changes {
    std::optional<double> sourceX{};
    std::optional<double> sourceY{};
    std::optional<double> density{};
    std::optional<double> length{};
    std::optional<double> intensity{};
    std::optional<std::int64_t> color{};
  };
  LightRaysParams copyWith(const Changes& changes) const;

  static const BoundParamsSchema<LightRaysParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "LightRaysParams"; }
  bool operator==(const LightRaysParams& o) const {
    return std::tie(sourceX, sourceY, density, length, intensity, color) ==
           std::tie(o.sourceX, o.sourceY, o.density, o.length, o.intensity, o.color);
  }
};

class LightRaysGenerator final : public Generator {
 public:
  // Fills its rows in bands; a side of 0 gives no bytes. Throws std::domain_error when a noise
  // coordinate or a pixel's alpha is not finite (a source, density or intensity that is not a
  // finite number).
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
