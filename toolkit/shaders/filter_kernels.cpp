#include "toolkit/shaders/filter_kernels.h"

#include "toolkit/shaders/fragment_program.h"

namespace toolkit {

namespace {

using glsl::vec2;
using glsl::vec3;
using glsl::vec4;

// Straight colour of a premultiplied texel (black where transparent).
vec3 straight(vec4 c) { return c.w > 0 ? c.rgb() / c.w : vec3(0.0f); }

// The detail of the source above its blurred copy, around mid grey, at the source's alpha.
vec4 highPass(const FragmentInputs& in, vec2 fragCoord) {
  const vec2 uv = fragCoord / in.vec2At(0);
  const vec4 source = in.sampler(0).texture(uv);
  if (!(source.w > 0)) return vec4(0.0f);
  const vec4 blurred = in.sampler(1).texture(uv);
  const vec3 detail = glsl::clamp(straight(source) - straight(blurred) + vec3(0.5f), 0.0f, 1.0f);
  return vec4(detail * source.w, source.w);
}

}  // namespace

void registerFilterKernels() {
  static const bool registered = [] {
    registerFragmentKernel({"shaders/high_pass.frag", 2, 2, &highPass});
    return true;
  }();
  (void)registered;
}

}  // namespace toolkit
