/*
 * Converts between device space, world space and frame pixels, and between f-stops, ring radii and
 * labels. Pointer input goes through showcaseFrameRay to a world direction, and
 * showcaseFrameOffset takes a world point back to pixels, so the two must use the same aspect
 * ratio and y direction. The ring functions are inverses on one logarithmic scale, apart from
 * clamping and rounding. The functions keep no state between calls except the constant log span.
 */
#include "app/services/showcase/showcase_focus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/services/showcase/showcase_space.h"
#include "toolkit/canvas/matrix_inverse.h"

namespace kestrune {

namespace sp = showcase_space;

namespace {

// ln(22 / 1.4): the span of the ring's logarithmic scale.
double logSpan() {
  static const double span = std::log(kShowcaseMaxFStop / kShowcaseMinFStop);
  return span;
}

}  // namespace

const char* showcaseFocusHandleName(ShowcaseFocusHandle h) {
  switch (h) {
    case ShowcaseFocusHandle::crosshair: return "crosshair";
    case ShowcaseFocusHandle::ring: return "ring";
    // Leaves the switch for the final return, which also gives any value outside the enum a name.
    case ShowcaseFocusHandle::ruler: break;
  }
  return "ruler";
}

std::string toString(ShowcaseFocusHandle h) { return std::string("ShowcaseFocusHandle.") + showcaseFocusHandleName(h); }

ShowcaseVector3 showcaseFocusWorld(const toolkit::Matrix4& pose, const ShowcaseVector3& local) {
  return sp::applyPoint(pose, local);
}

std::optional<ShowcaseVector3> showcaseFocusLocal(const toolkit::Matrix4& pose, const ShowcaseVector3& world) {
  const auto inverse = toolkit::invertMatrix4(pose);
  if (!inverse) return std::nullopt;
  return sp::applyPoint(*inverse, world);
}

std::optional<double> showcaseFocusDistance(const ShowcaseCamera& camera, const toolkit::Matrix4& pose,
                                            const std::optional<ShowcaseVector3>& focusPoint) {
  if (!focusPoint) return std::nullopt;
  return sp::length(sp::sub(showcaseFocusWorld(pose, *focusPoint), camera.position));
}

std::optional<toolkit::Offset> showcaseFrameOffset(const ShowcaseCamera& camera, const toolkit::Rect& frame,
                                                   const ShowcaseVector3& world) {
  const double width = frame.width(), height = frame.height();
  const auto p = showcaseProject(camera, world, width / height);
  // Written as "not inside" so that a projection without a number (an empty frame) also
  // counts as outside.
  if (!p || !(std::abs(p->x) <= 1) || !(std::abs(p->y) <= 1)) return std::nullopt;
  // Projected coordinates run from -1 to 1 with y up, pixels with y down, hence 1 - p->y. In a 90
  // x 160 frame at (100, 50) the projection (0, 0) lands at (145, 130).
  return toolkit::Offset(frame.left + (p->x + 1) / 2 * width, frame.top + (1 - p->y) / 2 * height);
}

ShowcaseVector3 showcaseFrameRay(const ShowcaseCamera& camera, const toolkit::Rect& frame, toolkit::Offset position) {
  const ShowcaseCameraBasis basis = showcaseCameraBasis(camera);
  // Half the frame's height at distance 1: a 50 mm lens gives 12 / 50 = 0.24. The width follows
  // from the aspect ratio below.
  const double k = 12 / camera.focalLengthMm;
  const double width = frame.width(), height = frame.height();
  const double nx = (position.dx - frame.left) / width * 2 - 1;
  const double ny = 1 - (position.dy - frame.top) / height * 2;
  const ShowcaseVector3 direction =
      sp::add(sp::add(basis.forward, sp::scale(basis.right, nx * k * width / height)), sp::scale(basis.up, ny * k));
  return sp::normalise(direction);
}

double showcaseApertureRingRadius(double fStop) {
  // Clamping first keeps zero and negative f-stops out of the logarithm.
  const double f = std::clamp(fStop, kShowcaseMinFStop, kShowcaseMaxFStop);
  return kShowcaseMinRingRadius +
         (kShowcaseMaxRingRadius - kShowcaseMinRingRadius) * std::log(f / kShowcaseMinFStop) / logSpan();
}

double showcaseFStopForRingRadius(double radius) {
  const double t = std::clamp((radius - kShowcaseMinRingRadius) / (kShowcaseMaxRingRadius - kShowcaseMinRingRadius),
                              0.0, 1.0);
  // Equals 1.4 * (22 / 1.4)^t. Radius 53 gives t = 31 / 62 = 0.5 and about 5.55, rounded to 5.5.
  const double f = std::exp(logSpan() * t) * kShowcaseMinFStop;
  return std::round(f * 10) / 10;
}

double showcaseSnapFocusOffset(double value, double step) {
  // The step count stays a double: a whole number, without the overflow of an integer cast.
  const double n = std::round(value / step);
  double s = n * step;
  // Strips the float residue of n * step, so three steps of 0.0001 give 0.0003. Steps finer than
  // 1e-7 would be lost here.
  s = std::round(s * 1e7) / 1e7;
  return std::clamp(s, -kShowcaseFocusOffsetLimitM, kShowcaseFocusOffsetLimitM);
}

std::string showcaseFStopLabel(double fStop) {
  // Rounding before the whole-number test makes 1.96 print as "f/2" and not "f/2.0".
  const double x = std::round(fStop * 10) / 10;
  char buffer[64];
  if (x == std::floor(x)) std::snprintf(buffer, sizeof buffer, "f/%.0f", x);
  else std::snprintf(buffer, sizeof buffer, "f/%.1f", x);
  return buffer;
}

}  // namespace kestrune
