/*
 * Turns the shadow settings into the engine's record, narrowing doubles to floats and counts to
 * the record's integer widths. Invalid map sizes or cascade counts throw before a record is
 * returned.
 */
#include "app/viewer_client/interface/shadow_options.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace kestrune::viewer {

TShadowOptions ShadowOptions::toNative() const {
  TShadowOptions n;
  // Zeroed first because the split loop may fill only some slots; the rest must read as 0, not as
  // stack garbage.
  std::memset(&n, 0, sizeof n);
  // A negative map size would wrap to a huge value in the unsigned cast below. Zero is let
  // through.
  if (mapSize < 0 || shadowCascades < 1) {
    throw std::invalid_argument("Invalid shadow options: map size " + std::to_string(mapSize) + ", " +
                                std::to_string(shadowCascades) + " cascades");
  }
  n.mapSize = uint32_t(mapSize);
  n.shadowCascades = uint8_t(shadowCascades);
  // Splits are the boundaries between cascades, hence one fewer: 4 cascades give 3 splits and fill
  // the array, while 5 give 4 and would write past it.
  const int splits = shadowCascades - 1;
  if (splits > 3) {
    throw std::invalid_argument("Invalid shadow options: at most 4 cascades, not " + std::to_string(shadowCascades));
  }
  for (int i = 0; i < splits; ++i) n.cascadeSplitPositions[i] = float(cascadeSplitPositions[std::size_t(i)]);
  n.constantBias = float(constantBias);
  n.normalBias = float(normalBias);
  n.shadowFar = float(shadowFar);
  n.shadowNearHint = float(shadowNearHint);
  n.shadowFarHint = float(shadowFarHint);
  n.stable = stable;
  n.lispsm = lispsm;
  n.polygonOffsetConstant = float(polygonOffsetConstant);
  n.polygonOffsetSlope = float(polygonOffsetSlope);
  n.screenSpaceContactShadows = screenSpaceContactShadows;
  n.stepCount = uint8_t(stepCount);
  n.maxShadowDistance = float(maxShadowDistance);
  n.vsmElvsm = vsmElvsm;
  n.vsmBlurWidth = float(vsmBlurWidth);
  n.shadowBulbRadius = float(shadowBulbRadius);
  for (int i = 0; i < 4; ++i) n.transform[i] = float(transform[std::size_t(i)]);
  return n;
}

}  // namespace kestrune::viewer
