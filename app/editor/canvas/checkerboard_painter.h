#pragma once
// The transparency checkerboard: one cached 32 x 32 tile per colour pair, repeated by an
// image shader from the corner of the painted rectangle.
#include <cstddef>
#include <optional>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class CheckerboardPainter {
 public:
  static constexpr int kTileSize = 32;
  static constexpr std::size_t kMaxTiles = 8;

  // Fills `rect` with the checkerboard: `baseColor` on the square at the rectangle's top-left
  // corner and every second square from it, `squareColor` on the others. Nothing for an
  // empty rectangle.
  static void paint(toolkit::Canvas& canvas, const toolkit::Rect& rect, toolkit::Color squareColor,
                    toolkit::Color baseColor);

  // The cached tile of a pair, or none (a lookup neither creates nor refreshes a tile).
  static std::optional<toolkit::Image> cachedTile(toolkit::Color baseColor, toolkit::Color squareColor);
  static std::size_t cachedTileCount();
};

}  // namespace kestrune
