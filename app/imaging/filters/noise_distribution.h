#pragma once
// The distributions Add Noise draws from.
#include <string>

namespace kestrune {

enum class NoiseDistribution { uniform, gaussian };

// "NoiseDistribution." and the value's name.
inline std::string toString(NoiseDistribution value) {
  return value == NoiseDistribution::gaussian ? "NoiseDistribution.gaussian" : "NoiseDistribution.uniform";
}

}  // namespace kestrune
