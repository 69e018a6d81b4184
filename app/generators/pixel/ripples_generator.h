#pragma once
// The ripples generator: concentric rings around an origin, optionally wavy, fading out with
// the distance from it. It ignores the seed.
#include <cstdint>
#include <optional>
#include <tuple>

#include "app/generators/generator.h"

namespace kestrune {

struct RipplesParams final : GeneratorParams {
  std::int64_t colorA = 0xFFFFFFFF;  // ring colour; its alpha scales every ring
  std::int64_t colorB = 0;           // background
  double spacing = 0.06;             // ring pitch as a fraction of the longer side
  double thickness = 0.004;          // ring width as a fraction of the longer side
  double originX = 1.0;
  double originY = 0.0;
  double reach = 0.9;  // falloff radius as a fraction of the longer side
  double waviness = 0.0;
  std::int64_t waveCount = 6;  // used as it is, also 0 or negative

  struct Changes {
    std::optional<std::int64_t> colorA{};
    std::optional<std::int64_t> colorB{};
    std::optional<double> spacing{};
    std::optional<double> thickness{};
    std::optional<double> originX{};
    std::optional<double> originY{};
    std::optional<double> reach{};
    std::optional<double> waviness{};
    std::optional<std::int64_t> waveCount{};
  };
  RipplesParams copyWith(const Changes& changes) const;

  static const BoundParamsSchema<RipplesParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "RipplesParams"; }
  bool operator==(const RipplesParams& o) const {
    return std::tie(colorA, colorB, spacing, thickness, originX, originY, reach, waviness, waveCount) ==
           std::tie(o.colorA, o.colorB, o.spacing, o.thickness, o.originX, o.originY, o.reach, o.waviness,
                    o.waveCount);
  }
};

class RipplesGenerator final : public Generator {
 public:
  // Fills its rows in bands.
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
