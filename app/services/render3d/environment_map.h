#pragma once
// The lighting lookups of the software device renderer: diffuse light from the SH
// coefficients, reflections from the sharp image (smooth surfaces) or the SH (rough ones),
// the key light, and a procedural sky when there is no environment.
#include <array>
#include <memory>
#include <optional>

#include "app/services/render3d/env_map_data.h"

namespace kestrune::render3d {

// (u, v) of a unit direction with polynomial arctangent and arccosine.
void equirectUnitDirToUv(double* out, double x, double y, double z);

// One per render request; its (u, v) scratch makes it unsafe to share between threads.
class EnvironmentMap {
 public:
  static EnvironmentMap procedural();
  // `rotation` is in turns, added to the azimuth of every lookup.
  static EnvironmentMap fromData(std::shared_ptr<const EnvMapData> data, double intensity, double rotation);

  const EnvMapData* data() const { return data_.get(); }
  double intensity() const { return intensity_; }
  double rotation() const { return rotation_; }

  // Neither is turned by the rotation nor scaled by the intensity; none without data.
  std::optional<std::array<double, 3>> keyColor() const;
  std::optional<std::array<double, 3>> keyDirection() const;

  // Diffuse light for a unit normal.
  void irradiance(double* out, double x, double y, double z) const;
  // Light arriving from direction (x, y, z) for a surface of the given roughness.
  void reflection(double* out, double x, double y, double z, double roughness);

  void sharpLookup(double* out, double x, double y, double z);
  void shLookup(double* out, double x, double y, double z) const;

 private:
  std::shared_ptr<const EnvMapData> data_;
  double intensity_ = 1;
  double rotation_ = 0;
  double uv_[2] = {0, 0};
};

// The environment of one request inside a lane: the procedural sky without data.
EnvironmentMap environmentFor(std::shared_ptr<const EnvMapData> data, double intensity, double rotation);

}  // namespace kestrune::render3d
