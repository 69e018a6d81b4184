#pragma once
// The entry of one pixel-generator run, for background workers: pure, touching no shared state.
#include <cstdint>
#include <vector>

#include "app/generators/generator.h"

namespace kestrune {

// The bytes of the generator chosen by the runtime type of ctx.params. Throws
// std::invalid_argument "No generator registered for " + the type's name for a record no
// generator takes, and whatever the generator throws (a range error for a bad stored index).
std::vector<std::uint8_t> runGenerator(const GenContext& ctx);

}  // namespace kestrune
