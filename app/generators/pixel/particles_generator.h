#pragma once
// The particles generator: soft bokeh discs, star-shaped sparkles, confetti pieces or snow
// flakes scattered over a transparent output, each in a palette colour varied a little in hue,
// saturation and lightness. Every random value is drawn in a fixed order from the seed (1
// stands for 0).
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "app/generators/generator.h"

namespace kestrune {

enum class ParticleStyle { bokeh, sparkles, confetti, snow };

struct ParticlesParams final : GeneratorParams {
  std::int64_t style = 0;  // index into ParticleStyle; kept as stored, checked where it is used
  std::vector<std::int64_t> colors{0xFFFFFFFF, 0xFFFFE9A8, 0xFFA8D8FF};  // empty: a transparent output
  double density = 0.5;       // 0..1 between the style's fewest and most particles
  double size = 0.05;         // radius as a fraction of the longer side, 0.002..0.4
  double sizeVariance = 0.5;  // 0..1
  double opacity = 0.8;       // 0..1
  double softness = 0.8;      // 0..1: the soft edge of bokeh and snow discs

  struct Changes {
    std::optional<std::int64_t> style{};
    std::optional<std::vector<std::int64_t>> colors{};
    std::optional<double> density{};
    std::optional<double> size{};
    std::optional<double> sizeVariance{};
    std::optional<double> opacity{};
    std::optional<double> softness{};
  };
  ParticlesParams copyWith(const Changes& changes) const;

  // The style at `style`; throws std::out_of_range for an index outside the enumeration.
  ParticleStyle particleStyle() const;

  static const BoundParamsSchema<ParticlesParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "ParticlesParams"; }
  bool operator==(const ParticlesParams& o) const {
    return std::tie(style, colors, density, size, sizeVariance, opacity, softness) ==
           std::tie(o.style, o.colors, o.density, o.size, o.sizeVariance, o.opacity, o.softness);
  }
};

// The number of particles of a style at a density (clamped to 0..1; not a number counts as 1).
int particleCount(ParticleStyle style, double density);

class ParticlesGenerator final : public Generator {
 public:
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
