#pragma once
// "shaders/gradient_ramp.frag": a ramp of up to 12 colour stops and 12 opacity stops laid out
// linearly, radially, by angle, reflected or as a diamond from an origin towards an end point.
// 108 floats, no sampler:
//   0, 1 origin; 2, 3 end point; 4 shape (linear 0, radial 1, angle 2, reflected 3, diamond 4);
//   5 reverse; 6 dither; 7 interpolation (perceptual 0, linear light 1, classic 2);
//   8 colour stop count; 9 opacity stop count; 10 dither amplitude; 11 aspect;
//   12-23 colour positions; 24-35 colour midpoint exponents; 36-47, 48-59, 60-71 red, green,
//   blue; 72-83 opacity positions; 84-95 opacity midpoint exponents; 96-107 opacities.
// A span from stop i to stop i + 1 takes stop i's exponent. The sRGB curves of perceptual and
// linear-light interpolation are read from tables.
#include "toolkit/shaders/fragment_program.h"

namespace toolkit {

void registerGradientRampKernel();

// The program's entry point, and the same with the curves worked out in full, for tests.
glsl::vec4 gradientRampFragment(const FragmentInputs& in, glsl::vec2 fragCoord);
glsl::vec4 gradientRampFragmentExact(const FragmentInputs& in, glsl::vec2 fragCoord);

}  // namespace toolkit
