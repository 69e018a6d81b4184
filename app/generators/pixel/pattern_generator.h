#pragma once
// The pattern generator: one of six hard-edged two-colour patterns, or a "memphis" scatter of
// small shapes in palette colours, centred on the output's centre at a cell size and rotation.
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "app/generators/generator.h"

namespace kestrune {

enum class PatternKind { checker, grid, dots, stripes, waves, hexagons, memphis };

struct PatternParams final : GeneratorParams {
  std::int64_t kind = 0;  // index into PatternKind; kept as stored, checked where it is used
  double scale = 0.06;    // cell size as a fraction of the longer side; <= 0 draws as 0.001
  double angleRad = 0.0;
  std::int64_t colorA = 0xFF000000;  // also the only memphis colour when the palette is empty
  std::int64_t colorB = 0xFFFFFFFF;  // also the memphis background
  std::vector<std::int64_t> paletteColors;

  struct Changes {
    std::optional<std::int64_t> kind{};
    std::optional<double> scale{};
    std::optional<double> angleRad{};
    std::optional<std::int64_t> colorA{};
    std::optional<std::int64_t> colorB{};
    std::optional<std::vector<std::int64_t>> paletteColors{};
  };
  PatternParams copyWith(const Changes& changes) const;

  // The pattern at `kind`; throws std::out_of_range for an index outside the enumeration.
  PatternKind patternKind() const;

  static const BoundParamsSchema<PatternParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "PatternParams"; }
  bool operator==(const PatternParams& o) const {
    return std::tie(kind, scale, angleRad, colorA, colorB, paletteColors) ==
           std::tie(o.kind, o.scale, o.angleRad, o.colorA, o.colorB, o.paletteColors);
  }
};

class PatternGenerator final : public Generator {
 public:
  // Fills its rows in bands. Throws std::domain_error when the parameters put a pixel at a
  // cell coordinate that is not finite (a scale or angle that is not a number, say).
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
