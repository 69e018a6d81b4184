/*
 * Draws a badge with a laurel wreath from clamped fractions of the area's shorter side. The paint
 * call rejects an empty ramp, then lets withAnchor set up the frame in which _draw works as if for
 * the top-left corner. There measuresOf turns the parameters into lengths, badgeCentre places the
 * badge from the same lengths, and the parts are painted back to front: ribbons, medallion, ring,
 * then stems and leaves. The two quadratic helpers place and turn the leaves along the same curve
 * that is stroked as the stem.
 */
#include "app/generators/corner_art/arts/award_badge_art.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

// Tests whether a change is present, not its value, so false and 0 are applied like any other. A
// new parameter needs a line here as well as in Changes, the schema and operator==, or it is
// dropped silently.
AwardBadgeArt AwardBadgeArt::copyWith(const Changes& c) const {
  AwardBadgeArt a = *this;
  if (c.anchor) a.anchor = *c.anchor;
  if (c.leafPairs) a.leafPairs = *c.leafPairs;
  if (c.wreathRadius) a.wreathRadius = *c.wreathRadius;
  if (c.opening) a.opening = *c.opening;
  if (c.leafScale) a.leafScale = *c.leafScale;
  if (c.stemThickness) a.stemThickness = *c.stemThickness;
  if (c.medallionRadius) a.medallionRadius = *c.medallionRadius;
  if (c.ribbonLength) a.ribbonLength = *c.ribbonLength;
  if (c.showMedallion) a.showMedallion = *c.showMedallion;
  if (c.showRibbons) a.showRibbons = *c.showRibbons;
  return a;
}

const BoundParamsSchema<AwardBadgeArt, CornerArt>& AwardBadgeArt::typeSchema() {
  using A = AwardBadgeArt;
  using C = A::Changes;
  // Built once, on the first call, and shared afterwards, so the returned reference stays valid.
  // The default-constructed art supplies the defaults.
  static const BoundParamsSchema<A, CornerArt> schema(ParamsSchema<A>(
      "awardBadge", A{},
      {
          fields::enumerationViaCopyWith<A>("anchor", artAnchorChoices(), &A::anchor, &C::anchor),
          fields::viaCopyWith<IntField, A>("leafPairs", &A::leafPairs, &C::leafPairs),
          fields::viaCopyWith<DoubleField, A>("wreathRadius", &A::wreathRadius, &C::wreathRadius),
          fields::viaCopyWith<DoubleField, A>("opening", &A::opening, &C::opening),
          fields::viaCopyWith<DoubleField, A>("leafScale", &A::leafScale, &C::leafScale),
          fields::viaCopyWith<DoubleField, A>("stemThickness", &A::stemThickness, &C::stemThickness),
          fields::viaCopyWith<DoubleField, A>("medallionRadius", &A::medallionRadius, &C::medallionRadius),
          fields::viaCopyWith<DoubleField, A>("ribbonLength", &A::ribbonLength, &C::ribbonLength),
          fields::viaCopyWith<BoolField, A>("showMedallion", &A::showMedallion, &C::showMedallion),
          fields::viaCopyWith<BoolField, A>("showRibbons", &A::showRibbons, &C::showRibbons),
      }));
  return schema;
}

namespace {

using toolkit::Offset;

struct Measures {
  double R, leaf, medallion, ribbon;
};

// Clamping happens here, at drawing time, so the stored parameters may lie outside their ranges. A
// wreathRadius of 0.9 on a side of 100 gives 48.
Measures measuresOf(const AwardBadgeArt& art, double m) {
  return {std::clamp(art.wreathRadius, 0.12, 0.48) * m, std::clamp(art.leafScale, 0.02, 0.18) * m,
          std::clamp(art.medallionRadius, 0.04, 0.34) * m, std::clamp(art.ribbonLength, 0.0, 0.38) * m};
}

// The leaf is built around the origin, so translating before rotating turns it about its own
// middle at the given point. A quadratic curve reaches only half way to its control point, so the
// lens is b / 2 thick at its widest.
void drawLeaf(toolkit::Canvas& canvas, Offset point, const toolkit::Paint& paint, double a, double b, double rotation) {
  toolkit::Path lens;
  lens.moveTo(-a / 2, 0);
  lens.quadraticBezierTo(0, -b / 2, a / 2, 0);
  lens.quadraticBezierTo(0, b / 2, -a / 2, 0);
  lens.close();
  canvas.save();
  canvas.translate(point.dx, point.dy);
  canvas.rotate(rotation);
  canvas.drawPath(lens, paint);
  canvas.restore();
}

// Each tail is a five-point polygon with a swallowtail notch, mirrored by sigma. Its top lies
// inside the medallion, which hides it when painted later. With mr 17 and rl 22 a tail runs from
// 9.35 to 31.35 below the centre, notched at 26.95.
void drawRibbons(toolkit::Canvas& canvas, Offset c, toolkit::Color colour, double mr, double rl) {
  const toolkit::Paint paint(colour);
  for (const double sigma : {-1.0, 1.0}) {
    const double y0 = c.dy + 0.55 * mr;
    const Offset innerTop(c.dx + sigma * 0.1 * mr, y0), outerTop(c.dx + sigma * 0.42 * mr, y0);
    const Offset outerBottom(outerTop.dx + sigma * 0.14 * mr, y0 + rl);
    const Offset innerBottom(innerTop.dx + sigma * 0.06 * mr, y0 + rl);
    const Offset notch((outerBottom.dx + innerBottom.dx) / 2, y0 + 0.8 * rl);
    toolkit::Path tail;
    tail.moveTo(innerTop.dx, innerTop.dy);
    for (const Offset& p : {outerTop, outerBottom, notch, innerBottom}) tail.lineTo(p.dx, p.dy);
    tail.close();
    canvas.drawPath(tail, paint);
  }
}

}  // namespace

