#pragma once
// The programs of body materials and magnifier lenses: refracting glass, lit textures and the
// liquid glass of lenses and liquid glass tiles. Uniforms by index:
//
// "shaders/glass_refraction.frag" (14 floats, 3 samplers)
//   0, 1 body offset; 2, 3 body size; 4, 5 uvOrigin (the body's top-left in the backdrop, as
//   fractions); 6, 7 uvScale (backdrop fraction per drawing unit); 8 refraction 0..3; 9 bezel
//   width in pixels; 10 edge highlight 0..1; 11 dispersion 0..1; 12 frost pixels (0 without
//   noise); 13 grain size in pixels.
//   samplers: 0 backdrop, 1 body (its alpha is the glass), 2 frost noise (the body when none).
//
// "shaders/texture_lighting.frag" (18 floats, 3 samplers)
//   0, 1 texture origin; 2..5 the inverse of the placement's rotation and scale, row by row;
//   6, 7 albedo size in pixels; 8, 9, 10 the light vector; 11 normal strength 0..1;
//   12 roughness 0..1; 13 1 when an ARM image is given; 14, 15, 16 tint colour; 17 tint
//   strength 0..1.
//   samplers: 0 albedo, 1 normal map, 2 ARM image (the albedo when none). All repeat.
//
// "shaders/liquid_glass.frag" (16 floats, 3 samplers)
//   0, 1 origin; 2, 3 size; 4, 5 uvOrigin; 6, 7 uvScale; 8 refraction 0..3; 9 surface reach
//   0..1; 10 edge highlight 0..1; 11 dispersion 0..1; 12 1 to take the surface from the body's
//   alpha (glyphs) instead of the rounded rectangle; 13 frost pixels; 14 frost grain pixels;
//   15 surface exponent (2 an ellipse, 4 a squircle).
//   samplers: 0 backdrop, 1 body, 2 frost noise (the body when none).
#include "toolkit/shaders/fragment_program.h"

namespace toolkit {

void registerGlassRefractionKernel();
void registerTextureLightingKernel();
void registerLiquidGlassKernel();

}  // namespace toolkit
