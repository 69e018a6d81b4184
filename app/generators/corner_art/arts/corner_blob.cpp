/*
 * Fills a corner with layered wavy blobs, painted from the smallest scale to the largest. After
 * requireRamp has checked the ramp, withAnchor sets up the frame and _draw handles one layer at a
 * time: it draws a radius, gets the edge points, closes them to the corner and fills the shape. A
 * single generator serves all layers, each taking one number for its radius and four for its edge.
 * Changing the order or number of these draws therefore changes the picture for a given seed.
 */
#include "app/generators/corner_art/arts/corner_blob.h"

#include <algorithm>

#include "app/core/random/seeded_random.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

const BoundParamsSchema<CornerBlobArt, CornerArt>& CornerBlobArt::typeSchema() {
  using A = CornerBlobArt;
  static const BoundParamsSchema<A, CornerArt> schema(
      ParamsSchema<A>("cornerBlob", A{},
                      {
                          fields::enumeration<A>("anchor", artAnchorChoices(), &A::anchor),
                          fields::integer<A>("layerCount", &A::layerCount),
                          fields::real<A>("waviness", &A::waviness),
                          fields::real<A>("reach", &A::reach),
                          fields::real<A>("layerStep", &A::layerStep),
                          fields::boolean<A>("accentLine", &A::accentLine),
                          fields::real<A>("layerFalloff", &A::layerFalloff),
                      }));
  return schema;
}

std::vector<toolkit::Offset> CornerBlobArt::_edgePoints(SeededRandom& random, double radius, double waviness) {
  std::vector<toolkit::Offset> points;
  points.reserve(6);
  points.emplace_back(radius, 0);
  for (int k = 1; k <= 4; ++k) {
    // Drawn even when waviness is 0, so the later layers' radii do not depend on it.
    const double v = random.nextDouble();
    const double e = k / 5.0;
    // Adding f to both coordinates moves the point along the diagonal by at most half of waviness
    // * radius. With radius 50, waviness 0.4 and v = 1, f is about 7.07 and (40, 10) moves 10
    // units.
    const double f = (v - 0.5) * 2 * waviness * radius * 0.5 * 0.70710678;
    points.emplace_back(radius * (1 - e) + f, radius * e + f);
  }
  points.emplace_back(0, radius);
  return points;
}

void CornerBlobArt::_appendCatmullRom(toolkit::Path& path, const std::vector<toolkit::Offset>& points) {
  appendCatmullRomSpline(path, points);
}

void CornerBlobArt::paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const {
  requireRamp(style);
  withAnchor(canvas, size, anchor, [&] { _draw(canvas, size, style, seed); });
}

void CornerBlobArt::_draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const {
  // Seed 0 gives the same picture as the constant that replaces it.
  SeededRandom random(seed == 0 ? 2654435769 : seed);
  const std::int64_t n = std::clamp<std::int64_t>(layerCount, 1, 4);
  const double s = std::min(size.width, size.height);
  const double w = std::clamp(waviness, 0.0, 1.0);
  const double fo = std::clamp(layerFalloff, 0.0, 1.0);
  const double r = std::clamp(reach, 0.2, 1.5);
  const std::int64_t accentLayer = n >= 2 ? 1 : 0;
  toolkit::Paint fill;
  toolkit::Paint accent;
  accent.style = toolkit::PaintingStyle::stroke;
  accent.strokeWidth = 0.006 * s;
  accent.strokeJoin = toolkit::StrokeJoin::round;
  for (std::int64_t i = n - 1; i >= 0; --i) {
    const double scale = std::clamp(1 - static_cast<double>(i) * layerStep, 0.2, 1.0);
    const double u = random.nextDouble();
    // The random factor runs from 0.9 to 1.1. A side of 64 and a reach of 0.72 give the largest
    // layer a radius between about 41.5 and 50.7.
    const double radius = r * s * scale * (0.2 * u + 0.9);
    const std::vector<toolkit::Offset> points = _edgePoints(random, radius, w);
    toolkit::Path shape;
    shape.moveTo(0, 0);
    shape.lineTo(points.front().dx, points.front().dy);
    _appendCatmullRom(shape, points);
    shape.lineTo(0, 0);
    shape.close();
    // t is 0 for the largest layer and 1 for the smallest; a lone layer takes 1, which avoids 0 /
    // 0 and keeps it at full strength. With three layers and a falloff of 0.6 the strengths are
    // 0.4, 0.7 and 1.
    const double t = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 1.0;
    const double g = (1 - (1 - t) * fo) * style.opacity;
    fill.color = applyOpacity(rampColorCycling(style, static_cast<std::size_t>(i)), g);
    canvas.drawPath(shape, fill);
    // The accent follows the fill of the second largest blob, so the largest one, filled next,
    // lies over it. A width of 0 would be a hairline, and only an empty area gives it.
    if (accentLine && style.accentLine && i == accentLayer && accent.strokeWidth > 0) {
      // An open path of the curve alone, so the blob's straight legs along the area's edges get no
      // stroke.
      toolkit::Path edge;
      edge.moveTo(points.front().dx, points.front().dy);
      _appendCatmullRom(edge, points);
      accent.color = applyOpacity(*style.accentLine, g);
      canvas.drawPath(edge, accent);
    }
  }
}

}  // namespace kestrune
