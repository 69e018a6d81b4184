#pragma once
// The geometry of blur-gallery pins in image pixels: where a pin's centre lies, how its ellipse,
// rounded rectangle or band is turned, and how strongly it acts at any point. Iris and tilt-shift
// pins answer a blur radius (LensPinGeometry), spin pins a normalised elliptical distance
// (SpinPinGeometry). A pin holding a value that is not a finite number yields no geometry: such a
// pin blurs nothing and adds no noise.
#include <functional>
#include <optional>

#include "app/core/geometry.h"
#include "app/imaging/filters/blur_pins.h"
#include "app/imaging/filters/filter_spec.h"

namespace kestrune {

// 0 for x < e0 and 1 otherwise when e0 >= e1 (a hard step); else the smooth Hermite ramp
// t^2 (3 - 2t) of t = clamp((x - e0) / (e1 - e0), 0, 1).
double rampStep(double e0, double e1, double x);

// How pin values become image pixels for one filter input.
struct GalleryFrame {
  // A point given as fractions of the visible area, in image pixels.
  std::function<Point(Point)> pointToImage;
  // Image pixels per unit of "fraction of the shorter side": min(visible w, h) x scale.
  double sizeUnit = 1;
  // Image pixels per pixel of pin blur: the input scale.
  double blurUnit = 1;

  static GalleryFrame of(const FilterInput& input);
};

// An iris or tilt-shift pin.
struct LensPinGeometry {
  bool tilt = false;
  Point center;
  Point axis{1, 0};       // unit vector of the rotation (iris) or the band angle (tilt-shift)
  double rx = 0;          // iris half-width; tilt-shift focus half-width (pixels)
  double ry = 0;          // iris half-height; tilt-shift transition width (pixels)
  double exponent = 2;    // iris 2 + 8 x roundness; tilt-shift 2
  double inner = 0;       // iris feather; tilt-shift 0
  double maxBlur = 0;     // blur radius in pixels where the pin acts fully
  double distortion = 0;  // tilt-shift only
  bool symmetric = false; // tilt-shift only

  // None for a spin pin and for a pin whose values are not all finite.
  static std::optional<LensPinGeometry> of(const BlurPin& pin, const GalleryFrame& frame);
  // (cos t, -sin t) for t in degrees: angles turn counter-clockwise on screen, y down.
  static Point axisOf(double degrees);

  // The axis turned a quarter: (-axis.y, axis.x).
  Point axisV() const { return {-axis.y, axis.x}; }
  // The blur radius in pixels at image point p: 0 in the sharp area, maxBlur where the pin acts
  // fully.
  double radiusAt(Point p) const;
  bool operator==(const LensPinGeometry&) const = default;
};

// A spin pin.
struct SpinPinGeometry {
  Point center;
  Point axis{1, 0};
  double rx = 0;
  double ry = 0;
  double feather = 0;  // share of the radius over which the spin fades out
  double angle = 0;    // radians

  // None for any pin but a spin pin, and for one whose values are not all finite.
  static std::optional<SpinPinGeometry> of(const BlurPin& pin, const GalleryFrame& frame);

  Point axisV() const { return {-axis.y, axis.x}; }
  // sqrt(((d . axis) / rx)^2 + ((d . axisV) / ry)^2) for d = p - center: 1 on the ellipse.
  double rhoAt(Point p) const;
  bool operator==(const SpinPinGeometry&) const = default;
};

}  // namespace kestrune
