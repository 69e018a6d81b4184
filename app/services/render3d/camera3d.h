#pragma once
// The orbit camera of device renders.
#include <array>

namespace kestrune::render3d {

struct Camera3D {
  std::array<double, 3> target{0, 0, 0};
  double distance = 1;
  double yaw = 0;         // radians, azimuth of the eye about +y
  double pitch = 0;       // radians, elevation of the eye
  double roll = 0;        // radians, of the up vector about the viewing axis
  double fovDegrees = 30; // vertical field of view

  std::array<double, 3> eyePosition() const;
  // (0, 1, 0), turned by `roll` (right-hand rule) about the axis from the eye to the target.
  std::array<double, 3> upVector() const;
  // projection x view, row-major (entry (row r, column c) at 4 r + c); clip depth -1 at
  // `near`, +1 at `far`.
  std::array<double, 16> viewProjection(double aspect, double near, double far) const;
};

}  // namespace kestrune::render3d
