#pragma once
// The clouds generator: fractal value noise blended from a background to a foreground colour,
// optionally folded around its middle.
#include <cstdint>
#include <optional>
#include <tuple>

#include "app/generators/generator.h"

namespace kestrune {

struct CloudsParams final : GeneratorParams {
  double scale = 0.3;                 // feature size as a fraction of the longer side; <= 0 draws as 0.001
  std::int64_t octaves = 5;           // 1..8
  double roughness = 0.5;             // amplitude factor from one octave to the next; not clamped
  std::int64_t fgColor = 0xFF2B3A55;  // at noise 1
  std::int64_t bgColor = 0xFFFFFFFF;  // at noise 0
  bool difference = false;            // fold the noise around 0.5

  struct Changes {
    std::optional<double> scale{};
    std::optional<std::int64_t> octaves{};
    std::optional<double> roughness{};
    std::optional<std::int64_t> fgColor{};
    std::optional<std::int64_t> bgColor{};
    std::optional<bool> difference{};
  };
  CloudsParams copyWith(const Changes& changes) const;

  static const BoundParamsSchema<CloudsParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "CloudsParams"; }
  bool operator==(const CloudsParams& o) const {
    return std::tie(scale, octaves, roughness, fgColor, bgColor, difference) ==
           std::tie(o.scale, o.octaves, o.roughness, o.fgColor, o.bgColor, o.difference);
  }
};

class CloudsGenerator final : public Generator {
 public:
  // Fills its rows in bands; a side of 0 gives no bytes. Throws std::domain_error when a noise
  // coordinate would not be finite (a scale that is not a number, or too small to divide by).
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
