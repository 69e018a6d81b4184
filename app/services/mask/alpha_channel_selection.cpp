#include "app/services/mask/alpha_channel_selection.h"

#include <cmath>

namespace kestrune {

std::string channelStrokeKey(const std::string& channelId) { return "__channel__" + channelId; }

bool isUprightPlacement(const toolkit::Matrix4& placement) {
  constexpr double epsilon = 1e-6;
  const auto& m = placement.m;
  // Written so that every comparison with a NaN fails.
  return std::fabs(m[1]) < epsilon && std::fabs(m[4]) < epsilon && m[0] > epsilon && m[5] > epsilon;
}

}  // namespace kestrune
