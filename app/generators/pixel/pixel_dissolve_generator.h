#pragma once
// The pixel dissolve generator: a grid of small squares, triangles or circles that thin out,
// shrink and fade with the distance from an origin, kept or dropped by a hash of their grid
// position and the seed.
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "app/generators/generator.h"

namespace kestrune {

enum class PixelDissolveShape { square, triangle, circle };

struct PixelDissolveParams final : GeneratorParams {
  std::int64_t colorA = 0xFFFFFFFF;  // cell colour when the palette is empty
  std::int64_t colorB = 0;           // background
  std::vector<std::int64_t> paletteColors;
  double originX = 1.0;  // fractions of the width and height
  double originY = 0.0;
  double pixelSize = 0.015;  // cell pitch as a fraction of the longer side
  double reach = 0.6;        // dissolve radius as a fraction of the longer side
  double density = 1.0;
  double shrink = 0.8;
  double fade = 0.5;
  std::int64_t shape = 0;  // index into PixelDissolveShape; kept as stored, checked where it is used
  double rotation = 0.0;   // radians, each cell about its own centre

  struct Changes {
    std::optional<std::int64_t> colorA{};
    std::optional<std::int64_t> colorB{};
    std::optional<std::vector<std::int64_t>> paletteColors{};
    std::optional<double> originX{};
    std::optional<double> originY{};
    std::optional<double> pixelSize{};
    std::optional<double> reach{};
    std::optional<double> density{};
    std::optional<double> shrink{};
    std::optional<double> fade{};
    std::optional<std::int64_t> shape{};
    std::optional<double> rotation{};
  };
  PixelDissolveParams copyWith(const Changes& changes) const;

  // The shape at `shape`; throws std::out_of_range for an index outside the enumeration.
  PixelDissolveShape pixelShape() const;

  static const BoundParamsSchema<PixelDissolveParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "PixelDissolveParams"; }
  bool operator==(const PixelDissolveParams& o) const {
    return std::tie(colorA, colorB, paletteColors, originX, originY, pixelSize, reach, density, shrink, fade, shape,
                    rotation) == std::tie(o.colorA, o.colorB, o.paletteColors, o.originX, o.originY, o.pixelSize,
                                          o.reach, o.density, o.shrink, o.fade, o.shape, o.rotation);
  }
};

// The size factor and fade factor of one kept cell.
struct PixelDissolveCell {
  double scale = 1;
  double alpha = 1;
};

// The hash value of cell (row i, column j) for a seed, in 0..1: 64-bit arithmetic with
// wrapping multiplication and sign-filling shifts.
double pixelDissolveHash(std::int64_t i, std::int64_t j, std::int64_t seed);

class PixelDissolveGenerator final : public Generator {
 public:
  // Throws std::domain_error when a drawn cell's corners are not finite (a rotation that is
  // not a number).
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
