/*
 * Works out how a folding device is posed at a given angle, from 0 closed to 180 open.
 * showcaseFoldAt picks the angle for a time; the leaf and spine matrices turn it into movement
 * about the hinge. The plane functions place the inner and outer screens, their viewer points and
 * sunken copies, and showcaseFoldScreens gives matching numbers for the same angle. Both switch
 * sides at 90 degrees and share liftOf, so a change to that threshold or curve must be made for
 * both.
 */
#include "app/services/showcase/showcase_fold.h"

#include <algorithm>
#include <cmath>

#include "app/services/showcase/showcase_space.h"
#include "app/services/showcase/showcase_stage.h"

namespace kestrune {

using namespace showcase_space;
using toolkit::Matrix4;

namespace {
// NaN angles behave as fully open, the device's resting state.
double clampAngle(double a) { return std::isnan(a) ? 180.0 : std::clamp(a, 0.0, 180.0); }
}  // namespace

// A lid takes precedence over a hinge and is also asked when no key exists. A plain hinge without
// keys is open, and a stage with neither gives none even if the timeline has fold keys.
std::optional<double> showcaseFoldAt(const ShowcaseTimeline& timeline, double tMs, const ShowcaseStage& stage) {
  std::optional<double> keyed;
  if (!timeline.fold.empty()) keyed = clampAngle(ShowcaseFoldKey::sample(timeline.fold, tMs).angleDeg());
  if (stage.lid) return stage.lid->angle(keyed);
  if (stage.hinge) return keyed.value_or(180.0);
  return std::nullopt;
}

Matrix4 showcaseFoldLeafMatrix(const ShowcaseHinge& hinge, double angleDeg) {
  double a = clampAngle(angleDeg);
  // 180 gives no rotation and 0 a half turn. The shifts around it keep the hinge point fixed.
  Matrix4 r = rotationAbout(hinge.axis, (180 - a) * M_PI / 180);
  return translation(hinge.point) * r * translation(scale(hinge.point, -1));
}

Matrix4 showcaseFoldSpineMatrix(const ShowcaseHinge& hinge, double angleDeg) {
  double a = clampAngle(angleDeg);
  // The spine turns half as far as the leaf: at a = 0 the leaf turns 180 degrees and this one 180
  // - 90 = 90.
  Matrix4 h = showcaseFoldLeafMatrix(hinge, a / 2 + 90);
  if (!hinge.back || !hinge.spineRadius || !(*hinge.spineRadius > 0)) return h;
  ShowcaseVector3 b = normalise(*hinge.back);
  double r = *hinge.spineRadius;
  double bulge = hinge.spineClosedBulge.value_or(r);
  double s = std::clamp(bulge / r, 0.0, 1.0);
  double k1 = _smoothstep(a / 60);
  double inset = hinge.spineInset.value_or(0);
  double k2 = _smoothstep(a / 180);
  double f = s + (1 - s) * k1;
  Matrix4 squash;
  double bv[3] = {b.x, b.y, b.z};
  // Scales by f along b and leaves directions across it alone; b must have unit length. For b =
  // (0, 0, 1) and f = 0.5 only the last diagonal entry changes, to 0.5.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) squash.at(row, col) = (row == col ? 1.0 : 0.0) + (f - 1) * bv[row] * bv[col];
  // Read from the right: hinge to the origin, squash, back with the inset along b, then the
  // half-angle turn.
  return h * translation(add(hinge.point, scale(b, inset * k2))) * squash * translation(scale(hinge.point, -1));
}

ShowcaseUiPlane showcaseUiPlaneOf(const ShowcaseVector3& center, const ShowcaseVector3& normal, const ShowcaseVector3& up,
                                  double height, double width) {
  ShowcaseVector3 n = normalise(up);
  ShowcaseVector3 r = normalise(cross(n, normalise(normal)));
  ShowcaseVector3 origin = add(sub(center, scale(r, width / 2)), scale(n, height / 2));
  return {origin, scale(r, width), scale(n, -height)};
}

ShowcaseUiPlane ShowcaseUiPlane::transformed(const Matrix4& m) const {
  ShowcaseVector3 o = applyPoint(m, origin);
  // Subtracting the moved origin cancels the pose's translation, so u and v stay edge vectors.
  return {o, sub(applyPoint(m, add(origin, u)), o), sub(applyPoint(m, add(origin, v)), o)};
}

ShowcaseVector3 viewerPointOf(const ShowcaseUiPlane& p) {
  ShowcaseVector3 centre = add(p.origin, add(scale(p.u, 0.5), scale(p.v, 0.5)));
  // u runs right and v down, so their cross product points into the screen; the minus puts the
  // viewer 0.32 in front.
  return add(centre, scale(normalise(cross(p.u, p.v)), -0.32));
}

ShowcaseUiPlane sunkPlane(const ShowcaseUiPlane& p, double amount) {
  if (!(amount > 0)) return p;
  double w = length(p.u);
  if (!(w > 0)) return p;
  double d = 0.03 * w * amount;
  // Widens each side by d, in step with the depth: amount 1 gives k = 1.06. The same factor on v
  // keeps the proportions.
  double k = 2 * d / w + 1;
  ShowcaseVector3 centre = add(p.origin, add(scale(p.u, 0.5), scale(p.v, 0.5)));
  centre = add(centre, scale(normalise(cross(p.u, p.v)), d));
  ShowcaseVector3 u = scale(p.u, k), v = scale(p.v, k);
  return {sub(centre, add(scale(u, 0.5), scale(v, 0.5))), u, v};
}

double liftOf(double angleDeg) {
  // NaN counts as 0 here, not as 180 as in clampAngle.
  double a = std::isnan(angleDeg) ? 0.0 : std::clamp(angleDeg, 0.0, 90.0);
  double s = std::sin(a * M_PI / 180);
  if (s <= 0) return 0;
  return a == 90 ? 1.0 : std::pow(s, 0.6);
}

ShowcaseFoldPlanes showcaseFoldUiPlanes(const Matrix4& pose, const ShowcaseHinge& hinge, const ShowcaseUiPlane& inner,
                                        const ShowcaseUiPlane& outer, double angleDeg) {
  double a = clampAngle(angleDeg);
  // At 150 degrees the inner amount is liftOf(30), about 0.66, and the outer one 1. Below 90 the
  // roles swap.
  double innerAmount = a >= 90 ? liftOf(180 - a) : 1.0;
  double outerAmount = a >= 90 ? 1.0 : liftOf(a);
  const Matrix4& p = pose;
  // The outer screen is placed with the leaf fully closed, whatever angleDeg is.
  Matrix4 q = pose * showcaseFoldLeafMatrix(hinge, 0);
  return {inner.transformed(p), applyPoint(p, viewerPointOf(inner)), sunkPlane(inner, innerAmount).transformed(p),
          outer.transformed(q), applyPoint(q, viewerPointOf(outer)), sunkPlane(outer, outerAmount).transformed(q)};
}

ShowcaseFoldScreens showcaseFoldScreens(double angleDeg) {
  double a = clampAngle(angleDeg);
  if (a >= 90) return {0, 0, 1, liftOf(180 - a)};
  // 45 degrees gives about {1, 0.81, 0.41, 1}. The first value jumps from 0 to 1 just below 90,
  // while the last two meet at 1 there.
  return {1, liftOf(a), std::pow(a / 90, 1.3), 1};
}

}  // namespace kestrune
