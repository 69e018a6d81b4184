/*
 * Fills a rectangle with a two-colour checkerboard by repeating one small tile through an image
 * shader. A tile is rasterised once per colour pair and kept in a process-wide table under a
 * mutex, from which the oldest insertion is dropped when the table is full. Painting looks the
 * tile up or makes it, then picks the filtering from the canvas's current scale.
 */
#include "app/editor/canvas/checkerboard_painter.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "app/core/constants/app_icon_masks.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

using toolkit::Image;

using ColorPair = std::pair<std::uint32_t, std::uint32_t>;  // base, square

// Insertion order, oldest first; at most kMaxTiles entries. A painter may be used from a
// rasterising worker as well as from the UI thread, so the table is guarded.
struct TileTable {
  std::mutex mutex;
  std::deque<std::pair<ColorPair, Image>> tiles;
};

TileTable& table() {
  static TileTable t;
  return t;
}

// The base fills the tile and two squares of half its side go to the top right and bottom left, so
// copies laid edge to edge continue the pattern. Anti-aliasing is off to keep blended pixels out
// of the edges.
Image rasteriseTile(toolkit::Color base, toolkit::Color square) {
  constexpr double s = CheckerboardPainter::kTileSize;
  constexpr double h = s / 2;
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder, toolkit::Rect::fromLTWH(0, 0, s, s));
    toolkit::Paint paint(base);
    paint.isAntiAlias = false;
    canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, s, s), paint);
    paint.color = square;
    canvas.drawRect(toolkit::Rect::fromLTRB(h, 0, s, h), paint);
    canvas.drawRect(toolkit::Rect::fromLTRB(0, h, h, s), paint);
  }
  return recorder.endRecording().toImageSync(CheckerboardPainter::kTileSize, CheckerboardPainter::kTileSize);
}

// The tile is rasterised between two locked sections, so other threads are not held up meanwhile.
// The second search is needed because another thread may have added the same pair in that gap, and
// a duplicate would use up a place.
Image tileFor(toolkit::Color base, toolkit::Color square) {
  const ColorPair key{base.value, square.value};
  TileTable& t = table();
  {
    std::lock_guard lock(t.mutex);
    for (const auto& [pair, image] : t.tiles)
      if (pair == key) return image;
  }
  Image tile = rasteriseTile(base, square);
  std::lock_guard lock(t.mutex);
  for (const auto& [pair, image] : t.tiles)
    if (pair == key) return image;  // another thread made it meanwhile
  while (t.tiles.size() >= CheckerboardPainter::kMaxTiles) t.tiles.pop_front();
  t.tiles.emplace_back(key, tile);
  return tile;
}

}  // namespace

void CheckerboardPainter::paint(toolkit::Canvas& canvas, const toolkit::Rect& rect, toolkit::Color squareColor, toolkit::Color baseColor) {
  if (rect.isEmpty()) return;
  const Image tile = tileFor(baseColor, squareColor);
  const toolkit::Matrix4 m = canvas.getTransform();
  // The length of the transformed x axis, which rotation leaves alone: a quarter turn at scale 2
  // gives entries 0 and 2, and still 2.
  const double xScale = std::sqrt(m.m[0] * m.m[0] + m.m[1] * m.m[1]);
  // Enlarged squares keep hard edges with no filtering, while a reduced tile is smoothed.
  const auto quality = xScale >= 1 ? toolkit::FilterQuality::none : toolkit::FilterQuality::medium;
  toolkit::Paint paint;
  // The shift anchors the pattern to the rectangle's top left corner, so it moves with the
  // rectangle.
  paint.shader = toolkit::Shader::image(tile, toolkit::TileMode::repeated, toolkit::TileMode::repeated,
                                        toolkit::Matrix4::translationValues(rect.left, rect.top), quality);
  paint.filterQuality = quality;
  canvas.drawRect(rect, paint);
  forgetImageShader(canvas);
}

// Only looks: a missing tile is not made, and a hit does not change which tile is dropped next.
// The base colour comes first here, but second in paint.
std::optional<Image> CheckerboardPainter::cachedTile(toolkit::Color baseColor, toolkit::Color squareColor) {
  TileTable& t = table();
  std::lock_guard lock(t.mutex);
  for (const auto& [pair, image] : t.tiles)
    if (pair == ColorPair{baseColor.value, squareColor.value}) return image;
  return std::nullopt;
}

std::size_t CheckerboardPainter::cachedTileCount() {
  TileTable& t = table();
  std::lock_guard lock(t.mutex);
  return t.tiles.size();
}

}  // namespace kestrune
