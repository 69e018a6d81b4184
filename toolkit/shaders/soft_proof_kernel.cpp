/*
 * Recolours an image through lookup textures that hold a colour cube as flat tiles. softProof
 * divides out alpha, reads one or two tables through lookUp with that straight colour, and
 * multiplies alpha back in at the end. lookUp in turn blends two calls of slice, one for each
 * neighbouring blue tile.
 */
#include "toolkit/shaders/soft_proof_kernel.h"

#include <algorithm>
#include <cmath>

#include "toolkit/shaders/fragment_program.h"
#include "toolkit/shaders/premultiplied.h"

namespace toolkit {

namespace {

using premultiplied::straight;
using glsl::vec2;
using glsl::vec3;
using glsl::vec4;

constexpr float kGrid = 64;
constexpr float kSide = 512;

// The texel of a cube texture at a red and green position (grid units, 0..63) in blue slice b.
vec3 slice(const Sampler& table, float r, float g, int b) {
  // Slice 10 sits in column 2, row 1, so its first texel centre is (128.5, 64.5). With r and g at
  // most 63, the position stays on texel centres or between them, and linear filtering can't reach
  // the next tile.
  const float x = static_cast<float>(b % 8) * kGrid + r + 0.5f;
  const float y = static_cast<float>(b / 8) * kGrid + g + 0.5f;
  return table.texture({x / kSide, y / kSide}).rgb();
}

// The cube texture at a colour: bilinear inside the two nearest blue slices, mixed between them.
vec3 lookUp(const Sampler& table, vec3 colour) {
  const vec3 at = glsl::clamp(colour, 0.0f, 1.0f) * (kGrid - 1);
  // Blue 0.5 lands at 31.5 and mixes slices 31 and 32 equally; blue 1 uses slice 63 twice.
  const int b0 = std::min(static_cast<int>(std::floor(at.z)), static_cast<int>(kGrid) - 1);
  const int b1 = std::min(b0 + 1, static_cast<int>(kGrid) - 1);
  const float t = at.z - static_cast<float>(b0);
  return glsl::mix(slice(table, at.x, at.y, b0), slice(table, at.x, at.y, b1), t);
}

vec4 softProof(const FragmentInputs& in, vec2 fragCoord) {
  const vec4 source = in.sampler(0).texture(fragCoord / in.vec2At(0));
  if (!(source.w > 0)) return vec4(0.0f);
  const vec3 colour = straight(source);
  const int mode = static_cast<int>(std::lround(in.uniform(2)));
  vec3 out;
  if (mode >= 2 && mode <= 5) {
    const int ink = mode - 2;
    const vec3 amounts = ink < 3 ? lookUp(in.sampler(3), colour) : lookUp(in.sampler(4), colour);
    // Black has a table of its own and is read from its red channel.
    const float amount = ink == 0 ? amounts.x : ink == 1 ? amounts.y : ink == 2 ? amounts.z : amounts.x;
    out = glsl::mix(vec3(1.0f), glsl::clamp(in.vec3At(7 + 3 * ink), 0.0f, 1.0f), glsl::clamp(amount, 0.0f, 1.0f));
  } else {
    out = lookUp(in.sampler(1), colour);
    if (mode == 1) {
      // Cutting the interpolated mask at one half gives the warning a hard edge.
      const float outside = lookUp(in.sampler(2), colour).x > 0.5f ? 1.0f : 0.0f;
      const float cover = outside * glsl::clamp(in.uniform(3), 0.0f, 1.0f);
      out = glsl::mix(out, glsl::clamp(in.vec3At(4), 0.0f, 1.0f), cover);
    }
  }
  return vec4(glsl::clamp(out, 0.0f, 1.0f) * source.w, source.w);
}

}  // namespace

void registerSoftProofKernel() {
  static const bool registered = registerFragmentKernel({"shaders/soft_proof.frag", 19, 5, &softProof});
  (void)registered;
}

}  // namespace toolkit
