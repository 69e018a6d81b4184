#pragma once
// The two choices of Radial Blur that its filter spec reads from the filter values and hands
// to the kernel: how samples are spread (around the centre or along rays from it) and how many
// are taken.
#include <string>

namespace kestrune {

enum class RadialMethod { spin, zoom };
enum class RadialQuality { draft, good, best };

// "RadialMethod.spin", "RadialQuality.good", ...
std::string toString(RadialMethod value);
std::string toString(RadialQuality value);

}  // namespace kestrune
