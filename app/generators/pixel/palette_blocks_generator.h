#pragma once
// The palette-blocks generator: flat blocks of palette colours in one of five layouts. A seed
// other than 0 shuffles the palette first, so one palette gives many arrangements.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/generators/generator.h"

namespace kestrune {

enum class BlockLayout { verticalBands, horizontalBands, diagonal, grid, duotoneSplit };

// "BlockLayout.grid"
std::string blockLayoutText(BlockLayout layout);

struct PaletteBlocksParams final : GeneratorParams {
  std::vector<std::int64_t> colors{0xFF355C7D, 0xFF6C5B7B, 0xFFC06C84, 0xFFF67280};  // alpha is respected
  std::int64_t layout = 0;  // index into BlockLayout; kept as stored, checked where it is used
  double angle = 0.35;      // radians, for diagonal and duotoneSplit

  struct Changes {
    std::optional<std::vector<std::int64_t>> colors{};
    std::optional<std::int64_t> layout{};
    std::optional<double> angle{};
  };
  PaletteBlocksParams copyWith(const Changes& changes) const;

  // The layout at `layout`; throws std::out_of_range for an index outside the enumeration.
  BlockLayout blockLayout() const;

  static const BoundParamsSchema<PaletteBlocksParams, GeneratorParams>& typeSchema();
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  std::string typeName() const override { return "PaletteBlocksParams"; }
  bool operator==(const PaletteBlocksParams& o) const {
    return std::tie(colors, layout, angle) == std::tie(o.colors, o.layout, o.angle);
  }
};

class PaletteBlocksGenerator final : public Generator {
 public:
  std::vector<std::uint8_t> generate(const GenContext& ctx) const override;
};

}  // namespace kestrune
