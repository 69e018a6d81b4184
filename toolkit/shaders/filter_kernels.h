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
namespace toolkit {

void registerFilterKernels();

}  // namespace toolkit
