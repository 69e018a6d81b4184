/*
 * Draws flames as layered closed outlines placed along a spline or on its control points. paint
 * clamps the fields, turns the control points into a path and measures it, then builds a list of
 * Tongue records with all random values already settled. Each layer afterwards walks that same
 * list and asks _tongue for the outline at its own scale, so the layers of one flame share base,
 * direction and waves. The editable fields reach the schema through copyWith.
 */
#include "app/generators/corner_art/arts/flame_art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "app/core/random/seeded_random.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

namespace {

using toolkit::Offset;

constexpr double kPi = std::numbers::pi;

}  // namespace

const std::vector<EnumChoice<FlameStyle>>& flameStyleChoices() {
  static const std::vector<EnumChoice<FlameStyle>> choices{
      {FlameStyle::rising, "rising"}, {FlameStyle::outward, "outward"}, {FlameStyle::candle, "candle"}};
  return choices;
}

const std::vector<double>& FlameArt::defaultPath() {
  static const std::vector<double> path{0.18, 0.78, 0.4, 0.7, 0.6, 0.7, 0.82, 0.78};
  return path;
}

// Values are copied as given, without clamping; paint limits them when it draws. A new field needs
// an entry in Changes, a line here, a schema entry and a place in operator==.
FlameArt FlameArt::copyWith(const Changes& c) const {
  FlameArt f = *this;
  if (c.anchor) f.anchor = *c.anchor;
  if (c.pathXY) f.pathXY = *c.pathXY;
  if (c.style) f.style = *c.style;
  if (c.length) f.length = *c.length;
  if (c.width) f.width = *c.width;
  if (c.count) f.count = *c.count;
  if (c.turbulence) f.turbulence = *c.turbulence;
  if (c.jaggedness) f.jaggedness = *c.jaggedness;
  if (c.glow) f.glow = *c.glow;
  return f;
}

const BoundParamsSchema<FlameArt, CornerArt>& FlameArt::typeSchema() {
  using A = FlameArt;
  using C = A::Changes;
  static const BoundParamsSchema<A, CornerArt> schema(ParamsSchema<A>(
      "flame", A{},
      {
          fields::enumerationViaCopyWith<A>("anchor", artAnchorChoices(), &A::anchor, &C::anchor),
          fields::viaCopyWith<DoubleListField, A>("pathXY", &A::pathXY, &C::pathXY),
          fields::enumerationViaCopyWith<A>("style", flameStyleChoices(), &A::style, &C::style),
          fields::viaCopyWith<DoubleField, A>("length", &A::length, &C::length),
          fields::viaCopyWith<DoubleField, A>("width", &A::width, &C::width),
          fields::viaCopyWith<IntField, A>("count", &A::count, &C::count),
          fields::viaCopyWith<DoubleField, A>("turbulence", &A::turbulence, &C::turbulence),
          fields::viaCopyWith<DoubleField, A>("jaggedness", &A::jaggedness, &C::jaggedness),
          fields::viaCopyWith<DoubleField, A>("glow", &A::glow, &C::glow),
      }));
  return schema;
}

std::vector<Offset> FlameArt::pointsIn(toolkit::Size size) const {
  const std::vector<double>& xy = pathXY.size() < 4 ? defaultPath() : pathXY;
  std::vector<Offset> points;
  points.reserve(xy.size() / 2);
  // Testing i + 1 drops an unpaired last number: five numbers give two points.
  for (std::size_t i = 0; i + 1 < xy.size(); i += 2) points.emplace_back(xy[i] * size.width, xy[i + 1] * size.height);
  return points;
}

toolkit::Path FlameArt::_smoothPath(const std::vector<Offset>& points) {
  toolkit::Path path;
  if (points.empty()) return path;
  path.moveTo(points[0].dx, points[0].dy);
  appendCatmullRomSpline(path, points);
  return path;
}

