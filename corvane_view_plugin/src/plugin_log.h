#pragma once
// The plug-in's diagnostics: one line per event on standard output or standard error,
// flushed at once so they interleave with the engine library's own lines.
#include <string_view>

namespace corvane::viewhost::windows {

void logOut(std::string_view line);
void logErr(std::string_view line);

}  // namespace corvane::viewhost::windows
