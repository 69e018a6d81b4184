/*
 * Scatters particles over a transparent image. For each particle, position, size, palette entry
 * and colour variation are drawn from one seeded stream, then a routine for its style composites
 * the shape over what is already there, so later particles cover earlier ones. All draws share
 * that stream, so their number and order are part of the result: one extra draw changes everything
 * after it. The shape routines limit their loops to the image, because the compositing step does
 * no bounds check.
 */
#include "app/generators/pixel/particles_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "app/core/held_number.h"
#include "app/core/random/seeded_random.h"
#include "app/generators/color_math.h"
#include "app/generators/palette/palette_harmony.h"

namespace kestrune {

ParticlesParams ParticlesParams::copyWith(const Changes& c) const {
  ParticlesParams p = *this;
  if (c.style) p.style = *c.style;
  if (c.colors) p.colors = *c.colors;
  if (c.density) p.density = *c.density;
  if (c.size) p.size = *c.size;
  if (c.sizeVariance) p.sizeVariance = *c.sizeVariance;
  if (c.opacity) p.opacity = *c.opacity;
  if (c.softness) p.softness = *c.softness;
  return p;
}

ParticleStyle ParticlesParams::particleStyle() const {
  // The stored index may be any integer, and the enumerator later indexes the count tables, so it
  // is checked here.
  if (style < 0 || style > 3) {
    throw std::out_of_range("particle style index " + std::to_string(style) + " is not in 0..3");
  }
  return static_cast<ParticleStyle>(style);
}

const BoundParamsSchema<ParticlesParams, GeneratorParams>& ParticlesParams::typeSchema() {
  using P = ParticlesParams;
  static const BoundParamsSchema<P, GeneratorParams> schema(
      ParamsSchema<P>("particles", P{},
                      {
                          fields::enumIndex<P>("style", {"bokeh", "sparkles", "confetti", "snow"}, &P::style),
                          fields::colorList<P>("colors", &P::colors),
                          fields::real<P>("density", &P::density),
                          fields::real<P>("size", &P::size),
                          fields::real<P>("sizeVariance", &P::sizeVariance),
                          fields::real<P>("opacity", &P::opacity),
                          fields::real<P>("softness", &P::softness),
                      }));
  return schema;
}

int particleCount(ParticleStyle style, double density) {
  // Both tables are indexed by the enumerator's value and must keep its order.
  static constexpr int fewest[] = {6, 12, 12, 40};
  static constexpr int most[] = {46, 220, 180, 420};
  const int s = static_cast<int>(style);
  // Linear between the two ends: bokeh at density 0.5 gives 6 + 40 * 0.5 = 26 particles.
  return static_cast<int>(std::round(fewest[s] + (most[s] - fewest[s]) * heldOrHigh(density, 0, 1)));
}

namespace {

struct ParticleCanvas {
  std::uint8_t* bytes;
  int w, h;
  // Does not check x and y; callers must stay within the ranges given by low, highX and highY.
  void over(int x, int y, const int rgb[3], double k) const {
    compositeOver(bytes, (static_cast<std::size_t>(w) * y + x) * 4, rgb[0], rgb[1], rgb[2], k);
  }
  // The columns or rows lo..hi held to the image (hi inclusive); empty when lo > hi.
  static int low(double v) { return static_cast<int>(std::max(std::floor(v), 0.0)); }
  int highX(double v) const { return static_cast<int>(std::min(std::ceil(v), w - 1.0)); }
  int highY(double v) const { return static_cast<int>(std::min(std::ceil(v), h - 1.0)); }
};

std::int64_t _jitter(std::int64_t colour, ParticleStyle style, SeededRandom& random) {
  const HslTriple hsl = argbToHsl(colour);
  // Three separate statements, because the order in which function arguments are evaluated is not
  // fixed and would make the draws ambiguous.
  const double dh = random.nextDouble();
  const double ds = random.nextDouble();
  const double dl = random.nextDouble();
  // Bokeh and sparkles are shifted brighter: their lightness changes by -0.04 to +0.20, the other
  // styles' by 0.12 either way.
  const double lift = style == ParticleStyle::bokeh || style == ParticleStyle::sparkles ? 0.08 : 0.0;
  return hslToArgb(hsl.hue + (2 * dh - 1) * 8, std::clamp(hsl.saturation + (2 * ds - 1) * 0.1, 0.0, 1.0),
                   std::clamp(hsl.lightness + (2 * dl - 1) * 0.12 + lift, 0.0, 1.0));
}

// Draws a disc with a soft rim. Each pixel's distance from the centre, as a fraction of r, gives a
// coverage that is full inside and falls smoothly to 0 at the rim. The radius is a divisor, so it
// must be above 0; the caller holds it to at least 0.6.
void _disc(const ParticleCanvas& canvas, double cx, double cy, double r, const int rgb[3], double alpha, double softness,
           bool ring) {
  // Width of the soft rim as a fraction of the radius: softness 0 gives 0.15, so the disc is solid
  // out to 0.85 r, and softness 1 gives 1, so it fades from the centre outwards.
  const double e = 0.15 + 0.85 * heldOrHigh(softness, 0, 1);
  for (int y = ParticleCanvas::low(cy - r), yEnd = canvas.highY(cy + r); y <= yEnd; ++y) {
    for (int x = ParticleCanvas::low(cx - r), xEnd = canvas.highX(cx + r); x <= xEnd; ++x) {
      const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r;
      if (d >= 1) continue;
      double k = 1 - d;
      k = k >= e ? 1 : k / e;
      // Smoothstep: flat at both ends, so neither the solid part nor the outer edge shows a
      // visible crease.
      double f = k * k * (3 - 2 * k);
      // Dims the middle to 0.55 and leaves the rim near full strength, which gives the disc a
      // ring-like look.
      if (ring) f *= 0.55 + 0.45 * d;
      canvas.over(x, y, rgb, f * alpha);
    }
  }
}

void _sparkle(const ParticleCanvas& canvas, double cx, double cy, double r, const int rgb[3], double alpha) {
  // Arm length, which also bounds the loops: r = 5 gives arms of 16 pixels.
  const double L = 3.2 * r;
  // The lower bounds keep a tiny sparkle from shrinking to less than a pixel's spread: at r = 0.6
  // the core is 0.8 instead of 0.36.
  const double core = std::max(0.6 * r, 0.8), thin = std::max(0.22 * r, 0.6);
  const double core2 = core * core, thin2 = thin * thin;
  for (int y = ParticleCanvas::low(cy - L), yEnd = canvas.highY(cy + L); y <= yEnd; ++y) {
    const double ay = std::abs(y - cy);
    for (int x = ParticleCanvas::low(cx - L), xEnd = canvas.highX(cx + L); x <= xEnd; ++x) {
      const double ax = std::abs(x - cx);
      const double glow = std::exp(-(ax * ax + ay * ay) / core2);
      // Each arm fades linearly along its length and as a Gaussian across it.
      const double horizontal = std::max(0.0, 1 - ax / L) * std::exp(-ay * ay / thin2);
      const double vertical = std::max(0.0, 1 - ay / L) * std::exp(-ax * ax / thin2);
      // The stronger arm is taken, not the sum, so the crossing does not count twice; the glow
      // added on top can still pass 1, hence the clamp.
      const double v = std::clamp(glow + 0.7 * std::max(horizontal, vertical), 0.0, 1.0);
      if (v > 0.01) canvas.over(x, y, rgb, v * alpha);
    }
  }
}

// Draws one rotated piece with hard edges, a rectangle or a triangle. It takes three draws of its
// own, after the caller's draw for opacity.
void _confetti(const ParticleCanvas& canvas, double cx, double cy, double r, const int rgb[3], double alpha,
               SeededRandom& random) {
  const double theta = random.nextDouble() * std::numbers::pi;
  const double w = random.nextDouble();
  const double t = random.nextDouble();
  const double c = std::cos(theta), s = std::sin(theta);
  // Half the width, 0.35 to 0.6 of r; the half length is r.
  const double hw = (0.35 + 0.25 * w) * r;
  // A margin wide enough for any rotation: the farthest corner is at most about 1.17 r from the
  // centre.
  const double ext = (std::max(r, hw) + 1) * 1.5;
  for (int y = ParticleCanvas::low(cy - ext), yEnd = canvas.highY(cy + ext); y <= yEnd; ++y) {
    for (int x = ParticleCanvas::low(cx - ext), xEnd = canvas.highX(cx + ext); x <= xEnd; ++x) {
      const double dx = x - cx, dy = y - cy;
      // Turns the offset into the piece's own axes, so the tests below need no angle.
      const double along = dx * c + dy * s;
      const double across = -dx * s + dy * c;
      bool inside;
      // Draws of 0.4 and up make a rectangle, the rest a triangle.
      if (t >= 0.4) {
        inside = std::abs(along) <= r && std::abs(across) <= hw;
      } else {
        // Runs from 0 at the tip to 1 at the base; halfway, the triangle reaches r / 2 to each
        // side.
        const double q = (across + hw) / (2 * hw);
        inside = q >= 0 && q <= 1 && std::abs(along) <= q * r;
      }
      if (inside) canvas.over(x, y, rgb, alpha);
    }
  }
}

}  // namespace

std::vector<std::uint8_t> ParticlesGenerator::generate(const GenContext& ctx) const {
  const auto& p = dynamic_cast<const ParticlesParams&>(*ctx.params);
  std::vector<std::uint8_t> out = allocatePixels(ctx);
  // Comes before the style check, so an empty palette gives a transparent image even with a bad
  // style index.
  if (p.colors.empty()) return out;
  const ParticleStyle style = p.particleStyle();
  const int w = ctx.width, h = ctx.height;
  const ParticleCanvas canvas{out.data(), w, h};
  const double S = std::max(w, h);
  const int count = particleCount(style, p.density);
  // Settings are held here, not in the params; a size that is not a number becomes 0.4.
  const double r0 = heldOrHigh(p.size, 0.002, 0.4);
  const double alpha0 = heldOrHigh(p.opacity, 0, 1);
  const double variance = heldOrHigh(p.sizeVariance, 0, 1);
  SeededRandom random(ctx.seed == 0 ? 1 : ctx.seed);
  const auto paletteLength = static_cast<std::int64_t>(p.colors.size());
  for (int particle = 0; particle < count; ++particle) {
    const double fx = random.nextDouble();
    const double fy = random.nextDouble();
    const double fs = random.nextDouble();
    // Variance 0.5 scales the radius by 0.5 to 1.5: size 0.05 on a longer side of 1000 gives 25 to
    // 75 pixels.
    const double r = std::max(r0 * S * ((2 * fs - 1) * variance + 1), 0.6);
    const std::int64_t varied =
        _jitter(p.colors[static_cast<std::size_t>(random.nextInt(paletteLength))], style, random);
    const int rgb[3] = {argbR(varied), argbG(varied), argbB(varied)};
    const double cx = fx * w, cy = fy * h;
    switch (style) {
      case ParticleStyle::bokeh: {
        // Opacity is drawn after the colour and, for confetti, before the shape's own draws.
        // Sparkles skip this draw and use the held opacity as it is.
        const double a = random.nextDouble();
        _disc(canvas, cx, cy, r, rgb, (0.18 + 0.35 * a) * alpha0, p.softness, true);
        break;
      }
      case ParticleStyle::sparkles: _sparkle(canvas, cx, cy, r, rgb, alpha0); break;
      case ParticleStyle::confetti: {
        const double a = random.nextDouble();
        _confetti(canvas, cx, cy, r, rgb, (0.85 + 0.15 * a) * alpha0, random);
        break;
      }
      case ParticleStyle::snow: {
        const double a = random.nextDouble();
        _disc(canvas, cx, cy, r, rgb, (0.4 + 0.5 * a) * alpha0, p.softness, false);
        break;
      }
    }
  }
  return out;
}

}  // namespace kestrune
