/*
 * Gives kernels float vectors of two to four components with GLSL-style arithmetic and functions.
 * Operators and vector functions are stamped out per type by macros that pass a scalar lambda to
 * apply (two operands) or apply1 (one), so they work component by component. The order matters:
 * apply must precede the operators, and the scalar functions must precede the vector forms that
 * call them. Everything works on values and keeps no state, so kernels can use it from many
 * threads.
 */
#pragma once
// A small GLSL-like vocabulary so fragment kernels read like the shaders they replace.
#include <QPointF>
#include <algorithm>
#include <cmath>

namespace toolkit::glsl {

// The one-float constructor sets both components and is explicit, so a bare number does not turn
// into a vector unnoticed. Building from a QPointF narrows double to float.
struct vec2 {
  float x = 0, y = 0;
  constexpr vec2() = default;
  constexpr explicit vec2(float v) : x(v), y(v) {}
  constexpr vec2(float x_, float y_) : x(x_), y(y_) {}
  explicit vec2(QPointF p) : x(static_cast<float>(p.x())), y(static_cast<float>(p.y())) {}
};

struct vec3 {
  float x = 0, y = 0, z = 0;
  constexpr vec3() = default;
  constexpr explicit vec3(float v) : x(v), y(v), z(v) {}
  constexpr vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  constexpr vec3(vec2 v, float z_) : x(v.x), y(v.y), z(z_) {}
  constexpr float r() const { return x; }
  constexpr float g() const { return y; }
  constexpr float b() const { return z; }
};

// r, g, b and a read the same storage as x, y, z and w. The one-float form fills alpha too:
// vec4(1.0f) is opaque white and vec4(0.0f) transparent black.
struct vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  constexpr vec4() = default;
  constexpr explicit vec4(float v) : x(v), y(v), z(v), w(v) {}
  constexpr vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr vec4(vec3 v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
  constexpr vec3 rgb() const { return {x, y, z}; }
  constexpr vec2 xy() const { return {x, y}; }
  constexpr float r() const { return x; }
  constexpr float g() const { return y; }
  constexpr float b() const { return z; }
  constexpr float a() const { return w; }
};

// A scalar operand is spread over all components first, so 1.0f - vec2(0.25f, 1) is (0.75, 0).
// Vector times vector is also component-wise, not a dot product.
#define TOOLKIT_GLSL_COMPONENTWISE(T, OP)                                                 \
  constexpr T operator OP(T a, T b) { return apply(a, b, [](float l, float r) { return l OP r; }); } \
  constexpr T operator OP(T a, float b) { return a OP T(b); }                            \
  constexpr T operator OP(float a, T b) { return T(a) OP b; }                            \
  constexpr T& operator OP##=(T& a, T b) { return a = a OP b; }                          \
  constexpr T& operator OP##=(T& a, float b) { return a = a OP T(b); }

// The operators below are ordinary functions, not templates, so these overloads have to be
// declared before the macro is expanded.
template <typename F>
constexpr vec2 apply(vec2 a, vec2 b, F f) { return {f(a.x, b.x), f(a.y, b.y)}; }
template <typename F>
constexpr vec3 apply(vec3 a, vec3 b, F f) { return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z)}; }
template <typename F>
constexpr vec4 apply(vec4 a, vec4 b, F f) {
  return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w)};
}
template <typename F>
constexpr vec2 apply1(vec2 a, F f) { return {f(a.x), f(a.y)}; }
template <typename F>
constexpr vec3 apply1(vec3 a, F f) { return {f(a.x), f(a.y), f(a.z)}; }
template <typename F>
constexpr vec4 apply1(vec4 a, F f) { return {f(a.x), f(a.y), f(a.z), f(a.w)}; }

TOOLKIT_GLSL_COMPONENTWISE(vec2, +)
TOOLKIT_GLSL_COMPONENTWISE(vec2, -)
TOOLKIT_GLSL_COMPONENTWISE(vec2, *)
TOOLKIT_GLSL_COMPONENTWISE(vec2, /)
TOOLKIT_GLSL_COMPONENTWISE(vec3, +)
TOOLKIT_GLSL_COMPONENTWISE(vec3, -)
TOOLKIT_GLSL_COMPONENTWISE(vec3, *)
TOOLKIT_GLSL_COMPONENTWISE(vec3, /)
TOOLKIT_GLSL_COMPONENTWISE(vec4, +)
TOOLKIT_GLSL_COMPONENTWISE(vec4, -)
TOOLKIT_GLSL_COMPONENTWISE(vec4, *)
TOOLKIT_GLSL_COMPONENTWISE(vec4, /)
#undef TOOLKIT_GLSL_COMPONENTWISE

