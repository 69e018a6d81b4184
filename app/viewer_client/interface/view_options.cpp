/*
 * Copies view options into the engine's flat records: doubles narrow to floats, quality levels go
 * through engineValue, and the nested contact-shadow settings land in the ssct-prefixed fields.
 * Values are not range-checked here.
 */
#include "app/viewer_client/interface/view_options.h"

#include <cstring>

namespace kestrune::viewer {

TAmbientOcclusionOptions toNative(const AmbientOcclusionOptions& o) {
  TAmbientOcclusionOptions n;
  // Clears padding and whatever the assignments below don't reach, so no indeterminate bytes go
  // out with the record.
  std::memset(&n, 0, sizeof n);
  n.radius = float(o.radius);
  n.power = float(o.power);
  n.bias = float(o.bias);
  n.resolution = float(o.resolution);
  n.intensity = float(o.intensity);
  n.bilateralThreshold = float(o.bilateralThreshold);
  n.quality = engineValue(o.quality);
  n.lowPassFilter = engineValue(o.lowPassFilter);
  n.upsampling = engineValue(o.upsampling);
  n.enabled = o.enabled;
  n.bentNormals = o.bentNormals;
  n.minHorizonAngleRad = float(o.minHorizonAngleRad);
  n.ssctLightConeRad = float(o.ssct.lightConeRad);
  n.ssctShadowDistance = float(o.ssct.shadowDistance);
  n.ssctContactDistanceMax = float(o.ssct.contactDistanceMax);
  n.ssctIntensity = float(o.ssct.intensity);
  // Copied element by element because the source holds doubles and the record floats.
  for (int i = 0; i < 3; ++i) n.ssctLightDirection[i] = float(o.ssct.lightDirection[i]);
  n.ssctDepthBias = float(o.ssct.depthBias);
  n.ssctDepthSlopeBias = float(o.ssct.depthSlopeBias);
  n.ssctSampleCount = uint8_t(o.ssct.sampleCount);
  n.ssctRayCount = uint8_t(o.ssct.rayCount);
  n.ssctEnabled = o.ssct.enabled;
  return n;
}

TSoftShadowOptions toNative(const SoftShadowOptions& o) {
  // Positional initialisation: the arguments must keep the order in which the record declares its
  // fields, scale before ratio scale.
  return TSoftShadowOptions{float(o.penumbraScale), float(o.penumbraRatioScale)};
}

}  // namespace kestrune::viewer
