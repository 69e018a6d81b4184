/*
 * Fills the image with colorB, then walks a grid of square cells and draws a square, triangle or
 * circle in those that survive a hash test against their distance from the origin point. The
 * nearer a cell is to the origin, the likelier it is to be drawn, and distance also shrinks and
 * fades it. The hash depends on cell and seed alone, so a run can be repeated exactly. Shapes are
 * blended over what is already there in row order on one thread, so where turned cells overlap,
 * the order of the loops decides the result.
 */
#include "app/generators/pixel/pixel_dissolve_generator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/core/held_number.h"
#include "app/generators/color_math.h"
#include "app/generators/pixel/pixel_bands.h"

namespace kestrune {

PixelDissolveParams PixelDissolveParams::copyWith(const Changes& c) const {
  PixelDissolveParams p = *this;
  if (c.colorA) p.colorA = *c.colorA;
  if (c.colorB) p.colorB = *c.colorB;
  if (c.paletteColors) p.paletteColors = *c.paletteColors;
  if (c.originX) p.originX = *c.originX;
  if (c.originY) p.originY = *c.originY;
  if (c.pixelSize) p.pixelSize = *c.pixelSize;
  if (c.reach) p.reach = *c.reach;
  if (c.density) p.density = *c.density;
  if (c.shrink) p.shrink = *c.shrink;
  if (c.fade) p.fade = *c.fade;
  if (c.shape) p.shape = *c.shape;
  if (c.rotation) p.rotation = *c.rotation;
  return p;
}

PixelDissolveShape PixelDissolveParams::pixelShape() const {
  // Checked before the cast, since generate switches on the result.
  if (shape < 0 || shape > 2) {
    throw std::out_of_range("pixel dissolve shape index " + std::to_string(shape) + " is not in 0..2");
  }
  return static_cast<PixelDissolveShape>(shape);
}

const BoundParamsSchema<PixelDissolveParams, GeneratorParams>& PixelDissolveParams::typeSchema() {
  using P = PixelDissolveParams;
  // The shape names must follow the order of PixelDissolveShape, because the stored number is a
  // position in this list.
  static const BoundParamsSchema<P, GeneratorParams> schema(
      ParamsSchema<P>("pixelDissolve", P{},
                      {
                          fields::color<P>("colorA", &P::colorA),
                          fields::color<P>("colorB", &P::colorB),
                          fields::colorList<P>("paletteColors", &P::paletteColors),
                          fields::real<P>("originX", &P::originX),
                          fields::real<P>("originY", &P::originY),
                          fields::real<P>("pixelSize", &P::pixelSize),
                          fields::real<P>("reach", &P::reach),
                          fields::real<P>("density", &P::density),
                          fields::real<P>("shrink", &P::shrink),
                          fields::real<P>("fade", &P::fade),
                          fields::enumIndex<P>("shape", {"square", "triangle", "circle"}, &P::shape),
                          fields::real<P>("rotation", &P::rotation),
                      }));
  return schema;
}

// Mixes the cell's row i, its column j and the seed into a value from 0 to 1. Both ends can occur,
// as 16 bits are divided by 65535; the palette lookup in generate has to allow for exactly 1.
double pixelDissolveHash(std::int64_t i, std::int64_t j, std::int64_t seed) {
  // Unsigned words wrap where the signed ones would overflow; the shifts fill with the sign.
  auto shiftedRight = [](std::uint64_t h, int bits) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(h) >> bits);
  };
  std::uint64_t h = (static_cast<std::uint64_t>(j) * 668265261u) ^ (static_cast<std::uint64_t>(i) * 2654435761u) ^
                    (static_cast<std::uint64_t>(seed) * 374761393u);
  h ^= shiftedRight(h, 15);
  h *= 2246822507u;
  return static_cast<double>((h ^ shiftedRight(h, 13)) & 0xFFFFu) / 65535;
}

