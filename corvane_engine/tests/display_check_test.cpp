// The check's connection must keep an X server that resets on its last client's
// departure from resetting while the engine's platform opens its own connection.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "rendering/display_check.h"

extern char** environ;

namespace {

using corvane::rendering::DisplayHold;

using OpenFn = void* (*)(const char*);
using CloseFn = int (*)(void*);

class ResettingServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = "/usr/bin/Xvfb";
    if (access(xvfb.c_str(), X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    library_ = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr);
    open_ = reinterpret_cast<OpenFn>(dlsym(library_, "XOpenDisplay"));
    close_ = reinterpret_cast<CloseFn>(dlsym(library_, "XCloseDisplay"));
    ASSERT_TRUE(open_ && close_);

    for (int n = 300; n < 400 && display_.empty(); ++n) {
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
          std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
        continue;
      const std::string name = ":" + std::to_string(n);
      // No -noreset: this server resets whenever its last client disconnects.
      const char* argv[] = {xvfb.c_str(), name.c_str(), "-screen", "0", "64x64x24",
                            "-nolisten", "tcp", nullptr};
      if (posix_spawn(&server_, xvfb.c_str(), nullptr, nullptr, const_cast<char**>(argv),
                      environ) != 0)
        continue;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!std::filesystem::exists(socket)) {
        stopServer();
        continue;
      }
      display_ = name;
    }
    ASSERT_FALSE(display_.empty()) << "no private X server could be started";
    const char* previous = std::getenv("DISPLAY");
    saved_ = previous ? previous : "";
    hadDisplay_ = previous != nullptr;
    setenv("DISPLAY", display_.c_str(), 1);
  }

  void TearDown() override {
    if (!display_.empty()) {
      if (hadDisplay_) {
        setenv("DISPLAY", saved_.c_str(), 1);
      } else {
        unsetenv("DISPLAY");
      }
    }
    stopServer();
  }

  void stopServer() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
      server_ = 0;
    }
  }

  // Opens and closes a connection, then opens another straight away, as the
  // engine creation does: check first, then the platform's own connection.
  bool reopenAtOnce() {
    void* first = open_(nullptr);
    if (!first) return false;
    close_(first);
    void* second = open_(nullptr);
    if (!second) return false;
    close_(second);
    return true;
  }

  void* library_ = nullptr;
  OpenFn open_ = nullptr;
  CloseFn close_ = nullptr;
  pid_t server_ = 0;
  std::string display_;
  std::string saved_;
  bool hadDisplay_ = false;
};

TEST_F(ResettingServer, AHeldConnectionKeepsTheServerFromResettingUnderTheNextOne) {
  const DisplayHold hold;
  ASSERT_TRUE(hold.ok());
  // Without the hold, each of these reopenings races a server reset and a few
  // in a hundred fail.
  int failures = 0;
  for (int i = 0; i < 300; ++i) {
    if (!reopenAtOnce()) ++failures;
  }
  EXPECT_EQ(failures, 0);
}

TEST_F(ResettingServer, TheHoldOpensADisplayThatIsJustResetting) {
  // Each hold is the server's only client, so its end starts a reset that the
  // next hold meets at once; asked only once, the server refuses most of them.
  for (int i = 0; i < 150; ++i) {
    const DisplayHold hold;
    ASSERT_TRUE(hold.ok()) << "attempt " << i;
  }
}

TEST(DisplayHoldTest, ADisplayNobodyServesIsNotHeld) {
  const char* previous = std::getenv("DISPLAY");
  const std::string saved = previous ? previous : "";
  setenv("DISPLAY", ":4998", 1);
  const DisplayHold hold;
  if (previous) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  EXPECT_FALSE(hold.ok());
}

}  // namespace
