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

// What a desktop launcher passes for a file ("file:" URIs) reaches the router as the path it
// names; a link of the program's scheme and every other text stay as they came.
TEST(LaunchArguments, FileUrisOfThisMachineBecomeTheirPaths) {
  const struct {
    std::string given, routed;
  } cases[] = {
      {"file:///home/u/My%20Show.vellicor", "/home/u/My Show.vellicor"},
      {"FILE:///home/u/a.kestrune", "/home/u/a.kestrune"},
      {"file://localhost/home/u/caf%C3%A9.vellicor", "/home/u/caf\xC3\xA9.vellicor"},
      {"file:///tmp/a%23b%3Fc.vellicor", "/tmp/a#b?c.vellicor"},
      // Another machine's file is not a path here; text that is no valid URI stays too.
      {"file://server/share/a.vellicor", "file://server/share/a.vellicor"},
      {"file:relative.vellicor", "file:relative.vellicor"},
      {"file:", "file:"},
      {"file:///a%zz.vellicor", "file:///a%zz.vellicor"},
      {"kestrune://open?file=file:///x", "kestrune://open?file=file:///x"},
      {"/home/u/file:///x.vellicor", "/home/u/file:///x.vellicor"},
  };
  for (const auto& c : cases) {
    const char* argv[] = {"vellicor", c.given.c_str(), nullptr};
    const LaunchArguments a = collectLaunchArguments(2, argv);
    EXPECT_EQ(a.entryArguments, std::vector<std::string>{c.given});
    EXPECT_EQ(a.launchArguments, std::vector<std::string>{c.routed}) << c.given;
  }
}

TEST(LaunchArguments, NoArgumentsGiveEmptyLists) {
  const char* argv[] = {"Vellicor", nullptr};
  const LaunchArguments a = collectLaunchArguments(1, argv);
  EXPECT_TRUE(a.entryArguments.empty());
  EXPECT_TRUE(a.launchArguments.empty());
}

}  // namespace
}  // namespace vellicor
