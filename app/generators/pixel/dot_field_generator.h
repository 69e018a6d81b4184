#pragma once
// The dot field generator: a regular grid of dots whose opacity falls off with the distance
// from an origin, optionally pushed in and out along wavy rays. It ignores the seed.
#include <cstdint>
#include <optional>
#include <tuple>

#include "app/generators/generator.h"

namespace kestrune {

struct DotFieldParams final : GeneratorParams {
  std::int64_t colorA = 0xFFFFFFFF;  // dot colour; its alpha scales every dot
  std::int64_t colorB = 0;           // background
  double spacing = 0.03;             // pitch as a fraction of the longer side
  double dotSize = 0.32;             // diameter as a fraction of the pitch
  double originX = 0.0;
  double originY = 0.0;
  double reach = 0.8;  // falloff radius as a fraction of the longer side
  double waviness = 0.0;
  std::int64_t waveCount = 6;  // used as it is, also 0 or negative

  struct Changes {
    std::optional<std::int64_t> colorA{};
    std::optional<std::int64_t> colorB{};
    std::optional<double> spacing{};
    std::optional<double> dotSize{};
    std::optional<double> originX{};
    std::optional<double> originY{};
    std::optional<double> reach{};
    std::optional<double> waviness{};
    std::optional<std::int64_t> waveCount{};
  };
  DotFieldParams copyWith(const Changes& changes) const;

  static const BoundParamsSchema<DotFieldParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "DotFieldParams"; }
  bool operator==(const DotFieldParams& o) const {
    return std::tie(colorA, colorB, spacing, dotSize, originX, originY, reach, waviness, waveCount) ==
           std::tie(o.colorA, o.colorB, o.spacing, o.dotSize, o.originX, o.originY, o.reach, o.waviness, o.waveCount);
  }
};

class DotFieldGenerator final : public Generator {
 public:
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
