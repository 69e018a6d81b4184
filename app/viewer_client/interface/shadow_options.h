#pragma once
// Shadow-map settings of a light, and their record form for the engine library.
#include <array>

#include "app/viewer_client/bindings/engine_handles.h"

namespace kestrune::viewer {

struct ShadowOptions {
  int mapSize = 2048;
  int shadowCascades = 1;
  std::array<double, 3> cascadeSplitPositions{0.125, 0.25, 0.5};
  double constantBias = 0.001;
  double normalBias = 1.0;
  double shadowFar = 0.0;
  double shadowNearHint = 1.0;
  double shadowFarHint = 100.0;
  bool stable = false;
  bool lispsm = true;
  double polygonOffsetConstant = 0.5;
  double polygonOffsetSlope = 2.0;
  bool screenSpaceContactShadows = true;
  int stepCount = 16;
  double maxShadowDistance = 0.05;
  bool vsmElvsm = false;
  double vsmBlurWidth = 0.0;
  double shadowBulbRadius = 0.02;
  std::array<double, 4> transform{0, 0, 0, 1};  // quaternion x, y, z, w

  // Throws std::invalid_argument for more cascades than the record has split positions for.
  TShadowOptions toNative() const;
};

}  // namespace kestrune::viewer
