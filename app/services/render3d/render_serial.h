#pragma once
// Serial numbers of the renderer's immutable inputs (scenes, texture copies, environments):
// upload signatures name objects by these, never by address.
#include <cstdint>

namespace kestrune::render3d {

// A fresh number on every call, from any thread; never 0.
std::uint64_t nextRender3dSerial();

}  // namespace kestrune::render3d
