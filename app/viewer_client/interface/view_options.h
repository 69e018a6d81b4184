#pragma once
// Option values of a view, converted field by field into the engine library's records.
#include <array>
#include <cstdint>

#include "app/viewer_client/bindings/value_types.h"

namespace kestrune::viewer {

// Screen-space contact shadows of ambient occlusion.
struct SsctOptions {
  double lightConeRad = 1.0;
  double shadowDistance = 0.3;
  double contactDistanceMax = 1.0;
  double intensity = 0.8;
  std::array<double, 3> lightDirection{0, -1, 0};
  double depthBias = 0.01;
  double depthSlopeBias = 0.01;
  int sampleCount = 4;
  int rayCount = 1;
  bool enabled = false;
};

struct AmbientOcclusionOptions {
  double radius = 0.3;
  double power = 1.0;
  double bias = 0.0005;
  double resolution = 0.5;
  double intensity = 1.0;
  double bilateralThreshold = 0.05;
  QualityLevel quality = QualityLevel::LOW;
  QualityLevel lowPassFilter = QualityLevel::MEDIUM;
  QualityLevel upsampling = QualityLevel::LOW;
  bool enabled = true;
  bool bentNormals = false;
  double minHorizonAngleRad = 0;
  SsctOptions ssct;
};

struct SoftShadowOptions {
  double penumbraScale = 1.0;
  double penumbraRatioScale = 1.0;
};

// What a pick found under a point: depth and fragment coordinates in toolkit orientation
// (y down from the top), and the point that was asked for.
struct PickResult {
  EntityId entity = 0;
  double depth = 0;
  double fragX = 0;
  double fragY = 0;
  double fragZ = 0;
  int x = 0;
  int y = 0;
};

TAmbientOcclusionOptions toNative(const AmbientOcclusionOptions& options);
TSoftShadowOptions toNative(const SoftShadowOptions& options);

}  // namespace kestrune::viewer
