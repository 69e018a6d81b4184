#include "runner/launch_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellicor {
namespace {

TEST(LaunchArguments, FlagsAndEmptyArgumentsReachOnlyTheEntry) {
  const char* argv[] = {"/opt/vellicor/Vellicor", "--safe-mode", "/home/u/a.png", "", "kestrune://open", "-x",
                        "caf\xE9.png", nullptr};
  const LaunchArguments a = collectLaunchArguments(7, argv);
  EXPECT_EQ(a.entryArguments, (std::vector<std::string>{"--safe-mode", "/home/u/a.png", "", "kestrune://open", "-x",
                                                        "caf\xEF\xBF\xBD.png"}));
  EXPECT_EQ(a.launchArguments,
            (std::vector<std::string>{"/home/u/a.png", "kestrune://open", "caf\xEF\xBF\xBD.png"}));
}

TEST(LaunchArguments, NoArgumentsGiveEmptyLists) {
  const char* argv[] = {"Vellicor", nullptr};
  const LaunchArguments a = collectLaunchArguments(1, argv);
  EXPECT_TRUE(a.entryArguments.empty());
  EXPECT_TRUE(a.launchArguments.empty());
}

}  // namespace
}  // namespace vellicor