namespace {

constexpr const char* kCorner = "pixel dissolve cell corner";

// The target buffer, which it does not own, with the colour of the current cell. over does no
// bounds check, so callers must clip x and y first.
struct DissolveCanvas {
  std::uint8_t* bytes;
  int w, h;
  int r, g, b;
  void over(int x, int y, double k) const {
    compositeOver(bytes, (static_cast<std::size_t>(w) * y + x) * 4, r, g, b, k);
  }
};

// A start equal to size is allowed: the ends stop at size - 1, so the loop is then empty.
int heldColumn(std::int64_t v, int size) { return static_cast<int>(std::clamp<std::int64_t>(v, 0, size)); }

struct Point {
  double x, y;
};

// Fills a convex polygon with soft edges by taking, for each pixel centre, the smallest signed
// distance to the edge lines. The corners must be in order around the shape, in either direction.
void _convexPoly(const DissolveCanvas& canvas, const Point* v, int n, double o) {
  if (!(o > 0) || n <= 2) return;
  double area = 0;
  double minX = v[0].x, maxX = v[0].x, minY = v[0].y, maxY = v[0].y;
  for (int k = 0; k < n; ++k) {
    const Point& a = v[k];
    const Point& b = v[(k + 1) % n];
    // Sums twice the signed area; its sign tells the direction of the corners.
    area += a.x * b.y - b.x * a.y;
    minX = std::min(minX, a.x), maxX = std::max(maxX, a.x);
    minY = std::min(minY, a.y), maxY = std::max(maxY, a.y);
  }
  finiteOrFail(area, kCorner);
  // Corners on one line enclose nothing, and the sign would have no meaning.
  if (area == 0) return;
  const double sigma = area >= 0 ? 1 : -1;
  const int x0 = heldColumn(floorIndex(minX - 1, kCorner), canvas.w);
  const int x1 = static_cast<int>(std::min<std::int64_t>(ceilIndex(maxX + 1, kCorner), canvas.w - 1));
  const int y0 = heldColumn(floorIndex(minY - 1, kCorner), canvas.h);
  const int y1 = static_cast<int>(std::min<std::int64_t>(ceilIndex(maxY + 1, kCorner), canvas.h - 1));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      double dist = std::numeric_limits<double>::infinity();
      // Once the distance is below -0.5 the coverage is 0 whatever the other edges give, so the
      // loop stops early.
      for (int k = 0; k < n && dist >= -0.5; ++k) {
        const Point& a = v[k];
        const Point& b = v[(k + 1) % n];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double length = std::sqrt(ex * ex + ey * ey);
        // Two equal corners form no edge, and dividing by the length would fail.
        if (length == 0) continue;
        // The cross product over the edge length is the distance to the line; sigma makes it
        // positive inside for both directions.
        dist = std::min(dist, (ex * (py - a.y) - ey * (px - a.x)) * sigma / length);
      }
      // A centre 0.25 inside the nearest edge gets 0.75, one on the edge 0.5.
      const double coverage = std::clamp(dist + 0.5, 0.0, 1.0);
      if (coverage > 0) canvas.over(x, y, coverage * o);
    }
  }
}

}  // namespace

