#pragma once
// The gradient generator: a two-colour linear, radial or angular gradient over the output,
// its points given as fractions of each axis (so a radial gradient on a wide output is an
// ellipse).
#include <cstdint>
#include <optional>
#include <tuple>

#include "app/generators/generator.h"

namespace kestrune {

// The gradient generator's own geometry, in declaration order.
enum class GradientGeneratorKind { linear, radial, angular };

struct GradientParams final : GeneratorParams {
  std::int64_t type = 0;  // index into GradientGeneratorKind; kept as stored, checked where it is used
  std::int64_t colorA = 0xFF000000;
  std::int64_t colorB = 0xFFFFFFFF;
  double x0 = 0.1;
  double y0 = 0.5;
  double x1 = 0.9;
  double y1 = 0.5;

  struct Changes {
    std::optional<std::int64_t> type{};
    std::optional<std::int64_t> colorA{};
    std::optional<std::int64_t> colorB{};
    std::optional<double> x0{};
    std::optional<double> y0{};
    std::optional<double> x1{};
    std::optional<double> y1{};
  };
  GradientParams copyWith(const Changes& changes) const;

  // The geometry at `type`; throws std::out_of_range for an index outside the enumeration.
  GradientGeneratorKind gradientType() const;

  static const BoundParamsSchema<GradientParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "GradientParams"; }
  bool operator==(const GradientParams& o) const {
    return std::tie(type, colorA, colorB, x0, y0, x1, y1) ==
           std::tie(o.type, o.colorA, o.colorB, o.x0, o.y0, o.x1, o.y1);
  }
};

class GradientGenerator final : public Generator {
 public:
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