Offset AwardBadgeArt::_quadraticPoint(Offset p0, Offset p1, Offset p2, double t) {
  return p0 * ((1 - t) * (1 - t)) + p1 * (2 * (1 - t) * t) + p2 * (t * t);
}

// The derivative of _quadraticPoint, not normalised; the caller needs only its direction.
Offset AwardBadgeArt::_quadraticTangent(Offset p0, Offset p1, Offset p2, double t) {
  return (p1 - p0) * (2 * (1 - t)) + (p2 - p1) * (2 * t);
}

Offset AwardBadgeArt::badgeCentre(toolkit::Size size) const {
  if (anchor == ArtAnchor::center) return Offset(size.width / 2, size.height / 2);
  const Measures k = measuresOf(*this, std::min(size.width, size.height));
  // The wreath needs its radius plus about half a leaf, while the medallion and ribbon lengths are
  // simply added. The larger sum is used on both axes, even when the ribbons are switched off.
  const double inset = std::max(0.55 * k.leaf + k.R, k.medallion + k.ribbon);
  return Offset(inset, inset);
}

void AwardBadgeArt::paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t) const {
  if (style.ramp.empty()) return;
  withAnchor(canvas, size, anchor, [&] { _draw(canvas, size, style); });
}

void AwardBadgeArt::_draw(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style) const {
  const double m = std::min(size.width, size.height);
  // Every length is a fraction of the shorter side, so an empty area has no badge; only the
  // stem's least width would still leave a dot.
  if (!(m > 0)) return;
  const Measures k = measuresOf(*this, m);
  const double op = style.opacity;
  const toolkit::Color laurel = applyOpacity(rampColorForRole(style, 0), op);
  const toolkit::Color medallion = applyOpacity(rampColorForRole(style, 1), op);
  // Without a third colour the medallion's already faded colour is faded again, so an opacity of
  // 0.5 leaves the ribbons at 0.25.
  const toolkit::Color ribbons =
      style.ramp.size() >= 3 ? applyOpacity(style.ramp[2], op) : applyOpacity(medallion, op);
  const Offset c = badgeCentre(size);

  if (showRibbons && k.ribbon > 0) drawRibbons(canvas, c, ribbons, k.medallion, k.ribbon);
  if (showMedallion) {
    canvas.drawCircle(c, k.medallion, toolkit::Paint(medallion));
    if (style.accentLine) {
      toolkit::Paint ring(applyOpacity(*style.accentLine, op));
      ring.style = toolkit::PaintingStyle::stroke;
      ring.strokeWidth = std::max(0.008 * m, 0.8);
      canvas.drawCircle(c, 0.78 * k.medallion, ring);
    }
  }

  // The stems' tops stand 0.28 to 0.76 of the radius from the middle; the default opening of 0.36
  // gives 0.4528.
  const double ox = (std::clamp(opening, 0.0, 1.0) * 0.48 + 0.28) * k.R;
  const std::int64_t pairs = std::clamp<std::int64_t>(leafPairs, 2, 18);
  toolkit::Paint stem(laurel);
  stem.style = toolkit::PaintingStyle::stroke;
  stem.strokeWidth = std::max(std::clamp(stemThickness, 0.002, 0.03) * m, 0.8);
  stem.strokeCap = toolkit::StrokeCap::round;
  const toolkit::Paint leaf(laurel);
  for (const double sigma : {-1.0, 1.0}) {
    const Offset p0 = c + Offset(sigma * 0.07 * k.R, 0.9 * k.R);
    const Offset p1 = c + Offset(sigma * 1.02 * k.R, 0.1 * k.R);
    const Offset p2 = c + Offset(sigma * ox, -0.92 * k.R);
    toolkit::Path curve;
    curve.moveTo(p0.dx, p0.dy);
    curve.quadraticBezierTo(p1.dx, p1.dy, p2.dx, p2.dy);
    canvas.drawPath(curve, stem);
    for (std::int64_t i = 0; i < pairs; ++i) {
      // Leaves keep clear of the stem's ends, running from t = 0.13 to 0.91. Seven pairs are 0.13
      // apart.
      const double t = 0.13 + 0.78 * static_cast<double>(i) / static_cast<double>(std::max<std::int64_t>(pairs - 1, 1));
      const Offset point = _quadraticPoint(p0, p1, p2, t);
      const Offset tangent = _quadraticTangent(p0, p1, p2, t);
      const double theta = std::atan2(tangent.dy, tangent.dx);
      // Leaves are full size at the middle of the stem and shrink to about 0.89 and 0.87 at the
      // first and last pair.
      const double s = std::sin(t * std::numbers::pi) * 0.18 + 0.82;
      // Multiplying the tilt by sigma makes the left side paint its leaves in the mirrored order
      // of the right side.
      drawLeaf(canvas, point, leaf, k.leaf * s, 0.42 * k.leaf * s, theta - 0.7 * sigma);
      drawLeaf(canvas, point, leaf, k.leaf * s, 0.42 * k.leaf * s, theta + 0.7 * sigma);
    }
  }
}

}  // namespace kestrune
