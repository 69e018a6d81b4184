/*
 * Colours one fragment of a gradient. The fragment's place relative to the axis gives a ramp
 * position t in 0 .. 1; t is looked up among the colour stops and again among the opacity stops,
 * and the two results join into one premultiplied colour. The steps are templates over a pair of
 * sRGB curves, so the tabled form, which is the one registered, and the exact form differ only in
 * those conversions. The tables are built once, at the first conversion that needs them.
 */
#include "toolkit/shaders/gradient_ramp_kernel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "toolkit/shaders/fragment_program.h"

namespace toolkit {

namespace {

using glsl::vec2;
using glsl::vec3;
using glsl::vec4;

// The sRGB curves, worked out in full.
struct ExactCurves {
  static float toLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
  static float fromLinear(float v) {
    v = glsl::clamp(v, 0.0f, 1.0f);
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  }
};

// The same through tables of 4096 steps over 0 .. 1, read between steps linearly: within 2e-5
// of the curves (a hundredth of a level), at a fraction of a power's cost a pixel. Values
// outside 0 .. 1 (only toLinear sees any) take the curve itself.
class TableCurves {
 public:
  static float toLinear(float c) {
    // Written as a negation so that not-a-number takes the curve too: it fails both comparisons,
    // and read would have no valid index for it.
    if (!(c >= 0.0f && c <= 1.0f)) return ExactCurves::toLinear(c);
    return read(tables().toLinear, c);
  }
  static float fromLinear(float v) { return read(tables().fromLinear, glsl::clamp(v, 0.0f, 1.0f)); }

