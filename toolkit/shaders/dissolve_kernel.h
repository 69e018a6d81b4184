#pragma once
// "shaders/dissolve.frag": a layer's own pixels dissolved: each pixel shown fully opaque where
// the noise at its place on the page lies below its alpha, and not at all elsewhere.
//   floats: 0, 1 width, height; 2, 3 the output's top-left corner in the scaled page (so that
//           the grain stays put on the page whatever part is drawn); 4, 5 the seed's low and high
//           16 bits (they move the grain)
//   samplers: 0 the noise (256 x 256: red and green uniform bytes), 1 the layer
#include "toolkit/shaders/fragment_program.h"

namespace toolkit {

void registerDissolveKernel();

// The noise threshold 0..1 of page pixel (x, y) for a seed: red and green of two noise texels,
// picked by the pixel and the seed halves.
float dissolveThreshold(const Sampler& noise, int x, int y, int seedLow, int seedHigh);

}  // namespace toolkit
