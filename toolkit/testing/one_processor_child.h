#pragma once
// Runs tests of this test program again in a child process that is started on one processor
// only, as taskset would start it: the child's own processor limit then is that processor,
// whatever processors the parent was given.
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace toolkit::testing {

// A processor the process may run on that is not one of `avoid` (-1 when there is none).
inline int processorOtherThan(const std::vector<int>& avoid) {
  cpu_set_t own;
  CPU_ZERO(&own);
  if (::syscall(SYS_sched_getaffinity, 0, sizeof(own), &own) < 0) return -1;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (!CPU_ISSET(cpu, &own)) continue;
    bool avoided = false;
    for (int a : avoid) avoided = avoided || a == cpu;
    if (!avoided) return cpu;
  }
  return -1;
}

// Starts /proc/self/exe with `--gtest_filter=<filter> --gtest_also_run_disabled_tests` from a
// thread held to `cpu` (the child takes that thread's processors) and returns its wait status,
// or -1 when it could not be started.
inline int runTestsOnOneProcessor(const std::string& filter, int cpu) {
  int status = -1;
  std::thread starter([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // The system call itself, so that no limit of this process changes the request.
    if (::syscall(SYS_sched_setaffinity, 0, sizeof(one), &one) < 0) return;
    std::string filterArgument = "--gtest_filter=" + filter;
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filterArgument.data(), disabled.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) return;
    int waited = 0;
    if (::waitpid(pid, &waited, 0) == pid) status = waited;
  });
  starter.join();
  return status;
}

}  // namespace toolkit::testing
