#include "toolkit/testing/bound_by_permissions.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace toolkit::testing {
namespace {

// Set in the child's environment: a child that permissions still do not bind fails instead
// of starting another.
constexpr const char* kMarker = "VELLICOR_BOUND_BY_PERMISSIONS";
constexpr const char* kMarkerSetting = "VELLICOR_BOUND_BY_PERMISSIONS=1";
constexpr int kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};

bool capabilitiesOf(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

// In the forked child, before exec: nothing async-signal-unsafe. Gives up the overriding
// capabilities for good (bounding set, and the inheritable set that exec would keep).
bool giveUpOverrides() {
  __user_cap_data_struct data[2]{};
  if (!capabilitiesOf(data)) return false;
  for (const int cap : kOverrides) {
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
    data[cap / 32].inheritable &= ~(1u << (cap % 32));
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

void writeText(int fd, const char* text) {
  const std::size_t n = std::strlen(text);
  for (std::size_t done = 0; done < n;) {
    const ssize_t w = ::write(fd, text + done, n - done);
    if (w <= 0) return;
    done += std::size_t(w);
  }
}

}  // namespace

bool permissionsBindThisProcess() {
  __user_cap_data_struct data[2]{};
  if (!capabilitiesOf(data)) return ::geteuid() != 0;
  for (const int cap : kOverrides) {
    if (data[cap / 32].effective & (1u << (cap % 32))) return false;
  }
  return true;
}

bool rerunTestBoundByPermissions() {
  if (permissionsBindThisProcess()) return false;
  if (std::getenv(kMarker) != nullptr) {
    ADD_FAILURE() << "file permissions still do not bind this child, though it gave up the capabilities that override them";
    return true;
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  // The environment with the marker, made before the fork: the child only executes.
  std::vector<char*> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
  environment.push_back(const_cast<char*>(kMarkerSetting));
  environment.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for the child: " << std::strerror(errno);
    return true;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "cannot fork: " << std::strerror(errno);
    return true;
  }
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    if (!giveUpOverrides()) {
      writeText(STDERR_FILENO, "cannot give up CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH (needs CAP_SETPCAP)\n");
      ::_exit(97);
    }
    char* const argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()),
                          const_cast<char*>("--gtest_color=no"), nullptr};
    ::execve("/proc/self/exe", argv, environment.data());
    writeText(STDERR_FILENO, "cannot run the test program again\n");
    ::_exit(98);
  }
  ::close(out[1]);
  // The child's output, for the report; a child that hangs is left to the test's own time
  // limit (CTest's), which ends this process and so, by its death signal, the child.
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, std::size_t(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const bool exitedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const bool passedOne = output.find("[  PASSED  ] 1 test.") != std::string::npos;
  const bool skipped = output.find("[  SKIPPED ]") != std::string::npos;
  if (!exitedWell || !passedOne || skipped) {
    ADD_FAILURE() << "the test, run again where file permissions bind, did not pass ("
                  << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit " + std::to_string(WEXITSTATUS(status)))
                  << (skipped ? ", skipped" : "") << "):\n"
                  << output;
  }
  return true;
}

}  // namespace toolkit::testing
