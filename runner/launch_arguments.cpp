#include "runner/launch_arguments.h"

#include "runner/text_encoding.h"

namespace vellicor {

std::vector<std::string> fileAndLinkArguments(const std::vector<std::string>& all) {
  std::vector<std::string> kept;
  for (const std::string& a : all) {
    if (!a.empty() && a.front() != '-') kept.push_back(a);
  }
  return kept;
}

LaunchArguments collectLaunchArguments(int argc, const char* const* argv) {
  LaunchArguments result;
  for (int i = 1; i < argc; ++i) result.entryArguments.push_back(lenientUtf8(argv[i] ? argv[i] : ""));
  result.launchArguments = fileAndLinkArguments(result.entryArguments);
  return result;
}

}  // namespace vellicor
