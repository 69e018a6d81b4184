#pragma once
// Colour helpers the CPU kernels share: byte-to-unit scale, the straight colour of a
// premultiplied texel and its luminance (Rec. 601 weights).
#include "toolkit/shaders/glsl.h"

namespace toolkit::premultiplied {

inline constexpr float kInv255 = 1.0f / 255.0f;

// Straight colour of a premultiplied texel (black where transparent).
inline glsl::vec3 straight(glsl::vec4 c) { return c.w > 0 ? c.rgb() / c.w : glsl::vec3(0.0f); }

inline float luminance(glsl::vec3 c) { return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z; }

}  // namespace toolkit::premultiplied
