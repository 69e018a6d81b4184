#pragma once
// Image filter kernels of the fragment-program registry, registered under their asset names:
//   "shaders/high_pass.frag"     floats: width, height; samplers: source, blurred copy
//   "shaders/unsharp_mask.frag"  floats: width, height, amount, threshold, knee;
//                                samplers: source, blurred copy
//   "shaders/stylize.frag"       floats: width, height, mode (0 find edges, 1 emboss), strength;
//                                sampler: source
//   "shaders/contour_map.frag"   floats: width, height, plain (0: measured from the edge),
//                                range, has lookup, invert; samplers: amount, lookup strip
// Registration is idempotent; a program's wrapper calls it before the first load, so the
// kernels are there wherever the wrapper is linked.
#include <cstdint>

#include "toolkit/shaders/fragment_program.h"

namespace toolkit {

void registerFilterKernels();

// The two programs that combine an image with its blurred copy, as their entry points, for tests:
// one fragment, and a row (texel by texel straight from both images when the row lies on their
// texel centres and both samplers are nearest, fragment by fragment otherwise).
glsl::vec4 highPassFragment(const FragmentInputs& in, glsl::vec2 fragCoord);
void highPassRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out);
glsl::vec4 unsharpMaskFragment(const FragmentInputs& in, glsl::vec2 fragCoord);
void unsharpMaskRow(const FragmentInputs& in, const FragmentRow& row, std::uint8_t* out);

}  // namespace toolkit
