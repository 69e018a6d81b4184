#pragma once
// The fibers generator: two octaves of value noise with a high horizontal and a low vertical
// frequency, contrast-boosted, which gives fine vertical streaks.
#include <cstdint>
#include <optional>
#include <tuple>

#include "app/generators/generator.h"

namespace kestrune {

struct FibersParams final : GeneratorParams {
  double variance = 0.5;  // horizontal frequency and contrast; not clamped
  double strength = 0.5;  // lowers the vertical frequency (longer fibres); not clamped
  std::int64_t fgColor = 0xFF20242C;
  std::int64_t bgColor = 0xFFE8E8EC;

  struct Changes {
    std::optional<double> variance{};
    std::optional<double> strength{};
    std::optional<std::int64_t> fgColor{};
    std::optional<std::int64_t> bgColor{};
  };
  FibersParams copyWith(const Changes& changes) const;

  static const BoundParamsSchema<FibersParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "FibersParams"; }
  bool operator==(const FibersParams& o) const {
    return std::tie(variance, strength, fgColor, bgColor) == std::tie(o.variance, o.strength, o.fgColor, o.bgColor);
  }
};

class FibersGenerator final : public Generator {
 public:
  // Fills its rows in bands; a side of 0 gives no bytes. Throws std::domain_error when a noise
  // coordinate would not be finite (a variance or strength that is not a finite number).
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
