/*
 * Turns pointer movements into new camera keys, for a key that stores angles and a distance and
 * for one that stores a position and a target. Each function copies the key and changes only what
 * its gesture moves. The free key's pinch and dolly both end in freeDistance, while its orbit
 * works out angles from the position and rebuilds it. Input that gives no direction or no pixel
 * scale returns the key as it was.
 */
#include "app/services/showcase/showcase_gestures.h"

#include <algorithm>
#include <cmath>

#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_space.h"

namespace kestrune {

using namespace showcase_space;

namespace {
constexpr double kShowcaseGesturesDeg = M_PI / 180;

double clampPitch(double p) { return std::clamp(p, -kShowcaseOrbitPitchLimitDeg, kShowcaseOrbitPitchLimitDeg); }
double clampDistance(double d) { return std::clamp(d, kShowcaseMinCameraDistanceM, kShowcaseMaxCameraDistanceM); }
}  // namespace

ShowcaseOrbitKey showcaseOrbitBy(const ShowcaseOrbitKey& key, toolkit::Offset delta) {
  ShowcaseOrbitKey k = key;
  // Yaw is not wrapped, so it can grow past 360: from 20, a drag of -1000 pixels gives 420.
  k.yawDeg = key.yawDeg - delta.dx * kShowcaseOrbitDegPerPixel;
  k.pitchDeg = clampPitch(key.pitchDeg + delta.dy * kShowcaseOrbitDegPerPixel);
  return k;
}

ShowcaseFreeKey showcaseFreeOrbitBy(const ShowcaseFreeKey& key, toolkit::Offset delta) {
  ShowcaseVector3 v = sub(key.position, key.target);
  double d = length(v);
  // Written as a negated comparison so that a NaN distance is caught too.
  if (!(d >= 1e-9)) return key;
  double yaw = std::atan2(v.x, v.z) / kShowcaseGesturesDeg - delta.dx * kShowcaseOrbitDegPerPixel;
  // Rounding can push v.y / d just past 1, where asin would give NaN; hence the inner clamp.
  double pitch = clampPitch(std::asin(std::clamp(v.y / d, -1.0, 1.0)) / kShowcaseGesturesDeg + delta.dy * kShowcaseOrbitDegPerPixel);
  ShowcaseFreeKey k = key;
  k.position = add(key.target, scale(showcaseOrbitDirection(yaw, pitch), d));
  return k;
}

ShowcaseOrbitKey showcaseOrbitPan(const ShowcaseOrbitKey& key, toolkit::Offset delta, toolkit::Size size) {
  // A viewport without area has no pixel scale; the key stays as it is.
  if (size.isEmpty()) return key;
  ShowcaseOrbitKey k = key;
  k.panX = key.panX - delta.dx / (size.width / 2);
  k.panY = key.panY + delta.dy / (size.height / 2);
  return k;
}

ShowcaseFreeKey showcaseFreePan(const ShowcaseFreeKey& key, toolkit::Offset delta, toolkit::Size size) {
  if (size.isEmpty()) return key;
  ShowcaseVector3 forward = normalise(sub(key.target, key.position));
  ShowcaseVector3 right = cross(forward, {0, 1, 0});
  // Looking straight up or down leaves no horizontal right vector to normalise.
  if (dot(right, right) < 1e-12) return key;
  right = normalise(right);
  ShowcaseVector3 up = normalise(cross(right, forward));
  // Turning both axes with the roll makes the pan follow the screen's edges rather than the
  // horizon.
  if (key.rollDeg != 0) {
    toolkit::Matrix4 roll = rotationAbout(forward, key.rollDeg * kShowcaseGesturesDeg);
    right = applyDirection(roll, right);
    up = applyDirection(roll, up);
  }
  // Metres per pixel at the target's depth. At distance 1, focal length 50 and height 600 this is
  // 0.24 * 2 / 600 = 0.0008.
  double k = length(sub(key.target, key.position)) * (12 / key.focalMm) * 2 / size.height;
  ShowcaseVector3 m = add(scale(right, -delta.dx * k), scale(up, delta.dy * k));
  ShowcaseFreeKey r = key;
  // Moving both ends by the same vector keeps viewing direction and distance.
  r.position = add(key.position, m);
  r.target = add(key.target, m);
  return r;
}

ShowcaseOrbitKey showcaseOrbitPinch(const ShowcaseOrbitKey& key, double s) {
  ShowcaseOrbitKey k = key;
  k.distanceM = clampDistance(key.distanceM / s);
  return k;
}

ShowcaseOrbitKey showcaseOrbitDolly(const ShowcaseOrbitKey& key, double amount) {
  ShowcaseOrbitKey k = key;
  // The exponential makes steps add up: 100 pixels and then -100 return to the start unless a
  // limit was hit.
  k.distanceM = clampDistance(key.distanceM * std::exp(kShowcaseDollyPerPixel * amount));
  return k;
}

ShowcaseFreeKey showcaseFreePinch(const ShowcaseFreeKey& key, double s) { return freeDistance(key, 1 / s); }

ShowcaseFreeKey showcaseFreeDolly(const ShowcaseFreeKey& key, double amount) {
  return freeDistance(key, std::exp(kShowcaseDollyPerPixel * amount));
}

ShowcaseFreeKey freeDistance(const ShowcaseFreeKey& key, double factor) {
  ShowcaseVector3 v = sub(key.position, key.target);
  double d = length(v);
  if (!(d >= 1e-9)) return key;
  double d2 = clampDistance(factor * d);
  // The limit applies to the resulting distance, so a key that starts outside it is pulled in even
  // with factor 1.
  ShowcaseFreeKey k = key;
  k.position = add(key.target, scale(v, d2 / d));
  return k;
}

}  // namespace kestrune
