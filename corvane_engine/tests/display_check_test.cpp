// The check's connection must keep an X server that resets on its last client's
// departure from resetting while the engine's platform opens its own connection.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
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

    // The server picks a free display number itself and writes it to the pipe
    // once it accepts connections, so tests running side by side never share one.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string writeEnd = std::to_string(fds[1]);
    // No -noreset: this server resets whenever its last client disconnects.
    const char* argv[] = {xvfb.c_str(), "-displayfd", writeEnd.c_str(), "-screen", "0",
                          "64x64x24", "-nolisten", "tcp", nullptr};
    const int spawned = posix_spawn(&server_, xvfb.c_str(), nullptr, nullptr,
                                    const_cast<char**>(argv), environ);
    close(fds[1]);
    if (spawned != 0) server_ = 0;
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    while (spawned == 0 && poll(&ready, 1, 10000) == 1) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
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
  for (int i = 0; i < 60; ++i) {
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
