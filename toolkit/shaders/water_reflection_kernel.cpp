/*
 * Works backwards from each output pixel to the body texel it shows: the wave offsets are computed
 * first, then skew and widening are undone, and the result is mirrored about the waterline. One
 * texel is fetched without blending.
 */
#include "toolkit/shaders/water_reflection_kernel.h"

#include <cmath>

namespace toolkit {

namespace {

using glsl::vec2;
using glsl::vec4;

constexpr float kWaterTwoPi = 6.28318530718f;

vec4 waterReflection(const FragmentInputs& in, vec2 fragCoord) {
  const float width = in.uniform(0);
  const float height = in.uniform(1);
  const float srcLeft = in.uniform(2);
  const float srcTop = in.uniform(3);
  const float srcWidth = in.uniform(4);
  const float srcHeight = in.uniform(5);
  const float ripple = in.uniform(6);
  const float wavelength = in.uniform(7);
  const float bodyWidth = in.uniform(12);
  const float bodyHeight = in.uniform(13);
  const float perspective = in.uniform(14);
  const float stretch = in.uniform(15);
  const float tanSkew = in.uniform(16);
  const float centerX = in.uniform(17);
  // These four are divisors or give the source its rows; the negated form rejects NaN as well.
  if (!(width > 0) || !(height > 0) || !(stretch > 0) || !(srcHeight > 0)) return vec4(0.0f);

  const float x = fragCoord.x;
  const float y = fragCoord.y;
  const float t = glsl::clamp(y / height, 0.0f, 1.0f);
  float dx = 0.0f;
  float dy = 0.0f;
  if (ripple != 0.0f && wavelength > 0.0f) {
    const float stretched = wavelength * (1.0f + 2.0f * t);
    const float k = kWaterTwoPi / wavelength;
    // Keeping just the fraction holds the phase within one turn: seed 3 gives 1.854, so 0.854 x 2
    // pi = 5.37.
    const float px = kWaterTwoPi * glsl::fract(in.uniform(11) * 0.6180339887f);
    const float sum = 0.55f * std::sin(kWaterTwoPi * y / stretched + in.uniform(8) + 0.35f * k * x + px) +
                      0.3f * std::sin(kWaterTwoPi * y / (0.53f * stretched) + in.uniform(9) - 0.6f * k * x) +
                      0.15f * std::sin(kWaterTwoPi * y / (0.29f * stretched) + in.uniform(10) + 1.1f * k * x + px);
    dx = ripple * std::pow(t, 0.8f) * sum;
    dy = ripple * 0.15f * t * std::sin(kWaterTwoPi * y / (0.7f * wavelength) + in.uniform(8) + 0.5f * k * x);
  }
  const float scale = 1.0f + t * perspective * 0.5f;
  // A perspective of -2 or less would bring the scale to zero or below at full depth.
  if (!(scale > 0.0f)) return vec4(0.0f);
  const float sourceX = centerX + (x - centerX - y * tanSkew - dx) / scale;
  const float bx = srcLeft + sourceX * srcWidth / width;
  // The upper limit stays half a pixel inside, so floor picks the last source row and not the one
  // below it: with 16 rows from 0, the limit 15.5 gives row 15.
  const float by = glsl::clamp(srcTop + srcHeight - y / stretch + dy, srcTop, srcTop + srcHeight - 0.5f);
  const float ix = std::floor(bx);
  const float iy = std::floor(by);
  // Checked before the casts, since converting NaN or a huge float to int is undefined.
  if (!(ix >= 0.0f) || ix >= bodyWidth || !(iy >= 0.0f) || iy >= bodyHeight) return vec4(0.0f);
  return in.sampler(0).texelFetch(static_cast<int>(ix), static_cast<int>(iy));
}

}  // namespace

void registerWaterReflectionKernel() {
  static const bool registered =
      registerFragmentKernel({"shaders/water_reflection.frag", 18, 1, &waterReflection});
  (void)registered;
}

}  // namespace toolkit
