#pragma once
// The noise generator: per-pixel grain, grey or coloured, uniform or Gaussian, drawn in pixel
// order from the seed (1 stands for 0). Negative samples clip to black.
#include <cstdint>
#include <optional>
#include <tuple>

#include "app/generators/generator.h"

namespace kestrune {

struct NoiseParams final : GeneratorParams {
  double amount = 0.5;     // a sample is scaled by amount x 255 (not clamped)
  bool monochrome = true;  // one sample for red, green and blue, or one each
  bool gaussian = false;   // Gaussian samples instead of uniform ones

  struct Changes {
    std::optional<double> amount{};
    std::optional<bool> monochrome{};
    std::optional<bool> gaussian{};
  };
  NoiseParams copyWith(const Changes& changes) const;

  static const BoundParamsSchema<NoiseParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "NoiseParams"; }
  bool operator==(const NoiseParams& o) const {
    return std::tie(amount, monochrome, gaussian) == std::tie(o.amount, o.monochrome, o.gaussian);
  }
};

class NoiseGenerator final : public Generator {
 public:
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
