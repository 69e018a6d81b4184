/*
 * Each fragment reads backdrop and layer at the same uv, turns both into straight colour, lets the
 * blend-if ranges thin the layer's alpha, blends, and composites back to premultiplied colour. The
 * two functions outside the anonymous namespace hold the per-channel arithmetic and the range
 * weight that extendedBlend calls.
 */
#include "toolkit/shaders/extended_blend_kernel.h"

#include <algorithm>
#include <cmath>

#include "toolkit/shaders/fragment_program.h"
#include "toolkit/shaders/premultiplied.h"

namespace toolkit {

namespace {

using premultiplied::luminance;
using premultiplied::straight;

using glsl::vec2;
using glsl::vec3;
using glsl::vec4;

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// The white backdrop is tested before the zero source, so b = 1 with s = 0 gives 1, and the
// division never meets s = 0. For b = 0.8, s = 0.5 the result is 1 - 0.2 / 0.5 = 0.6.
float colorBurn(float b, float s) {
  if (b >= 1) return 1;
  if (s <= 0) return 0;
  return 1 - std::min(1.0f, (1 - b) / s);
}

float colorDodge(float b, float s) {
  if (b <= 0) return 0;
  if (s >= 1) return 1;
  return std::min(1.0f, b / (1 - s));
}

float channelValue(int channel, vec3 c) {
  switch (channel) {
    case 1: return c.x;
    case 2: return c.y;
    case 3: return c.z;
    default: return luminance(c);
  }
}

vec4 extendedBlend(const FragmentInputs& in, vec2 fragCoord) {
  const vec2 uv = fragCoord / in.vec2At(0);
  const vec4 backdrop = in.sampler(0).texture(uv);
  const vec4 layer = in.sampler(1).texture(uv);
  const vec3 cb = straight(backdrop);
  const vec3 cs = straight(layer);
  const float ab = clamp01(backdrop.w);
  float as = clamp01(layer.w);

  const int channel = static_cast<int>(std::lround(in.uniform(3)));
  if (channel >= 0 && as > 0) {
    as *= blendIfWeight(channelValue(channel, cs), in.uniform(4), in.uniform(5), in.uniform(6), in.uniform(7)) *
          blendIfWeight(channelValue(channel, cb), in.uniform(8), in.uniform(9), in.uniform(10), in.uniform(11));
  }

  const int mode = static_cast<int>(std::lround(in.uniform(2)));
  // Codes outside 0 to 9, such as -1 and 10, keep this value and so composite as normal.
  vec3 blended = cs;
  if (mode == 8 || mode == 9) {
    const bool sourceWins = mode == 8 ? luminance(cs) < luminance(cb) : luminance(cs) > luminance(cb);
    blended = sourceWins ? cs : cb;
  } else if (mode >= 0 && mode <= 7) {
    blended = vec3(extendedBlendChannel(mode, cb.x, cs.x), extendedBlendChannel(mode, cb.y, cs.y),
                   extendedBlendChannel(mode, cb.z, cs.z));
  }
  // Where the backdrop is transparent the layer shows as it is.
  const vec3 mixed = cs * (1 - ab) + blended * ab;
  vec3 out = mixed * as + cb * ab * (1 - as);
  const float alpha = as + ab * (1 - as);
  // A channel that is off keeps what lay below.
  if (in.uniform(12) < 0.5f) out.x = cb.x * ab;
  if (in.uniform(13) < 0.5f) out.y = cb.y * ab;
  if (in.uniform(14) < 0.5f) out.z = cb.z * ab;
  return vec4(out, alpha);
}

}  // namespace

float extendedBlendChannel(int mode, float b, float s) {
  switch (mode) {
    case 0: return clamp01(b + s - 1);
    case 1: return clamp01(b + s);
    case 2: return clamp01(b + 2 * s - 1);
    // Each half of s is stretched to 0..1: s = 0.75 dodges by 0.5, so b = 0.25 gives 0.25 / 0.5 =
    // 0.5.
    case 3: return s <= 0.5f ? colorBurn(b, 2 * s) : colorDodge(b, 2 * (s - 0.5f));
    case 4: return s <= 0.5f ? std::min(b, 2 * s) : std::max(b, 2 * s - 1);
    case 5: return b + s >= 1 ? 1.0f : 0.0f;
    case 6: return clamp01(b - s);
    case 7:
      if (s <= 0) return b <= 0 ? 0.0f : 1.0f;
      return clamp01(b / s);
    default: return s;
  }
}

// Equal start and end values make a hard edge without dividing by zero, because the earlier
// comparison has already decided the case. With a low end of 0.2 to 0.4, a value of 0.3 weighs
// 0.5.
float blendIfWeight(float value, float lowStart, float lowEnd, float highStart, float highEnd) {
  if (value < lowStart) return 0;
  if (value < lowEnd) return (value - lowStart) / (lowEnd - lowStart);
  if (value <= highStart) return 1;
  if (value < highEnd) return (highEnd - value) / (highEnd - highStart);
  return 0;
}

void registerExtendedBlendKernel() {
  static const bool registered = registerFragmentKernel({"shaders/extended_blend.frag", 15, 2, &extendedBlend});
  (void)registered;
}

}  // namespace toolkit