 private:
  static constexpr int kSteps = 4096;
  struct Tables {
    float toLinear[kSteps + 1];
    float fromLinear[kSteps + 1];
  };
  static const Tables& tables() {
    static const Tables made = [] {
      Tables t;
      for (int i = 0; i <= kSteps; ++i) {
        const float x = static_cast<float>(i) / kSteps;
        t.toLinear[i] = ExactCurves::toLinear(x);
        t.fromLinear[i] = ExactCurves::fromLinear(x);
      }
      return t;
    }();
    return made;
  }
  static float read(const float* table, float v) {
    const float x = v * kSteps;
    // At v = 1, x is 4096; holding i at 4095 gives a fraction of 1 and so the value of the last
    // entry, without reading past the end.
    const int i = std::min(static_cast<int>(x), kSteps - 1);
    return table[i] + (table[i + 1] - table[i]) * (x - static_cast<float>(i));
  }
};

template <typename Curves>
vec3 toOklab(vec3 c) {
  const auto toLinear = &Curves::toLinear;
  const float r = toLinear(c.x), g = toLinear(c.y), b = toLinear(c.z);
  // cbrt also takes negative sums, for which pow would give not-a-number; fromOklab undoes it by
  // cubing.
  const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

template <typename Curves>
vec3 fromOklab(vec3 lab) {
  const auto fromLinear = &Curves::fromLinear;
  const float l = lab.x + 0.3963377774f * lab.y + 0.2158037573f * lab.z;
  const float m = lab.x - 0.1055613458f * lab.y - 0.0638541728f * lab.z;
  const float s = lab.x - 0.0894841775f * lab.y - 1.2914855480f * lab.z;
  const float l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
  return {fromLinear(4.0767416621f * l3 - 3.3077115913f * m3 + 0.2309699292f * s3),
          fromLinear(-1.2684380046f * l3 + 2.6097574011f * m3 - 0.3413193965f * s3),
          fromLinear(-0.0041960863f * l3 - 0.7034186147f * m3 + 1.7076147010f * s3)};
}

template <typename Curves>
vec3 blend(vec3 c0, vec3 c1, float u, int method) {
  const auto toLinear = &Curves::toLinear;
  const auto fromLinear = &Curves::fromLinear;
  switch (method) {
    case 0: return fromOklab<Curves>(glsl::mix(toOklab<Curves>(c0), toOklab<Curves>(c1), u));
    case 1:
      return {fromLinear(glsl::mix(toLinear(c0.x), toLinear(c1.x), u)),
              fromLinear(glsl::mix(toLinear(c0.y), toLinear(c1.y), u)),
              fromLinear(glsl::mix(toLinear(c0.z), toLinear(c1.z), u))};
    // Mixes the encoded values as they are: black to white at u = 0.5 gives 0.5, where case 1
    // gives about 0.735.
    default: return glsl::mix(c0, c1, u);
  }
}

// The span of t among `count` stops whose positions start at float `positions`: the index of
// the stop before it and the eased local position (the earlier stop's exponent).
struct Span {
  int from = 0;
  int to = 0;
  float u = 0;
};
Span spanOf(const FragmentInputs& in, float t, int count, int positions, int exponents) {
  // Equal indices tell the caller that a single stop's value holds. A count of 0 also lands here
  // and reads stop 0.
  if (count <= 1 || t <= in.uniform(positions)) return {0, 0, 0};
  if (t >= in.uniform(positions + count - 1)) return {count - 1, count - 1, 0};
  // Takes the first stop at or beyond t, so positions must ascend. With two stops at 0.5, t = 0.5
  // still belongs to the span before them and anything above it to the span after, which makes a
  // hard edge.
  for (int i = 1; i < count; ++i) {
    const float b = in.uniform(positions + i);
    if (t <= b) {
      const float a = in.uniform(positions + i - 1);
      // Stops at 0.2 and 0.6 with t = 0.3 give u = 0.25; an exponent of 0.5 then lifts it to 0.5,
      // half the mix after a quarter of the way.
      const float u = b - a <= 0 ? 1.0f : glsl::clamp((t - a) / (b - a), 0.0f, 1.0f);
      const float exponent = in.uniform(exponents + i - 1);
      // A midpoint in the middle eases nothing: u to the power 1 is u.
      return {i - 1, i, exponent == 1.0f ? u : std::pow(u, exponent)};
    }
  }
  return {count - 1, count - 1, 0};
}

// A small hash in 0..1 for the dither, fixed by the fragment position.
float dither(vec2 p) { return glsl::fract(std::sin(p.x * 12.9898f + p.y * 78.233f) * 43758.5453f); }

template <typename Curves>
vec4 gradientRamp(const FragmentInputs& in, vec2 fragCoord) {
  const vec2 origin = in.vec2At(0);
  const vec2 axis = in.vec2At(2) - origin;
  const float length = glsl::length(axis);
  const int shape = static_cast<int>(in.uniform(4));
  const float aspect = in.uniform(11) > 0 ? in.uniform(11) : 1.0f;
  vec2 q = fragCoord - origin;
  // Linear and reflected ramps need only the projection on the axis; the other shapes are
  // stretched, an aspect of 2 making x = 20 count as 10.
  if (shape != 0 && shape != 3) q.x /= aspect;
  float t = 0;
  if (length > 0) {
    const vec2 dir = axis / length;
    const float along = glsl::dot(q, dir) / length;
    switch (shape) {
      case 1: t = glsl::length(q) / length; break;
      case 2: {
        // A difference of angles can be negative; fract wraps it, so a quarter turn back, -0.25,
        // becomes 0.75.
        const float turn = (std::atan2(q.y, q.x) - std::atan2(dir.y, dir.x)) / (2 * std::numbers::pi_v<float>);
        t = glsl::fract(turn);
        break;
      }
      case 3: t = std::abs(along); break;
      // Distances along and across the axis add up, so lines of equal t are diamonds.
      case 4: t = (std::abs(along) + std::abs(glsl::dot(q, {-dir.y, dir.x}) / length)); break;
      default: t = along; break;
    }
  }
  t = glsl::clamp(t, 0.0f, 1.0f);
  if (in.uniform(5) > 0.5f) t = 1.0f - t;

  const int colours = static_cast<int>(in.uniform(8));
  const Span c = spanOf(in, t, colours, 12, 24);
  const vec3 c0(in.uniform(36 + c.from), in.uniform(48 + c.from), in.uniform(60 + c.from));
  const vec3 c1(in.uniform(36 + c.to), in.uniform(48 + c.to), in.uniform(60 + c.to));
  vec3 rgb = c.from == c.to ? c0 : blend<Curves>(c0, c1, c.u, static_cast<int>(in.uniform(7)));
  const int opacities = static_cast<int>(in.uniform(9));
  const Span o = spanOf(in, t, opacities, 72, 84);
  const float alpha = glsl::clamp(glsl::mix(in.uniform(96 + o.from), in.uniform(96 + o.to), o.u), 0.0f, 1.0f);
  // The same offset goes to red, green and blue, at most half the amplitude either way, and alpha
  // gets none.
  if (in.uniform(6) > 0.5f) rgb = rgb + vec3((dither(fragCoord) - 0.5f) * in.uniform(10));
  // Clamping before the product keeps each colour at or below alpha, as premultiplied colour
  // requires.
  rgb = glsl::clamp(rgb, 0.0f, 1.0f);
  return vec4(rgb * alpha, alpha);
}

}  // namespace

glsl::vec4 gradientRampFragment(const FragmentInputs& in, glsl::vec2 fragCoord) {
  return gradientRamp<TableCurves>(in, fragCoord);
}
glsl::vec4 gradientRampFragmentExact(const FragmentInputs& in, glsl::vec2 fragCoord) {
  return gradientRamp<ExactCurves>(in, fragCoord);
}

void registerGradientRampKernel() {
  // The static's initialiser runs once, so repeated calls register a single time.
  static const bool registered = [] {
    registerFragmentKernel({"shaders/gradient_ramp.frag", 108, 0, &gradientRampFragment});
    return true;
  }();
  (void)registered;
}

}  // namespace toolkit
