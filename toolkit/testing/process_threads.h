#pragma once
// The threads of this process as the kernel lists them (/proc/self/task), for tests that
// check that a thread has ended, or that no thread of the process has work left, instead of
// waiting a fixed time for what it might still do. No Qt, so the engine's tests use it too.
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace toolkit::testing {

// The kernel's id of the calling thread (what /proc/self/task names it by).
inline long currentThreadId() { return long(::syscall(SYS_gettid)); }

// The ids of every thread of the process.
inline std::set<long> threadIds() {
  std::set<long> ids;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ids.insert(std::atol(entry->d_name));
    }
    ::closedir(tasks);
  }
  return ids;
}

// Whether the thread of this process with the id has not ended yet.
inline bool threadIsAlive(long id) { return threadIds().count(id) > 0; }

// The state letter of a thread of this process ('R' running or waiting for a core, 'S'
// asleep, 'D' in an uninterruptible wait ...), or 0 when it has ended.
inline char threadState(long id) {
  const std::string path = "/proc/self/task/" + std::to_string(id) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  char text[512];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  // The state follows the parenthesised name, which may itself hold ") ".
  const char* close = std::strrchr(text, ')');
  return close && close[1] == ' ' ? close[2] : 0;
}

// Whether a thread of the process other than the calling one is running, waiting for a
// core, or in an uninterruptible wait. A thread in a timed wait (a sleep, a poll) is not.
inline bool otherThreadsAreBusy() {
  const long self = currentThreadId();
  for (const long id : threadIds()) {
    if (id == self) continue;
    const char state = threadState(id);
    if (state == 'R' || state == 'D') return true;
  }
  return false;
}

}  // namespace toolkit::testing