std::optional<toolkit::Tangent> FlameArt::tangentAt(const toolkit::PathMetrics& contours, double distance) {
  if (contours.empty()) return std::nullopt;
  double d = distance;
  for (const toolkit::PathMetric& contour : contours) {
    // The comparison is strict, so a distance equal to the length stays at the end of this
    // contour. With contours of 10 and 20, distance 15 becomes 5 on the second.
    if (d > contour.length()) {
      d -= contour.length();
      continue;
    }
    return contour.getTangentForOffset(d);
  }
  const toolkit::PathMetric& last = contours[contours.size() - 1];
  return last.getTangentForOffset(last.length());
}

toolkit::Path FlameArt::_tongue(const Tongue& tongue, double k, double turbulence, double jaggedness) {
  const Offset dir(std::cos(tongue.angle), std::sin(tongue.angle));
  const Offset normal(-dir.dy, dir.dx);
  // Only length and width scale with k. Base and phase stay, so a smaller layer sits inside a
  // larger one and sways with it.
  const double l = tongue.length * k, w = tongue.width * k, phi = tongue.phase;
  std::array<Offset, 25> left, right;
  for (int i = 0; i <= 24; ++i) {
    const double s = i / 24.0;
    // The square of s keeps the base fixed and lets the sway grow towards the tip.
    const double sway = turbulence * w * 1.1 * std::sin(s * 3.2 + phi) * s * s;
    // The sine starts at 0.12 of a half turn, which leaves the base open: its half width comes to
    // about 0.65 w. The factor 1 - s below closes the tip.
    const double envelope = std::pow(std::sin((s * 0.88 + 0.12) * kPi), 0.7);
    const Offset centre = tongue.position + dir * (l * s) + normal * sway;
    const double half = envelope * w * (1 - s) * 1.3;
    // Added to one edge and taken from the other's half width, this moves both edges the same way,
    // so the tongue wobbles but keeps its width.
    const double jag = jaggedness * w * 0.35 * std::sin(s * 23 + 2.3 * phi) * s;
    left[i] = centre + normal * (half + jag);
    right[i] = centre - normal * (half - jag);
  }
  toolkit::Path path;
  path.moveTo(left[0].dx, left[0].dy);
  for (int i = 1; i <= 24; ++i) path.lineTo(left[i].dx, left[i].dy);
  // Returns down the other edge from the tip, so the outline runs round once without crossing
  // over.
  for (int i = 24; i >= 0; --i) path.lineTo(right[i].dx, right[i].dy);
  path.close();
  return path;
}

