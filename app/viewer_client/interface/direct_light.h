#pragma once
// A light to add to a scene: what the engine's light manager is told about it.
#include <array>

#include "app/viewer_client/bindings/value_types.h"

namespace kestrune::viewer {

struct DirectLight {
  LightType type = LightType::DIRECTIONAL;
  LinearColor color{1, 1, 1};
  double intensity = 60000;
  bool castShadows = true;
  std::array<double, 3> position{0, 0, 0};
  std::array<double, 3> direction{0, -1, 0};
  double falloffRadius = 1.0;
  double spotLightConeInner = 0.39269908169872414;  // pi / 8
  double spotLightConeOuter = 0.7853981633974483;   // pi / 4

  // A white directional light of 60000 lux shining along `direction`.
  static DirectLight sun(std::array<double, 3> direction) {
    DirectLight light;
    light.direction = direction;
    return light;
  }
};

}  // namespace kestrune::viewer
