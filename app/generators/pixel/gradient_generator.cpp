/*
 * Draws a two-colour gradient by reducing each pixel centre to one position t and letting
 * writeLerpArgb blend colorA into colorB at t. The parameters travel as a GeneratorParams record
 * that generate casts back to GradientParams. The geometry is validated once, before the buffer is
 * allocated, and the start-to-end vector is computed once for the whole image.
 */
#include "app/generators/pixel/gradient_generator.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "app/generators/color_math.h"

namespace kestrune {

// Each optional is tested for presence, not value, so an explicit 0 still replaces the old
// setting.
GradientParams GradientParams::copyWith(const Changes& c) const {
  GradientParams p = *this;
  if (c.type) p.type = *c.type;
  if (c.colorA) p.colorA = *c.colorA;
  if (c.colorB) p.colorB = *c.colorB;
  if (c.x0) p.x0 = *c.x0;
  if (c.y0) p.y0 = *c.y0;
  if (c.x1) p.x1 = *c.x1;
  if (c.y1) p.y1 = *c.y1;
  return p;
}

GradientGeneratorKind GradientParams::gradientType() const {
  // The stored index may be out of range, so it must be checked before the cast; otherwise the
  // switch in generate would match no case and leave t at 0.
  if (type < 0 || type > 2) {
    throw std::out_of_range("gradient type index " + std::to_string(type) + " is not in 0..2");
  }
  return static_cast<GradientGeneratorKind>(type);
}

const BoundParamsSchema<GradientParams, GeneratorParams>& GradientParams::typeSchema() {
  using P = GradientParams;
  static const BoundParamsSchema<P, GeneratorParams> schema(
      ParamsSchema<P>("gradient", P{},
                      {
                          fields::enumIndex<P>("type", {"linear", "radial", "angular"}, &P::type),
                          fields::color<P>("colorA", &P::colorA),
                          fields::color<P>("colorB", &P::colorB),
                          fields::real<P>("x0", &P::x0),
                          fields::real<P>("y0", &P::y0),
                          fields::real<P>("x1", &P::x1),
                          fields::real<P>("y1", &P::y1),
                      }));
  return schema;
}

std::vector<std::uint8_t> GradientGenerator::generate(const GenContext& ctx) const {
  const auto& p = dynamic_cast<const GradientParams&>(*ctx.params);
  const GradientGeneratorKind type = p.gradientType();
  std::vector<std::uint8_t> out = allocatePixels(ctx);
  const int w = ctx.width, h = ctx.height;
  const double ex = p.x1 - p.x0, ey = p.y1 - p.y0;
  const double lengthSquared = ex * ex + ey * ey;
  const double length = std::sqrt(lengthSquared);
  std::uint8_t* bytes = out.data();
  for (int i = 0; i < h; ++i) {
    const double dy = (i + 0.5) / h - p.y0;
    for (int j = 0; j < w; ++j) {
      const double dx = (j + 0.5) / w - p.x0;
      double t = 0;
      switch (type) {
        // Projects the pixel onto the start-to-end vector. With the default points, a centre at x
        // = 0.505 gives 0.405 * 0.8 / 0.64 = 0.50625. Coincident points would divide by zero, so
        // they take colorA.
        case GradientGeneratorKind::linear: t = lengthSquared == 0 ? 0 : (dx * ex + dy * ey) / lengthSquared; break;
        // With no radius, every pixel counts as at the end and takes colorB.
        case GradientGeneratorKind::radial: t = lengthSquared == 0 ? 1 : std::sqrt(dx * dx + dy * dy) / length; break;
        // Maps -pi..pi to 0..1. As y grows downwards, right is 0.5, below 0.75 and above 0.25.
        case GradientGeneratorKind::angular: t = std::atan2(dy, dx) / (2 * std::numbers::pi) + 0.5; break;
      }
      // The cast comes first so that the offset is computed in size_t and cannot overflow int on
      // large images.
      writeLerpArgb(bytes, (static_cast<std::size_t>(w) * i + j) * 4, p.colorA, p.colorB, t);
    }
  }
  return out;
}

}  // namespace kestrune
