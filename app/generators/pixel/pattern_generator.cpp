/*
 * Computes each pixel's colour on its own: the pixel position is centred, divided by the longer
 * side, rotated and divided by the cell size, and the chosen pattern then picks a colour from the
 * resulting cell coordinate. Because no pixel depends on another, generate hands the rows to
 * fillRowBands and the colour function may run on several threads at once, reading shared values
 * and writing none. The index helpers turn a coordinate that is not finite into an exception,
 * which fillRowBands passes on to the caller. The memphis pattern also hashes the cell and the
 * seed to choose a shape and a palette entry.
 */
#include "app/generators/pixel/pattern_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

#include "app/generators/color_math.h"
#include "app/generators/pixel/pixel_bands.h"

namespace kestrune {

// A field left unset in the changes keeps its value. An empty palette that is set does replace the
// old one, since the test is for presence and not for content.
PatternParams PatternParams::copyWith(const Changes& c) const {
  PatternParams p = *this;
  if (c.kind) p.kind = *c.kind;
  if (c.scale) p.scale = *c.scale;
  if (c.angleRad) p.angleRad = *c.angleRad;
  if (c.colorA) p.colorA = *c.colorA;
  if (c.colorB) p.colorB = *c.colorB;
  if (c.paletteColors) p.paletteColors = *c.paletteColors;
  return p;
}

PatternKind PatternParams::patternKind() const {
  // The check must come before the cast, as the switch in generate relies on a listed kind.
  if (kind < 0 || kind > 6) throw std::out_of_range("pattern kind index " + std::to_string(kind) + " is not in 0..6");
  return static_cast<PatternKind>(kind);
}

const BoundParamsSchema<PatternParams, GeneratorParams>& PatternParams::typeSchema() {
  using P = PatternParams;
  // Built once, on the first call. The kind names must stay in the order of PatternKind, because
  // the stored number is the position in this list.
  static const BoundParamsSchema<P, GeneratorParams> schema(ParamsSchema<P>(
      "pattern", P{},
      {
          fields::enumIndex<P>("kind", {"checker", "grid", "dots", "stripes", "waves", "hexagons", "memphis"}, &P::kind),
          fields::real<P>("scale", &P::scale),
          fields::real<P>("angleRad", &P::angleRad),
          fields::color<P>("colorA", &P::colorA),
          fields::color<P>("colorB", &P::colorB),
          fields::colorList<P>("paletteColors", &P::paletteColors),
      }));
  return schema;
}

namespace {

constexpr const char* kCell = "pattern cell coordinate";

// Going through unsigned makes negative cells alternate correctly: -3 gives 1 here, whereas -3 % 2
// is -1.
bool odd(std::int64_t n) { return (static_cast<std::uint64_t>(n) & 1u) != 0; }

// The cube-coordinate rounding of a hexagon lattice point (halves away from zero).
std::pair<double, double> _hexRound(double x, double y) {
  // Cube coordinates must sum to zero, which rounding each one alone can break, so the one with
  // the largest error is rebuilt from the other two. For (0.4, 0.4) z is -0.8 and the rounded
  // values are 0, 0, -1; y is rebuilt as 1, giving (0, 1). When z has the largest error nothing
  // changes, since z is not returned.
  double rx = std::round(x), ry = std::round(y);
  const double z = -x - y;
  const double rz = std::round(z);
  const double dx = std::abs(rx - x), dy = std::abs(ry - y), dz = std::abs(rz - z);
  if (dx > dy && dx > dz) {
    rx = -ry - rz;
  } else if (dy > dz) {
    ry = -rx - rz;
  }
  return {rx, ry};
}

// (a - b) mod 3 in 0..2, without overflow for any two 64-bit integers.
int mod3Difference(std::int64_t a, std::int64_t b) {
  // Each remainder lies in -2..2, so the difference stays in -4..4. For a = -1 and b = 1 it is -2,
  // which the next line turns into 1.
  const int m = static_cast<int>(a % 3) - static_cast<int>(b % 3);
  return ((m % 3) + 3) % 3;
}

// The memphis cell's hash, in the manner of 32-bit FNV-1a.
std::uint32_t memphisHash(std::int64_t cx, std::int64_t cy, std::int64_t seed) {
  std::uint32_t h = 2166136261u;
  for (const std::int64_t value : {cx, cy, seed}) {
    // Just the low 16 bits of each value enter the hash, so the scatter repeats after 65536 cells
    // and for seeds that far apart.
    const std::uint32_t low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & 0xFFFFu);
    h = ((h ^ low) * 16777619u) & 0x7FFFFFFFu;
  }
  return h;
}

std::int64_t _memphis(std::int64_t seed, const std::vector<std::int64_t>& palette, std::int64_t colorB, double u,
                      double v, double s) {
  const double a = u / s, b = v / s;
  const std::int64_t cx = floorIndex(a, kCell), cy = floorIndex(b, kCell);
  const std::uint32_t h = memphisHash(cx, cy, seed);
  // Low hash words up to 22937 of 65535 leave the cell empty, about 35 % of them.
  if ((h & 0xFFFFu) / 65535.0 < 0.35) return colorB;
  // The palette must not be empty, or this would be a remainder by zero; generate puts colorA in
  // its place.
  const std::int64_t colour = palette[(h >> 5) % palette.size()];
  const unsigned shape = (h >> 3) & 3u;
  const double px = a - static_cast<double>(cx) - 0.5, py = b - static_cast<double>(cy) - 0.5;
  switch (shape) {
    // A disc of radius 0.3 of a cell, compared as a square to save the root.
    case 0: return px * px + py * py <= 0.09 ? colour : colorB;
    case 1: {
      const double r = std::sqrt(px * px + py * py);
      return r >= 0.22 && r <= 0.34 ? colour : colorB;
    }
    case 2:
      if (py >= 0.28 || py <= -0.3) return colorB;
      // The half width grows with py, from 0.12 at -0.3 to 0.468 at 0.28, so the shape widens
      // downwards when the angle is 0.
      return std::abs(px) < 0.6 * py + 0.3 ? colour : colorB;
    default:
      return (std::abs(px) < 0.1 && std::abs(py) < 0.32) || (std::abs(py) < 0.1 && std::abs(px) < 0.32) ? colour
                                                                                                          : colorB;
  }
}

}  // namespace

