#pragma once
// The procedural daylight sky of the built-in environment: a zenith-to-horizon
// gradient, a sun disc with its glow and a darker ground, as an equirectangular
// Radiance (RGBE) image for the environment-map bake.
#include <string>

#include "app/services/showcase/showcase_values.h"

namespace showcase_models {

struct SkyImageSize {
  int width = 1024, height = 512;
};

// The direction a pixel centre of the equirectangular image looks along: the centre
// column looks along +Z, u = 0.5 + atan2(-x, z) / 2 pi, row 0 at the zenith.
kestrune::ShowcaseVector3 skyDirection(double u, double v);

// Writes the sky with its sun towards `sunDirection` (pointing at the sun; need not be
// unit length). False when the file could not be written.
bool writeDaylightSky(const std::string& path, const kestrune::ShowcaseVector3& sunDirection, SkyImageSize size = {});

}  // namespace showcase_models
