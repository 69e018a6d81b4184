#pragma once
// Image filter kernels of the fragment-program registry, registered under their asset names:
//   "shaders/high_pass.frag"     floats: width, height; samplers: source, blurred copy
// Registration is idempotent; a program's wrapper calls it before the first load, so the
// kernels are there wherever the wrapper is linked.
namespace toolkit {

void registerFilterKernels();

}  // namespace toolkit