constexpr vec2 operator-(vec2 a) { return {-a.x, -a.y}; }
constexpr vec3 operator-(vec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr vec4 operator-(vec4 a) { return {-a.x, -a.y, -a.z, -a.w}; }

// Scalar forms.
inline float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
// t is not limited: values outside 0..1 run past a or b, so callers clamp first where that
// matters.
inline float mix(float a, float b, float t) { return a + (b - a) * t; }
// Floor rounds down, so negative input wraps upwards: -0.25 gives 0.75. For a tiny negative value
// the float result can round to exactly 1.
inline float fract(float v) { return v - std::floor(v); }
// A value equal to the edge counts as past it and gives 1.
inline float step(float edge, float v) { return v < edge ? 0.0f : 1.0f; }
// The edges must differ, as their distance is the divisor. With edges 0 and 1, v = 0.25 gives
// 0.0625 * 2.5 = 0.15625; the slope is zero at both ends.
inline float smoothstep(float e0, float e1, float v) {
  const float t = clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
// Zero gives 0, and so does NaN, which fails both comparisons.
inline float sign(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }
// GLSL mod: x - y * floor(x / y), unlike std::fmod for negative x.
inline float mod(float x, float y) { return x - y * std::floor(x / y); }

// Vector forms, component-wise.
#define TOOLKIT_GLSL_VECTOR_FORMS(T)                                                            \
  inline T clamp(T v, float lo, float hi) { return apply1(v, [&](float c) { return clamp(c, lo, hi); }); } \
  inline T clamp(T v, T lo, T hi) { return apply(apply(v, lo, [](float a, float b) { return std::max(a, b); }), hi, [](float a, float b) { return std::min(a, b); }); } \
  inline T mix(T a, T b, float t) { return a + (b - a) * t; }                                 \
  inline T mix(T a, T b, T t) { return a + (b - a) * t; }                                     \
  inline T fract(T v) { return apply1(v, [](float c) { return fract(c); }); }                  \
  inline T floor(T v) { return apply1(v, [](float c) { return std::floor(c); }); }             \
  inline T abs(T v) { return apply1(v, [](float c) { return std::abs(c); }); }                 \
  inline T min(T a, T b) { return apply(a, b, [](float l, float r) { return std::min(l, r); }); } \
  inline T max(T a, T b) { return apply(a, b, [](float l, float r) { return std::max(l, r); }); } \
  inline T smoothstep(float e0, float e1, T v) { return apply1(v, [&](float c) { return smoothstep(e0, e1, c); }); } \
  inline T step(float edge, T v) { return apply1(v, [&](float c) { return step(edge, c); }); }
// Inside the lambdas the argument is a float, so the call picks the scalar overload and does not
// recurse. floor, abs, min and max get no scalar form here; scalar code uses the std functions.
TOOLKIT_GLSL_VECTOR_FORMS(vec2)
TOOLKIT_GLSL_VECTOR_FORMS(vec3)
TOOLKIT_GLSL_VECTOR_FORMS(vec4)
#undef TOOLKIT_GLSL_VECTOR_FORMS

inline float dot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }
inline float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Includes w, so alpha counts when this is used on colours.
inline float dot(vec4 a, vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float length(vec2 v) { return std::sqrt(dot(v, v)); }
inline float length(vec3 v) { return std::sqrt(dot(v, v)); }
inline float distance(vec2 a, vec2 b) { return length(a - b); }
// A zero vector comes back unchanged instead of being divided by zero. Callers can test for it by
// length, as glassEdgeOf does with its 0.5 threshold.
inline vec2 normalize(vec2 v) { const float l = length(v); return l > 0 ? v / l : v; }
inline vec3 normalize(vec3 v) { const float l = length(v); return l > 0 ? v / l : v; }
// x cross y gives +z; swapping the operands flips the sign, and parallel vectors give zero.
inline vec3 cross(vec3 a, vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace toolkit::glsl
