#pragma once
// Two helpers of selections made from alpha channels: the key under which a channel's live
// strokes are kept, and whether a channel's placement is upright (no rotation or skew and
// positive scales on both axes).
#include <string>

#include "toolkit/canvas/geometry.h"

namespace kestrune {

// "__channel__" followed by the channel id.
std::string channelStrokeKey(const std::string& channelId);

// For a column-major placement: |m[1]| and |m[4]| below 1e-6, m[0] and m[5] above 1e-6.
// A NaN among these four gives false.
bool isUprightPlacement(const toolkit::Matrix4& placement);

}  // namespace kestrune
