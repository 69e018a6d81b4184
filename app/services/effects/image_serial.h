#pragma once
// A number that names one image for the whole run, for the identity parts of cache keys
// (never an address, which a later image may take over). Copies of an image, and images made
// over the same pixel store, share it; the null image has 0. UI thread only.
#include <cstdint>

#include "toolkit/canvas/image.h"

namespace kestrune {

std::uint64_t imageSerialOf(const toolkit::Image& image);

}  // namespace kestrune
