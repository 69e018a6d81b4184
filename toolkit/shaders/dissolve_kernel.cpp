#include "toolkit/shaders/dissolve_kernel.h"

#include <cmath>

#include "toolkit/shaders/fragment_program.h"

namespace toolkit {

namespace {

using glsl::vec2;
using glsl::vec4;

vec4 dissolve(const FragmentInputs& in, vec2 fragCoord) {
  const vec4 layer = in.sampler(1).texture(fragCoord / in.vec2At(0));
  if (!(layer.w > 0)) return vec4(0.0f);
  const int x = static_cast<int>(std::floor(fragCoord.x + in.uniform(2)));
  const int y = static_cast<int>(std::floor(fragCoord.y + in.uniform(3)));
  const float threshold = dissolveThreshold(in.sampler(0), x, y, static_cast<int>(std::lround(in.uniform(4))),
                                            static_cast<int>(std::lround(in.uniform(5))));
  if (!(threshold < layer.w)) return vec4(0.0f);
  return vec4(layer.rgb() / layer.w, 1.0f);
}

}  // namespace

float dissolveThreshold(const Sampler& noise, int x, int y, int seedLow, int seedHigh) {
  const int side = 256;
  // Two texels apart on the tile, each moved by a half of the seed: together they repeat only
  // after 65536 pixels in either direction.
  const int ax = ((x + seedLow) % side + side) % side;
  const int ay = ((y + seedHigh) % side + side) % side;
  const int bx = ((x / side + y * 7 + seedHigh) % side + side) % side;
  const int by = ((y / side + x * 13 + seedLow) % side + side) % side;
  const vec4 a = noise.texelFetch(ax, ay);
  const vec4 b = noise.texelFetch(bx, by);
  // Red of the first and green of the second make 16 bits.
  const float high = std::round(a.x * 255.0f);
  const float low = std::round(b.y * 255.0f);
  return (high * 256.0f + low + 0.5f) / 65536.0f;
}

void registerDissolveKernel() {
  static const bool registered = registerFragmentKernel({"shaders/dissolve.frag", 6, 2, &dissolve});
  (void)registered;
}

}  // namespace toolkit
