/*
 * Turns the numbers stored in blur pins into pixel measurements, then answers at a point how
 * strongly a pin acts. A GalleryFrame is built from the filter input first, and both geometry
 * builders scale a pin's values through it. The point queries then need no frame: they project the
 * offset from the centre on the pin's two axes, and lens pins pass the resulting distance through
 * rampStep.
 */
#include "app/imaging/blur/blur_gallery/gallery_geometry.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace kestrune {

namespace {

bool allFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

}  // namespace

double rampStep(double e0, double e1, double x) {
  // Returning here also keeps the division below from seeing a zero or negative width, as with
  // feather 1 or transition 0.
  if (!(e0 < e1)) return x < e0 ? 0.0 : 1.0;
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

GalleryFrame GalleryFrame::of(const FilterInput& input) {
  GalleryFrame frame;
  // The closure holds its own copy of the input, so the frame may outlive the caller's.
  frame.pointToImage = [input](Point fraction) { return input.visibleFractionToImage(fraction); };
  frame.sizeUnit = std::min(input.visibleRect.width(), input.visibleRect.height()) * input.scale;
  frame.blurUnit = input.scale;
  return frame;
}

Point LensPinGeometry::axisOf(double degrees) {
  const double t = degrees * std::numbers::pi / 180;
  return {std::cos(t), -std::sin(t)};
}

std::optional<LensPinGeometry> LensPinGeometry::of(const BlurPin& pin, const GalleryFrame& frame) {
  LensPinGeometry g;
  switch (pin.kind()) {
    case BlurPinKind::iris:
      g.tilt = false;
      g.axis = axisOf(pin.number("rotation"));
      g.rx = pin.number("rx") * frame.sizeUnit;
      g.ry = pin.number("ry") * frame.sizeUnit;
      // Roundness 0 gives 2, an ellipse; roundness 1 gives 10, nearly a rectangle.
      g.exponent = pin.number("roundness") * 8 + 2;
      g.inner = pin.number("feather");
      break;
    case BlurPinKind::tilt:
      g.tilt = true;
      g.axis = axisOf(pin.number("angle"));
      g.rx = pin.number("focus") * frame.sizeUnit;
      g.ry = pin.number("transition") * frame.sizeUnit;
      g.exponent = 2;
      g.inner = 0;
      g.distortion = pin.number("distortion");
      g.symmetric = pin.flag("symmetric");
      break;
    case BlurPinKind::spin: return std::nullopt;
  }
  g.center = frame.pointToImage({pin.x(), pin.y()});
  g.maxBlur = pin.number("blur") * frame.blurUnit;
  // The derived values are tested, not the pin's own, so a bad scale in the frame is caught too,
  // and an infinite rotation shows up as a NaN axis.
  if (!allFinite({g.center.x, g.center.y, g.axis.x, g.axis.y, g.rx, g.ry, g.exponent, g.inner, g.maxBlur,
                  g.distortion})) {
    return std::nullopt;
  }
  return g;
}

double LensPinGeometry::radiusAt(Point p) const {
  const Point d{p.x - center.x, p.y - center.y};
  const double v = dot(d, axisV());
  // Only the distance across the band counts. With rx 20, ry 30 and |v| 35, t is 0.5 and the
  // radius half of maxBlur.
  if (tilt) return maxBlur * rampStep(rx, rx + ry, std::fabs(v));
  const double a = std::fabs(dot(d, axis)) / rx, b = std::fabs(v) / ry;
  // The ellipse, the common case, without the general powers (the same value).
  const double n = exponent == 2 ? std::sqrt(a * a + b * b)
                                 : std::pow(std::pow(a, exponent) + std::pow(b, exponent), 1 / exponent);
  return maxBlur * rampStep(inner, 1, n);
}

std::optional<SpinPinGeometry> SpinPinGeometry::of(const BlurPin& pin, const GalleryFrame& frame) {
  if (pin.kind() != BlurPinKind::spin) return std::nullopt;
  SpinPinGeometry g;
  g.center = frame.pointToImage({pin.x(), pin.y()});
  // axisOf takes degrees, so the rotation goes in unconverted; the spin angle below is stored in
  // radians.
  g.axis = LensPinGeometry::axisOf(pin.number("rotation"));
  g.rx = pin.number("rx") * frame.sizeUnit;
  g.ry = pin.number("ry") * frame.sizeUnit;
  g.feather = pin.number("feather");
  g.angle = pin.number("angle") * std::numbers::pi / 180;
  if (!allFinite({g.center.x, g.center.y, g.axis.x, g.axis.y, g.rx, g.ry, g.feather, g.angle})) return std::nullopt;
  return g;
}

double SpinPinGeometry::rhoAt(Point p) const {
  const Point d{p.x - center.x, p.y - center.y};
  const double a = dot(d, axis) / rx, b = dot(d, axisV()) / ry;
  return std::sqrt(a * a + b * b);
}

}  // namespace kestrune