void FlameArt::paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& artStyle, std::int64_t seed) const {
  const double W = size.width, H = size.height;
  // The negated comparisons also turn away a size that is NaN.
  if (!(W > 0) || !(H > 0) || artStyle.ramp.empty()) return;
  // Seed 0 stands for a fixed seed, so it repeats the same picture too.
  SeededRandom random(seed == 0 ? 6232638 : seed);
  const double m = std::min(W, H);
  const double Lc = std::clamp(length, 0.02, 2.0);
  const double Wc = std::clamp(width, 0.005, 0.5);
  const double tau = std::clamp(turbulence, 0.0, 1.0);
  const double jag = std::clamp(jaggedness, 0.0, 1.0);
  const double gamma = std::clamp(glow, 0.0, 1.0);
  const double op = artStyle.opacity;

  const std::vector<Offset> points = pointsIn(size);
  const toolkit::PathMetrics contours = _smoothPath(points).computeMetrics();
  double total = 0;
  for (const toolkit::PathMetric& contour : contours) total += contour.length();
  // Candles stand on the points themselves and need no spine length; the other styles divide by
  // total below.
  if (!(total > 0) && style != FlameStyle::candle) return;

  std::vector<Tongue> tongues;
  if (style == FlameStyle::candle) {
    for (const Offset& point : points) {
      // The number and order of these draws decide the picture for a given seed, so a change here
      // alters existing pictures.
      const double a = random.nextDouble();
      const double b = random.nextDouble();
      tongues.push_back({point, -kPi / 2, Lc * m * (a * 0.15 + 0.85), Wc * m * 0.9, b * 1000});
    }
  } else {
    const std::int64_t K = std::clamp<std::int64_t>(count, 1, 200);
    for (std::int64_t i = 0; i < K; ++i) {
      const double a = random.nextDouble();
      // Each tongue stays in the middle 60 percent of its own slot. With a total of 120 and 12
      // tongues, the first lands between 2 and 8.
      const double d = (static_cast<double>(i) + 0.2 + a * 0.6) * total / static_cast<double>(K);
      const std::optional<toolkit::Tangent> at = tangentAt(contours, d);
      if (!at) continue;
      double angle = -kPi / 2;
      if (style == FlameStyle::outward) {
        const double h = std::atan2(at->vector.dy, at->vector.dx) - kPi / 2;
        // Picks whichever normal has the smaller sine, which is the upper one because y grows
        // downwards. A spine running left has h = pi/2, so it is turned by pi.
        angle = std::sin(h) >= std::sin(h + kPi) ? h + kPi : h;
      }
      // 0 at the middle of the spine and 1 at its ends. The length factor is thus 0.8 to 1.1 in
      // the middle and 0.45 to 0.75 at the ends.
      const double e = std::abs(2 * d / total - 1);
      const double b = random.nextDouble();
      const double c = random.nextDouble();
      const double f = random.nextDouble();
      tongues.push_back({at->position, angle, Lc * m * ((1 - e) * 0.35 + 0.45 + b * 0.3), Wc * m * (c * 0.5 + 0.8),
                         f * 1000});
    }
  }

  const toolkit::Color r0 = rampColorForRole(artStyle, 0), r1 = rampColorForRole(artStyle, 1),
                       r2 = rampColorForRole(artStyle, 2);
  // The glow goes under every body. Its blur is set per tongue because it follows that tongue's
  // width.
  if (gamma > 0) {
    toolkit::Paint glowPaint(applyOpacity(r2, 0.55 * gamma * op));
    glowPaint.blendMode = toolkit::BlendMode::plus;
    for (const Tongue& t : tongues) {
      glowPaint.maskFilter = toolkit::MaskFilter::blur(toolkit::BlurStyle::normal, t.width * (gamma * 1.6 + 0.8));
      canvas.drawPath(_tongue(t, 1.25, tau, 0), glowPaint);
    }
  }
  const toolkit::Paint outer(applyOpacity(r2, 0.92 * op));
  // One layer is finished for all tongues before the next begins, so a neighbour's outer body
  // cannot cover a middle or a core.
  for (const Tongue& t : tongues) canvas.drawPath(_tongue(t, 1.0, tau, jag), outer);
  const toolkit::Paint middle(applyOpacity(r1, 0.95 * op));
  // _tongue already scales the jag by k, so the extra 0.7 leaves 0.49 of the outer body's wobble.
  for (const Tongue& t : tongues) canvas.drawPath(_tongue(t, 0.7, tau, 0.7 * jag), middle);
  toolkit::Paint core(applyOpacity(r0, op));
  for (const Tongue& t : tongues) {
    core.maskFilter = toolkit::MaskFilter::blur(toolkit::BlurStyle::normal, 0.08 * t.width);
    canvas.drawPath(_tongue(t, 0.38, tau, 0.3 * jag), core);
  }
  if (artStyle.accentLine) {
    toolkit::Paint accent(applyOpacity(*artStyle.accentLine, op));
    accent.style = toolkit::PaintingStyle::stroke;
    accent.strokeWidth = std::max(0.002 * m, 1.0);
    // The same arguments as for the outer body put the line exactly on its edge.
    for (const Tongue& t : tongues) canvas.drawPath(_tongue(t, 1.0, tau, jag), accent);
  }
}

}  // namespace kestrune
