/*
 * Lightens or darkens each source pixel in proportion to the stroke's alpha, the exposure and a
 * weight taken from the pixel's luminance. The work is done on the straight colour, which is
 * multiplied by the unchanged alpha at the end.
 */
#include "toolkit/shaders/tone_brush_kernel.h"

#include <cmath>

#include "toolkit/shaders/fragment_program.h"
#include "toolkit/shaders/premultiplied.h"

namespace toolkit {

namespace {

using premultiplied::straight;

using glsl::vec2;
using glsl::vec3;
using glsl::vec4;

// How much a luminance belongs to a range: the shadows fade out towards white, the highlights
// towards black, the midtones towards both ends.
float rangeWeight(int range, float luminance) {
  switch (range) {
    case 0: return (1.0f - luminance) * (1.0f - luminance);
    case 2: return luminance * luminance;
    // Values other than 0 and 2 also land here and count as midtones.
    default: return 1.0f - std::abs(2.0f * luminance - 1.0f);
  }
}

vec4 toneBrush(const FragmentInputs& in, vec2 fragCoord) {
  const vec2 uv = fragCoord / in.vec2At(0);
  const vec4 source = in.sampler(0).texture(uv);
  // Leaves before the division by alpha; the negated test also catches NaN.
  if (!(source.w > 0)) return vec4(0.0f);
  const float coverage = glsl::clamp(in.sampler(1).texture(uv).w, 0.0f, 1.0f);
  const vec3 colour = straight(source);
  const float luminance = glsl::clamp(0.299f * colour.x + 0.587f * colour.y + 0.114f * colour.z, 0.0f, 1.0f);
  const int range = static_cast<int>(std::lround(in.uniform(3)));
  const float amount = glsl::clamp(in.uniform(4), 0.0f, 1.0f) * coverage * rangeWeight(range, luminance);
  // Dodging covers a share of the distance to white, burning a share of the distance to black, so
  // neither can overshoot while amount is within 0..1.
  const vec3 toned = in.uniform(2) < 0.5f ? colour + (vec3(1.0f) - colour) * amount : colour * (1.0f - amount);
  return vec4(glsl::clamp(toned, 0.0f, 1.0f) * source.w, source.w);
}

}  // namespace

void registerToneBrushKernel() {
  static const bool registered = registerFragmentKernel({"shaders/tone_brush.frag", 5, 2, &toneBrush});
  (void)registered;
}

}  // namespace toolkit
