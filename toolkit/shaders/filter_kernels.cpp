#include "toolkit/shaders/filter_kernels.h"

#include "toolkit/shaders/fragment_program.h"
#include "toolkit/shaders/premultiplied.h"

namespace toolkit {

namespace {

using premultiplied::luminance;
using premultiplied::straight;

using glsl::vec2;
using glsl::vec3;
using glsl::vec4;

// The detail of the source above its blurred copy, around mid grey, at the source's alpha.
vec4 highPass(const FragmentInputs& in, vec2 fragCoord) {
  const vec2 uv = fragCoord / in.vec2At(0);
  const vec4 source = in.sampler(0).texture(uv);
  if (!(source.w > 0)) return vec4(0.0f);
  const vec4 blurred = in.sampler(1).texture(uv);
  const vec3 detail = glsl::clamp(straight(source) - straight(blurred) + vec3(0.5f), 0.0f, 1.0f);
  return vec4(detail * source.w, source.w);
}

// The source sharpened by `amount` times its difference from the blurred copy, where that
// difference exceeds the threshold (eased in over the knee when one is given).
vec4 unsharpMask(const FragmentInputs& in, vec2 fragCoord) {
  const vec2 uv = fragCoord / in.vec2At(0);
  const vec4 source = in.sampler(0).texture(uv);
  if (!(source.w > 0)) return vec4(0.0f);
  const vec3 s = straight(source);
  const vec3 diff = s - straight(in.sampler(1).texture(uv));
  const float threshold = in.uniform(3);
  const float knee = in.uniform(4);
  const float size = std::max({std::abs(diff.x), std::abs(diff.y), std::abs(diff.z)});
  const float weight = knee > 0 ? glsl::smoothstep(threshold, threshold + knee, size) : (size > threshold ? 1.0f : 0.0f);
  const vec3 sharpened = glsl::clamp(s + diff * (in.uniform(2) * weight), 0.0f, 1.0f);
  return vec4(sharpened * source.w, source.w);
}

// Find edges: white where flat, darker along edges (Sobel magnitude of the luminance);
// emboss: mid grey lit from the top-left by the luminance slope. Scaled by the strength.
vec4 stylize(const FragmentInputs& in, vec2 fragCoord) {
  const Sampler& source = in.sampler(0);
  const int x = static_cast<int>(std::floor(fragCoord.x));
  const int y = static_cast<int>(std::floor(fragCoord.y));
  const vec4 centre = source.texelFetch(x, y);
  if (!(centre.w > 0)) return vec4(0.0f);
  auto lum = [&](int dx, int dy) { return luminance(straight(source.texelFetch(x + dx, y + dy))); };
  const float strength = in.uniform(3);
  float value;
  if (in.uniform(2) < 0.5f) {
    const float gx = lum(1, -1) + 2 * lum(1, 0) + lum(1, 1) - lum(-1, -1) - 2 * lum(-1, 0) - lum(-1, 1);
    const float gy = lum(-1, 1) + 2 * lum(0, 1) + lum(1, 1) - lum(-1, -1) - 2 * lum(0, -1) - lum(1, -1);
    value = 1.0f - glsl::clamp(std::sqrt(gx * gx + gy * gy) * strength, 0.0f, 1.0f);
  } else {
    value = glsl::clamp(0.5f + (lum(-1, -1) - lum(1, 1)) * strength, 0.0f, 1.0f);
  }
  return vec4(vec3(value) * centre.w, centre.w);
}

// An amount (the red of an opaque grey image) reshaped into a mask: measured from the edge
// (1 - amount) or as it is, stretched by the range (0.5 keeps it), looked up in a 256 x 1
// strip, inverted; white with the result as alpha.
vec4 contourMap(const FragmentInputs& in, vec2 fragCoord) {
  const vec2 uv = fragCoord / in.vec2At(0);
  float t = in.sampler(0).texture(uv).x;
  if (in.uniform(2) < 0.5f) t = 1.0f - t;
  const float range = std::max(in.uniform(3), 0.01f);
  t = glsl::clamp(t / (2.0f * range), 0.0f, 1.0f);
  if (in.uniform(4) > 0.5f) t = in.sampler(1).texture({(t * 255.0f + 0.5f) / 256.0f, 0.5f}).x;
  if (in.uniform(5) > 0.5f) t = 1.0f - t;
  return vec4(t);
}

}  // namespace

void registerFilterKernels() {
  static const bool registered = [] {
    registerFragmentKernel({"shaders/high_pass.frag", 2, 2, &highPass});
    registerFragmentKernel({"shaders/contour_map.frag", 6, 2, &contourMap});
    registerFragmentKernel({"shaders/unsharp_mask.frag", 5, 2, &unsharpMask});
    registerFragmentKernel({"shaders/stylize.frag", 4, 1, &stylize});
    return true;
  }();
  (void)registered;
}

}  // namespace toolkit