std::vector<std::uint8_t> PatternGenerator::generate(const GenContext& ctx) const {
  const auto& p = dynamic_cast<const PatternParams&>(*ctx.params);
  const PatternKind kind = p.patternKind();
  std::vector<std::uint8_t> out = allocatePixels(ctx);
  const int w = ctx.width, h = ctx.height;
  const double S = std::max(w, h);
  // A scale that is not a number fails this comparison and is kept, so the finite checks below can
  // report it.
  const double s = p.scale <= 0 ? 0.001 : p.scale;
  // The sample point is turned by the negative angle, which turns the pattern itself by the
  // positive one.
  const double c = std::cos(-p.angleRad), n = std::sin(-p.angleRad);
  const std::vector<std::int64_t> palette = p.paletteColors.empty() ? std::vector{p.colorA} : p.paletteColors;
  const std::int64_t colorA = p.colorA, colorB = p.colorB, seed = ctx.seed;
  std::uint8_t* bytes = out.data();
  auto colourAt = [&](int i, int j) -> std::int64_t {
    // Measured from the pixel's integer position, not its middle. At 100 x 100 and scale 0.06,
    // column 57 gives 0.07 / 0.06 = 1.17 and so lies in cell 1.
    const double x = j / S - (w / 2.0) / S, y = i / S - (h / 2.0) / S;
    const double u = x * c - y * n, v = x * n + y * c;
    const double a = u / s, b = v / s;
    switch (kind) {
      case PatternKind::checker: {
        // The sum is unsigned because two saturated indices could overflow a signed one; wrapping
        // keeps the parity.
        const std::uint64_t sum = static_cast<std::uint64_t>(floorIndex(a, kCell)) +
                                  static_cast<std::uint64_t>(floorIndex(b, kCell));
        return (sum & 1u) ? colorB : colorA;
      }
      case PatternKind::grid:
      case PatternKind::dots: {
        const double fa = finiteOrFail(a, kCell) - std::floor(a), fb = finiteOrFail(b, kCell) - std::floor(b);
        if (kind == PatternKind::grid) return fa < 0.06 || fa > 0.94 || fb < 0.06 || fb > 0.94 ? colorA : colorB;
        // 0.1225 is 0.35 squared, the dot's radius in cells.
        return (fa - 0.5) * (fa - 0.5) + (fb - 0.5) * (fb - 0.5) > 0.1225 ? colorB : colorA;
      }
      case PatternKind::stripes: return odd(floorIndex(a, kCell)) ? colorB : colorA;
      case PatternKind::waves:
        return odd(floorIndex(finiteOrFail(b, kCell) + 0.25 * std::sin(2 * std::numbers::pi * a), kCell)) ? colorB
                                                                                                             : colorA;
      case PatternKind::hexagons: {
        const auto [q, r] = _hexRound((std::numbers::sqrt3 / 3 * u - v / 3) / s, (2.0 / 3 * v) / s);
        // Stepping to a neighbouring hexagon changes q - r by 1 or 2 either way, never by a
        // multiple of 3, so two colorA cells do not touch.
        return mod3Difference(roundIndex(q, kCell), roundIndex(r, kCell)) == 0 ? colorA : colorB;
      }
      case PatternKind::memphis: return _memphis(seed, palette, colorB, u, v, s);
    }
    return colorB;
  };
  fillRowBands(h, w, [&](int top, int bottom) {
    for (int i = top; i < bottom; ++i) {
      for (int j = 0; j < w; ++j) {
        // Each pixel owns its four bytes, so bands write to separate parts of the buffer and need
        // no lock.
        writePremultipliedArgb(bytes, (static_cast<std::size_t>(w) * i + j) * 4, colourAt(i, j));
      }
    }
  });
  return out;
}

}  // namespace kestrune
