#pragma once
// The two small channels: "kestrune/cursor" acknowledges zoom pointer requests and leaves the
// pointer to the toolkit; "kestrune/system" answers the free disk space under a path.
#include <cstdint>
#include <optional>
#include <string>

#include "runner/native_channel.h"

namespace vellicor {

void handleCursorCall(const toolkit::MethodCall& call, toolkit::MethodResult result);
void handleSystemCall(const toolkit::MethodCall& call, toolkit::MethodResult result);

// Bytes free for the calling user on the volume of the directory `path`; nullopt when the
// query fails or `path` is not a directory.
std::optional<std::int64_t> freeDiskSpaceBytes(const std::string& path);

}  // namespace vellicor
