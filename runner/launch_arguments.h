#pragma once
// The command line as the process entry reads it.
#include <string>
#include <vector>

namespace vellicor {

struct LaunchArguments {
  // Every argument after the program path, flags included, as UTF-8: what the
  // application's entry function gets.
  std::vector<std::string> entryArguments;
  // The file paths and links among them: not empty and not starting with "-". A "file:" URI
  // naming a file of this machine (what a desktop launcher passes for a file) is its path.
  std::vector<std::string> launchArguments;
};

// Arguments are read as UTF-8; invalid bytes become U+FFFD.
LaunchArguments collectLaunchArguments(int argc, const char* const* argv);

// The arguments of `all` that are file paths or links (not empty, no leading "-").
std::vector<std::string> fileAndLinkArguments(const std::vector<std::string>& all);

// The local path a "file:" URI without a host (or with "localhost") names, percent-decoded;
// every other argument as it is.
std::string localPathOfFileUri(const std::string& argument);

}  // namespace vellicor
