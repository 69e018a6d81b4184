/*
 * Paints in two steps: paint checks the ramp and has _withEdge turn the canvas, then _draw lays
 * the bands in a frame whose line y = 0 is the chosen edge, so the band code needs no case for
 * each edge. Bands are painted from the deepest to the nearest, and each fills everything between
 * the edge and its crest, so nearer bands lie over deeper ones. The picture depends on the order
 * of the random draws, three per band.
 */
#include "app/generators/corner_art/arts/wave_art.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/core/random/seeded_random.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

const std::vector<EnumChoice<WaveEdge>>& waveEdgeChoices() {
  static const std::vector<EnumChoice<WaveEdge>> choices{
      {WaveEdge::top, "top"}, {WaveEdge::bottom, "bottom"}, {WaveEdge::left, "left"}, {WaveEdge::right, "right"}};
  return choices;
}

std::string toString(WaveEdge edge) {
  for (const auto& choice : waveEdgeChoices())
    if (choice.value == edge) return "WaveEdge." + choice.name;
  // Reached only for a value outside the choices; it names the edge a default WaveArt has.
  return "WaveEdge.bottom";
}

const BoundParamsSchema<WaveArt, CornerArt>& WaveArt::typeSchema() {
  using A = WaveArt;
  static const BoundParamsSchema<A, CornerArt> schema(
      ParamsSchema<A>("wave", A{},
                      {
                          fields::enumeration<A>("anchor", artAnchorChoices(), &A::anchor),
                          fields::enumeration<A>("edge", waveEdgeChoices(), &A::edge),
                          fields::integer<A>("bandCount", &A::bandCount),
                          fields::real<A>("waviness", &A::waviness),
                          fields::real<A>("spread", &A::spread),
                          fields::integer<A>("accentLines", &A::accentLines),
                          fields::real<A>("bandFalloff", &A::bandFalloff),
                      }));
  return schema;
}

void WaveArt::_withEdge(toolkit::Canvas& canvas, toolkit::Size size, WaveEdge edge,
                        const std::function<void(toolkit::Size frame)>& draw) {
  canvas.save();
  toolkit::Size frame = size;
  switch (edge) {
    case WaveEdge::top: break;
    case WaveEdge::bottom:
      canvas.translate(0, size.height);
      canvas.scale(1, -1);
      break;
    case WaveEdge::left:
      // Swaps the axes: frame (x, y) lands on canvas (y, x), so x runs down the left edge and the
      // frame's width is the area's height.
      canvas.transform(toolkit::Matrix4::fromColumnMajor({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
      frame = toolkit::Size(size.height, size.width);
      break;
    case WaveEdge::right:
      // Frame (x, y) lands on canvas (width - y, x): on an area 96 wide, depth 10 is at canvas x =
      // 86.
      canvas.transform(
          toolkit::Matrix4::fromColumnMajor({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, size.width, 0, 0, 1}));
      frame = toolkit::Size(size.height, size.width);
      break;
  }
  try {
    draw(frame);
  } catch (...) {
    // Keeps save and restore paired when draw throws.
    canvas.restore();
    throw;
  }
  canvas.restore();
}

toolkit::Path WaveArt::_crestPath(toolkit::Size frame, double depth, double amplitude, double cycles, double phase) {
  toolkit::Path path;
  for (int j = 0; j <= 48; ++j) {
    const double t = j / 48.0;
    const double x = t * frame.width;
    const double y = depth + amplitude * std::sin(cycles * 2 * std::numbers::pi * t + phase);
    if (j == 0) {
      path.moveTo(x, y);
    } else {
      path.lineTo(x, y);
    }
  }
  return path;
}

void WaveArt::paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t seed) const {
  requireRamp(style);
  _withEdge(canvas, size, edge, [&](toolkit::Size frame) { _draw(canvas, frame, style, seed); });
}

void WaveArt::_draw(toolkit::Canvas& canvas, toolkit::Size frame, const ArtStyle& style, std::int64_t seed) const {
  SeededRandom random(seed == 0 ? 2654435769 : seed);
  const double W = frame.width, H = frame.height;
  const std::int64_t n = std::clamp<std::int64_t>(bandCount, 2, 6);
  const double s = std::min(W, H);
  const double w = std::clamp(waviness, 0.0, 1.0);
  const double fo = std::clamp(bandFalloff, 0.0, 1.0);
  const double d = std::clamp(spread, 0.05, 1.0);
  const std::int64_t accents = std::clamp<std::int64_t>(accentLines, 0, n);
  toolkit::Paint fill;
  toolkit::Paint accent;
  accent.style = toolkit::PaintingStyle::stroke;
  accent.strokeWidth = 0.006 * s;
  for (std::int64_t i = n - 1; i >= 0; --i) {
    // All three values are drawn even at waviness 0, so changing the waviness leaves every band's
    // phase and cycles as they were.
    const double a1 = random.nextDouble();
    const double a2 = random.nextDouble();
    const double a3 = random.nextDouble();
    // With 4 bands, spread 0.45 and a height of 64, the depth is 28.8 for i = 3 and 7.2 for i = 0.
    const double depth = d * H * static_cast<double>(i + 1) / static_cast<double>(n);
    const double amplitude = 0.1 * s * w * (0.8 * a1 + 0.6);
    const double phase = 2 * std::numbers::pi * a2;
    const double cycles = 2 * a3 + 1.5;
    toolkit::Path band = _crestPath(frame, depth, amplitude, cycles, phase);
    band.lineTo(W, 0);
    band.lineTo(0, 0);
    band.close();
    // Fades in proportion to i / (n - 1): with 4 bands and a falloff of 0.5 the factor is 0.5 for
    // i = 3 and 1 for i = 0. The division relies on n being clamped to at least 2.
    const double g =
        (1 - (1 - static_cast<double>(n - 1 - i) / static_cast<double>(n - 1)) * fo) * style.opacity;
    fill.color = applyOpacity(rampColorCycling(style, static_cast<std::size_t>(i)), g);
    canvas.drawPath(band, fill);
    // A width of 0 would be a hairline, and only an empty area gives it.
    if (style.accentLine && i < accents && accent.strokeWidth > 0) {
      accent.color = applyOpacity(*style.accentLine, g);
      // The open crest is built again because stroking the closed band would outline the edge and
      // sides too. Nearer bands, painted later, can cover this line.
      canvas.drawPath(_crestPath(frame, depth, amplitude, cycles, phase), accent);
    }
  }
}

}  // namespace kestrune
