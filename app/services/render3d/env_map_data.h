#pragma once
// The prefiltered form of one HDR environment for the software device renderer: a small
// equirectangular radiance image for sharp reflections, nine SH coefficients of the radiance
// for diffuse light and blurred reflections, and the dominant key light.
//
// Direction convention: +y is up; map position (u, v) is the direction
// (sin(phi) sin(theta), cos(theta), -sin(theta) cos(phi)) with theta = v pi and
// phi = (u - 0.5) 2 pi, so the map's centre looks along -z and row 0 is the top.
#include <array>
#include <cstdint>
#include <vector>

#include "app/services/render3d/render_serial.h"

namespace kestrune::render3d {

struct EnvMapData {
  int width = 0;                       // columns of the sharp image (at least 1)
  int height = 0;                      // rows of the sharp image (at least 1)
  std::vector<float> sharpRgb;         // width * height * 3 linear RGB, rows top to bottom
  std::vector<float> shCoefficients;   // 27: coefficient k, channel c at 3k + c (raw projections)
  double yawTurns = 0;                 // turns subtracted from the azimuth of every lookup
  double keyDirX = 0, keyDirY = 1, keyDirZ = 0;  // unit direction towards the key light
  double keyR = 1, keyG = 1, keyB = 1;           // key colour, luminance 1

  std::uint64_t serial = nextRender3dSerial();    // identity for upload signatures; copies keep it

  // Equal content; the serial plays no part.
  bool operator==(const EnvMapData& o) const {
    return width == o.width && height == o.height && sharpRgb == o.sharpRgb && shCoefficients == o.shCoefficients &&
           yawTurns == o.yawTurns && keyDirX == o.keyDirX && keyDirY == o.keyDirY && keyDirZ == o.keyDirZ &&
           keyR == o.keyR && keyG == o.keyG && keyB == o.keyB;
  }

  // The SH irradiance divided by pi for the unit normal (x, y, z), each channel at least 0.
  void evaluateSh(double* out, double x, double y, double z) const;
  // The bilinear sample of the sharp image at (u, v): u wraps around, v clamps to the
  // first and last rows.
  void sampleInto(double* out, double u, double v) const;
};

// The unit direction of map position (u, v).
void equirectUvToDir(double* out, double u, double v);

}  // namespace kestrune::render3d
