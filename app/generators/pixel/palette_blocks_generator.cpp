/*
 * Paints flat blocks of palette colours. The palette is copied and, for a seed other than 0,
 * shuffled; each pixel's position is then turned into a palette index by the chosen layout, and
 * that entry is written premultiplied. The seed affects the order of the colours but not the shape
 * of the blocks.
 */
#include "app/generators/pixel/palette_blocks_generator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "app/core/held_number.h"
#include "app/core/random/seeded_random.h"
#include "app/generators/color_math.h"

namespace kestrune {

std::string blockLayoutText(BlockLayout layout) {
  // Indexed by the enumerator's value, so the order must match BlockLayout; the schema's list
  // below follows the same order.
  static const char* const names[] = {"verticalBands", "horizontalBands", "diagonal", "grid", "duotoneSplit"};
  return std::string("BlockLayout.") + names[static_cast<int>(layout)];
}

PaletteBlocksParams PaletteBlocksParams::copyWith(const Changes& c) const {
  PaletteBlocksParams p = *this;
  if (c.colors) p.colors = *c.colors;
  if (c.layout) p.layout = *c.layout;
  if (c.angle) p.angle = *c.angle;
  return p;
}

BlockLayout PaletteBlocksParams::blockLayout() const {
  // The stored index may be any integer, so it is checked before the cast.
  if (layout < 0 || layout > 4) {
    throw std::out_of_range("block layout index " + std::to_string(layout) + " is not in 0..4");
  }
  return static_cast<BlockLayout>(layout);
}

const BoundParamsSchema<PaletteBlocksParams, GeneratorParams>& PaletteBlocksParams::typeSchema() {
  using P = PaletteBlocksParams;
  static const BoundParamsSchema<P, GeneratorParams> schema(ParamsSchema<P>(
      "paletteBlocks", P{},
      {
          fields::colorList<P>("colors", &P::colors),
          fields::enumIndex<P>("layout", {"verticalBands", "horizontalBands", "diagonal", "grid", "duotoneSplit"},
                               &P::layout),
          fields::real<P>("angle", &P::angle),
      }));
  return schema;
}

std::vector<std::uint8_t> PaletteBlocksGenerator::generate(const GenContext& ctx) const {
  const auto& p = dynamic_cast<const PaletteBlocksParams&>(*ctx.params);
  std::vector<std::uint8_t> out = allocatePixels(ctx);
  // Returns before the layout is checked, so an empty palette with a bad layout does not throw.
  if (p.colors.empty()) return out;
  const BlockLayout layout = p.blockLayout();
  std::vector<std::int64_t> palette = p.colors;
  const auto n = static_cast<std::int64_t>(palette.size());
  if (ctx.seed != 0) {
    SeededRandom random(ctx.seed);
    // Fisher-Yates from the end: four entries take three draws, and a single entry takes none.
    for (std::int64_t i = n - 1; i >= 1; --i) {
      const std::int64_t j = random.nextInt(i + 1);
      std::swap(palette[static_cast<std::size_t>(i)], palette[static_cast<std::size_t>(j)]);
    }
  }
  const double ca = std::cos(p.angle), sa = std::sin(p.angle);
  const int W = ctx.width, H = ctx.height;
  // floor(v * count) held to 0..count - 1 (v is a finite fraction here).
  auto slot = [](double v, std::int64_t count) {
    // With 4 slots, column 7 of 8 gives floor(0.875 * 4) = 3. The clamp catches fractions outside
    // 0..1.
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(v * static_cast<double>(count))), 0,
                                    count - 1);
  };
  // Near-square grid with at least two columns and the rows rounded up: 5 colours give round(2.24)
  // = 2 columns and 3 rows.
  const std::int64_t gridColumns = std::max<std::int64_t>(2, std::llround(std::sqrt(static_cast<double>(n))));
  const std::int64_t gridRows = (n + gridColumns - 1) / gridColumns;
  auto colorAt = [&](int x, int y) {
    const double fx = static_cast<double>(x) / W, fy = static_cast<double>(y) / H;
    std::int64_t k = 0;
    switch (layout) {
      case BlockLayout::verticalBands: k = slot(fx, n); break;
      case BlockLayout::horizontalBands: k = slot(fy, n); break;
      // Projects the position, taken from the centre, onto the angle's direction. Corners can fall
      // outside 0..1 (at 45 degrees the top left gives -0.21), and an angle that is not finite
      // would break slot's precondition, so the value is held first.
      case BlockLayout::diagonal: k = slot(heldOrHigh((fx - 0.5) * ca + (fy - 0.5) * sa + 0.5, 0, 0.999), n); break;
      // Cells beyond the last colour wrap: the sixth cell of 5 colours shows entry 0.
      case BlockLayout::grid: k = (slot(fx, gridColumns) + gridColumns * slot(fy, gridRows)) % n; break;
      // The modulo keeps index 1 valid when the palette has one colour.
      case BlockLayout::duotoneSplit: k = ((fx - 0.5) * ca + (fy - 0.5) * sa >= 0 ? 0 : 1) % n; break;
    }
    return palette[static_cast<std::size_t>(k)];
  };
  std::uint8_t* bytes = out.data();
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) writePremultipliedArgb(bytes, (static_cast<std::size_t>(W) * y + x) * 4, colorAt(x, y));
  }
  return out;
}

}  // namespace kestrune
