#pragma once
// The command line as the process entry reads it.
#include <string>
#include <vector>

namespace vellicor {

struct LaunchArguments {
  // Every argument after the program path, flags included, as UTF-8: what the
  // application's entry function gets.
  std::vector<std::string> entryArguments;
  // The file paths and links among them: not empty and not starting with "-".
  std::vector<std::string> launchArguments;
};

// Arguments are read as UTF-8; invalid bytes become U+FFFD.
LaunchArguments collectLaunchArguments(int argc, const char* const* argv);

// The arguments of `all` that are file paths or links (not empty, no leading "-").
std::vector<std::string> fileAndLinkArguments(const std::vector<std::string>& all);

}  // namespace vellicor