std::vector<std::uint8_t> PixelDissolveGenerator::generate(const GenContext& ctx) const {
  const auto& p = dynamic_cast<const PixelDissolveParams&>(*ctx.params);
  // A bad shape index throws here, before the buffer is allocated.
  const PixelDissolveShape shape = p.pixelShape();
  std::vector<std::uint8_t> out = allocatePixels(ctx);
  const int W = ctx.width, H = ctx.height;
  std::uint8_t* bytes = out.data();
  for (std::size_t o = 0; o < out.size(); o += 4) writePremultipliedArgb(bytes, o, p.colorB);

  const double S = std::max(W, H);
  // Cells are at least 2 pixels wide, which also bounds the number of cells: a size of 0.01 on a
  // side of 100 would be 1 pixel and becomes 2.
  const double P = std::max(heldOrHigh(p.pixelSize, 0.002, 0.2) * S, 2.0);
  const double R = std::max(heldOrHigh(p.reach, 0.02, 2.0) * S, 1.0);
  const double ox = p.originX * W, oy = p.originY * H;
  const double sh = heldOrHigh(p.shrink, 0, 1), fd = heldOrHigh(p.fade, 0, 1), dn = heldOrHigh(p.density, 0, 2);
  const double theta = p.rotation;
  const bool rotated = theta != 0;
  const double cosT = std::cos(theta), sinT = std::sin(theta);
  const auto cols = static_cast<std::int64_t>(std::ceil(W / P)), rows = static_cast<std::int64_t>(std::ceil(H / P));
  const auto paletteLength = static_cast<std::int64_t>(p.paletteColors.size());

  // Both loops include the end value, so the grid reaches past the right and bottom borders; the
  // drawing code clips.
  for (std::int64_t i = 0; i <= rows; ++i) {
    for (std::int64_t j = 0; j <= cols; ++j) {
      // The offset from the origin to the cell's centre in units of the reach, so d = 1 is the
      // outer limit.
      const double dx = (j * P + P / 2 - ox) / R, dy = (i * P + P / 2 - oy) / R;
      const double d = std::sqrt(dx * dx + dy * dy);
      const double K = pixelDissolveHash(i, j, ctx.seed);
      // At d = 0.25 and density 1 a cell is drawn if its hash is at most 0.75. At density 2 each
      // cell up to d = 0.5 is drawn. The negated tests also skip a cell whose distance is not a
      // number.
      if (!(d < 1) || !(K <= (1 - d) * dn)) continue;
      // Both factors start at 1 at the origin. At d = 0.5 with full shrink and fade, the shape has
      // half its size and half its opacity.
      const PixelDissolveCell cell{1 - d * sh, 1 - d * fd};
      const std::int64_t colour =
          paletteLength > 0
              ? p.paletteColors[static_cast<std::size_t>(
                    std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(K * paletteLength)), 0,
                                             paletteLength - 1))]
              : p.colorA;
      const double opacity = argbA(colour) / 255.0 * cell.alpha;
      const DissolveCanvas canvas{bytes, W, H, argbR(colour), argbG(colour), argbB(colour)};

      // The margin on each side keeps the shape centred: a cell of 10 at scale 0.5 has a margin of
      // 2.5 and a side of 5.
      const double m = (1 - cell.scale) * P * 0.5;
      const double x0 = j * P + m, y0 = i * P + m;
      const double a = P - 2 * m;
      const double cx = x0 + a / 2, cy = y0 + a / 2;
      // Turns a corner about the cell's own centre, so the grid itself stays upright.
      auto turned = [&](double x, double y) {
        if (!rotated) return Point{x, y};
        return Point{(x - cx) * cosT - (y - cy) * sinT + cx, (x - cx) * sinT + (y - cy) * cosT + cy};
      };
      switch (shape) {
        case PixelDissolveShape::square:
          if (!rotated) {
            if (!(opacity > 0)) break;
            // Upright squares snap to whole pixels and have no soft edge. With P = 2.5 and no
            // margin, cell 0 ends at 3 and cell 1 begins at 3, so neighbours meet without a gap or
            // an overlap.
            const std::int64_t left = std::lround(x0), top = std::lround(y0);
            const std::int64_t right =
                std::min<std::int64_t>(left + std::max<std::int64_t>(std::lround(j * P + P - m) - left, 1), W);
            const std::int64_t bottom =
                std::min<std::int64_t>(top + std::max<std::int64_t>(std::lround(i * P + P - m) - top, 1), H);
            for (std::int64_t y = std::max<std::int64_t>(top, 0); y < bottom; ++y) {
              for (std::int64_t x = std::max<std::int64_t>(left, 0); x < right; ++x) {
                canvas.over(static_cast<int>(x), static_cast<int>(y), opacity);
              }
            }
          } else {
            // The corners go round the square in order, as the distance test needs.
            const Point square[4] = {turned(x0, y0), turned(x0 + a, y0), turned(x0 + a, y0 + a), turned(x0, y0 + a)};
            _convexPoly(canvas, square, 4, opacity);
          }
          break;
        case PixelDissolveShape::triangle: {
          // The tip is in the middle of the top side and the base runs along the bottom, before
          // turning.
          const Point triangle[3] = {turned(cx, y0), turned(x0, y0 + a), turned(x0 + a, y0 + a)};
          _convexPoly(canvas, triangle, 3, opacity);
          break;
        }
        case PixelDissolveShape::circle:
          // A circle needs no turning. The offset 0.5 measures from pixel centres, as _convexPoly
          // does.
          if (a > 0) overDisc(bytes, W, H, cx, cy, a / 2, canvas.r, canvas.g, canvas.b, opacity, 0.5);
          break;
      }
    }
  }
  return out;
}

}  // namespace kestrune
