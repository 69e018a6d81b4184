#pragma once
// Serial numbers for values known by their identity (smart-object sources, displacement maps,
// smart-filter lists): caches key on them instead of an address, which a later object may reuse.
#include <cstdint>

namespace kestrune {

// A number never returned before in this process, starting at 1; any thread.
std::uint64_t nextIdentitySerial();

}  // namespace kestrune
