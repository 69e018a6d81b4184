#pragma once
// The loader computes tangents on its job threads, where an exception (the geometry
// library's precondition panic on a primitive it cannot orient, or memory running
// out) would end the process. This library carries a function of the same symbol as
// the loader's tangent job, which the loader's calls reach first: it runs the loader's
// own job and keeps any exception on this side, counted here, so that the load that
// started the job fails instead.
#include <cstdint>
#include <string>

#include "rendering/visibility.h"

namespace corvane::gltf {

// How many loader jobs have failed so far in this process, and what the last said.
CORVANE_API uint64_t loaderJobFailures();
CORVANE_API std::string lastLoaderJobFailure();

}  // namespace corvane::gltf
